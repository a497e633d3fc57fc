// The home page's update offers: the program update offer, shown from a
// timer so that it waits while the wizard is open and retries while the
// message box is busy or a box before it in the boxes' line is due, the
// start of the updater Freshet, and the games that have a newer version.
#include <tavi/shell/tabhome.h>

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>

#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace {

// A start that fails is tried again, but not without end.
constexpr int kUpdaterTries = 3;

}  // namespace

void TabHome::On_CallUpdateProgram(QString sCurVersion, QString sNewVersion) {
    Trace("On_CallUpdateProgram");
    m_sOfferCurVersion = sCurVersion;
    m_sOfferNewVersion = sNewVersion;
    // In line from now: a box due before it (the advertisement) comes first.
    if (m_pBoxes && !m_iOfferPlace) m_iOfferPlace = m_pBoxes->Join();
    if (m_pUpdateOfferTimer->isActive()) {
        m_pUpdateOfferTimer->stop();
        m_pUpdateOfferTimer->start(m_Timings.offerAgainMs);
    } else {
        m_pUpdateOfferTimer->start(m_Timings.offerFirstMs);
    }
}

void TabHome::On_m_CheckUpdateTimer() {
    Trace("On_m_CheckUpdateTimer");
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (box) box->MoveToCenter();
    if (m_pProxy && iPhoneProxy::Exists() && m_pProxy->IsWizardVisible()) {
        m_pUpdateOfferTimer->stop();
        // A dropped offer does not leave the page busy.
        if (m_bOfferHoldsBusy) {
            m_bBusy = false;
            m_bOfferHoldsBusy = false;
        }
        LeaveOfferPlace();
        qDebug("TabHome::On_m_CheckUpdateTimer , the wizard is open: offer dropped");
        return;
    }
    if (m_bShowLatest) SetStatusText(tr("Check Finished."));
    if (m_sOfferCurVersion.isEmpty() && m_sOfferNewVersion.isEmpty()) {
        // Stopped before the modal box: the timer would fire under it.
        m_pUpdateOfferTimer->stop();
        LeaveOfferPlace();
        if (m_bShowLatest && box) {
            MsgBoxInfo info;
            info.sText = tr("Your software is the lastest version.");
            info.iStyle = MBS_SETTINGUPDATE | MBS_OK;
            info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            info.iMode = MBM_MODAL;
            info.bAutoClose = false;
            info.bQueue = true;
            box->ShowMsg(info);
        }
        return;
    }
    m_bBusy = true;
    m_bOfferHoldsBusy = true;
    ++m_iUpdateOfferCount;
    if (!box || box->IsBusy() || (m_pBoxes && !m_pBoxes->IsTurn(m_iOfferPlace))) return;
    MsgBoxInfo info;
    // The versions come from the server's list.
    info.sText = tr("An update package is available,do you want to download it?<br>New Version:%1<br>Cur "
                    "Version:%2")
                     .arg(EscapeRichText(m_sOfferNewVersion), EscapeRichText(m_sOfferCurVersion));
    info.iStyle = MBS_SETTINGUPDATE | MBS_OK | MBS_CANCEL | MBS_EXIT | MBS_YESNO;
    info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    info.iMode = MBM_MODAL;
    info.bAutoClose = false;
    info.bQueue = false;
    QPointer<TabHome> self(this);
    qDebug("TabHome::On_m_CheckUpdateTimer , the update offer shows");
    const int result = box->ShowMsg(info);
    if (!self) return;
    qDebug().noquote() << "TabHome::On_m_CheckUpdateTimer"
                       << "Update Dialog reply:" << result;
    m_bBusy = false;
    m_bOfferHoldsBusy = false;
    if (result == MBR_QUEUED) return;
    LeaveOfferPlace();
    // Only the user's answer starts the updater: a box that the program
    // closed (its exit, another notice) is no consent to install.
    if (result == MBR_OK || result == MBR_EXIT)
        StartUpdater();
    else if (result == MBR_UNANSWERED)
        qDebug("TabHome::On_m_CheckUpdateTimer , the offer was closed unanswered: no update");
    if (m_pUpdateOfferTimer) m_pUpdateOfferTimer->stop();
}

void TabHome::LeaveOfferPlace() {
    if (m_pBoxes && m_iOfferPlace) m_pBoxes->Leave(m_iOfferPlace);
    m_iOfferPlace = 0;
}

QString TabHome::UpdaterProgram() const {
    // Always an absolute path beside the program: never the current folder
    // or PATH.
    return m_sUpdaterProgram.isEmpty() ? GetProgramFolder() + QStringLiteral("/Freshet") : m_sUpdaterProgram;
}

bool TabHome::StartUpdater() {
    const QString program = UpdaterProgram();
    const QStringList arguments{QStringLiteral("NoShow"), QStringLiteral("host"),
                                AppInfo::GetInstance()->m_UpdateServer};
    for (int attempt = 1; attempt <= kUpdaterTries; ++attempt) {
        if (ShellOpen::GetInstance()->StartProgram(program, arguments)) {
            // The updater ends this program itself before it installs.
            qDebug().noquote() << "TabHome::On_m_CheckUpdateTimer , updater started:" << program;
            return true;
        }
        qDebug().noquote() << "TabHome::On_m_CheckUpdateTimer"
                           << "Error on" << program << "try" << attempt;
    }
    qDebug("TabHome::On_m_CheckUpdateTimer , the updater cannot be started: the program keeps running");
    return false;
}

void TabHome::On_CheckGameUpdateInfo() {
    Trace("On_CheckGameUpdateInfo");
    if (!m_pGameUpdateCheck) return;
    disconnect(m_pGameUpdateCheck, &CheckIfTAVIGameUpdate::CheckGameUpdateInfo, this,
               &TabHome::On_CheckGameUpdateInfo);
    QStringList updated;
    for (GameItem& item : m_ItemSet.GameItems) {
        if (item.GameID.trimmed().isEmpty()) continue;
        QStringList versions;
        if (!m_pGameUpdateCheck->GetUpdateVersions(item.GameID, versions)) continue;
        qDebug().noquote() << "TabHome::On_CheckGameUpdateInfo" << item.DownloadStatus;
        if (item.checkTAVIGameUpdateVers(versions)) {
            updated.append(item.GameID);
            item.IsNeedUpdateFlag = true;
        } else {
            item.IsNeedUpdateFlag = false;
        }
    }
    if (DownloadManager* page = DownloadPage()) {
        for (const QString& id : updated)
            if (GameItem* item = m_ItemSet.GetGameItem(id)) page->UpdateItem(item);
    }
    connect(m_pGameUpdateCheck, &CheckIfTAVIGameUpdate::CheckGameUpdateInfo, this,
            &TabHome::On_CheckGameUpdateInfo, Qt::QueuedConnection);
}
