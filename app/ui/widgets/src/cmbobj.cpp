/*
 * Builds a drop-down list from one widget whose height decides what is seen: the list has a fixed
 * place below the first 30 pixels, and a closed widget is too low to show it. Both buttons lead
 * through On_DropDown to SetDropDownOpen. A press on an entry goes by row number to
 * On_ItemPressed, which shows the text, tells the receivers and closes the list.
 */
#include <tavi/ui/cmbobj.h>

#include <tavi/core/pathutil.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtDebug>

#include <algorithm>

CMBObj::CMBObj(QWidget* parent) : QWidget(parent) {
    // ItemPressed carries the item to queued receivers as well.
    qRegisterMetaType<QListWidgetItem*>();
    setAttribute(Qt::WA_TranslucentBackground);
    resize(180, 279);
    m_pLineEdit = new QLineEdit(this);
    m_pLineEdit->setReadOnly(true);
    m_pLineEdit->setAttribute(Qt::WA_TranslucentBackground);
    m_pLineEdit->setStyleSheet(QStringLiteral(
        "QLineEdit{ background-color: transparent;  border: 0px; font: bold 10pt; color: white}"));

    m_pDropButton = new QPushButton(this);
    m_pDropButton->setFocusPolicy(Qt::NoFocus);
    m_pDropButton->setStyleSheet(QStringLiteral("QPushButton{border: 0px; border-image: url(") +
                                 GetGameImagePath(QStringLiteral("menu_btn.png")) +
                                 QStringLiteral(")}QPushButton:hover{border-image: url(") +
                                 GetGameImagePath(QStringLiteral("menu_btn_over.png")) +
                                 QStringLiteral(")}"));

    m_pList = new QListWidget(this);
    m_pList->setSpacing(6);
    m_pList->setStyleSheet(QStringLiteral("QListWidget{border: 0px; border-image: url(") +
                           GetGameImagePath(QStringLiteral("list_bg.png")) +
                           QStringLiteral("); font: bold 10pt; color: white}"
                                          "QListWidget::item:hover{background: grey}"));

    // Siblings stack in the order of their creation, so this button must be created after the line
    // edit to lie above it and get its clicks.
    m_pMaskButton = new QPushButton(this);
    m_pMaskButton->setFocusPolicy(Qt::NoFocus);
    m_pMaskButton->setStyleSheet(QStringLiteral("QPushButton{border: 0px; border-image: url(") +
                                 GetGameImagePath(QStringLiteral("MaskButton.png")) + QStringLiteral(")}"));

    Layout();
    connect(m_pDropButton, &QPushButton::clicked, this, &CMBObj::On_DropDown, Qt::QueuedConnection);
    connect(m_pMaskButton, &QPushButton::clicked, this, &CMBObj::On_DropDown, Qt::QueuedConnection);
    // The press is handed on by row: an item pointer could be stale by
    // the time a queued slot runs (the list may be refilled meanwhile).
    connect(m_pList, &QListWidget::itemPressed, this, [this](QListWidgetItem* item) {
        // If the list has become shorter by then, item(row) gives null and On_ItemPressed does
        // nothing; after a refill the new entry of that row is taken.
        const int row = m_pList->row(item);
        QMetaObject::invokeMethod(
            this, [this, row] { On_ItemPressed(m_pList->item(row)); }, Qt::QueuedConnection);
    });
}

void CMBObj::Layout() {
    const int w = width() - 40;
    // At a width of 180, w is 140: the line edit is 142 wide and reaches 2 pixels into the drop
    // button at x = 140. The mask button covers the same 2 pixels, which does no harm to a click
    // since both buttons call the same slot.
    m_pLineEdit->setGeometry(0, 0, w + 2, 30);
    m_pDropButton->setGeometry(w, 0, 40, 30);
    m_pList->setGeometry(0, 30, 180, 249);
    m_pMaskButton->setGeometry(m_pLineEdit->geometry());
}

void CMBObj::SetSize(int w, int h) {
    m_iWidth = w;
    m_iHeight = h;
    resize(std::max(w, 180), h > 278 ? h : 279);
    Layout();
}

void CMBObj::SetDropDownOpen(bool open) {
    m_iHeight = open ? kOpenHeight : kClosedHeight;
    // The children keep their geometry; the new height alone uncovers or cuts off the list.
    resize(m_iWidth, m_iHeight);
}

void CMBObj::On_DropDown() {
    qDebug() << "CMBObj::On_DropDown , list height" << m_pList->height();
    // Goes by the recorded height, not the widget's own. A new object records 279 and so counts as
    // open until SetSize or SetDropDownOpen changes that.
    SetDropDownOpen(m_iHeight <= kClosedHeight);
}

void CMBObj::On_ItemPressed(QListWidgetItem* item) {
    if (!item) return;
    m_pLineEdit->setText(item->text());
    // Sent after the text is set and before the list closes, so a directly connected receiver
    // already reads the new choice from text().
    emit ItemPressed(item);
    SetDropDownOpen(false);
}

void CMBObj::SetItems(const QStringList& items) {
    // Deletes the old items, so item pointers kept from before are no longer valid.
    m_pList->clear();
    if (items.isEmpty()) return;
    m_pLineEdit->setText(items.first());
    m_pList->addItems(items);
}

void CMBObj::SelectFirst() {
    if (m_pList->count() == 0) return;
    // itemAt counts from the visible area, so in a scrolled list this finds the topmost visible
    // entry, not row 0.
    QListWidgetItem* item = m_pList->itemAt(m_pList->viewport()->rect().topLeft());
    // The list's spacing leaves the very corner empty.
    if (!item) item = m_pList->itemAt(QPoint(m_pList->spacing() + 1, m_pList->spacing() + 1));
    if (!item) item = m_pList->item(0);
    m_pList->setCurrentItem(item);
    item->setSelected(true);
}

QString CMBObj::text() const { return m_pLineEdit->text(); }
void CMBObj::setText(const QString& text) { m_pLineEdit->setText(text); }

void CMBObj::setFont(const QFont& font) {
    m_pList->setFont(font);
    m_pLineEdit->setFont(font);
}

// The line edit keeps its text, so text() still gives the last choice.
void CMBObj::clear() { m_pList->clear(); }
