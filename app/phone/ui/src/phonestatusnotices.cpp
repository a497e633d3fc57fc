/*
 * Turns phone status codes into what the home page shows: signals for the status text, spinner and
 * tabs, and message boxes for results. A status enters through OnStatusChanged, passes to
 * UpdateStatusLine and, for a connected phone, to OnPhoneConnected, which checks the app version
 * before reporting success. The boxes run nested event loops, so the page, and this object with
 * it, can go while one is open. Check box answers change the saved settings that decide whether a
 * notice appears again.
 */
#include <tavi/phone/phonestatusnotices.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/tavimsgbox03.h>
#include <tavi/ui/windowcodes.h>

#include <QCoreApplication>
#include <QtDebug>

namespace tavi::phone {

namespace {

// The phone app version this program talks to (1.0.2).
constexpr int kExpectedVersion = 0x1002;

// Same major and minor, and never 1.0.0 unless that is the expected one.
bool VersionsFit(int expected, int version) {
    // The low byte is ignored: against 0x1002, version 0x1005 fits because both mask to 0x1000,
    // while 0x1102 masks to 0x1100 and fails.
    if ((expected & 0xFF00) != (version & 0xFF00)) return false;
    // 0x1000 passes the mask above against 0x1002, so it needs a refusal of its own.
    return !(version == 0x1000 && version != expected);
}

// The texts are the home page's: translated in its context.
QString Tr(const char* text) { return QCoreApplication::translate("TabHome", text); }

}  // namespace

// The page is the QObject parent and deletes this object with itself; the proxy, settings and busy
// state are only referenced.
PhoneStatusNotices::PhoneStatusNotices(iPhoneProxy& proxy, AppInfo& info, QWidget* page, tavi::ui::BusyState& busy,
                                       int noticeMs)
    : QObject(page), m_Proxy(proxy), m_Info(info), m_pPage(page), m_Busy(busy), m_iNoticeMs(noticeMs) {}

void PhoneStatusNotices::OnStatusChanged(int iStatus) {
    qDebug("TabHome::On_StatusChanged %d", iStatus);
    if (iStatus == ICS_CLOSEGAME) {
        emit CloseGameAsked();
        return;
    }
    // A self-closing box still up is hidden first, since UpdateStatusLine below may show its own
    // notice through the same TAVIMsgBox instance.
    if (IsConnectedStatus(iStatus)) {
        if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) box->HideIfAutoClose();
        m_Proxy.EnableStringMode(true, false);
    }
    UpdateStatusLine(iStatus);
}

void PhoneStatusNotices::UpdateStatusLine(int iStatus) {
    const DeviceRecord* current = m_Proxy.GetCurrentDevice();
    const QString name = current ? current->name : QString();
    switch (iStatus) {
    case ICS_DISCONNECTED: {
        emit SpinnerChanged(false);
        QString shown = name;
        // A blank current name falls back to the previous device: with "Den" there the line reads
        // "Disconnect with [Den]....", and with no name in either it is plain "Disconnected".
        if (shown.trimmed().isEmpty()) {
            const DeviceRecord* prev = m_Proxy.GetPrevDevice();
            shown = prev ? prev->name : QString();
        }
        emit StatusText(shown.isEmpty()
                            ? Tr(QT_TRANSLATE_NOOP("TabHome", "Disconnected"))
                            : Tr(QT_TRANSLATE_NOOP("TabHome", "Disconnect with [%iPhone Name%]...."))
                                  .replace(QStringLiteral("%iPhone Name%"), shown));
        break;
    }
    case ICS_DISCONNECTING:
        emit SpinnerChanged(true);
        emit StatusText(Tr(QT_TRANSLATE_NOOP("TabHome", "Disconnecting....")));
        break;
    case ICS_CONNECTING:
        emit SpinnerChanged(true);
        // The comparison is with the translated text, so it depends on the device having been
        // named in the same language. Such a name goes out as it is, without the "Connecting to"
        // wording.
        if (name == Tr(QT_TRANSLATE_NOOP("TabHome", "Manual connect device")))
            emit LineText(name);
        else
            emit StatusText(Tr(QT_TRANSLATE_NOOP("TabHome", "Connecting to [%iPhone Name%]...."))
                                .replace(QStringLiteral("%iPhone Name%"), name));
        break;
    case ICS_CONNECTED:
        // The spinner stops before OnPhoneConnected, which may not return until its box is closed.
        emit SpinnerChanged(false);
        OnPhoneConnected(name);
        break;
    case ICS_RECOVERING:
        emit SpinnerChanged(true);
        emit StatusText(Tr(QT_TRANSLATE_NOOP("TabHome", "Recovering....")));
        break;
    case ICS_JOYSTICK_CONNECTED:
        emit SpinnerChanged(false);
        emit StatusText(name + QStringLiteral(" - ") + Tr(QT_TRANSLATE_NOOP("TabHome", "Connected")));
        m_Info.m_DeviceConnected = true;
        SaveAppSettings(m_Info);
        emit TabEvent(EEUI_CONTROLLER_NOTICE);
        break;
    case ICS_PINCODE_ERROR:
        // The phone page asks for the PIN.
        break;
    case ICS_UDPACKFAILED:
        emit SpinnerChanged(false);
        if (TAVIMsgBox::GetInstance(false)) {
            // Set before the box opens, so that an OnMsgAccepted arriving while it is up finds the
            // flag. Flag and signal do not depend on the disk box; only the message does.
            m_bFirewallWarned = true;
            emit FirewallWarned();
            if (!DiskBoxOpen())
                ShowStatusBox(Tr(QT_TRANSLATE_NOOP("TabHome", "Please check firewall setting.")),
                              MBS_CAUTION | MBS_EXIT | MBS_INERT);
        }
        break;
    default:
        emit SpinnerChanged(true);
        emit StatusText(Tr(QT_TRANSLATE_NOOP("TabHome", "Disconnected")));
        break;
    }
}

void PhoneStatusNotices::OnPhoneConnected(const QString& sName) {
    const int version = m_Proxy.GetTaviVersion();
    if (!VersionsFit(kExpectedVersion, version)) {
        qDebug() << "You have to upgrade " << sName << "'s TAVI Version";
        if (!DiskBoxOpen()) {
            // The text depends on which side is behind: version 0x1102 is above 0x1002 and asks
            // for a newer application, 0x1000 is below it and asks for a newer phone app.
            const QString text =
                kExpectedVersion < version
                    ? Tr(QT_TRANSLATE_NOOP("TabHome",
                                           "Your have to upgrade this Application to work with this iPhone."))
                    : Tr(QT_TRANSLATE_NOOP("TabHome", "Your have to upgrade [%iPhoneName%]'s TAVI."))
                          .replace(QStringLiteral("%iPhoneName%"), EscapeRichText(sName));
            ShowStatusBox(text, MBS_CAUTION | MBS_OK | MBS_EXIT);
        }
        m_Proxy.Disconnect();
        return;
    }
    emit StatusText(sName + QStringLiteral(" - ") + Tr(QT_TRANSLATE_NOOP("TabHome", "Connected")));

    // Leaving here or on the next line skips the m_DeviceConnected update further down as well as
    // the notice; the status text is already out.
    if (m_GameDialogShown && m_GameDialogShown()) return;
    if (!m_Info.m_ShowiPhoneConnected || m_Proxy.IsWizardVisible()) return;
    // The brackets belong to the replaced placeholder, so "Den" gives "iPhone Den Connecting
    // Success!". Each use replaces in its own copy: the signal takes the plain name, the box the
    // escaped one.
    const QString notice = Tr(QT_TRANSLATE_NOOP("TabHome", "iPhone [%iPhoneName%] Connecting Success!"));
    emit NoticeText(QString(notice).replace(QStringLiteral("[%iPhoneName%]"), sName));
    // The box runs a nested loop that may outlive this object: the options
    // are the program's.
    AppInfo& info = m_Info;
    // Keeps this value when a disk box holds the notice back, and the notice setting below is then
    // left alone.
    int answer = MBR_NONE;
    // The notice takes itself down after its time, and only itself: a box
    // that shows when the phone connects stays its user's to answer, and
    // the notice waits for its turn.
    if (!DiskBoxOpen())
        answer =
            ShowStatusBox(QString(notice).replace(QStringLiteral("[%iPhoneName%]"), EscapeRichText(sName)),
                          MBS_CAUTION | MBS_EXIT | MBS_CHECK1, m_iNoticeMs);
    info.m_DeviceConnected = true;
    SaveAppSettings(info);
    if (answer == MBR_EXIT_TICKED || answer == MBR_OK_TICKED || answer == MBR_CANCEL_TICKED) {
        info.m_ShowiPhoneConnected = false;
        SaveAppSettings(info);
    }
}

int PhoneStatusNotices::ShowStatusBox(const QString& sText, int iStyle, int iTimeoutMs) {
    QPointer<TAVIMsgBox> box = TAVIMsgBox::GetInstance(false);
    if (!box) return MBR_NONE;
    const MsgBoxInfo info = tavi::ui::MsgBoxRequest(sText, iStyle).TimeLimit(iTimeoutMs);
    // The box runs a nested loop; the page (and this object with it) may
    // be asked to go meanwhile.
    QPointer<PhoneStatusNotices> self(this);
    m_Busy.Hold();
    const int answer = box->ShowMsg(info);
    // m_Busy is reached through this object, so once it is destroyed only the local answer may be
    // used.
    if (self) m_Busy.Release();
    return answer;
}

// Ticking a box means not showing that notice again, hence the inversion: ON clears the setting,
// OFF sets it. The settings are saved even when no case matched.
void PhoneStatusNotices::OnMsgBoxEvent() {
    if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) {
        switch (box->GetResult()) {
        case MBR_CHECK1_ON: m_Info.m_ShowiPhoneConnected = false; break;
        case MBR_CHECK1_OFF: m_Info.m_ShowiPhoneConnected = true; break;
        case MBR_CHECK2_ON: m_Info.m_ShowImproveFlashPlugin = false; break;
        case MBR_CHECK2_OFF: m_Info.m_ShowImproveFlashPlugin = true; break;
        case MBR_CHECK3_ON: m_Info.m_ShowSwitchGameModule = false; break;
        case MBR_CHECK3_OFF: m_Info.m_ShowSwitchGameModule = true; break;
        default: break;
        }
    }
    SaveAppSettings(m_Info);
}

// An empty list, no current device and a null record all count as no device. The text may still
// name the previous device, through the fallback in UpdateStatusLine.
void PhoneStatusNotices::RefreshIfNoDevice() {
    const DeviceRecord* current = m_Proxy.GetCurrentDevice();
    if (m_Proxy.GetDeviceList().isEmpty() || !current || current->IsNull())
        UpdateStatusLine(ICS_DISCONNECTED);
}

// Codes outside 1 to 6 are ignored; 5 and 6 become kinds 15 and 16, the two that ShowHotSpotDlg
// accepts.
void PhoneStatusNotices::OnSettingStatus(int iStatus) {
    switch (iStatus) {
    case 1:
        if (!DiskBoxOpen())
            ShowStatusBox(Tr(QT_TRANSLATE_NOOP("TabHome", "Unable to Connect with iPhone.")),
                          MBS_CAUTION | MBS_EXIT | MBS_INERT);
        break;
    case 2: emit TabEvent(EEUI_HELP_PAGES); break;
    case 3: emit TabEvent(EEUI_WIZARD_START); break;
    case 4: emit TabEvent(EEUI_WIZARD_DEVICE); break;
    case 5: ShowHotSpotDlg(15); break;
    case 6: ShowHotSpotDlg(16); break;
    default: break;
    }
}

void PhoneStatusNotices::ShowHotSpotDlg(int iKind) {
    QString page;
    if (iKind == 15)
        page = GetProgramFolder() + QStringLiteral("/connection_wizard/hotspot_os.htm");
    else if (iKind == 16)
        page = GetProgramFolder() + QStringLiteral("/connection_wizard/hotspot_os_android.htm");
    else
        return;
    qDebug() << "TabHome::ShowHotSpotDlg"
             << " Url:" << page;
    // The box deletes itself when closed.
    auto* dlg = new TAVIMsgBox03(m_pPage, page);
    dlg->exec();
}

// Accepting a message drops both players' connections only after a firewall warning. The flag is
// cleared first, so further acceptances do nothing until the next warning.
void PhoneStatusNotices::OnMsgAccepted() {
    if (!m_bFirewallWarned) return;
    m_bFirewallWarned = false;
    m_Proxy.Disconnect();
    m_Proxy.Disconnect_2P();
}

}  // namespace tavi::phone
