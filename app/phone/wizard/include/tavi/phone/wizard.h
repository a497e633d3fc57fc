// The connection wizard's frame: a dialog of numbered pages with a header,
// Back, Next and Finish, a history of visited pages and named text fields
// through which the pages talk to each other. The frame knows one phone
// rule only: pages 1 and 2 move on by their own links, so no button shows
// there. GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class Wizard;

// The title strip.
class WizardHeader : public QWidget {
    Q_OBJECT

public:
    explicit WizardHeader(QWidget* parent = nullptr);
    void SetTitle(const QString& strTitle);
    QLabel* TitleLabel() const { return m_pTitle; }

private:
    QLabel* m_pTitle = nullptr;
};

// The base of every page; NextId, ValidatePage and IsComplete decide the flow.
class WizardPage : public QWidget {
    Q_OBJECT

public:
    explicit WizardPage(QWidget* parent = nullptr);

    virtual int NextId();
    virtual bool ValidatePage();
    virtual bool IsComplete();

    void SetTitle(const QString& strTitle) { m_strTitle = strTitle; }
    QString Title() const { return m_strTitle; }
    // Stores a field in the page's wizard (nothing without one).
    void SetField(const QString& strName, const QString& strValue);
    QString Field(const QString& strName) const;
    Wizard* GetWizard() const { return m_pWizard; }
    void SetWizard(Wizard* pWizard) { m_pWizard = pWizard; }

    // 0 none yet, 1 iPhone or iPod touch, 2 Android, 3 Zeb controller;
    // carried forward from page to page by the wizard.
    int m_iDeviceType = 0;

signals:
    void CompleteChanged();
    void _completeChanged();

public slots:
    void EmitCompleteChanged();

private:
    QString m_strTitle;
    Wizard* m_pWizard = nullptr;
};

class Wizard : public QDialog {
    Q_OBJECT

public:
    // Always a top-level window: the parent is ignored until the owner
    // re-parents the dialog.
    explicit Wizard(QWidget* parent = nullptr);
    ~Wizard() override;

    void SetPage(int iId, WizardPage* pPage);
    WizardPage* Page(int iId) const { return m_Pages.value(iId); }
    void SetField(const QString& strName, const QString& strValue);
    QString Field(const QString& strName) const;
    // Negative indices are ignored.
    void SetPlayerIndex(int iPlayer);
    int PlayerIndex() const { return m_iPlayerIndex; }
    // iDirection 0 forward, 1 back (cuts the history after the page).
    void SwitchToPage(int iId, int iDirection);
    // Clears history and fields, fills the history with 0 .. n-1 and shows n.
    void RestartAtPage(int iPage);
    void SetTitle(const QString& strTitle);

    int CurrentId() const { return m_iCurrent; }
    WizardPage* CurrentPage() const { return m_Pages.value(m_iCurrent); }
    QList<int> History() const { return m_History; }
    WizardHeader* Header() const { return m_pHeader; }
    QPushButton* BackButton() const { return m_pBack; }
    QPushButton* NextButton() const { return m_pNext; }
    QPushButton* FinishButton() const { return m_pFinish; }
    QLabel* BackgroundLabel() const { return m_pBackground; }

    void setVisible(bool visible) override;

signals:
    void WizardFinished();

public slots:
    void UpdateButtonStates();
    void OnBack();
    void OnNext();
    void OnFinish();
    void OnBack(int iPage);

protected:
    // Created by the first page switch when the subclass has none.
    QLabel* m_pBackground = nullptr;

private:
    void Reset();
    void Restart();

    QPushButton* m_pBack = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pFinish = nullptr;
    WizardHeader* m_pHeader = nullptr;
    QWidget* m_pPageArea = nullptr;
    QMap<int, WizardPage*> m_Pages;
    QList<int> m_History;
    QMap<QString, QString> m_Fields;
    int m_iCurrent = -1;
    int m_iPlayerIndex = 0;
    bool m_bCanGoNext = false;
    bool m_bCanFinish = false;
};
