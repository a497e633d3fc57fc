/*
 * Carries a game's download state between the installer, the catalogue, the game list and the
 * download page. The installer's signals arrive through the constructor's connections and end as
 * tile and row changes; requests, cancels and pauses go the other way, to the installer, and the
 * views are then brought in line. ItemsLoaded resumes the transfers, but waits on the resume timer
 * until the speed check counts as done. Games are passed by GameID and looked up in the catalogue
 * at each step, and the page may be null.
 */
#include <tavi/catalogue/downloadcoordinator.h>

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gameitem.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/ui/windowcodes.h>

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QTimer>
#include <QtDebug>

namespace tavi::catalogue {

namespace {

// The last resort of IsOnline. An interface that is up, running and not loopback shows a local
// link, not that a server can be reached.
bool AnyInterfaceUp() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& itf : interfaces) {
        const auto flags = itf.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

}  // namespace

DownloadCoordinator::DownloadCoordinator(const DownloadParts& parts, DownloadTimings timings,
                                         std::function<void(bool)> follow, QObject* parent)
    : QObject(parent),
      m_Catalogue(parts.catalogue),
      m_Info(parts.info),
      m_Installer(parts.installer),
      m_GameCheck(parts.gameCheck),
      m_List(parts.list),
      m_ResumeTimer(parts.resumeTimer),
      m_GameUpdateTimer(parts.gameUpdateTimer),
      m_pPage(parts.page),
      m_Timings(timings),
      m_Follow(std::move(follow)) {
    // A row the user paused is not resumed.
    m_Installer.SetPausedCheck(
        [this](const QString& gameId) { return IsRowPaused(m_Catalogue.GetGameItem(gameId)); });
    connect(&m_Installer, &PackageInstaller::StateChanged, this,
            [this](const QString& sGameID) { RefreshGameViews(sGameID); });
    connect(&m_Installer, &PackageInstaller::TransferStarted, this,
            [this](const QString& sGameID, int iTotalBytes) { ShowTransferStarted(sGameID, iTotalBytes); });
    connect(&m_Installer, &PackageInstaller::TransferProgress, &m_List, &GameListView::SetItemProgress);
    connect(&m_Installer, &PackageInstaller::InstallStarted, &m_List, [this](const QString& sGameID) {
        // Looked up under the context TabHome: tr() would search under this class's name and miss
        // a translation filed there.
        m_List.SetItemMessage(sGameID, QCoreApplication::translate("TabHome", "Installing..."));
    });
    connect(&m_Installer, &PackageInstaller::Installed, this,
            [this](const QString& sGameID) { ShowInstalled(sGameID); });
    // Not tried again every few seconds while there is no room: the row
    // offers Continue, which goes on from the bytes on disk. Queued: after
    // the row's own report of the start that was refused.
    connect(
        &m_Installer, &PackageInstaller::TransferRefused, this,
        [this](const QString& sGameID) {
            // The tile is reset before the row is set to paused. The entry is looked up here
            // because a queued call runs later, when the catalogue may have changed.
            m_List.ResetItem(sGameID);
            GameItem* item = m_Catalogue.GetGameItem(sGameID);
            if (item && m_pPage) m_pPage->SetItemRowState(item, ItemWidget::State_Paused);
        },
        Qt::QueuedConnection);
}

// Asks the m_IsOnline function if one is set, then Qt's reachability, then the interfaces.
// Reachability must be Online: Local or Site gives false at once, while Unknown or no backend goes
// on to AnyInterfaceUp.
bool DownloadCoordinator::IsOnline() const {
    if (m_IsOnline) return m_IsOnline();
    if (QNetworkInformation::instance() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (QNetworkInformation* net = QNetworkInformation::instance()) {
            const auto reach = net->reachability();
            if (reach != QNetworkInformation::Reachability::Unknown)
                return reach == QNetworkInformation::Reachability::Online;
        }
    }
    return AnyInterfaceUp();
}

// False without an entry, a page or a row for it; otherwise the page's RefreshItemInfo gives the
// answer.
bool DownloadCoordinator::IsRowPaused(GameItem* item) const {
    return item && m_pPage && m_pPage->IsDownloadListItemExist(item) && m_pPage->RefreshItemInfo(item);
}

// With an empty server list there is nothing to measure. Left undone, the check would make
// ItemsLoaded go back to waiting each time.
void DownloadCoordinator::SkipSpeedCheckWithoutServers() {
    if (!m_bSpeedCheckDone && m_Catalogue.m_ServerList.isEmpty()) m_bSpeedCheckDone = true;
}

void DownloadCoordinator::RequestFromPanel(GameItem& item) {
    // The installer records the request (and queues the package when the
    // panel asks for one); the pages follow.
    if (item.hasUpdate()) {
        // The page is given the catalogue's entry, not the panel's item, and the row starts its
        // update before the installer records the request.
        GameItem* entry = m_Catalogue.GetGameItem(item.GameID);
        if (entry && m_pPage) m_pPage->StartItemUpdate(entry);
        m_Installer.RequestDownload(item.GameID, item.DownloadStatus, false);
    } else {
        m_Installer.RequestDownload(item.GameID, item.DownloadStatus, item.IsDownloading());
        ItemAdded(item.GameID);
    }
    qDebug().noquote() << QStringLiteral("TabHome::On_DetailAction , Show info");
    m_List.SetItemMessage(item.GameID, QString());
    // Back on after a pause; never twice.
    if (m_Follow) m_Follow(true);
}

void DownloadCoordinator::ItemsLoaded() {
    qDebug() << "TabHome::On_ItemsLoaded";
    SkipSpeedCheckWithoutServers();
    if (!m_bSpeedCheckDone) {
        // Starting a running QTimer begins its interval again, so a second call while waiting must
        // not touch it.
        if (!m_ResumeTimer.isActive()) m_ResumeTimer.start(m_Timings.resumeMs);
        return;
    }
    // The installer gets a list built from the entries, not the catalogue's own container.
    m_Installer.Resume(QList<GameItem>(m_Catalogue.GameItems.begin(), m_Catalogue.GameItems.end()));
    bool added = false;
    if (m_pPage) {
        for (GameItem& item : m_Catalogue.GameItems) {
            if (item.DownloadStdLink.isEmpty() ||
                !item.IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath))
                continue;
            // Add updates a row that is already there, so running ItemsLoaded again after a failed
            // transfer makes no second row.
            m_pPage->Add(&item);
            if (!item.GameID.isEmpty()) added = true;
        }
    }
    if (added && !m_GameUpdateTimer.isActive()) m_GameUpdateTimer.start(m_Timings.gameUpdateDelayMs);
    if (m_pPage) m_pPage->SetTotalSize(DownloadedSize());
}

// Also reached after a failed transfer, which starts the same timer. The check is known to be done
// when ItemsLoaded is called, so that call goes straight on to Resume and does not start the timer
// again.
void DownloadCoordinator::ResumeTick() {
    SkipSpeedCheckWithoutServers();
    if (IsOnline() && m_bSpeedCheckDone) {
        m_ResumeTimer.stop();
        ItemsLoaded();
    }
}

void DownloadCoordinator::CheckGameUpdates() {
    m_GameUpdateTimer.stop();
    // The same string serves as server path and as the tail of the local path, and no separator is
    // added. A root of "/a/" gives "/a/GameVersionLog.txt" on the server and
    // "TAVI/a/GameVersionLog.txt" under the application data folder, so the root must bring both
    // slashes.
    const QString remote = m_Info.m_UpdateRootPath + QStringLiteral("GameVersionLog.txt");
    m_GameCheck.StartCheck(m_Info.m_UpdateServer, remote,
                           GetAppDataPath() + QStringLiteral("/TAVI") + remote);
}

void DownloadCoordinator::ItemAdded(const QString& sGameID) {
    if (!m_pPage) return;
    if (GameItem* item = m_Catalogue.GetGameItem(sGameID)) m_pPage->Add(item);
    m_pPage->SetTotalSize(DownloadedSize());
}

void DownloadCoordinator::TransferError(const QString& sGameID, int iErrorCode) {
    const QString tag = QStringLiteral("TabHome::On_HTTPDNError");
    qDebug().noquote() << tag + QStringLiteral("Error: GameID=") + sGameID + QStringLiteral(", Code= ") +
                              QString::number(iErrorCode);
    GameItem* item = m_Catalogue.GetGameItem(sGameID);
    if (item && iErrorCode == HttpObj::Error_DiskFull) {
        m_Installer.OnDiskFull(sGameID);
        return;
    }
    if (item && iErrorCode == HttpObj::Error_CannotWrite) {
        // Told as an install that failed: the box says why, the row offers
        // Continue.
        m_Installer.OnPackageUnwritable(sGameID);
        return;
    }
    if (item && iErrorCode == HttpObj::Error_NoRequest) {
        // No request could be made for it (its address names no package
        // file, or the file cannot be opened): the row and tile show it.
        if (m_pPage) m_pPage->SetItemRowState(item, ItemWidget::State_DownloadingKeepUpdate);
        m_List.ResetItem(sGameID);
        return;
    }
    // The three codes above are handled only for a known game; for an unknown one they end here. A
    // plain transfer error of an unknown game passes, since IsRowPaused is false for null, and
    // still resets the tile.
    if (iErrorCode != HttpObj::Error_Transfer || IsRowPaused(item)) return;
    qDebug().noquote() << tag + QStringLiteral(" , Error to Download Game.");
    m_List.ResetItem(sGameID);
    item = m_Catalogue.GetGameItem(sGameID);
    // Updates are not retried by the timer. Each further error starts the interval anew, so the
    // retry comes one full interval after the last of them.
    if (item && !IsUpdateCode(item->DownloadStatus)) m_ResumeTimer.start(m_Timings.resumeMs);
}

void DownloadCoordinator::Cancel(const QString& sGameID, bool deleteGame) {
    // Must come first: the DownloadStatus left by the installer decides below whether the row goes
    // or comes back.
    m_Installer.Cancel(sGameID, deleteGame);
    if (GameItem* item = m_Catalogue.GetGameItem(sGameID)) {
        if (deleteGame && m_pPage && item->DownloadStatus != Code(PackageState::Installed))
            m_pPage->RemoveItem(item);
        // A delete that did not happen leaves the game installed: its row,
        // which the page took away at the person's Yes, comes back.
        if (deleteGame && m_pPage && item->DownloadStatus == Code(PackageState::Installed) &&
            !m_pPage->IsDownloadListItemExist(item)) {
            m_pPage->Add(item);
            m_pPage->SetItemRowState(item, ItemWidget::State_Installed);
        }
        RefreshGameViews(sGameID);
    }
    if (m_pPage) m_pPage->SetTotalSize(DownloadedSize());
}

void DownloadCoordinator::PauseUpdate(const QString& sGameID, bool paused) {
    if (!m_Catalogue.GetGameItem(sGameID)) return;
    m_Installer.SetUpdatePaused(sGameID, paused);
    // The callback takes the opposite sense: paused true becomes follow false.
    if (m_Follow) m_Follow(!paused);
}

// Measures the folders on disk at each call, so its cost grows with the installed games. A folder
// that cannot be measured adds nothing. Bytes are summed as integers and turned into MB once at
// the end: 3145728 bytes give 3.0.
float DownloadCoordinator::DownloadedSize() const {
    qDebug() << "TabHome::GetDownloadedSize";
    qint64 total = 0;
    for (const GameItem& item : m_Catalogue.GameItems) {
        if (item.DownloadStdLink.isEmpty() || item.ExePath.trimmed().isEmpty()) continue;
        qint64 size = 0;
        if (GetFolderSize(item.ExePath, true, false, &size) && size > 0) total += size;
    }
    return static_cast<float>(static_cast<double>(total) / 1048576.0);
}

// Uses UpdateGameCopy rather than Add: Add goes through DownloadListItem::SetGameItem, which may
// start an update, while this only brings new data to the views.
void DownloadCoordinator::RefreshGameViews(const QString& sGameID) {
    GameItem* item = m_Catalogue.GetGameItem(sGameID);
    if (!item) return;
    m_List.SetItemGameItem(item);
    m_List.SetItemDownloadStatus(sGameID, item->DownloadStatus);
    if (m_pPage) m_pPage->UpdateGameCopy(item);
}

void DownloadCoordinator::ShowTransferStarted(const QString& sGameID, int iTotalBytes) {
    // Set before the event goes out, so a directly connected receiver finds the bounds in place.
    m_List.SetLIPBounds(sGameID, iTotalBytes, 0);
    emit TabEvent(EEUI_DOWNLOADS);
}

void DownloadCoordinator::ShowInstalled(const QString& sGameID) {
    RefreshGameViews(sGameID);
    GameItem* item = m_Catalogue.GetGameItem(sGameID);
    if (!item || !m_pPage) return;
    // A game whose update the user paused is not added again; if it has no row, the calls below
    // leave it without one.
    if (!item->UserPauseTAVIGameUpdate) m_pPage->Add(item);
    m_pPage->RefreshItems();
    // After RefreshItems, so that Installed is the last state the row is given.
    m_pPage->SetItemRowState(item, ItemWidget::State_Installed);
    m_pPage->SetTotalSize(DownloadedSize());
}

}  // namespace tavi::catalogue
