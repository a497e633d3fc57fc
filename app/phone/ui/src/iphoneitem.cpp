/*
 * Shows one device as a row: an icon, a name, an address and, in one shared spot, the button that
 * fits the device's state. A record is stored through SetData, and Refresh turns it into visible
 * widgets; the pointer overload only stores, so its caller has to refresh or hide the row. A click
 * does not change the row itself: it goes out as OnItemEvent with the row's index, and the new
 * look comes with the next record.
 */
#include <tavi/phone/iphoneitem.h>

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/richtext.h>

#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>

namespace {

const char* const kIdleStyle =
    "QLabel{ font: 12pt bold; color: #bcbec0; border-radius: 5px; border: 1px solid #999999; background: #545454;}";
const char* const kConnectedStyle =
    "QLabel{ font: 12pt bold; color: #333333; border-radius: 5px; border: 1px solid #999999; background: white;}";

// The text on the label, cut with an ellipsis when it is too long for it;
// then the whole text is the label's tooltip, shown as text (a phone names
// itself).
void ShowFitted(QLabel* label, const QString& text) {
    // The style sheet's font and border apply only once the label is polished; measured earlier,
    // the text would be cut for the wrong font.
    label->ensurePolished();
    // The border and a few pixels of the text layout's rounding.
    const int room = label->contentsRect().width() - 6;
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : PlainToolTip(text));
}

// Every button made here sits at the same point, 330, 7, so no more than one may be visible at a
// time. Refresh keeps to this in each of its branches.
QPushButton* MakeButton(QWidget* parent, const char* normal, const char* hover, const char* pressed) {
    auto* button = new QPushButton(parent);
    SetButtonStyle(button, 330, 7, QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed), QString(),
                   QString());
    return button;
}

}  // namespace

iPhoneItem::iPhoneItem(QWidget* parent, int iIndex) : QWidget(parent), m_iIndex(iIndex) {
    m_pIcon = new QLabel(this);
    SetIcon(QStringLiteral("icon_iphone.png"));
    // From here on SetIcon can change the picture but no longer the label's size.
    m_pIcon->setFixedSize(m_pIcon->size());
    m_pIcon->move(0, 5);
    m_pName = new QLabel(this);
    m_pName->setGeometry(25, 3, 180, 32);
    // The text comes from the device, and QLabel would otherwise treat anything that looks like
    // markup as rich text.
    m_pName->setTextFormat(Qt::PlainText);
    m_pAddress = new QLabel(this);
    m_pAddress->setGeometry(210, 3, 110, 32);
    m_pAddress->setTextFormat(Qt::PlainText);
    m_pConnect = MakeButton(this, "btn_connect.png", "btn_connect_over.png", "btn_connect_click.png");
    m_pDisconnect = MakeButton(this, "btn_disconnect.png", "btn_disconnect_over.png", "btn_disconnect_click.png");
    m_pCancel = MakeButton(this, "btn_cancel.png", "btn_cancel_over.png", "btn_cancel_click.png");
    m_pLoading = new QLabel(this);
    m_pMovie = new QMovie(GetGameImagePath(QStringLiteral("loading.gif")), QByteArray(), this);
    m_pLoading->setMovie(m_pMovie);
    m_pLoading->setGeometry(330, 7, m_pDisconnect->width(), m_pDisconnect->height());
    m_pLoading->hide();
    m_pDisconnect->hide();
    m_pCancel->hide();
    // Queued, so the slots run after the button has finished its click. The receiver may then hide
    // that button or refresh the row without doing so in the middle of the button's own event
    // handling.
    constexpr auto Q = Qt::QueuedConnection;
    connect(m_pConnect, &QPushButton::clicked, this, &iPhoneItem::On_Connect_Clicked, Q);
    connect(m_pDisconnect, &QPushButton::clicked, this, &iPhoneItem::On_Disconnect_Clicked, Q);
    connect(m_pCancel, &QPushButton::clicked, this, &iPhoneItem::On_Cancel_Clicked, Q);
    hide();
}

iPhoneItem::~iPhoneItem() { m_pMovie->stop(); }

// A picture that fails to load leaves the former one on the label, although m_sIcon already holds
// the new name.
void iPhoneItem::SetIcon(const QString& sPicture) {
    m_sIcon = sPicture;
    const QPixmap pixmap(GetGameImagePath(sPicture));
    if (pixmap.isNull()) return;
    m_pIcon->setPixmap(pixmap);
    if (m_pIcon->size().isEmpty()) m_pIcon->resize(pixmap.size());
}

void iPhoneItem::SetData(const DeviceRecord& record) {
    m_Record = record;
    Refresh();
}

// Only stores: the widgets keep showing the former device until Refresh runs.
void iPhoneItem::SetData(const DeviceRecord* pRecord) { m_Record.Assign(pRecord); }

// Rows are reused for different devices, so each branch sets every button anew and relies on
// nothing from the state before. A name or address made of blanks alone counts as no device and
// hides the row.
void iPhoneItem::Refresh() {
    if (m_Record.IsNull() || m_Record.address.trimmed().isEmpty() || m_Record.name.trimmed().isEmpty()) {
        hide();
        return;
    }
    // The idle look is set first for all states; the connected branch then overrides it.
    // ShowFitted has to wait until after that, as it measures with the final style.
    m_pName->setStyleSheet(QLatin1String(kIdleStyle));
    m_pAddress->setStyleSheet(QLatin1String(kIdleStyle));
    show();
    if (m_Record.status == ICS_CONNECTING) {
        m_pConnect->hide();
        m_pDisconnect->hide();
        m_pLoading->hide();
        m_pCancel->show();
        m_pMovie->start();
        SetIcon(QStringLiteral("icon_iphone.png"));
    } else if (IsConnectedStatus(m_Record.status)) {
        m_pName->setStyleSheet(QLatin1String(kConnectedStyle));
        m_pAddress->setStyleSheet(QLatin1String(kConnectedStyle));
        m_pConnect->hide();
        m_pCancel->hide();
        m_pDisconnect->show();
        m_pLoading->hide();
        m_pMovie->stop();
        // A connected device that belongs to neither player keeps the icon it had.
        if (m_Record.player == PLAYER_1P)
            SetIcon(QStringLiteral("GAME_BTN_1P.png"));
        else if (m_Record.player == PLAYER_2P)
            SetIcon(QStringLiteral("GAME_BTN_2P.png"));
        // Paints the icon at once instead of at the next turn of the event loop.
        m_pIcon->repaint();
    } else {
        SetIcon(QStringLiteral("icon_iphone.png"));
        m_pDisconnect->hide();
        m_pCancel->hide();
        m_pConnect->show();
        m_pLoading->hide();
        m_pMovie->stop();
    }
    // The labels' look is settled: their texts fit it.
    ShowFitted(m_pName, m_Record.name);
    ShowFitted(m_pAddress, m_Record.address);
}

// m_iIndex is the number given at construction, which iPhoneSetting uses as the place on the page,
// not in the device list.
void iPhoneItem::On_Connect_Clicked() { emit OnItemEvent(Item_Connect, m_iIndex); }
void iPhoneItem::On_Disconnect_Clicked() { emit OnItemEvent(Item_Disconnect, m_iIndex); }
void iPhoneItem::On_Cancel_Clicked() { emit OnItemEvent(Item_Cancel, m_iIndex); }
