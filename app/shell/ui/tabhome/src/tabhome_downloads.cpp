// The home page's package downloads and installation: the downloader's
// reports go to the package installer, which keeps each game's state; the
// catalogue's loads, the resume and update timers, the transfer errors and
// the download page's requests go to the download coordinator, which also
// shows what the installer reports in the tiles and download rows. The
// home page keeps the boxes.
#include <tavi/shell/tabhome.h>

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/downloadcoordinator.h>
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
#include <QStorageInfo>
#include <QTimer>
#include <QtDebug>

namespace {

using tavi::catalogue::InstallFailure;

}  // namespace

bool TabHome::ReadFreeSpace(const QString& path, qint64& bytes) const {
    if (m_FreeSpace) return m_FreeSpace(path, bytes);
    QStorageInfo storage(path);
    if (path.isEmpty() || !storage.isValid() || !storage.isReady()) return false;
    bytes = storage.bytesAvailable();
    return bytes >= 0;
}

void TabHome::MakeDownloads() {
    tavi::catalogue::DownloadTimings timings;
    timings.resumeMs = m_Timings.resumeMs;
    timings.gameUpdateDelayMs = m_Timings.gameUpdateDelayMs;
    // A paused update's progress and errors stop reaching the page.
    auto follow = [this](bool on) {
        if (!m_pDownloader) return;
        if (!on) {
            disconnect(m_pDownloader, &HttpObj::BytesRead, this, &TabHome::On_HTTPDNProcessing);
            disconnect(m_pDownloader, &HttpObj::HttpExceptionEvent, this, &TabHome::On_HTTPDNError);
            return;
        }
        const auto type = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
        connect(m_pDownloader, &HttpObj::BytesRead, this, &TabHome::On_HTTPDNProcessing, type);
        connect(m_pDownloader, &HttpObj::HttpExceptionEvent, this, &TabHome::On_HTTPDNError, type);
    };
    m_pDownloads = new tavi::catalogue::DownloadCoordinator(
        {m_ItemSet, m_Info, *m_pInstaller, *m_pGameUpdateCheck, *m_pListView, *m_pResumeTimer,
         *m_pGameUpdateTimer, m_pDownloadPage},
        timings, follow, this);
    m_pDownloads->setObjectName(QStringLiteral("DownloadCoordinator"));
    connect(m_pDownloads, &tavi::catalogue::DownloadCoordinator::TabEvent, this, &TabHome::TabEvent);
}

void TabHome::SetConnectivityCheck(std::function<bool()> check) {
    m_pDownloads->SetConnectivityCheck(std::move(check));
}

bool TabHome::IsSpeedCheckDone() const { return m_pDownloads->IsSpeedCheckDone(); }

void TabHome::On_ServerSpeedCheckDone() {
    m_pDownloads->SetSpeedCheckDone();
    ResumeInterruptedOnce();
}

void TabHome::ResumeInterruptedOnce() {
    if (!m_bResumePending) return;
    // Only a server list brings the speed test; without one it never ends.
    if (!m_pDownloads->IsSpeedCheckDone() && !m_ItemSet.m_ServerList.isEmpty()) return;
    m_bResumePending = false;
    m_pInstaller->Resume(QList<GameItem>(m_ItemSet.GameItems.begin(), m_ItemSet.GameItems.end()), false);
}

QString TabHome::InstallingGameID() const { return m_pInstaller->InstallingGameID(); }

void TabHome::SetFreeSpaceReader(FreeSpaceReader reader) {
    m_FreeSpace = reader;
    m_pInstaller->SetFreeSpaceReader(std::move(reader));
}

void TabHome::On_ItemsLoaded() { m_pDownloads->ItemsLoaded(); }

void TabHome::On_Resum() { m_pDownloads->ResumeTick(); }

void TabHome::On_CheckGameUpdateTimeup() { m_pDownloads->CheckGameUpdates(); }

void TabHome::ResumDownload(QList<GameItem> items) { m_pInstaller->Resume(items); }

void TabHome::On_UpdateGame(QString sGameID) { m_pInstaller->QueueUpdates(sGameID); }

void TabHome::On_DownloadItemAdd(QString sGameID) { m_pDownloads->ItemAdded(sGameID); }

// The downloader's reports go to the installer; what the views show of them
// follows the installer's signals (the download coordinator).

void TabHome::On_HTTPDNStart(QString sGameID, int iFileSize, int DnType) {
    m_pInstaller->OnDownloadStart(sGameID, iFileSize, DnType);
}

void TabHome::On_HTTPDNProcessing(QString sGameID, int iBytes) { m_pInstaller->OnBytesRead(sGameID, iBytes); }

void TabHome::On_HTTPDNWritingFile(QString sGameID) { m_pInstaller->OnWritingFile(sGameID); }

void TabHome::On_HTTPDNFinish(QString sGameID, QString sLocalFile) {
    m_pInstaller->OnPackageDownloaded(sGameID, sLocalFile);
}

void TabHome::On_HTTPDNError(QString sGameID, int iErrorCode) {
    m_pDownloads->TransferError(sGameID, iErrorCode);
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

void TabHome::ShowInstallFailed(QString sGameID, int iReason, QString sDetail) {
    m_pDownloads->RefreshGameViews(sGameID);
    GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    // Told after the person's delete of the game had its way (the report is
    // queued): nothing of the game is left to fail or to offer again.
    if (item->DownloadStatus == tavi::catalogue::Code(tavi::catalogue::PackageState::Deleted)) return;
    if (m_pDownloadPage) {
        if (item->IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath)) {
            // The installed game stays as it was, to be played; an update
            // that did not go in stays on offer (Update unpacks its kept
            // package again).
            m_pDownloadPage->SetItemRowState(item, ItemWidget::State_Installed);
            if (item->hasUpdate()) m_pDownloadPage->SetItemRowState(item, ItemWidget::State_UpdateAvailable);
        } else {
            // Nothing runs for it any more: the row offers Continue (which
            // unpacks the kept package again) and Cancel.
            m_pDownloadPage->SetItemRowState(item, ItemWidget::State_Paused);
        }
    }
    m_pListView->SetItemMessage(sGameID, QString());
    m_pListView->ResetItem(sGameID);
    const InstallFailure reason = static_cast<InstallFailure>(iReason);
    // A file that is no package was never asked for by the user: the row
    // and the log say it.
    if (reason == InstallFailure::NotAPackage) return;
    if (reason == InstallFailure::NoSpace) {
        // The download's own box is about the download.
        if (m_bDiskBoxOpen) return;
        m_bDiskBoxOpen = true;
        ShowActionBox(tr("Not Enough Free Disk Space for Installing [%GameName%].")
                          .replace(QStringLiteral("%GameName%"), EscapeRichText(item->GameName)),
                      MBS_CAUTION | MBS_EXIT | MBS_INERT, false);
        m_bDiskBoxOpen = false;
        return;
    }
    QString why;
    switch (reason) {
    case InstallFailure::ProgramMissing: why = tr("The package of [%GameName%] does not hold its program."); break;
    case InstallFailure::Unwritable: why = tr("The games folder cannot be written for downloading [%GameName%]."); break;
    default: why = tr("The package of [%GameName%] is damaged and was not installed."); break;
    }
    // Catalogue text and a reason that may quote a file name: both escaped.
    ShowActionBox(QString(why).replace(QStringLiteral("%GameName%"), EscapeRichText(item->GameName)) +
                      QStringLiteral("<br>") + EscapeRichText(sDetail),
                  MBS_CAUTION | MBS_OK, false);
}

void TabHome::ShowRemoveFailed(QString sGameID, int iReason, QString sDetail) {
    const GameItem* item = m_ItemSet.GetGameItem(sGameID);
    if (!item) return;
    const QString why = static_cast<tavi::catalogue::RemoveFailure>(iReason) ==
                                tavi::catalogue::RemoveFailure::NotStored
                            ? tr("[%GameName%] was not deleted: the list of your games cannot be saved.")
                            : tr("[%GameName%] was not deleted: its folder cannot be removed.");
    // Catalogue text and the system's reason: both escaped.
    ShowActionBox(QString(why).replace(QStringLiteral("%GameName%"), EscapeRichText(item->GameName)) +
                      QStringLiteral("<br>") + EscapeRichText(sDetail),
                  MBS_CAUTION | MBS_OK, false);
}

void TabHome::On_PlayGame(QString sGameID) { m_pLauncher->ShowFromDownloads(sGameID); }

void TabHome::On_CancelDownload(QString sGameID, bool bDeleteGame) {
    m_pDownloads->Cancel(sGameID, bDeleteGame);
}

void TabHome::On_DMPauseDownload(QString sGameID, bool bPaused) {
    m_pDownloads->PauseUpdate(sGameID, bPaused);
}

float TabHome::GetDownloadedSize() { return m_pDownloads->DownloadedSize(); }

void TabHome::On_DownloadPathChanged(QString sNewPath) {
    qDebug() << "TabHome::On_DownloadPathChanged";
    m_pFolderMove->Request(sNewPath);
}

void TabHome::ShowSaveFailed(QString sPath, QString sReason) {
    // What is installed or removed meanwhile holds until the program ends;
    // every change tries the save again. Path and reason are escaped.
    ShowActionBox(tr("The list of your games could not be saved to [%Path%]. It is saved again with the next "
                     "change.")
                          .replace(QStringLiteral("%Path%"), EscapeRichText(QDir::toNativeSeparators(sPath))) +
                      QStringLiteral("<br>") + EscapeRichText(sReason),
                  MBS_CAUTION | MBS_OK, false);
}
