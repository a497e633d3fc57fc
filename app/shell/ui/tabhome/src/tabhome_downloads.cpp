// The home page's package downloads and installation: the downloader's
// reports and the download page's requests go to the package installer,
// which keeps each game's state; the home page shows what it reports (the
// tiles, the download rows, the boxes).
#include <tavi/shell/tabhome.h>

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/gamesfoldermove.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/gamelauncher.h>
#include <tavi/ui/richtext.h>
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

using tavi::catalogue::Code;
using tavi::catalogue::InstallFailure;
using tavi::catalogue::PackageState;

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
    m_bSpeedCheckDone = true;
    ResumeInterruptedOnce();
}

void TabHome::ResumeInterruptedOnce() {
    if (!m_bResumePending) return;
    // Only a server list brings the speed test; without one it never ends.
    if (!m_bSpeedCheckDone && !m_ItemSet.m_ServerList.isEmpty()) return;
    m_bResumePending = false;
    m_pInstaller->Resume(QList<GameItem>(m_ItemSet.GameItems.begin(), m_ItemSet.GameItems.end()), false);
}

QString TabHome::InstallingGameID() const { return m_pInstaller->InstallingGameID(); }

void TabHome::SetFreeSpaceReader(FreeSpaceReader reader) {
    m_FreeSpace = reader;
    m_pInstaller->SetFreeSpaceReader(std::move(reader));
}

void TabHome::On_ItemsLoaded() {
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
        const AppInfo* info = &m_Info;
        for (GameItem& item : m_ItemSet.GameItems) {
            if (item.DownloadStdLink.isEmpty() ||
                !item.IsAppInstalled(info->m_GamesFolder, info->m_AppDataPath))
                continue;
            m_pDownloadPage->Add(&item);
            if (!item.GameID.isEmpty()) added = true;
        }
    }
    if (added && !m_pGameUpdateTimer->isActive()) m_pGameUpdateTimer->start(m_Timings.gameUpdateDelayMs);
    if (m_pDownloadPage) m_pDownloadPage->SetTotalSize(GetDownloadedSize());
}

void TabHome::On_Resum() {
    if (!m_bSpeedCheckDone && m_ItemSet.m_ServerList.isEmpty()) m_bSpeedCheckDone = true;
    if (IsOnline() && m_bSpeedCheckDone) {
        m_pResumeTimer->stop();
        On_ItemsLoaded();
    }
}

void TabHome::On_CheckGameUpdateTimeup() {
    m_pGameUpdateTimer->stop();
    AppInfo* info = &m_Info;
    const QString remote = info->m_UpdateRootPath + QStringLiteral("GameVersionLog.txt");
    m_pGameUpdateCheck->StartCheck(info->m_UpdateServer, remote,
                                   GetAppDataPath() + QStringLiteral("/TAVI") + remote);
}

void TabHome::ResumDownload(QList<GameItem> items) { m_pInstaller->Resume(items); }

void TabHome::On_UpdateGame(QString sGameID) { m_pInstaller->QueueUpdates(sGameID); }

void TabHome::On_DownloadItemAdd(QString sGameID) {
    if (!m_pDownloadPage) return;
    if (GameItem* item = m_ItemSet.GetGameItem(sGameID)) m_pDownloadPage->Add(item);
    m_pDownloadPage->SetTotalSize(GetDownloadedSize());
}

// The downloader's reports go to the installer; what the home page shows of
// them follows the installer's signals (the Show... slots below).

void TabHome::On_HTTPDNStart(QString sGameID, int iFileSize, int DnType) {
    m_pInstaller->OnDownloadStart(sGameID, iFileSize, DnType);
}

void TabHome::On_HTTPDNProcessing(QString sGameID, int iBytes) { m_pInstaller->OnBytesRead(sGameID, iBytes); }

void TabHome::On_HTTPDNWritingFile(QString sGameID) { m_pInstaller->OnWritingFile(sGameID); }

void TabHome::On_HTTPDNFinish(QString sGameID, QString sLocalFile) {
    m_pInstaller->OnPackageDownloaded(sGameID, sLocalFile);
}

void TabHome::On_HTTPDNError(QString sGameID, int iErrorCode) {
    const QString tag = QStringLiteral("TabHome::On_HTTPDNError");
    qDebug().noquote() << tag + QStringLiteral("Error: GameID=") + sGameID + QStringLiteral(", Code= ") +
                              QString::number(iErrorCode);
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (item && iErrorCode == HttpObj::Error_DiskFull) {
        // Not tried again every few seconds while the disk stays full: the
        // row offers Continue, which goes on from the bytes on disk.
        m_pInstaller->OnDiskFull(sGameID);
        m_pListView->ResetItem(sGameID);
        if (m_pDownloadPage) m_pDownloadPage->SetItemRowState(item, ItemWidget::State_Paused);
        return;
    }
    if (item && iErrorCode == HttpObj::Error_NoRequest) {
        // No request could be made for it (its address names no package
        // file, or the file cannot be opened): the row and tile show it.
        if (m_pDownloadPage) m_pDownloadPage->SetItemRowState(item, ItemWidget::State_DownloadingKeepUpdate);
        m_pListView->ResetItem(sGameID);
        return;
    }
    bool paused = false;
    if (item && m_pDownloadPage)
        paused = m_pDownloadPage->IsDownloadListItemExist(item) && m_pDownloadPage->RefreshItemInfo(item);
    if (iErrorCode != HttpObj::Error_Transfer || paused) return;
    qDebug().noquote() << tag + QStringLiteral(" , Error to Download Game.");
    m_pListView->ResetItem(sGameID);
    item = m_ItemSet.GetGameItem(sGameID);
    if (item && !tavi::catalogue::IsUpdateCode(item->DownloadStatus))
        m_pResumeTimer->start(m_Timings.resumeMs);
}

void TabHome::ShowTransferStarted(QString sGameID, int iTotalBytes, int iDnType) {
    Q_UNUSED(iDnType);
    m_pListView->SetLIPBounds(sGameID, iTotalBytes, 0);
    emit TabEvent(EEUI_DOWNLOADS);
}

void TabHome::ShowTransferProgress(QString sGameID, int iBytes) {
    m_pListView->SetItemProgress(sGameID, iBytes);
}

void TabHome::ShowDiskSpaceShort(QString sGameID) {
    const GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item || m_bDiskBoxOpen) return;
    m_bDiskBoxOpen = true;
    // The game's name is catalogue text: the box renders rich text.
    ShowActionBox(tr("Not Enough Free Disk Space for Downloading [%GameName%].")
                      .replace(QStringLiteral("%GameName%"), EscapeRichText(item->GameName)),
                  MBS_CAUTION | MBS_EXIT | MBS_INERT, false);
    m_bDiskBoxOpen = false;
}

void TabHome::ShowInstalling(QString sGameID) { m_pListView->SetItemMessage(sGameID, tr("Installing...")); }

void TabHome::ShowInstalled(QString sGameID, QString sPackage) {
    Q_UNUSED(sPackage);
    RefreshGameViews(sGameID);
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item || !m_pDownloadPage) return;
    if (!item->UserPauseTAVIGameUpdate) m_pDownloadPage->Add(item);
    m_pDownloadPage->RefreshItems();
    m_pDownloadPage->SetItemRowState(item, ItemWidget::State_Installed);
    m_pDownloadPage->SetTotalSize(GetDownloadedSize());
}

void TabHome::ShowInstallFailed(QString sGameID, int iReason, QString sDetail) {
    RefreshGameViews(sGameID);
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    // Nothing runs for it any more: the row offers Continue (which unpacks
    // the kept package again) and Cancel.
    if (m_pDownloadPage) m_pDownloadPage->SetItemRowState(item, ItemWidget::State_Paused);
    m_pListView->SetItemMessage(sGameID, QString());
    m_pListView->ResetItem(sGameID);
    if (static_cast<InstallFailure>(iReason) == InstallFailure::NoSpace) {
        ShowDiskSpaceShort(sGameID);
        return;
    }
    // A file that is no package was never asked for by the user: the row
    // and the log say it.
    if (static_cast<InstallFailure>(iReason) == InstallFailure::NotAPackage) return;
    const QString why = static_cast<InstallFailure>(iReason) == InstallFailure::ProgramMissing
                            ? tr("The package of [%GameName%] does not hold its program.")
                            : tr("The package of [%GameName%] is damaged and was not installed.");
    // Catalogue text and a reason that may quote a file name: both escaped.
    ShowActionBox(QString(why).replace(QStringLiteral("%GameName%"), EscapeRichText(item->GameName)) +
                      QStringLiteral("<br>") + EscapeRichText(sDetail),
                  MBS_CAUTION | MBS_OK, false);
}

void TabHome::ShowPackageState(QString sGameID, int iState) {
    Q_UNUSED(iState);
    RefreshGameViews(sGameID);
}

void TabHome::RefreshGameViews(const QString& sGameID) {
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    m_pListView->SetItemGameItem(item);
    m_pListView->SetItemDownloadStatus(sGameID, item->DownloadStatus);
    if (m_pDownloadPage) m_pDownloadPage->UpdateGameCopy(item);
}

void TabHome::On_PlayGame(QString sGameID) { m_pLauncher->ShowFromDownloads(sGameID); }

void TabHome::On_CancelDownload(QString sGameID, bool bDeleteGame) {
    m_pInstaller->Cancel(sGameID, bDeleteGame);
    if (GameItem* item = m_ItemSet.GetGameItem(sGameID)) {
        if (bDeleteGame && m_pDownloadPage && item->DownloadStatus != Code(PackageState::Installed))
            m_pDownloadPage->RemoveItem(item);
        RefreshGameViews(sGameID);
    }
    if (m_pDownloadPage) m_pDownloadPage->SetTotalSize(GetDownloadedSize());
}

void TabHome::On_DMPauseDownload(QString sGameID, bool bPaused) {
    if (!m_ItemSet.GetGameItem(sGameID)) return;
    m_pInstaller->SetUpdatePaused(sGameID, bPaused);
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
    qDebug() << "TabHome::On_DownloadPathChanged";
    m_pFolderMove->Request(sNewPath);
}
