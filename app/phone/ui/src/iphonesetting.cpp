/*
 * Shows the proxy's devices in pages of rows and turns clicks into connect, disconnect and cancel
 * calls for two players. The proxy's signals arrive queued; a status or device signal leads to
 * refreshItems, which rebuilds the page from the proxy's list and notes in m_mapPlayer the address
 * each player holds. Connecting relies on that map to find a free player. A PIN error goes to
 * PinPrompt instead, which runs a dialog and then connects again or lets the device go. Since the
 * proxy can disappear before the page does, methods fetch its pointer when they need it and do not
 * store it.
 */
#include <tavi/phone/iphonesetting.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/phone/iphoneitem.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/pincodedlg.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

// The keys of m_mapPlayer. An empty value under a key means that this player is free.
const QString k1P = QStringLiteral("1P");
const QString k2P = QStringLiteral("2P");

QString Pic(const char* name) { return GetGameImagePath(QLatin1String(name)); }

void PictureButton(QPushButton* button, int x, int y, const char* normal, const char* hover, const char* pressed) {
    SetButtonStyle(button, x, y, QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed), QString(),
                   QString());
}

// One button of the lower row. The tooltipKey doubles as the source text for tr, so the
// constructor can tell a missing translation by comparing the two.
struct HelpButtonSpec {
    const char* normal;
    const char* hover;
    const char* pressed;
    int id;
    const char* tooltipKey;
};

// Ids 1 and 4 stand for the same topics, with the same pictures, as in iPhoneHelp's table; 6 and 7
// are used on this page alone. A new id also needs a case in On_ButtonClicked, which ignores those
// it does not know.
constexpr HelpButtonSpec kHelpButtons[] = {
    {"hotspot_iphone.png", "hotspot_iphone_over.png", "hotspot_iphone_click.png", 6,
     QT_TRANSLATE_NOOP("iPhoneSetting", "iPhone hotspot tooltip")},
    {"hotspot_android.png", "hotspot_android_over.png", "hotspot_android_click.png", 7,
     QT_TRANSLATE_NOOP("iPhoneSetting", "android hotspot tooltip")},
    {"FAQ_Connection_Guide.png", "FAQ_Connection_Guide_Over.png", "FAQ_Connection_Guide_Clicked.png", 1,
     QT_TRANSLATE_NOOP("iPhoneSetting", "Connect Wizard tooltip")},
    {"FAQ_Connection_Wizard.png", "FAQ_Connection_Wizard_Over.png", "FAQ_Connection_Wizard_Clicked.png", 4,
     QT_TRANSLATE_NOOP("iPhoneSetting", "Select remoto device tooltip")},
};

// Empty for no device and for a device without a connected status, so a player counts as taken
// only once the connection stands.
QString ConnectedAddress(const DeviceRecord* device) {
    return device && IsConnectedStatus(device->status) ? device->address : QString();
}

}  // namespace

iPhoneSetting::iPhoneSetting(AppInfo& info, ShellOpen& shell, QWidget* parent,
                             tavi::phone::PhonePageTimings timings)
    : QWidget(parent), m_Info(info), m_Shell(shell), m_Timings(timings) {
    // The dialogs get no parent, so the page owns them through these pointers alone and releases
    // them in its destructor.
    m_PinDlg[0] = std::make_unique<PinCodeDlg>();
    m_PinDlg[1] = std::make_unique<PinCodeDlg>();
    m_mapPlayer.insert(k1P, QString());
    m_mapPlayer.insert(k2P, QString());
    m_pMsgBox = TAVIMsgBox::GetInstance(false);
    // Has to come before the rest: the code below styles the buttons and looks them up by id.
    BuildUi();
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    if (proxy) {
        // Queued, so the proxy's emit returns before the page reacts. This matters most for the
        // PIN errors, whose slot runs a modal dialog and would otherwise hold the proxy up until
        // it closes.
        constexpr auto Q = Qt::QueuedConnection;
        connect(proxy, &iPhoneProxy::StatusChangedEvent, this, &iPhoneSetting::On_StatusChangedEvent, Q);
        connect(proxy, &iPhoneProxy::DeviceChangedEvent, this, &iPhoneSetting::On_DeviceChangedEvent, Q);
        connect(proxy, &iPhoneProxy::PinErrorEvent, this, &iPhoneSetting::On_PinErrorEvent, Q);
        connect(proxy, &iPhoneProxy::StatusChangedEvent_2P, this, &iPhoneSetting::On_StatusChangedEvent_2P, Q);
        connect(proxy, &iPhoneProxy::DeviceChangedEvent_2P, this, &iPhoneSetting::On_DeviceChangedEvent_2P, Q);
        connect(proxy, &iPhoneProxy::PinErrorEvent_2P, this, &iPhoneSetting::On_PinErrorEvent_2P, Q);
    }
    StyleAutoConnect();
    // Tooltips only where a translation exists.
    for (const HelpButtonSpec& b : kHelpButtons) {
        // Without a translation tr returns the key itself, so an equal text means there is none.
        const QString text = tr(b.tooltipKey);
        if (!text.trimmed().isEmpty() && text != QLatin1String(b.tooltipKey)) HelpButton(b.id)->setToolTip(text);
    }
    m_pQRCode->hide();
}

// Creates the widgets and their connections; to be called once. Among siblings, Qt draws later
// ones on top, so the frame and the bar are made before what lies on them.
void iPhoneSetting::BuildUi() {
    resize(kWidth, kHeight);
    m_pFrame = new QLabel(this);
    m_pFrame->setGeometry(0, 0, 883, 426);
    m_pBar = new QLabel(this);
    SetLabelPixmap(m_pBar, 0, 0, Pic("setting_auto_bar.png"));
    m_pSearchTitle = new QLabel(this);
    SetLabelPixmap(m_pSearchTitle, 10, 5, Pic("autoScan.png"));
    m_pListCaption = new QLabel(this);
    SetLabelPixmap(m_pListCaption, 30, 52, Pic("iPhoneSettingText.png"));
    m_pSearching = new QLabel(this);
    m_pSearching->setStyleSheet(QStringLiteral("QLabel{font-family: Arial; font-size: 18pt; color: white}"));
    m_pSearching->setGeometry(212, 53, 350, 30);

    m_pManual = new QPushButton(this);
    PictureButton(m_pManual, 690, 52, "btn_manualconnection.png", "btn_manualconnection_over.png",
                  "btn_manualconnection_click.png");
    connect(m_pManual, &QPushButton::clicked, this, &iPhoneSetting::On_Manually, Qt::QueuedConnection);

    m_pAutoConnect = new QPushButton(this);
    m_pAutoCaption = new QLabel(this);
    connect(m_pAutoConnect, &QPushButton::clicked, this, &iPhoneSetting::On_ChangeConnectStatus);

    m_pQRCode = new QPushButton(this);
    // Placed by the width of the search title, so the title's picture must already be set.
    PictureButton(m_pQRCode, m_pSearchTitle->width() + 20, 3, "btn_qr_code.png", "btn_qr_code_over.png",
                  "btn_qr_code_click.png");
    m_pQRCode->setFocusPolicy(Qt::NoFocus);
    m_pQRCode->hide();
    connect(m_pQRCode, &QPushButton::clicked, this, &iPhoneSetting::On_QRCodeClick);

    m_pPageView = new QLabel(this);
    m_pPageView->setGeometry(10, 90, 860, 168);
    auto* grid = new QGridLayout(m_pPageView);
    grid->setSpacing(5);
    grid->setContentsMargins(5, 5, 5, 5);
    for (int i = 0; i < kRowsPerPage; ++i) {
        auto* row = new iPhoneItem(m_pPageView, i);
        row->resize(430, 40);
        row->SetData(DeviceRecord());
        // A direct call is enough here, because the row has already queued the click before it
        // emits.
        connect(row, &iPhoneItem::OnItemEvent, this, &iPhoneSetting::On_iPhoneItem_Clicked, Qt::DirectConnection);
        grid->addWidget(row, i / 2, i % 2);
        grid->setRowMinimumHeight(i / 2, 40);
        m_PageItems[static_cast<size_t>(i)] = row;
    }

    m_pPageLabel = new QLabel(this);
    m_pPageLabel->setStyleSheet(QStringLiteral("QLabel{font-family: Arial; font-size: 12pt; color: white}"));
    m_pPageLabel->setAlignment(Qt::AlignCenter);
    m_pPageLabel->setText(QStringLiteral("1 / 1"));
    // Centred on the frame's 883 pixels: (883 - 125) / 2 = 379.
    m_pPageLabel->setGeometry((883 - 125) / 2, 270, 125, 25);
    // The arrows' hover and pressed pictures are swapped on purpose.
    m_pNext = new QPushButton(m_pPageLabel);
    PictureButton(m_pNext, 100, 0, "right_btn.png", "right_btn_click.png", "right_btn_over.png");
    m_pPrev = new QPushButton(m_pPageLabel);
    PictureButton(m_pPrev, 0, 0, "left_btn.png", "left_btn_click.png", "left_btn_over.png");
    connect(m_pNext, &QPushButton::clicked, this, &iPhoneSetting::On_NextConnectPage, Qt::QueuedConnection);
    connect(m_pPrev, &QPushButton::clicked, this, &iPhoneSetting::On_PreConnectPage, Qt::QueuedConnection);

    m_pHelpBox = new QGroupBox(this);
    m_pHelpBox->setStyleSheet(
        QStringLiteral("QGroupBox {background-color:transparent; solid #999999; border-radius: 5px; margin: 5px, "
                       "5px, 5px, 5px;}"));
    m_pHelpBox->setGeometry(10, 300, 850, 120);
    auto* help = new QHBoxLayout(m_pHelpBox);
    help->setSpacing(5);
    help->setContentsMargins(5, 5, 5, 5);
    m_pHelpGroup = new QButtonGroup(this);
    for (const HelpButtonSpec& b : kHelpButtons) {
        auto* button = new QPushButton(m_pHelpBox);
        PictureButton(button, 0, 0, b.normal, b.hover, b.pressed);
        button->setFixedSize(button->size());
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        help->addWidget(button);
        m_pHelpGroup->addButton(button, b.id);
    }
    connect(m_pHelpGroup, &QButtonGroup::idClicked, this, &iPhoneSetting::On_ButtonClicked, Qt::DirectConnection);

    // Only prepared here; ShowSearching starts and stops it.
    m_pSearchTimer = new QTimer(this);
    m_pSearchTimer->setInterval(m_Timings.searchingMs);
    connect(m_pSearchTimer, &QTimer::timeout, this, &iPhoneSetting::On_RefreshSearching);
}

// Cuts the proxy's signals first, so that none reaches a page whose rows and dialogs are already
// gone. The proxy may have ended earlier, hence the question before it is fetched.
iPhoneSetting::~iPhoneSetting() {
    if (iPhoneProxy::Exists()) disconnect(iPhoneProxy::GetInstance(), nullptr, this, nullptr);
    m_pSearchTimer->stop();
    delete m_pSearchTimer;
    m_pSearchTimer = nullptr;
    // A deleted child takes itself out of its parent's list, so Qt does not delete the rows a
    // second time.
    for (iPhoneItem*& row : m_PageItems) {
        delete row;
        row = nullptr;
    }
    m_PinDlg[0].reset();
    m_PinDlg[1].reset();
    PairbookSetting::ReleaseInstance();
}

// The guarded pointer turns null when the box is destroyed; the box is then asked for again. The
// result can still be null, and callers have to test it.
TAVIMsgBox* iPhoneSetting::MsgBox() {
    if (!m_pMsgBox) m_pMsgBox = TAVIMsgBox::GetInstance(false);
    return m_pMsgBox;
}

QPushButton* iPhoneSetting::HelpButton(int id) const { return qobject_cast<QPushButton*>(m_pHelpGroup->button(id)); }

// Run after each change of the setting. The order matters, since the places depend on widths known
// only once the pictures are set: with a bar of 860 and a button of 60 the button goes to 860 - 60
// - 15 = 785, and a caption of 100 then goes to 785 - 100 - 5 = 680.
void iPhoneSetting::StyleAutoConnect() {
    const bool on = m_Info.m_AutoConnectDevice;
    const char* normal = on ? "auto_connection_on.png" : "auto_connection_off.png";
    const char* pressed = on ? "auto_connection_on_click.png" : "auto_connection_off_click.png";
    PictureButton(m_pAutoConnect, 0, 6, normal, normal, pressed);
    m_pAutoConnect->move(m_pBar->width() - m_pAutoConnect->width() - 15, 6);
    SetLabelPixmap(m_pAutoCaption, 0, 6, Pic("auto_connection.png"));
    m_pAutoCaption->move(m_pAutoConnect->x() - m_pAutoCaption->width() - 5, 6);
}

// Rebuilds the page from the proxy's present state, so it can be called after any change without
// saying what changed; the argument is ignored. Without a proxy the page behaves as with an empty
// list.
void iPhoneSetting::refreshItems(int /*iUnused*/) {
    // Every row is emptied first, because the loops below stop at the end of the list and do not
    // touch the rows after it.
    for (iPhoneItem* row : m_PageItems) {
        row->hide();
        row->SetData(static_cast<const DeviceRecord*>(nullptr));
    }
    iPhoneProxy* proxy = iPhoneProxy::Exists() ? iPhoneProxy::GetInstance() : nullptr;
    const int n = proxy ? static_cast<int>(proxy->GetDeviceList().size()) : 0;
    ShowSearching(n < 1);
    // Rounds up: with 6 rows to a page, 13 devices give 2 + 1 = 3 pages, 12 give 2 and none give
    // 0.
    m_iPageCount = n / kRowsPerPage + (n % kRowsPerPage ? 1 : 0);
    // Brings the page back into range after the list has shrunk or an arrow has stepped too far;
    // either way it becomes the last page. An empty list leaves 0, which the next call with
    // devices turns into the last page again.
    if (m_iPage > m_iPageCount || m_iPage <= 0) m_iPage = m_iPageCount;
    if (n > 0) {
        const auto& list = proxy->GetDeviceList();
        for (int i = 0; i < kRowsPerPage; ++i) {
            // The list index of row i: on page 2 with 6 rows to a page, the first row shows device
            // (2 - 1) * 6 + 0 = 6.
            const int k = (m_iPage - 1) * kRowsPerPage + i;
            if (k >= n) break;
            m_PageItems[static_cast<size_t>(i)]->SetData(list[k]);
            m_PageItems[static_cast<size_t>(i)]->show();
        }
        // Refresh has the last word after show, so a record with a blank name or address still
        // ends up with its row hidden.
        for (int i = 0; i < kRowsPerPage; ++i) {
            const int k = (m_iPage - 1) * kRowsPerPage + i;
            if (k >= n) break;
            m_PageItems[static_cast<size_t>(i)]->Refresh();
        }
    }
    // Overwritten on each refresh, so the map also follows connections that began or ended without
    // a click on this page.
    m_mapPlayer[k1P] = proxy ? ConnectedAddress(proxy->GetCurrentDevice()) : QString();
    m_mapPlayer[k2P] = proxy ? ConnectedAddress(proxy->GetCurrentDevice_2P()) : QString();
    m_pNext->setVisible(m_iPage < m_iPageCount);
    // With no devices the page is 0 and this is true, but the label is then hidden and the arrow
    // with it.
    m_pPrev->setVisible(m_iPage != 1);
    m_pPageLabel->setText(QStringLiteral("%1 / %2").arg(m_iPage).arg(m_iPageCount));
    m_pPageLabel->setVisible(m_iPageCount > 1);
}

void iPhoneSetting::ShowSearching(bool bShow) {
    if (bShow) {
        // Starting a running timer would begin its interval again, and refreshes in quick
        // succession could then keep the dots from moving.
        if (!m_pSearchTimer->isActive()) m_pSearchTimer->start(m_Timings.searchingMs);
    } else {
        m_pSearchTimer->stop();
        m_pSearching->clear();
    }
}

// Adds one dot at each tick up to six; the tick after that clears them and starts again with one.
void iPhoneSetting::On_RefreshSearching() {
    QString dots = m_pSearching->text();
    if (dots.size() > 5) dots.clear();
    m_pSearching->setText(dots + QLatin1Char('.'));
}

// Neither arrow checks the range itself: refreshItems pulls a page past the end back to the last
// one. Clicks are queued, so a second one may arrive after the arrow has been hidden.
void iPhoneSetting::On_NextConnectPage() {
    if (m_iPageCount == 1) return;
    ++m_iPage;
    refreshItems(1);
}

void iPhoneSetting::On_PreConnectPage() {
    if (m_iPageCount == 1) return;
    // A step back from page 1 gives 0, which refreshItems turns into the last page.
    --m_iPage;
    refreshItems(1);
}

void iPhoneSetting::On_iPhoneItem_Clicked(int eType, int nIndex) {
    if (nIndex < 0 || nIndex >= kRowsPerPage) return;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    if (!proxy) return;
    // A copy, because what follows may lead to a refresh that empties the row while its record is
    // still needed.
    const DeviceRecord record = m_PageItems[static_cast<size_t>(nIndex)]->GetData();
    PairbookSetting* pairs = PairbookSetting::GetInstance();
    switch (eType) {
        case iPhoneItem::Item_Connect: {
            // A device without a stored pairing is tried with PIN 0.
            const PairEntry* entry = pairs->FindPin(record.name);
            const int pin = entry ? entry->pin : 0;
            int result = 0;
            // The first player is filled before the second. When both are taken, the click ends
            // without a connection and without a signal.
            if (m_mapPlayer.value(k1P).isEmpty())
                result = proxy->ConnectDevice(&record, pin);
            else if (m_mapPlayer.value(k2P).isEmpty())
                result = proxy->ConnectDevice_2P(&record, pin);
            else
                return;  // both players busy
            if (result != 0) emit iSettingStatus(1);
            break;
        }
        case iPhoneItem::Item_Disconnect:
            // Done before the players are compared, so the pairing is removed even if neither of
            // them holds this address any more.
            pairs->RemoveiPhonePair(record.name, false);
            if (tavi::phone::IsSameAddress(m_mapPlayer.value(k1P), record.address)) {
                // Cleared at once, since the refresh comes only with a later queued signal; until
                // then a connect click would still find this player taken.
                m_mapPlayer[k1P].clear();
                proxy->Disconnect();
            } else if (tavi::phone::IsSameAddress(m_mapPlayer.value(k2P), record.address)) {
                m_mapPlayer[k2P].clear();
                proxy->Disconnect_2P();
            }
            break;
        case iPhoneItem::Item_Cancel:
            // Asks the proxy's current devices instead of m_mapPlayer, because that map holds only
            // devices with a connected status, while cancel is offered during connecting.
            if (tavi::phone::IsSameAddress(proxy->GetCurrentDevice()->address, record.address))
                proxy->Disconnect();
            else if (tavi::phone::IsSameAddress(proxy->GetCurrentDevice_2P()->address, record.address))
                proxy->Disconnect_2P();
            else
                qDebug() << "iPhoneSetting::On_iPhoneItem_Clicked" << record.address
                         << " , can't find one device to be cancelled.";
            break;
        default:
            break;
    }
}

// The arguments of the status and device handlers serve the log only. What is shown comes from the
// proxy, so several signals waiting in the queue lead to the same final page.
void iPhoneSetting::On_StatusChangedEvent(int iStatus) {
    qDebug("iPhoneSetting::On_StatusChangedEvent %d", iStatus);
    refreshItems(1);
}

void iPhoneSetting::On_DeviceChangedEvent(QString strName, int iStatus) {
    qDebug() << "iPhoneSetting::On_DeviceChangedEvent" << strName << iStatus;
    refreshItems(1);
}

void iPhoneSetting::On_StatusChangedEvent_2P(int iStatus) {
    qDebug("iPhoneSetting::On_StatusChangedEvent_2P %d", iStatus);
    refreshItems(1);
}

void iPhoneSetting::On_DeviceChangedEvent_2P(QString strName, int iStatus) {
    qDebug() << "iPhoneSetting::On_DeviceChangedEvent_2P" << strName << iStatus;
    refreshItems(1);
}

void iPhoneSetting::On_PinErrorEvent() { PinPrompt(PLAYER_1P); }
void iPhoneSetting::On_PinErrorEvent_2P() { PinPrompt(PLAYER_2P); }

// Asks for a new PIN after a refusal, then decides by the dialog's result and by what the proxy
// did in the meantime. Any value other than PLAYER_2P counts as the first player.
void iPhoneSetting::PinPrompt(int iPlayer) {
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    if (!proxy || proxy->IsWizardVisible()) return;
    const bool first = iPlayer != PLAYER_2P;
    PinCodeDlg* dlg = PinDialog(iPlayer);
    // The proxy tries again while the prompt is open; the open prompt
    // answers for the later refusals too.
    if (dlg->isVisible()) return;
    // Copied, because the proxy can change or lose its current device while the dialog is open,
    // and the name and type are still needed after it.
    const DeviceRecord device = first ? *proxy->GetCurrentDevice() : *proxy->GetCurrentDevice_2P();
    // A refusal that arrives after the player let go of its device.
    if (device.IsNull()) return;
    // Set before the dialog runs, so that code called during its nested event loop can see it. It
    // covers the first player's prompt alone.
    if (first) m_bPinPromptActive = true;
    dlg->SetDeviceKind(device.dev_type);
    dlg->SetDeviceName(device.name);
    // A nested modal run, modal to the main window only: the page, the
    // proxy and the tray icon's menu go on meanwhile.
    QPointer<iPhoneSetting> self(this);
    const int r = dlg->ExecModalTo(this);
    // The page may have been deleted during the dialog, and the dialog with it. Until this test
    // has passed, no member may be touched, which is why it stands before the flag is reset.
    if (!self) return;
    if (first) m_bPinPromptActive = false;
    // The proxy may have ended in the nested loop as well, so the pointer from before the dialog
    // is not used again.
    if (!iPhoneProxy::Exists()) return;
    proxy = iPhoneProxy::GetInstance();
    if (r == PinCodeDlg::kResultCancel) {
        // For a device of type DEV_TYPE_ZEB a cancel only closes the prompt: its connection and
        // its stored pairing stay as they are.
        if (device.dev_type != DEV_TYPE_ZEB) {
            if (first)
                proxy->Disconnect();
            else
                proxy->Disconnect_2P();
            PairbookSetting* pairs = PairbookSetting::GetInstance();
            if (pairs->FindPin(device.name)) pairs->RemoveiPhonePair(device.name, false);
        }
        return;
    }
    // Read again after the dialog: the player may have become connected by now, or may hold
    // another device than the one the prompt was opened for.
    const DeviceRecord now = first ? *proxy->GetCurrentDevice() : *proxy->GetCurrentDevice_2P();
    if (IsConnectedStatus(now.status)) {
        TAVIMsgBox* box = MsgBox();
        if (!box) return;
        const QString text = first ? tr("1P device is connected by %1.") : tr("2P device is connected by %1.");
        // The message names the device that is connected now, not the one asked about, and the
        // entered PIN is not used. Being modeless, it does not hold up this slot.
        box->ShowMsg(tavi::ui::MsgBoxRequest(text, MBS_WARNING | MBS_OK).Arg(now.name).Modeless());
    } else if (r != 0) {
        // A result other than 0 or cancel means that the PIN is to be tried, and for the same
        // player as before.
        const int pin = static_cast<int>(dlg->GetPinCode());
        if (first)
            proxy->ConnectDevice(&now, pin);
        else
            proxy->ConnectDevice_2P(&now, pin);
    } else if (first) {
        // Result 0 gives the attempt up. Unlike a cancel, it leaves the stored pairing alone and
        // makes no exception for a device type.
        proxy->Disconnect();
    } else {
        proxy->Disconnect_2P();
    }
}

// Covers the same two windows that ClosePinPrompt closes: the message box and m_PinDlg[0]. Being
// const, it cannot renew m_pMsgBox as MsgBox does, so it asks for the box itself when the pointer
// is null.
bool iPhoneSetting::IsPromptVisible() const {
    const TAVIMsgBox* box = m_pMsgBox ? m_pMsgBox.data() : TAVIMsgBox::GetInstance(false);
    return m_PinDlg[0]->isVisible() || (box && box->isVisible());
}

void iPhoneSetting::ClosePinPrompt() {
    if (TAVIMsgBox* box = MsgBox(); box && box->isVisible()) box->hide();
    if (m_PinDlg[0]->isVisible()) m_PinDlg[0]->CancelPrompt();
}

// Turns button ids into the codes of iSettingStatus: 1 becomes 3, 4 stays 4, 6 becomes 5 and 7
// becomes 6. For 1 and 4 these are the codes iPhoneHelp emits as well. An unknown id returns
// before the user status is touched.
void iPhoneSetting::On_ButtonClicked(int id) {
    int code = 0;
    switch (id) {
        case 1: code = 3; break;
        case 4: code = 4; break;
        case 6: code = 5; break;
        case 7: code = 6; break;
        default: return;
    }
    m_Info.SetCurUserStatus(QStringLiteral("6"));
    emit iSettingStatus(code);
}

// The setting is flipped first, because both the saving and the choice of pictures read the new
// value.
void iPhoneSetting::On_ChangeConnectStatus() {
    m_Info.m_AutoConnectDevice = !m_Info.m_AutoConnectDevice;
    SaveAppSettings(m_Info);
    StyleAutoConnect();
}

// The click arrives queued, so the wizard may have opened since; a visible one is left as it is.
void iPhoneSetting::On_Manually() {
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    if (!proxy || proxy->IsWizardVisible()) return;
    proxy->ShowWizardPage(true, 1, 1);
}

void iPhoneSetting::On_OpenManual() { iPhoneHelp::OpenGameManual(m_Info, m_Shell); }

void iPhoneSetting::On_QRCodeClick() {
    TAVIMsgBox* box = MsgBox();
    // The message box is shared, so a message already on it is not replaced by the code picture.
    if (!m_pQRCode->isVisible() || !box || box->isVisible()) return;
    box->ShowMsg(tavi::ui::MsgBoxRequest(QString(), MBS_QRCODE | MBS_OK));
}
