/*
 * Offers a newer program version to the user and acts on the reply; it also flags the games that
 * have updates. StartCheck asks the server, Offer stores the two versions and starts the timer,
 * and Tick then waits for a free message box, shows the offer and may start the updater. A pending
 * offer keeps a place in the box line and one hold on the busy state; m_iOfferPlace and
 * m_bOfferHoldsBusy remember them, so that neither is taken twice. MarkGameUpdates stands apart
 * from this and works on the catalogue's items.
 */
#include <tavi/catalogue/updateoffers.h>

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/checkiftaviupdate.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

namespace tavi::catalogue {

namespace {

// A start that fails is tried again, but not without end.
constexpr int kUpdaterTries = 3;

// The texts are the home page's: translated in its context.
QString Tr(const char* text) { return QCoreApplication::translate("TabHome", text); }

}  // namespace

UpdateOffers::UpdateOffers(AppInfo& info, ShellOpen& shell, GameItemSet& catalogue,
                           CheckIfTAVIUpdate& programCheck, CheckIfTAVIGameUpdate& gameCheck,
                           tavi::ui::BusyState& busy, UpdateOfferTimings timings, tavi::ui::BoxLine* boxes,
                           QObject* parent)
    : QObject(parent),
      m_Info(info),
      m_Shell(shell),
      m_Catalogue(catalogue),
      m_ProgramCheck(programCheck),
      m_GameCheck(gameCheck),
      m_Busy(busy),
      m_Timings(timings),
      m_pBoxes(boxes),
      m_pTimer(new QTimer(this)) {
    m_pTimer->setObjectName(QStringLiteral("UpdateOfferTimer"));
}

UpdateOffers::~UpdateOffers() {
    m_pTimer->stop();
    LeaveOfferPlace();
}

void UpdateOffers::StartCheck(bool asked, const QString& sLanguage) {
    const QString tavi = QStringLiteral("/TAVI") + m_Info.m_UpdateRootPath;
    MakeDirIfMissing(JoinPath(m_Info.m_GamesFolder, tavi));
    MakeDirIfMissing(JoinPath(GetAppDataPath(), tavi));
    m_Catalogue.StartTimer();
    // Kept for Tick, which reports that there is nothing newer only to a user who wanted the
    // check.
    m_bShowLatest = asked;
    m_ProgramCheck.SetVersionInfo(m_Info.m_OEMVersion, m_Info.m_ModVersion, m_Info.m_LangVersion,
                                  m_Info.m_AppVersion, m_Info.m_OEMCode, QStringLiteral("x64"), sLanguage);
    // The root path is joined without separators, so it has to bring its own slashes: "/up/" gives
    // "/up/VersionLog.txt" on the server and "/TAVI/up/VersionLog.txt" below the data folder,
    // inside the folder made above.
    const QString remote = m_Info.m_UpdateRootPath + QStringLiteral("VersionLog.txt");
    m_ProgramCheck.StartCheck(m_Info.m_UpdateServer, remote,
                              GetAppDataPath() + QStringLiteral("/TAVI") + remote);
}

void UpdateOffers::Offer(const QString& sCurVersion, const QString& sNewVersion) {
    m_sOfferCurVersion = sCurVersion;
    m_sOfferNewVersion = sNewVersion;
    // In line from now: a box due before it (the advertisement) comes first.
    if (m_pBoxes && !m_iOfferPlace) m_iOfferPlace = m_pBoxes->Join();
    // An offer made while another one waits replaces its versions and begins the wait anew, with
    // againMs in place of firstMs; the place in line stays the one already taken.
    if (m_pTimer->isActive()) {
        m_pTimer->stop();
        m_pTimer->start(m_Timings.againMs);
    } else {
        m_pTimer->start(m_Timings.firstMs);
    }
}

void UpdateOffers::Tick() {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (box) box->MoveToCenter();
    if (WizardOpen()) {
        m_pTimer->stop();
        // A dropped offer does not leave the page busy.
        if (m_bOfferHoldsBusy) {
            m_Busy.Release();
            m_bOfferHoldsBusy = false;
        }
        LeaveOfferPlace();
        qDebug("TabHome::On_m_CheckUpdateTimer , the wizard is open: offer dropped");
        return;
    }
    if (m_bShowLatest) emit StatusText(Tr(QT_TRANSLATE_NOOP("TabHome", "Check Finished.")));
    // Two empty versions stand for nothing newer; one that is filled is enough to go on to the
    // offer.
    if (m_sOfferCurVersion.isEmpty() && m_sOfferNewVersion.isEmpty()) {
        // Stopped before the modal box: the timer would fire under it.
        m_pTimer->stop();
        LeaveOfferPlace();
        if (m_bShowLatest && box) {
            box->ShowMsg(tavi::ui::MsgBoxRequest(Tr(QT_TRANSLATE_NOOP("TabHome", "Your software is the lastest version.")),
                                                 MBS_SETTINGUPDATE | MBS_OK));
        }
        return;
    }
    // Ticks repeat while the offer waits, so the hold is taken on the first one only and a single
    // Release undoes it.
    if (!m_bOfferHoldsBusy) m_Busy.Hold();
    m_bOfferHoldsBusy = true;
    // Counts each tick that gets this far, waiting ones too, so it can exceed the number of boxes
    // shown.
    ++m_iUpdateOfferCount;
    // Returning with the timer still running is the wait: a later tick tries again, and the hold
    // and the place in line stay as they are.
    if (!box || box->IsBusy() || (m_pBoxes && !m_pBoxes->IsTurn(m_iOfferPlace))) return;
    // The versions come from the server's list: Arg escapes them.
    const MsgBoxInfo info = tavi::ui::MsgBoxRequest(Tr(QT_TRANSLATE_NOOP("TabHome",
                                                                         "An update package is available,do you want "
                                                                         "to download it?<br>New Version:%1<br>Cur "
                                                                         "Version:%2")),
                                                    MBS_SETTINGUPDATE | MBS_OK | MBS_CANCEL | MBS_EXIT | MBS_YESNO)
                                .Arg(m_sOfferNewVersion, m_sOfferCurVersion)
                                .Unqueued();
    // The box is modal and this object may be deleted while it is open; the guarded pointer is
    // null then, and no member may be touched after that.
    QPointer<UpdateOffers> self(this);
    qDebug("TabHome::On_m_CheckUpdateTimer , the update offer shows");
    const int result = box->ShowMsg(info);
    if (!self) return;
    qDebug().noquote() << "TabHome::On_m_CheckUpdateTimer"
                       << "Update Dialog reply:" << result;
    if (m_bOfferHoldsBusy) m_Busy.Release();
    m_bOfferHoldsBusy = false;
    // A queued box brought no answer: the place in line and the timer stay, and the next tick
    // takes the hold again.
    if (result == MBR_QUEUED) return;
    LeaveOfferPlace();
    // Only the user's answer starts the updater: a box that the program
    // closed (its exit, another notice) is no consent to install.
    if (result == MBR_OK || result == MBR_EXIT)
        StartUpdater();
    else if (result == MBR_UNANSWERED)
        qDebug("TabHome::On_m_CheckUpdateTimer , the offer was closed unanswered: no update");
    m_pTimer->stop();
}

// 0 means no place, so a second call does nothing; the destructor can call this whether or not
// Tick has done so.
void UpdateOffers::LeaveOfferPlace() {
    if (m_pBoxes && m_iOfferPlace) m_pBoxes->Leave(m_iOfferPlace);
    m_iOfferPlace = 0;
}

QString UpdateOffers::UpdaterProgram() const {
    return m_sUpdaterProgram.isEmpty() ? GetProgramFolder() + QStringLiteral("/Freshet") : m_sUpdaterProgram;
}

bool UpdateOffers::StartUpdater() {
    const QString program = UpdaterProgram();
    const QStringList arguments{QStringLiteral("NoShow"), QStringLiteral("host"), m_Info.m_UpdateServer};
    for (int attempt = 1; attempt <= kUpdaterTries; ++attempt) {
        if (m_Shell.StartProgram(program, arguments)) {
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

// Works in two passes: the flags are set first, and the page is told only after the loop, with
// each item looked up again by id, so one that has left the catalogue is passed over.
void UpdateOffers::MarkGameUpdates(DownloadManager* page) {
    // Not again from inside its own work.
    if (m_bMarking) return;
    m_bMarking = true;
    QStringList updated;
    for (GameItem& item : m_Catalogue.GameItems) {
        if (item.GameID.trimmed().isEmpty()) continue;
        QStringList versions;
        if (!m_GameCheck.GetUpdateVersions(item.GameID, versions)) continue;
        qDebug().noquote() << "TabHome::On_CheckGameUpdateInfo" << item.DownloadStatus;
        if (item.checkTAVIGameUpdateVers(versions)) {
            updated.append(item.GameID);
            item.IsNeedUpdateFlag = true;
        } else {
            item.IsNeedUpdateFlag = false;
        }
    }
    if (page) {
        for (const QString& id : updated)
            if (GameItem* item = m_Catalogue.GetGameItem(id)) page->UpdateItem(item);
    }
    m_bMarking = false;
}

}  // namespace tavi::catalogue
