// The home page's package downloads and installation: queueing and
// resuming packages, following each download, unpacking a finished package
// into the game's folder, the download page's requests, and moving every
// installed game to another games folder.
#include <tavi/shell/tabhome.h>

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/ziphelper.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QStorageInfo>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr int kUnzipAttempts = 10;

// The file name part of a path with "/" or "\" separators.
QString FileNamePart(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString DefaultGamesFolder() {
    return JoinPath(GetAppDataPath(), QStringLiteral("TAVI") + QStringLiteral("\\game\\games"));
}

// A plain file name: what may be joined to the games folder.
bool IsPlainFileName(const QString& name) { return IsSafeGameId(name) && name == name.trimmed(); }

// The game's own installed folder, <root>/GameID/bin_S, when ExePath names
// exactly that inside one of roots; empty otherwise. Only such a folder is
// ever deleted or moved for catalogue data.
QString OwnGameFolder(const GameItem& item, const QStringList& roots) {
    if (!IsSafeGameId(item.GameID)) return QString();
    const QString folder = QDir::cleanPath(QString(item.ExePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    for (const QString& root : roots) {
        if (root.trimmed().isEmpty()) continue;
        const QString own = QDir::cleanPath(JoinPath(root, item.GameID + QStringLiteral("/bin_S")));
        if (folder == own) return own;
    }
    return QString();
}

// Removes folder when it holds nothing; true when it did.
bool RemoveIfEmpty(const QString& folder) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return false;
    if (!dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return false;
    return QDir().rmdir(folder);
}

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

bool TabHome::ReadFreeSpace(const QString& path, qint64& bytes) const {
    if (m_FreeSpace) return m_FreeSpace(path, bytes);
    QStorageInfo storage(path);
    if (path.isEmpty() || !storage.isValid() || !storage.isReady()) return false;
    bytes = storage.bytesAvailable();
    return bytes >= 0;
}

bool TabHome::IsOnline() const {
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

void TabHome::On_ServerSpeedCheckDone() {
    Trace("On_ServerSpeedCheckDone");
    m_bSpeedCheckDone = true;
}

void TabHome::On_ItemsLoaded() {
    Trace("On_ItemsLoaded");
    qDebug() << "TabHome::On_ItemsLoaded";
    // Only a server list brings the speed test; without one it never ends.
    if (!m_bSpeedCheckDone && m_ItemSet.m_ServerList.isEmpty()) m_bSpeedCheckDone = true;
    if (!m_bSpeedCheckDone) {
        if (!m_pResumeTimer->isActive()) m_pResumeTimer->start(m_Timings.resumeMs);
        return;
    }
    ResumDownload(QList<GameItem>(m_ItemSet.GameItems.begin(), m_ItemSet.GameItems.end()));
    bool added = false;
    if (m_pDownloadPage) {
        for (GameItem& item : m_ItemSet.GameItems) {
            if (item.DownloadStdLink.isEmpty() || !item.IsAppInstalled()) continue;
            m_pDownloadPage->Add(&item);
            if (!item.GameID.isEmpty()) added = true;
        }
    }
    if (added && !m_pGameUpdateTimer->isActive()) m_pGameUpdateTimer->start(m_Timings.gameUpdateDelayMs);
    if (m_pDownloadPage) m_pDownloadPage->SetTotalSize(GetDownloadedSize());
}

void TabHome::On_Resum() {
    Trace("On_Resum");
    if (!m_bSpeedCheckDone && m_ItemSet.m_ServerList.isEmpty()) m_bSpeedCheckDone = true;
    if (IsOnline() && m_bSpeedCheckDone) {
        m_pResumeTimer->stop();
        On_ItemsLoaded();
    }
}

void TabHome::On_CheckGameUpdateTimeup() {
    Trace("On_CheckGameUpdateTimeup");
    m_pGameUpdateTimer->stop();
    AppInfo* info = AppInfo::GetInstance();
    const QString remote = info->m_UpdateRootPath + QStringLiteral("GameVersionLog.txt");
    m_pGameUpdateCheck->StartCheck(info->m_UpdateServer, remote, GetAppDataPath() + QStringLiteral("/TAVI") + remote);
}

void TabHome::ResumDownload(QList<GameItem> items) {
    if (!m_pDownloader) return;
    auto paused = [this](GameItem& item) {
        if (!m_pDownloadPage) return false;
        GameItem* entry = m_ItemSet.GetGameItem(item.GameID);
        GameItem* row = entry ? entry : &item;
        return m_pDownloadPage->IsDownloadListItemExist(row) && m_pDownloadPage->RefreshItemInfo(row);
    };
    for (GameItem& item : items) {
        if (item.DownloadStatus == DOWNLOAD_GAME_CANCELLED) continue;
        if (paused(item)) continue;
        const QString url = item.GetDownloadURL();
        if (url.isEmpty() || item.IsAppInstalled()) continue;
        m_pDownloader->AddDownload(item.GameID, DownloadUrlEntry{url, 0, 2});
    }
    for (GameItem& item : items) {
        if (!item.IsDownloading() || paused(item)) continue;
        const QString url = item.GetDownloadURL();
        if (url.isEmpty()) {
            qDebug().noquote() << QStringLiteral("TabHome::ResumDownload") + QStringLiteral(" , warning : GameID : ") +
                                      item.GameID + QStringLiteral(" Download URL is empty.");
            continue;
        }
        qDebug().noquote() << QStringLiteral("TabHome::ResumDownload") + QStringLiteral(" : Download URL = ") +
                                  LoggableLink(url);
        m_pDownloader->AddDownload(item.GameID, DownloadUrlEntry{url, 0, 1});
    }
    m_pDownloader->StartDownload();
}

void TabHome::On_UpdateGame(QString sGameID) {
    Trace("On_UpdateGame");
    qDebug().noquote() << QStringLiteral("TabHome::On_UpdateGame") + QStringLiteral(" : update game(") + sGameID +
                              QStringLiteral(")");
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item || !m_pDownloader) return;
    const QStringList names = item->GetUpdatePackageNames();
    const QString host = AppInfo::GetInstance()->m_UpdateServer;
    for (const QString& name : names)
        m_pDownloader->AddDownload(sGameID, DownloadUrlEntry{QStringLiteral("http://") + host +
                                                                 QStringLiteral("/update/") + name,
                                                             0, 3});
    if (!names.isEmpty()) m_pDownloader->StartDownload();
}

void TabHome::On_DownloadItemAdd(QString sGameID) {
    Trace("On_DownloadItemAdd");
    if (!m_pDownloadPage) return;
    if (GameItem* item = m_ItemSet.GetGameItem(sGameID)) m_pDownloadPage->Add(item);
    m_pDownloadPage->SetTotalSize(GetDownloadedSize());
}

void TabHome::On_HTTPDNStart(QString sGameID, int iFileSize, int DnType) {
    Trace("On_HTTPDNStart");
    const QString tag = QStringLiteral("TabHome::On_HTTPDNStart");
    qDebug().noquote() << tag + QStringLiteral(" , sGameID = ") + sGameID + QStringLiteral(" , iFileSize == ") +
                              QString::number(iFileSize);
    if (sGameID.isEmpty()) {
        qDebug().noquote() << tag + QStringLiteral(" , Error : sGameID == ''");
        return;
    }
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) {
        qDebug().noquote() << tag + QStringLiteral(" , Error : pItem == NULL");
        return;
    }
    qint64 freeBytes = 0;
    const quint64 needed = 3ULL * static_cast<quint64>(std::max(iFileSize, 0));
    if (ReadFreeSpace(AppInfo::GetInstance()->m_DownloadPath, freeBytes) &&
        static_cast<quint64>(std::max<qint64>(freeBytes, 0)) < needed) {
        if (m_pDownloader) m_pDownloader->AbortDownload(true);
        if (m_pMsgBox && !m_bDiskBoxOpen) {
            m_bDiskBoxOpen = true;
            MsgBoxInfo info;
            info.sText = tr("Not Enough Free Disk Space for Downloading [%GameName%].")
                             .replace(QStringLiteral("%GameName%"), item->GameName);
            info.iStyle = 0x820004;
            info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            info.iMode = 1;
            info.bAutoClose = false;
            info.bQueue = true;
            m_pMsgBox->ShowMsg(info);
            m_bDiskBoxOpen = false;
        }
        return;
    }
    if (item->DownloadStatus != DOWNLOAD_GAME_START) {
        if (DnType == 3) {
            item->DownloadStatus = DOWNLOAD_GAME_START_UPG;
            item->CurrentTotalSize = iFileSize;
        } else {
            item->DownloadStatus = DOWNLOAD_GAME_START;
        }
    }
    m_pListView->SetLIPBounds(sGameID, iFileSize, 0);
    emit TabEvent(9);
}

void TabHome::On_HTTPDNProcessing(QString sGameID, int iBytes) {
    Trace("On_HTTPDNProcessing");
    const QString tag = QStringLiteral("TabHome::On_HTTPDNProcessing");
    if (sGameID.isEmpty()) {
        qDebug().noquote() << tag + QStringLiteral(" , Error : sGameID == ''");
        return;
    }
    // The tile may rebind while the list view runs the event loop: look
    // the entry up anew each time.
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) {
        qDebug().noquote() << tag + QStringLiteral(" , Error : pItem == NULL");
        return;
    }
    item->CurrentDownloadSize = iBytes;
    if (item->DownloadStatus == DOWNLOAD_GAME_START_UPG) {
        item->DownloadStatus = DOWNLOAD_GAME_PROCESSING_UPG;
    } else if (item->DownloadStatus == DOWNLOAD_GAME_PROCESSING_UPG) {
        qDebug().noquote() << tag + QStringLiteral("DNStatus == DOWNLOAD_GAME_PROCESSING_UPG");
    } else {
        item->DownloadStatus = DOWNLOAD_GAME_PROCESSING;
    }
    m_pListView->SetItemProgress(sGameID, iBytes);
}

void TabHome::On_HTTPDNError(QString sGameID, int iErrorCode) {
    Trace("On_HTTPDNError");
    const QString tag = QStringLiteral("TabHome::On_HTTPDNError");
    qDebug().noquote() << tag + QStringLiteral("Error: GameID=") + sGameID + QStringLiteral(", Code= ") +
                              QString::number(iErrorCode);
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    bool paused = false;
    if (item && m_pDownloadPage)
        paused = m_pDownloadPage->IsDownloadListItemExist(item) && m_pDownloadPage->RefreshItemInfo(item);
    if (iErrorCode != HttpObj::Error_Transfer || paused) return;
    qDebug().noquote() << tag + QStringLiteral(" , Error to Download Game.");
    m_pListView->ResetItem(sGameID);
    item = m_ItemSet.GetGameItem(sGameID);
    if (item && item->DownloadStatus != DOWNLOAD_GAME_PROCESSING_UPG &&
        item->DownloadStatus != DOWNLOAD_GAME_START_UPG)
        m_pResumeTimer->start(m_Timings.resumeMs);
}

void TabHome::On_HTTPDNWritingFile(QString sGameID) {
    Trace("On_HTTPDNWritingFile");
    m_sInstallingGameID = sGameID;
    m_pListView->SetItemMessage(sGameID, tr("Installing..."));
}

void TabHome::On_HTTPDNFinish(QString sGameID, QString sLocalFile) {
    Trace("On_HTTPDNFinish");
    const QString tag = QStringLiteral("TabHome::On_HTTPDNFinish");
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    if (item->IsNeedUpdateFlag) {
        qDebug().noquote() << tag + QStringLiteral("Set GameItem IsNeedUpdateFlag = false");
        item->IsNeedUpdateFlag = false;
    }
    const QString lower = FileNamePart(sLocalFile).toLower();
    const QString exeFile = FileNamePart(item->ExeName.trimmed());
    if (!IsSafeGameId(sGameID) || !(lower.endsWith(QLatin1String("s.zip")) || lower.endsWith(QLatin1String("su.zip")))) {
        // No package of ours: nothing to unpack it into.
        qWarning().noquote() << tag + QStringLiteral(" : no package to install for ") + sGameID + QStringLiteral(": ") +
                                    FileNamePart(sLocalFile);
        if (m_pDownloadPage) m_pDownloadPage->SetItemRowState(item, 4);
        return;
    }
    const QString target = JoinPath(AppInfo::GetInstance()->m_GamesFolder, sGameID + QStringLiteral("/bin_S/"));
    m_pListView->SetItemMessage(sGameID, QString());
    m_pListView->SetItemMessage(sGameID, tr("Installing..."));
    MakeDirIfMissing(target);
    QCoreApplication::processEvents();
    // The event pass may have reloaded the catalogue.
    item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    qDebug().noquote() << QStringLiteral("UnCompress ") + sLocalFile;

    QString program;
    QString folder;
    bool found = false;
    for (int attempt = 0; attempt < kUnzipAttempts && !found; ++attempt) {
        ZipHelper::UnzipAll(sLocalFile, target);
        folder = GetShortPath(target);
        program = folder.isEmpty() ? QString() : JoinPath(folder, exeFile);
        // A program name that is no plain file name never counts as found.
        found = IsPlainFileName(exeFile) && QFileInfo(program).isFile();
        qDebug().noquote() << tag + QStringLiteral(":") + sGameID + QStringLiteral(" has detected not installed.");
    }
    if (!found) {
        qDebug().noquote() << QStringLiteral("File(") + item->ExeName + QStringLiteral(") doesn't exists");
        if (m_pDownloadPage) m_pDownloadPage->SetItemRowState(item, 4);
        return;
    }
    QFile::remove(sLocalFile);
    item->ExeName = program;
    item->ExePath = folder;
    item->DownloadStatus = DOWNLOAD_GAME_INSTALLED;
    item->CurrentTotalSize = 0;
    item->CurrentDownloadSize = 0;
    m_ItemSet.SetDownloadStatus(sGameID, DOWNLOAD_GAME_INSTALLED);
    m_ItemSet.Save(QString());
    item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    m_pListView->SetItemGameItem(item);
    m_pListView->SetItemDownloadStatus(sGameID, DOWNLOAD_GAME_INSTALLED);
    m_sInstallingGameID.clear();
    item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    if (m_pDownloadPage) {
        if (!item->UserPauseTAVIGameUpdate) m_pDownloadPage->Add(item);
        m_pDownloadPage->RefreshItems();
        m_pDownloadPage->SetItemRowState(item, 5);
        m_pDownloadPage->SetTotalSize(GetDownloadedSize());
    }
    item->RemovePendingUpdate(sLocalFile);
}

void TabHome::On_PlayGame(QString sGameID) {
    Trace("On_PlayGame");
    qDebug() << "TabHome::On_PlayGame";
    m_pProxy->StartChange2PTo1P(false);
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    if (m_pDownloadPage) m_pDownloadPage->hide();
    GameItem copy = *item;
    On_ListViewEvent(2, copy);
}

void TabHome::RemoveGameFolder(const GameItem& item) {
    AppInfo* info = AppInfo::GetInstance();
    const QString own = OwnGameFolder(item, {info->m_GamesFolder, DefaultGamesFolder()});
    if (own.isEmpty()) {
        if (!item.ExePath.trimmed().isEmpty())
            qWarning().noquote() << QStringLiteral("TabHome: not deleting ") + item.ExePath +
                                        QStringLiteral(": not the game's own folder");
        return;
    }
    RemoveDirectoryTree(own);
    RemoveIfEmpty(QFileInfo(own).path());
}

void TabHome::On_CancelDownload(QString sGameID, bool bDeleteGame) {
    Trace("On_CancelDownload");
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) {
        qDebug().noquote() << QStringLiteral("Cannot get Game Item which ID = ") + sGameID;
        if (m_pDownloadPage) m_pDownloadPage->SetTotalSize(GetDownloadedSize());
        return;
    }
    // A running transfer would keep writing the package we delete below.
    if (m_pDownloader) m_pDownloader->Remove(sGameID);
    item->CurrentTotalSize = 0;
    item->CurrentDownloadSize = 0;
    item->UserPauseTAVIGameUpdate = false;
    if (bDeleteGame) {
        RemoveGameFolder(*item);
        if (item->IsAppInstalled()) {
            item->DownloadStatus = DOWNLOAD_GAME_INSTALLED;
        } else {
            if (m_pDownloadPage) m_pDownloadPage->RemoveItem(item);
            item->DownloadStatus = item->DownloadStdLink.isEmpty() ? DOWNLOAD_GAME_NONE : DOWNLOAD_GAME_CANCELLED;
        }
    } else if (item->IsAppInstalled()) {
        item->DownloadStatus = DOWNLOAD_GAME_INSTALLED;
    }
    const QString games = AppInfo::GetInstance()->m_GamesFolder;
    if (!games.trimmed().isEmpty()) {
        const QStringList updates = item->GetUpdatePackageNames();
        if (!updates.isEmpty()) QFile::remove(JoinPath(games, updates.first()));
        const QString package = FileNamePart(item->GetDownloadURL().section(QLatin1Char('/'), -1));
        if (IsPlainFileName(package))
            QFile::remove(JoinPath(games, package));
        else if (!package.isEmpty())
            qWarning().noquote() << QStringLiteral("TabHome: not deleting package ") + package;
    }
    const int status = item->DownloadStatus;
    m_ItemSet.Save(QString());
    if ((item = m_ItemSet.GetGameItem(sGameID))) m_pListView->SetItemGameItem(item);
    m_pListView->SetItemDownloadStatus(sGameID, status);
    if (m_pDownloadPage) m_pDownloadPage->SetTotalSize(GetDownloadedSize());
}

void TabHome::On_DMPauseDownload(QString sGameID, bool bPaused) {
    Trace("On_DMPauseDownload");
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    item->UserPauseTAVIGameUpdate = bPaused;
    m_ItemSet.Save(QString());
    if (!m_pDownloader) return;
    if (bPaused) {
        disconnect(m_pDownloader, &HttpObj::BytesRead, this, &TabHome::On_HTTPDNProcessing);
        disconnect(m_pDownloader, &HttpObj::HttpExceptionEvent, this, &TabHome::On_HTTPDNError);
    } else {
        const auto type = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
        connect(m_pDownloader, &HttpObj::BytesRead, this, &TabHome::On_HTTPDNProcessing, type);
        connect(m_pDownloader, &HttpObj::HttpExceptionEvent, this, &TabHome::On_HTTPDNError, type);
    }
}

float TabHome::GetDownloadedSize() {
    qDebug() << "TabHome::GetDownloadedSize";
    qint64 total = 0;
    for (const GameItem& item : m_ItemSet.GameItems) {
        if (item.DownloadStdLink.isEmpty() || item.ExePath.trimmed().isEmpty()) continue;
        qint64 size = 0;
        if (GetFolderSize(item.ExePath, true, false, &size) && size > 0) total += size;
    }
    return static_cast<float>(static_cast<double>(total) / 1048576.0);
}

void TabHome::On_DownloadPathChanged(QString sNewPath) {
    Trace("On_DownloadPathChanged");
    qDebug() << "TabHome::On_DownloadPathChanged";
    m_pFolderMove->Request(sNewPath);
}
