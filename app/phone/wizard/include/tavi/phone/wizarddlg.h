// The connection wizard as the phone proxy drives it: a dialog with
// numbered pages, a history of visited pages and named text fields. This
// host has no pages yet: it keeps the current page id, the history and the
// fields, and finishes on request; the frame's look and the pages come with
// the wizard itself.
#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

class Wizard : public QDialog {
    Q_OBJECT

public:
    explicit Wizard(QWidget* parent = nullptr);
    ~Wizard() override;

    // Clears history and fields, fills the history with 0 .. n-1 and makes
    // n current.
    void RestartAtPage(int iPage);
    // Stores a field (replacing an older value); "" when never set.
    void SetField(const QString& strName, const QString& strValue);
    QString Field(const QString& strName) const;

    int CurrentId() const { return m_iCurrent; }
    QList<int> History() const { return m_History; }
    int PlayerIndex() const { return m_iPlayerIndex; }
    void SetPlayerIndex(int iPlayer) { m_iPlayerIndex = iPlayer; }

signals:
    void WizardFinished();

public slots:
    // Emits WizardFinished(), then closes (hides) the dialog.
    void OnFinish();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_iCurrent = -1;
    int m_iPlayerIndex = 0;
    QList<int> m_History;
    QMap<QString, QString> m_Fields;
};

class WizardDlg : public Wizard {
    Q_OBJECT

public:
    explicit WizardDlg(QWidget* parent = nullptr);
    ~WizardDlg() override;
};
