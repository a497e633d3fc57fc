// The home page's connection status: player 1's status in the status line,
// the notices that go with it (phone app version, connection success,
// firewall), the requests of the phone and help pages, and the status log
// with its viewer page.
#include <tavi/shell/tabhome.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/tavimsgbox03.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QtDebug>

namespace {

// The phone app version this program talks to (1.0.2).
constexpr int kExpectedVersion = 0x1002;

// Same major and minor, and never 1.0.0 unless that is the expected one.
bool VersionsFit(int expected, int version) {
    if ((expected & 0xFF00) != (version & 0xFF00)) return false;
    return !(version == 0x1000 && version != expected);
}

QString LogFolder() { return JoinPath(GetAppDataPath(), QStringLiteral("TAVI")); }

}  // namespace

void TabHome::On_StatusChanged(int iStatus) {
    Trace("On_StatusChanged");
    qDebug("TabHome::On_StatusChanged %d", iStatus);
    if (iStatus == ICS_CLOSEGAME) {
        if (m_pIntro) CancelIntro();
        return;
    }
    if (IsConnectedStatus(iStatus)) {
        if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) box->HideIfAutoClose();
        m_pProxy->EnableStringMode(true, false);
    }
    UpdateStatusLine(iStatus);
}

// The game module asked to close the game: as the pre-game dialog's Cancel.
void TabHome::CancelIntro() {
    if (m_pIntro) m_pIntro->On_BTN_Cancel();
}

void TabHome::UpdateStatusLine(int iStatus) {
    const DeviceRecord* current = m_pProxy ? m_pProxy->GetCurrentDevice() : nullptr;
    const QString name = current ? current->name : QString();
    switch (iStatus) {
        case ICS_DISCONNECTED: {
            SetBusy(false);
            QString shown = name;
            if (shown.trimmed().isEmpty()) {
                const DeviceRecord* prev = m_pProxy ? m_pProxy->GetPrevDevice() : nullptr;
                shown = prev ? prev->name : QString();
            }
            m_sStatusText = shown.isEmpty()
                                ? tr("Disconnected")
                                : tr("Disconnect with [%iPhone Name%]....")
                                      .replace(QStringLiteral("%iPhone Name%"), shown);
            AddStatusLog(m_sStatusText);
            break;
        }
        case ICS_DISCONNECTING:
            SetBusy(true);
            m_sStatusText = tr("Disconnecting....");
            AddStatusLog(m_sStatusText);
            break;
        case ICS_CONNECTING:
            SetBusy(true);
            if (name == tr("Manual connect device")) {
                AddStatusLog(name);
            } else {
                m_sStatusText = tr("Connecting to [%iPhone Name%]....").replace(QStringLiteral("%iPhone Name%"), name);
                AddStatusLog(m_sStatusText);
            }
            break;
        case ICS_CONNECTED:
            SetBusy(false);
            OnPhoneConnected(name);
            break;
        case ICS_RECOVERING:
            SetBusy(true);
            m_sStatusText = tr("Recovering....");
            AddStatusLog(m_sStatusText);
            break;
        case ICS_JOYSTICK_CONNECTED: {
            SetBusy(false);
            m_sStatusText = name + QStringLiteral(" - ") + tr("Connected");
            AddStatusLog(m_sStatusText);
            AppInfo* info = AppInfo::GetInstance();
            info->m_DeviceConnected = true;
            SaveAppSettings(*info);
            emit TabEvent(EEUI_CONTROLLER_NOTICE);
            break;
        }
        case ICS_PINCODE_ERROR:
            // The phone page asks for the PIN.
            break;
        case ICS_UDPACKFAILED:
            SetBusy(false);
            if (TAVIMsgBox::GetInstance(false)) {
                m_bFirewallWarned = true;
                if (!m_bDiskBoxOpen)
                    ShowStatusBox(tr("Please check firewall setting."), MBS_CAUTION | MBS_EXIT | MBS_INERT);
            }
            break;
        default:
            SetBusy(true);
            m_sStatusText = tr("Disconnected");
            AddStatusLog(m_sStatusText);
            break;
    }
}

void TabHome::OnPhoneConnected(const QString& sName) {
    const int version = m_pProxy->GetTaviVersion();
    if (!VersionsFit(kExpectedVersion, version)) {
        qDebug() << "You have to upgrade " << sName << "'s TAVI Version";
        if (!m_bDiskBoxOpen) {
            const QString text = kExpectedVersion < version
                                     ? tr("Your have to upgrade this Application to work with this iPhone.")
                                     : tr("Your have to upgrade [%iPhoneName%]'s TAVI.")
                                           .replace(QStringLiteral("%iPhoneName%"), EscapeRichText(sName));
            ShowStatusBox(text, MBS_CAUTION | MBS_OK | MBS_EXIT);
        }
        m_pProxy->Disconnect();
        return;
    }
    m_sStatusText = sName + QStringLiteral(" - ") + tr("Connected");
    AddStatusLog(m_sStatusText);

    if (m_pIntro && m_pIntro->isVisible()) return;
    AppInfo* info = AppInfo::GetInstance();
    if (!info->m_ShowiPhoneConnected || m_pProxy->IsWizardVisible()) return;
    const QString notice = tr("iPhone [%iPhoneName%] Connecting Success!");
    m_sStatusText = QString(notice).replace(QStringLiteral("[%iPhoneName%]"), sName);
    int answer = MBR_NONE;
    // The notice takes itself down after its time, and only itself: a box
    // that shows when the phone connects stays its user's to answer, and
    // the notice waits for its turn.
    if (!m_bDiskBoxOpen)
        answer = ShowStatusBox(QString(notice).replace(QStringLiteral("[%iPhoneName%]"), EscapeRichText(sName)),
                               MBS_CAUTION | MBS_EXIT | MBS_CHECK1, m_Timings.noticeMs);
    info->m_DeviceConnected = true;
    SaveAppSettings(*info);
    if (answer == MBR_EXIT_TICKED || answer == MBR_OK_TICKED || answer == MBR_CANCEL_TICKED) {
        info->m_ShowiPhoneConnected = false;
        SaveAppSettings(*info);
    }
}

int TabHome::ShowStatusBox(const QString& sText, int iStyle, int iTimeoutMs) {
    QPointer<TAVIMsgBox> box = TAVIMsgBox::GetInstance(false);
    if (!box) return MBR_NONE;
    MsgBoxInfo info;
    info.sText = sText;
    info.iStyle = iStyle;
    info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    info.iMode = MBM_MODAL;
    info.bAutoClose = false;
    info.bQueue = true;
    info.iTimeoutMs = iTimeoutMs;
    // The box runs a nested loop; this page may be asked to go meanwhile.
    QPointer<TabHome> self(this);
    m_bBusy = true;
    const int answer = box->ShowMsg(info);
    if (self) m_bBusy = false;
    return answer;
}

void TabHome::On_MsgBoxEvent() {
    Trace("On_MsgBoxEvent");
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    AppInfo* info = AppInfo::GetInstance();
    if (box) {
        switch (box->GetResult()) {
            case MBR_CHECK1_ON: info->m_ShowiPhoneConnected = false; break;
            case MBR_CHECK1_OFF: info->m_ShowiPhoneConnected = true; break;
            case MBR_CHECK2_ON: info->m_ShowImproveFlashPlugin = false; break;
            case MBR_CHECK2_OFF: info->m_ShowImproveFlashPlugin = true; break;
            case MBR_CHECK3_ON: info->m_ShowSwitchGameModule = false; break;
            case MBR_CHECK3_OFF: info->m_ShowSwitchGameModule = true; break;
            default: break;
        }
    }
    SaveAppSettings(*info);
}

void TabHome::On_DeviceChangedEvent(QString sName, int iStatus) {
    Trace("On_DeviceChangedEvent");
    Q_UNUSED(sName);
    Q_UNUSED(iStatus);
    RefreshStatusIfNoDevice();
}

void TabHome::RefreshStatusIfNoDevice() {
    if (!m_pProxy) return;
    const DeviceRecord* current = m_pProxy->GetCurrentDevice();
    if (m_pProxy->GetDeviceList().isEmpty() || !current || current->IsNull()) UpdateStatusLine(ICS_DISCONNECTED);
}

void TabHome::On_WizardFinished() {
    Trace("On_WizardFinished");
    emit TabEvent(EEUI_HOME);
}

void TabHome::On_SettingStatus(int iStatus) {
    Trace("On_SettingStatus");
    switch (iStatus) {
        case 1:
            if (!m_bDiskBoxOpen)
                ShowStatusBox(tr("Unable to Connect with iPhone."), MBS_CAUTION | MBS_EXIT | MBS_INERT);
            break;
        case 2: emit TabEvent(EEUI_HELP_PAGES); break;
        case 3: emit TabEvent(EEUI_WIZARD_START); break;
        case 4: emit TabEvent(EEUI_WIZARD_DEVICE); break;
        case 5: ShowHotSpotDlg(15); break;
        case 6: ShowHotSpotDlg(16); break;
        default: break;
    }
}

void TabHome::ShowHotSpotDlg(int iKind) {
    QString page;
    if (iKind == 15)
        page = GetProgramFolder() + QStringLiteral("/connection_wizard/hotspot_os.htm");
    else if (iKind == 16)
        page = GetProgramFolder() + QStringLiteral("/connection_wizard/hotspot_os_android.htm");
    else
        return;
    qDebug() << "TabHome::ShowHotSpotDlg" << " Url:" << page;
    // The box deletes itself when closed.
    auto* dlg = new TAVIMsgBox03(this, page);
    dlg->exec();
}

void TabHome::SetBusy(bool bBusy) {
    if (bBusy) {
        m_pSpinnerMovie->start();
        m_pSpinner->show();
    } else {
        m_pSpinnerMovie->stop();
        m_pSpinner->hide();
    }
}

void TabHome::AddStatusLog(const QString& sText) {
    if (!m_pStatusLine) return;
    // The line is a button and its texts carry phone and game names.
    m_pStatusLine->setText(EscapeMnemonics(sText));
    while (m_StatusLog.size() >= kStatusLogRows) m_StatusLog.removeFirst();
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    // Texts carry phone names from the network; the row goes into a page
    // the browser renders.
    m_StatusLog.append(QStringLiteral("<td widht=\"185\" align=\"left\" valign=\"top\" class=\"style6\">") + time +
                       QStringLiteral(" </td><td width=\"761\" align=\"left\" valign=\"top\" class=\"style6\">") +
                       EscapeRichText(sText) + QStringLiteral("</td>"));
}

int TabHome::BuildLogPage(QString& sPage) const {
    sPage = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
        "<HEAD><TITLE>Log Viewer</TITLE>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
        "<style type=\"text/css\"><!--.style1{font-size: 6px}\r\n.style6{font-size: 14px} --></style>"
        "</HEAD><BODY WIDTH='100%'>"
        "<TABLE WIDTH=\"950\" height=\"621\" border=\"0\">"
        "<tr><td height=\"343\" valign=\"top\" background=\"MsgLog_circle.png\" class=\"style1\">"
        "<img src=\"MsgLogLogo.png\" /><img src=\"MsgLogViewer.png\" /><br />"
        "<img src=\"MsgLog_white.png\" height=\"5\" /><br />"
        "<TABLE border=\"0\">"
        "<tr><td height=\"27\" colspan=\"2\" valign=\"top\" class=\"style6\">"
        "<img src=\"MsgLogLine.png\" width=\"950\" height=\"30\" /></td></tr>");
    for (const QString& row : m_StatusLog) sPage += QStringLiteral("<tr>") + row + QStringLiteral("</tr>");
    sPage += QStringLiteral("</TABLE></TABLE></BODY></HTML>");
    return static_cast<int>(m_StatusLog.size());
}

QString TabHome::WriteStatusPage() {
    QString page;
    if (BuildLogPage(page) <= 0) return QString();
    const QString folder = LogFolder();
    MakeDirIfMissing(folder);
    const QString path = JoinPath(folder, QStringLiteral("iPhoneStatus.html"));
    // Written whole, then renamed over the old page.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "TabHome::WriteStatusPage , can't open" << path << file.errorString();
        return QString();
    }
    file.write(page.toUtf8());
    file.write("\n");
    if (!file.commit()) {
        qDebug() << "TabHome::WriteStatusPage , can't write" << path << file.errorString();
        return QString();
    }
    return path;
}

void TabHome::ShowiPhoneLog() {
    Trace("ShowiPhoneLog");
    const QString path = WriteStatusPage();
    if (path.isEmpty()) return;
    // The page lives in the data folder, outside the program folder that
    // the shell layer allows by default.
    ShellOpen::GetInstance()->OpenLink(path, LogFolder());
}
