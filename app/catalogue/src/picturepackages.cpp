// Picture packages: the walk that queues the packages the catalogue still
// needs, the home page's request for the games it shows, and the unpacking
// of a finished package into its game's folder.
#include <tavi/catalogue/gameitemset.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/ziphelper.h>

#include <QtDebug>

bool GameItemSet::NeedsPictures(const GameItem& item) const {
    return !item.IsUpdated || !item.HasPictures(m_Info.m_GamesPath);
}

bool GameItemSet::QueuePicturePackage(const GameItem& item) {
    const QString server = item.GetPicturePackageServerPath(m_Info.m_ServerFolder);
    const QString local = item.GetPicturePackagePath(m_Info.m_DownloadPath);
    if (server.isEmpty() || local.isEmpty()) return false;
    m_pDownload->AddFile(m_Info.m_UpdateServer, server, local, item.GameID, Kind_PicturePackage, -1);
    return true;
}

bool GameItemSet::TakePictureTry(GameItem& entry, QStringList& failed) const {
    if (entry.m_PicRetryCount < kMaxPictureTries) {
        ++entry.m_PicRetryCount;
        return true;
    }
    // No package comes any more in this run: its tile must not wait for one.
    if (!entry.HasPictures(m_Info.m_GamesPath) && !entry.m_PicPackageFailed) {
        entry.m_PicPackageFailed = true;
        failed.append(entry.GameID);
    }
    return false;
}

void GameItemSet::AnnouncePicturesFailed(const QStringList& failed) {
    for (const QString& id : failed) emit DataChanged(Data_PicturesFailed, id);
}

void GameItemSet::On_DownloadFinish() {
    // The queue can run empty inside the save of a merge, which walks the
    // catalogue itself right after: walking here too would count every
    // package twice and drop the first batch again.
    if (m_bMerging) return;
    if (GameItems.empty()) return;
    bool first = true;
    bool queued = false;
    QStringList failed;
    for (GameItem& item : GameItems) {
        if (!IsSafeGameId(item.GameID) || !NeedsPictures(item) || !TakePictureTry(item, failed)) continue;
        if (first) m_pDownload->StopAll();
        first = false;
        queued = QueuePicturePackage(item) || queued;
    }
    if (queued) m_pDownload->Start();
    AnnouncePicturesFailed(failed);
}

void GameItemSet::DownloadPictures(const QList<GameItem>& items) {
    if (!m_bHomeListLoaded) return;
    bool first = true;
    bool queued = false;
    QStringList failed;
    for (const GameItem& item : items) {
        // The list holds copies: the catalogue's own entry knows whether the
        // game still needs its package and how many tries it has had. A game
        // that left the catalogue has no folder to unpack into.
        GameItem* entry = IsSafeGameId(item.GameID) ? GetGameItem(item.GameID) : nullptr;
        if (!entry || !NeedsPictures(*entry) || !TakePictureTry(*entry, failed)) continue;
        if (first) m_pDownload->StopAll();
        first = false;
        qDebug().noquote() << QStringLiteral("Download Server Host = ") + m_Info.m_UpdateServer;
        queued = QueuePicturePackage(*entry) || queued;
    }
    if (queued) m_pDownload->Start();
    AnnouncePicturesFailed(failed);
}

bool GameItemSet::PicturesOnTheirWay(const QString& sGameID) {
    const GameItem* entry = IsSafeGameId(sGameID) ? GetGameItem(sGameID) : nullptr;
    return entry && NeedsPictures(*entry) && m_pDownload->IsComing(sGameID);
}

bool GameItemSet::DownloadPicturesFirst(const QString& sGameID) {
    GameItem* entry = IsSafeGameId(sGameID) ? GetGameItem(sGameID) : nullptr;
    if (!entry || !NeedsPictures(*entry)) return false;
    // Stopped now, the transfer under way would start over.
    if (m_pDownload->IsUnderWay(sGameID)) return true;
    DownloadPictures({*entry});
    return m_pDownload->IsComing(sGameID);
}

void GameItemSet::PicturePackageFailed(const DownloadFormat& job) {
    GameItem* entry = GetGameItem(job.m_Text);
    if (!entry || entry->HasPictures(m_Info.m_GamesPath) || entry->m_PicPackageFailed) return;
    entry->m_PicPackageFailed = true;
    AnnouncePicturesFailed({entry->GameID});
}

void GameItemSet::PicturePackageArrived(const DownloadFormat& job) {
    const QString id = job.m_Text;
    GameItem* entry = GetGameItem(id);
    if (!entry) {
        qDebug("GameItemSet::On_FileDownload , the package's game left the catalogue: dropped");
        return;
    }
    const QString package = entry->GetPicturePackagePath(m_Info.m_DownloadPath);
    const QString folder = entry->GetGameFolder(m_Info.m_GamesPath);
    if (package.isEmpty() || folder.isEmpty()) return;
    // The zip helper keeps every item inside the game's folder and skips
    // the ones it refuses.
    ZipHelper::UnzipAll(package, folder);
    if (!entry->HasPictures(m_Info.m_GamesPath)) {
        qDebug().noquote() << QStringLiteral(
                                  "GameItemSet::On_FileDownload , no PicMainSmall.png in the "
                                  "package of ") +
                                  id;
        PicturePackageFailed(job);
        return;
    }
    entry->IsUpdated = true;
    entry->m_PicPackageFailed = false;
    // Save lets events through, which may empty the list: entry is not
    // used after it.
    Save();
    emit DataChanged(Data_PicturesUnpacked, id);
}
