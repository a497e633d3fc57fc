// CMBObj: the program's own drop-down list: a read-only line edit showing
// the choice, a drop button, the list below, and a transparent button over
// the line edit that opens the list. Closed it is 30 high, open 267.
// GUI thread only.
#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class CMBObj : public QWidget {
    Q_OBJECT

public:
    explicit CMBObj(QWidget* parent = nullptr);

    // width := w, height := h; the widget becomes max(w, 180) wide and h
    // high when h is above 278, else 279.
    void SetSize(int w, int h);
    void SetDropDownOpen(bool open);
    bool IsOpen() const { return m_iHeight > kClosedHeight; }
    // Replaces the entries; the first one becomes the shown choice (an
    // empty list leaves the choice as it was).
    void SetItems(const QStringList& items);
    // The entry at the top of the list becomes current and selected.
    void SelectFirst();
    QString text() const;
    void setText(const QString& text);
    void setFont(const QFont& font);

    QLineEdit* LineEdit() const { return m_pLineEdit; }
    QListWidget* List() const { return m_pList; }
    QPushButton* DropButton() const { return m_pDropButton; }
    QPushButton* MaskButton() const { return m_pMaskButton; }

    static constexpr int kClosedHeight = 30;
    static constexpr int kOpenHeight = 267;

signals:
    void ItemPressed(QListWidgetItem* item);

public slots:
    void On_DropDown();
    void On_ItemPressed(QListWidgetItem* item);
    void clear();

private:
    void Layout();

    int m_iWidth = 180;
    int m_iHeight = 279;
    QLineEdit* m_pLineEdit = nullptr;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pDropButton = nullptr;
    QPushButton* m_pMaskButton = nullptr;
};
