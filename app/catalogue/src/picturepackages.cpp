// Picture packages: the walk that queues the packages the catalogue still
// needs, the home page's request for the games it shows, and the unpacking
// of a finished package into its game's folder.
#include <tavi/catalogue/gameitemset.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/ziphelper.h>

#include <QtDebug>

bool GameItemSet::NeedsPictures(const GameItem& item) { return !item.IsUpdated || !item.HasPictures(); }

bool GameItemSet::QueuePicturePackage(const GameItem& item) {
    const QString server = item.GetPicturePackageServerPath();
    const QString local = item.GetPicturePackagePath();
    if (server.isEmpty() || local.isEmpty()) return false;
    m_pDownload->AddFile(AppInfo::GetInstance()->m_UpdateServer, server, local, item.GameID,
                         Kind_PicturePackage, -1);
    return true;
}

void GameItemSet::On_DownloadFinish() {
    // The queue can run empty inside the save of a merge, which walks the
    // catalogue itself right after: walking here too would count every
    // package twice and drop the first batch again.
    if (m_bMerging) return;
    if (GameItems.empty()) return;
    bool first = true;
    bool queued = false;
    for (GameItem& item : GameItems) {
        if (item.m_PicRetryCount >= kMaxPictureTries || !IsSafeGameId(item.GameID) || !NeedsPictures(item))
            continue;
        if (first) m_pDownload->StopAll();
        first = false;
        ++item.m_PicRetryCount;
        queued = QueuePicturePackage(item) || queued;
    }
    if (queued) m_pDownload->Start();
}

void GameItemSet::DownloadPictures(const QList<GameItem>& items) {
    if (!m_bHomeListLoaded) return;
    const AppInfo* info = AppInfo::GetInstance();
    bool first = true;
    bool queued = false;
    for (const GameItem& item : items) {
        if (!IsSafeGameId(item.GameID) || !NeedsPictures(item)) continue;
        if (first) m_pDownload->StopAll();
        first = false;
        qDebug().noquote() << QStringLiteral("Download Server Host = ") + info->m_UpdateServer;
        queued = QueuePicturePackage(item) || queued;
    }
    if (queued) m_pDownload->Start();
}

void GameItemSet::PicturePackageArrived(const DownloadFormat& job) {
    const QString id = job.m_Text;
    GameItem* entry = GetGameItem(id);
    if (!entry) {
        qDebug("GameItemSet::On_FileDownload , the package's game left the catalogue: dropped");
        return;
    }
    const QString package = entry->GetPicturePackagePath();
    const QString folder = entry->GetGameFolder();
    if (package.isEmpty() || folder.isEmpty()) return;
    // The zip helper keeps every item inside the game's folder and skips
    // the ones it refuses.
    ZipHelper::UnzipAll(package, folder);
    if (!entry->HasPictures()) {
        qDebug().noquote() << QStringLiteral(
                                  "GameItemSet::On_FileDownload , no PicMainSmall.png in the "
                                  "package of ") +
                                  id;
        return;
    }
    entry->IsUpdated = true;
    // Save lets events through, which may empty the list: entry is not
    // used after it.
    Save();
    emit DataChanged(2, id);
}
