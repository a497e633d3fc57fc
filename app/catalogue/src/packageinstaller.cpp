/*
 * Takes a game package from its download to an unpacked game folder, and stops or removes it on
 * request. Reports and requests go through ApplyRow, which finds the row for an event and the
 * stored state, changes the entry, saves and signals. A finished download enters m_Waiting;
 * StartNext checks it and gives one job at a time to an UnpackWorker, whose end is posted back to
 * CollectWorker and Finished, which calls StartNext again. m_pWorker, m_pOutcome and m_sInstalling
 * belong to that one job. An installed package stays listed in m_Unstored until the catalogue
 * signals a save.
 */
#include <tavi/catalogue/packageinstaller.h>

#include <tavi/catalogue/unpackworker.h>

#include <tavi/catalogue/gamefolders.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packagefile.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/unzip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <climits>

namespace tavi::catalogue {

namespace {

// The file name part of a path with "/" or "\" separators.
QString FileNamePart(const QString& path) {
    // Without a separator both searches give -1, and cut + 1 = 0 returns the whole text.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// A plain file name: what may be joined to the games folder.
bool IsPlainFileName(const QString& name) { return IsSafeGameId(name) && name == name.trimmed(); }

bool IsPackageName(const QString& file) {
    const QString lower = FileNamePart(file).toLower();
    return lower.endsWith(QLatin1String("s.zip")) || lower.endsWith(QLatin1String("su.zip"));
}

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// What a job was started with, kept beside its worker. The result is filled in by CollectWorker,
// so nothing may read it before then.
struct PackageInstaller::Outcome {
    QString gameId;
    QString package;
    QString target;
    QString program;
    UnpackResult result;
};

PackageInstaller::PackageInstaller(GameItemSet& catalogue, HttpObj& downloader, AppInfo& info, QObject* parent)
    : QObject(parent), m_Catalogue(catalogue), m_Downloader(downloader), m_Info(info) {
    // Direct, so that the running unpack is collected before the emitter goes on with its reload;
    // a queued call would come after it.
    connect(&m_Catalogue, &GameItemSet::AboutToReload, this, &PackageInstaller::FinishPending,
            Qt::DirectConnection);
    connect(&m_Catalogue, &GameItemSet::Saved, this, &PackageInstaller::DeleteStoredPackages,
            Qt::DirectConnection);
    // Whoever queues a game last decides whether a refusal for want of room
    // is told: Resume, or the user (Download, Continue, Update).
    connect(&m_Downloader, &HttpObj::ItemAdd, this,
            [this](const QString& sGameID) {
                // Read at the moment of the emit: a queued call would run after Resume has cleared
                // the flag and would count its games as the user's.
                if (m_bResuming)
                    m_Resumed.insert(sGameID);
                else
                    m_Resumed.remove(sGameID);
            },
            Qt::DirectConnection);
}

// The worker's callback holds this object, so the thread must be joined before the members go.
PackageInstaller::~PackageInstaller() { Stop(); }

// False means the free space is unknown, and both callers then go on without the check. A function
// set in m_FreeSpace replaces the reading of the file system.
bool PackageInstaller::ReadFreeSpace(const QString& folder, qint64& bytes) const {
    if (m_FreeSpace) return m_FreeSpace(folder, bytes);
    bytes = FolderFreeBytes(folder);
    return bytes >= 0;
}

QString PackageInstaller::InstallingGameID() const { return m_sInstalling; }

bool PackageInstaller::IsBusy() const { return m_pWorker != nullptr || !m_Waiting.empty(); }

QString PackageInstaller::TargetFolder(const QString& gamesFolder, const QString& gameId) {
    return JoinPath(gamesFolder, gameId + QStringLiteral("/bin_S/"));
}

// Null for a game the catalogue does not hold. Look the entry up again after a save or a signal
// instead of keeping the pointer: slots run there and may change the catalogue.
GameItem* PackageInstaller::Entry(const QString& sGameID) const { return m_Catalogue.GetGameItem(sGameID); }

// Returns the new state, or -1 without an entry. The size matters only to rows that take a total
// or a byte count, and requested only to rows whose next state is the requested one.
int PackageInstaller::ApplyRow(const QString& sGameID, PackageEvent event, qint64 size, int requested) {
    GameItem* item = Entry(sGameID);
    if (!item) return -1;
    PackageFacts facts;
    // Only the events whose rows ask: IsAppInstalled reads the disk.
    if (event == PackageEvent::InstallFailed || event == PackageEvent::WriteRefused ||
        event == PackageEvent::Cancelled || event == PackageEvent::Removed)
        facts.installed = item->IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath);
    facts.hasPackageLink = !item->DownloadStdLink.isEmpty();
    const PackageRow& row = LookupPackageRow(event, item->DownloadStatus, facts);
    const int before = item->DownloadStatus;
    // The entry holds sizes as int: 3,000,000,000 is stored as 2,147,483,647, and a negative size
    // as 0.
    const int bytes = static_cast<int>(std::clamp<qint64>(size, 0, INT_MAX));
    if (row.actions & PA_TAKE_TOTAL) item->CurrentTotalSize = bytes;
    if (row.actions & PA_TAKE_BYTES) item->CurrentDownloadSize = bytes;
    if (row.actions & PA_CLEAR_SIZES) item->CurrentTotalSize = item->CurrentDownloadSize = 0;
    if (row.actions & PA_LOG_UPDATE_RUNS)
        qDebug().noquote() << QStringLiteral("TabHome::On_HTTPDNProcessing") +
                                  QStringLiteral("DNStatus == DOWNLOAD_GAME_PROCESSING_UPG");
    // Only Started is taken over as requested; whatever else the caller passes becomes
    // Transferring.
    if (row.next == kPackageStateRequested)
        item->DownloadStatus = requested == Code(PackageState::Started) ? requested : Code(PackageState::Transferring);
    else if (row.next != kPackageStateUnchanged)
        item->DownloadStatus = row.next;
    // Copied before the save and the signal, since the entry is not touched after them. A row may
    // save without a change of state, but StateChanged is sent for a real change only.
    const int state = item->DownloadStatus;
    const bool changed = state != before;
    if ((row.actions & PA_SAVE) || ((row.actions & PA_SAVE_IF_CHANGED) && changed)) m_Catalogue.Save(QString());
    if (changed) emit StateChanged(sGameID, state);
    return state;
}

// RequestDownload passes kind 2 and QueueUpdates 3. Resume passes 2 in its first loop and 1 for
// games already on their way.
void PackageInstaller::Queue(const QString& sGameID, const QString& url, int kind) {
    m_Downloader.AddDownload(sGameID, DownloadUrlEntry{url, 0, kind});
}

// ---- The downloader's reports --------------------------------------------------------

bool PackageInstaller::IsKnownGame(const QString& tag, const QString& sGameID) const {
    if (sGameID.isEmpty()) {
        qDebug().noquote() << tag + QStringLiteral(" , Error : sGameID == ''");
        return false;
    }
    if (!Entry(sGameID)) {
        qDebug().noquote() << tag + QStringLiteral(" , Error : pItem == NULL");
        return false;
    }
    return true;
}

void PackageInstaller::OnDownloadStart(const QString& sGameID, int iFileSize, int DnType) {
    const QString tag = QStringLiteral("TabHome::On_HTTPDNStart");
    qDebug().noquote() << tag + QStringLiteral(" , sGameID = ") + sGameID + QStringLiteral(" , iFileSize == ") +
                              QString::number(iFileSize);
    if (!IsKnownGame(tag, sGameID)) return;
    // The package is written to the games folder: its space counts.
    qint64 freeBytes = 0;
    // A package of 1,000,000,000 bytes needs 3,000,000,000 free. The product is taken in 64 bits
    // because it would not fit an int; a negative size counts as 0 and refuses nothing. What the
    // archive really unpacks to is checked later, in StartNext.
    const quint64 needed = 3ULL * static_cast<quint64>(std::max(iFileSize, 0));
    if (ReadFreeSpace(PackageFolder(m_Info), freeBytes) &&
        static_cast<quint64>(std::max<qint64>(freeBytes, 0)) < needed) {
        RefuseForSpace(sGameID);
        return;
    }
    // The state is set before the signal goes out, so slots of TransferStarted find the entry up
    // to date. A game already stored as Started keeps its state and is not saved again.
    ApplyRow(sGameID, DnType == 3 ? PackageEvent::UpdateTransferStarted : PackageEvent::TransferStarted, iFileSize);
    emit TransferStarted(sGameID, iFileSize, DnType);
}

void PackageInstaller::OnBytesRead(const QString& sGameID, int iBytes) {
    if (!IsKnownGame(QStringLiteral("TabHome::On_HTTPDNProcessing"), sGameID)) return;
    // The rows for this event do not save, so frequent progress reports cause no disk writes. The
    // first report moves Started to Transferring and signals that once.
    ApplyRow(sGameID, PackageEvent::BytesArrived, iBytes);
    emit TransferProgress(sGameID, iBytes);
}

void PackageInstaller::OnWritingFile(const QString& sGameID) { emit InstallStarted(sGameID); }

void PackageInstaller::OnDiskFull(const QString& sGameID) {
    // As when the space was short from the start: the partial package stays.
    RefuseForSpace(sGameID);
}

void PackageInstaller::RefuseForSpace(const QString& sGameID) {
    // The stored state stays: the package is still on its way, waiting for
    // room. A resumption the program made on its own (a start, a catalogue
    // load) is refused quietly, or the box would come at every start; the
    // row offers Continue, which asks again and is told.
    const bool tell = !m_Resumed.contains(sGameID);
    // The question of telling is settled above, because clearing m_Resumed forgets who queued the
    // game.
    m_Downloader.AbortDownload(true);
    m_Resumed.clear();
    emit TransferRefused(sGameID);
    if (tell) emit DiskSpaceShort(sGameID);
}

void PackageInstaller::OnPackageUnwritable(const QString& sGameID) {
    if (!IsKnownGame(QStringLiteral("TabHome::On_HTTPDNError"), sGameID)) return;
    // Every package goes to the same folder: none of the queue can be written.
    m_Downloader.AbortDownload(true);
    m_Resumed.clear();
    const QString folder = PackageFolder(m_Info);
    QString detail = folder;
    // Asked only for the text of the reason: if the folder is missing or read-only, errno says so.
    // Otherwise the detail is the folder alone.
    if (!folder.isEmpty() && ::access(Local(folder).c_str(), W_OK) != 0)
        detail += QStringLiteral(": ") + qt_error_string(errno);
    qWarning().noquote() << QStringLiteral("PackageInstaller: the package of ") + sGameID +
                                QStringLiteral(" cannot be written: ") + detail;
    ApplyRow(sGameID, PackageEvent::WriteRefused);
    emit InstallFailed(sGameID, static_cast<int>(InstallFailure::Unwritable), detail);
}

// Reached from a finished download and from InstallKeptPackage, which passes a package already on
// disk. It only queues the job; the outcome comes later through Finished or Fail.
void PackageInstaller::OnPackageDownloaded(const QString& sGameID, const QString& sLocalFile) {
    const QString tag = QStringLiteral("TabHome::On_HTTPDNFinish");
    GameItem* item = Entry(sGameID);
    if (!item) return;
    if (item->IsNeedUpdateFlag) {
        qDebug().noquote() << tag + QStringLiteral("Set GameItem IsNeedUpdateFlag = false");
        item->IsNeedUpdateFlag = false;
    }
    // The game ID becomes a folder name below the games folder, so it is checked before a job is
    // made from it.
    if (!IsSafeGameId(sGameID) || !IsPackageName(sLocalFile)) {
        // No package of ours: nothing to unpack it into.
        qWarning().noquote() << tag + QStringLiteral(" : no package to install for ") + sGameID +
                                    QStringLiteral(": ") + FileNamePart(sLocalFile);
        Fail(sGameID, InstallFailure::NotAPackage, FileNamePart(sLocalFile));
        return;
    }
    const bool known = m_sInstalling == sGameID ||
                       std::any_of(m_Waiting.begin(), m_Waiting.end(), [&](const Job& job) {
                           return job.gameId == sGameID && job.package == sLocalFile;
                       });
    if (known) {
        qDebug().noquote() << tag + QStringLiteral(" : ") + sGameID + QStringLiteral(" is being installed already");
        return;
    }
    m_Waiting.push_back(Job{sGameID, sLocalFile});
    StartNext();
}

// ---- Unpacking --------------------------------------------------------------------

void PackageInstaller::StartNext() {
    // A loop, because a job that fails its checks must not hold up those behind it. It ends once a
    // worker runs or nothing waits. Fail sends signals whose slots may start a job themselves, so
    // the worker is tested again on each turn.
    while (!m_pWorker && !m_Waiting.empty()) {
        // A copy, since pop_front destroys the element while the job is still needed.
        const Job job = m_Waiting.front();
        m_Waiting.pop_front();
        GameItem* item = Entry(job.gameId);
        if (!item) continue;
        // After an earlier install ExeName holds a whole path (see TakeUnpackedFolder), so only
        // its last part is used: "/games/G1/bin_S/play" gives "play".
        const QString exeFile = FileNamePart(item->ExeName.trimmed());
        const QString games = m_Info.m_GamesFolder;
        if (games.trimmed().isEmpty()) {
            Fail(job.gameId, InstallFailure::Damaged, QStringLiteral("no games folder"));
            continue;
        }
        if (!IsPlainFileName(exeFile)) {
            // A program name that is no plain file name never counts as found.
            Fail(job.gameId, InstallFailure::ProgramMissing, QStringLiteral("no program name"));
            continue;
        }
        const tavi::zip::ArchiveSummary summary = tavi::zip::SummarizeArchive(Local(job.package));
        if (!summary.opened) {
            Fail(job.gameId, InstallFailure::Damaged, QStringLiteral("not a readable zip archive"));
            continue;
        }
        // What the package declares must fit before anything is written: a
        // package of a few megabytes may unpack to gigabytes.
        qint64 freeBytes = 0;
        // The limit is compared before adding, because the declared size comes from the archive
        // and the sum could wrap to a small number that passes the check. Too large a sum becomes
        // INT64_MAX.
        const quint64 needed = summary.unpackedBytes > quint64(INT64_MAX) - kUnpackMarginBytes
                                   ? quint64(INT64_MAX)
                                   : summary.unpackedBytes + kUnpackMarginBytes;
        if (ReadFreeSpace(games, freeBytes) && static_cast<quint64>(std::max<qint64>(freeBytes, 0)) < needed) {
            Fail(job.gameId, InstallFailure::NoSpace,
                 QStringLiteral("%1 bytes to unpack, %2 free").arg(summary.unpackedBytes).arg(freeBytes));
            continue;
        }
        qDebug().noquote() << QStringLiteral("UnCompress ") + job.package;
        const QString target = TargetFolder(games, job.gameId);
        UnpackRequest request;
        request.package = Local(job.package);
        request.target = Local(QDir::cleanPath(target));
        // Staging lies in the game's folder beside the target, under a name made from this
        // process's ID.
        request.staging = Local(JoinPath(games, job.gameId)) + "/" + StagingFolderName(::getpid());
        request.programName = Local(exeFile);
        m_sInstalling = job.gameId;
        auto outcome = std::make_shared<Outcome>();
        outcome->gameId = job.gameId;
        outcome->package = job.package;
        outcome->target = target;
        outcome->program = exeFile;
        // Tells a late call from a current one. If FinishPending collects worker 4 and worker 5
        // starts, the call still queued for 4 finds serial 5 and returns, instead of waiting for
        // the wrong unpack.
        ++m_iWorkerSerial;
        const quint64 serial = m_iWorkerSerial;
        // Set whenever m_pWorker is set: CollectWorker and Cancel use it without a test for null.
        m_pOutcome = outcome;
        m_pWorker = std::make_unique<UnpackWorker>(request, [this, serial](const UnpackResult&) {
            // The result waits in the worker; the GUI thread collects it.
            QMetaObject::invokeMethod(this, [this, serial] { CollectWorker(serial); }, Qt::QueuedConnection);
        });
    }
    // Reached with no worker when the last jobs all failed their checks or none was left, so those
    // waiting for idle are called in these cases too.
    if (!IsBusy()) RunIdleWaiters();
}

void PackageInstaller::CollectWorker(quint64 serial) {
    if (!m_pWorker || serial != m_iWorkerSerial) return;  // collected already (FinishPending)
    // The posted call can arrive while the thread is still on its way out, so it is joined before
    // its result is read.
    m_pWorker->Join();
    // Moved out before Finished runs. Left in place, it would make IsPackageInUse count this
    // package as in use, and the save in Finished would not delete it.
    std::shared_ptr<Outcome> outcome = std::move(m_pOutcome);
    outcome->result = m_pWorker->Result();
    // Worker and name are cleared before Finished sends signals, so slots see the job as over and
    // StartNext is free to start the next one.
    m_pWorker.reset();
    m_sInstalling.clear();
    Finished(*outcome);
}

void PackageInstaller::Finished(const Outcome& outcome) {
    const QString& id = outcome.gameId;
    // Logged in this one form after every unpack, whatever it found; what
    // came of it follows in the lines below.
    qDebug().noquote() << QStringLiteral("TabHome::On_HTTPDNFinish") + QStringLiteral(":") + id +
                              QStringLiteral(" has detected not installed.");
    switch (outcome.result.kind) {
    case UnpackResult::Installed: {
        // The package goes once the installed state is on disk: until then a
        // later start finds it and completes the install from it.
        m_Unstored.push_back(Job{id, outcome.package});
        // Must come before ApplyRow, whose save then stores the new paths together with the
        // installed state. The package is put on m_Unstored first for the same reason: that save
        // may already call DeleteStoredPackages.
        TakeUnpackedFolder(outcome);
        if (GameItem* item = Entry(id)) item->RemovePendingUpdate(outcome.package);
        ApplyRow(id, PackageEvent::Installed);
        emit Installed(id, outcome.package);
        break;
    }
    case UnpackResult::Cancelled: break;
    case UnpackResult::NoSpace:
        Fail(id, InstallFailure::NoSpace, QString::fromStdString(outcome.result.detail));
        break;
    case UnpackResult::ProgramMissing:
        Fail(id, InstallFailure::ProgramMissing, QString::fromStdString(outcome.result.detail));
        break;
    case UnpackResult::Damaged:
        Fail(id, InstallFailure::Damaged, QString::fromStdString(outcome.result.detail));
        break;
    }
    // Last, so that the state and signals of this game are through before the next job starts.
    StartNext();
}

// The entry gets both the folder and the full program path. Nothing is saved here; the caller's
// next row does that.
void PackageInstaller::TakeUnpackedFolder(const Outcome& outcome) {
    if (GameItem* item = Entry(outcome.gameId)) {
        const QString folder = GetShortPath(outcome.target);
        item->ExeName = JoinPath(folder, outcome.program);
        item->ExePath = folder;
    }
}

// Leaves the package on disk. The InstallFailed rows keep the stored state, except that a game
// whose older install is whole and which is not in an update goes back to Installed. The kept
// package can therefore be tried again.
void PackageInstaller::Fail(const QString& sGameID, InstallFailure reason, const QString& detail) {
    const GameItem* item = Entry(sGameID);
    if (reason == InstallFailure::ProgramMissing && item)
        qDebug().noquote() << QStringLiteral("File(") + item->ExeName + QStringLiteral(") doesn't exists");
    else
        qWarning().noquote() << QStringLiteral("PackageInstaller: ") + sGameID + QStringLiteral(" not installed: ") +
                                    detail;
    ApplyRow(sGameID, PackageEvent::InstallFailed);
    emit InstallFailed(sGameID, static_cast<int>(reason), detail);
}

bool PackageInstaller::IsPackageInUse(const Job& job) const {
    // A transfer of the same kind writes that file again.
    const GameItem* item = Entry(job.gameId);
    // The ending tells the two kinds apart. While an update is on its way, "G1su.zip" counts as in
    // use, but "G1s.zip" of the same game does not.
    const bool update = job.package.toLower().endsWith(QLatin1String("su.zip"));
    if (item && item->IsDownloading() && IsUpdateCode(item->DownloadStatus) == update) return true;
    if (m_pOutcome && m_pOutcome->package == job.package) return true;
    return std::any_of(m_Waiting.begin(), m_Waiting.end(),
                       [&](const Job& waiting) { return waiting.package == job.package; });
}

void PackageInstaller::DeleteStoredPackages() {
    std::vector<Job> packages;
    // The list is emptied first, so each package gets one try. One skipped as in use is listed
    // again when its new install succeeds.
    packages.swap(m_Unstored);
    for (const Job& job : packages) {
        // A package fetched or unpacked again is that install's own.
        if (IsPackageInUse(job)) continue;
        // A file that is already gone is no failure, so the warning needs it to exist still.
        if (!QFile::remove(job.package) && QFileInfo::exists(job.package))
            qWarning().noquote() << QStringLiteral("PackageInstaller: cannot delete the installed package ") +
                                        job.package;
    }
}

// Blocks the calling thread until the unpack has run to its end, since nothing is cancelled here.
// Finished may then start the next waiting job, so a worker can be running again on return.
void PackageInstaller::FinishPending() {
    if (!m_pWorker) return;
    qDebug().noquote() << QStringLiteral("PackageInstaller: waiting for the unpack of ") + m_sInstalling;
    CollectWorker(m_iWorkerSerial);
}

// Calls at once when nothing is unpacked or waiting, otherwise after the last job. Transfers do
// not count as busy, and Stop drops the stored calls without running them.
void PackageInstaller::WhenIdle(std::function<void()> then) {
    if (!IsBusy()) {
        then();
        return;
    }
    m_IdleWaiters.push_back(std::move(then));
}

void PackageInstaller::RunIdleWaiters() {
    std::vector<std::function<void()>> waiters;
    // Swapped out because a call may use WhenIdle again, and growing the list under the loop would
    // break its iterators.
    waiters.swap(m_IdleWaiters);
    for (auto& then : waiters) then();
}

void PackageInstaller::Stop() {
    // Jobs and idle calls go first, so nothing can start or be called while the worker is being
    // stopped.
    m_Waiting.clear();
    m_IdleWaiters.clear();
    if (m_pWorker) {
        qDebug().noquote() << QStringLiteral("PackageInstaller: unpack of ") + m_sInstalling +
                                  QStringLiteral(" stopped; its package stays");
        // Cancel before Join, or the join would wait for the whole unpack. The result is dropped
        // and no state is changed; a call still queued finds no worker and returns.
        m_pWorker->Cancel();
        m_pWorker->Join();
        m_pWorker.reset();
        m_pOutcome.reset();
    }
    m_sInstalling.clear();
}

// ---- The users' requests --------------------------------------------------------------

void PackageInstaller::RequestDownload(const QString& sGameID, int requestedState, bool queue) {
    GameItem* item = Entry(sGameID);
    if (!item) return;
    // Without queue only the state is stored and no transfer is started.
    if (queue) {
        const QString url = item->GetDownloadURL(m_Info.m_UpdateServer);
        Queue(sGameID, url, 2);
        m_Downloader.StartDownload();
        qDebug().noquote() << QStringLiteral("TabHome::On_DetailAction") + QStringLiteral(" , Now Download \"") +
                                  LoggableLink(url) + QStringLiteral("\" from 0 byte");
    }
    ApplyRow(sGameID, PackageEvent::UserDownload, 0, requestedState);
}

void PackageInstaller::Resume(const QList<GameItem>& items, bool firstPass) {
    // Stays set through both loops, so that the games queued here are marked as the program's own
    // and a lack of room is not told to the user.
    m_bResuming = true;
    for (const GameItem& item : items) {
        // Without firstPass the loop ends at its first item, and only the games already on their
        // way are taken up below.
        if (!firstPass) break;
        // The state a removed game with a package link gets. Without this test the next first pass
        // would fetch it again.
        if (item.DownloadStatus == Code(PackageState::Deleted)) continue;
        if (IsPaused(item.GameID)) continue;
        const QString url = item.GetDownloadURL(m_Info.m_UpdateServer);
        if (url.isEmpty() || item.IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath)) continue;
        if (InstallKeptPackage(item)) continue;
        Queue(item.GameID, url, 2);
    }
    for (const GameItem& item : items) {
        if (!item.IsDownloading() || IsPaused(item.GameID)) continue;
        // An installed game's update is not fetched as its whole package: its
        // row takes the update up again (from its kept package) once the game
        // update check names it.
        if (IsUpdateCode(item.DownloadStatus) &&
            item.IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath))
            continue;
        // A game in an update state gets here only if it is not installed; its whole package is
        // then queued without looking for a kept one.
        if (!IsUpdateCode(item.DownloadStatus) && InstallKeptPackage(item)) continue;
        const QString url = item.GetDownloadURL(m_Info.m_UpdateServer);
        if (url.isEmpty()) {
            qDebug().noquote() << QStringLiteral("TabHome::ResumDownload") + QStringLiteral(" , warning : GameID : ") +
                                      item.GameID + QStringLiteral(" Download URL is empty.");
            continue;
        }
        qDebug().noquote() << QStringLiteral("TabHome::ResumDownload") + QStringLiteral(" : Download URL = ") +
                                  LoggableLink(url);
        Queue(item.GameID, url, 1);
    }
    m_bResuming = false;
    m_Downloader.StartDownload();
}

// Finishes an install whose unpack was done but not stored. True means the package was handed to
// OnPackageDownloaded and needs no transfer, not that the install succeeded.
bool PackageInstaller::InstallKeptPackage(const GameItem& item) {
    const QString games = m_Info.m_GamesFolder;
    const QString program = FileNamePart(item.ExeName.trimmed());
    const QString package = PackageFilePath(m_Info, item.GetDownloadURL(m_Info.m_UpdateServer));
    if (games.trimmed().isEmpty() || !IsPlainFileName(program) || package.isEmpty()) return false;
    // The program in place shows that an unpack got through. A package that was fetched but not
    // unpacked returns false here, and Resume queues it with the downloader.
    if (!QFileInfo(JoinPath(TargetFolder(games, item.GameID), program)).isFile()) return false;
    // A whole archive only: a partial one lacks its directory at the end.
    if (!QFileInfo(package).isFile() || !tavi::zip::SummarizeArchive(Local(package)).opened) return false;
    qDebug().noquote() << QStringLiteral("PackageInstaller: ") + item.GameID +
                              QStringLiteral(" was unpacked but not stored installed; installing its kept package");
    OnPackageDownloaded(item.GameID, package);
    return true;
}

void PackageInstaller::QueueUpdates(const QString& sGameID) {
    qDebug().noquote() << QStringLiteral("TabHome::On_UpdateGame") + QStringLiteral(" : update game(") + sGameID +
                              QStringLiteral(")");
    GameItem* item = Entry(sGameID);
    if (!item) return;
    const QStringList names = item->GetUpdatePackageNames();
    const QString host = m_Info.m_UpdateServer;
    // One entry of kind 3 per pending package, queued in the order of the names.
    for (const QString& name : names)
        Queue(sGameID, QStringLiteral("http://") + host + QStringLiteral("/update/") + name, 3);
    if (!names.isEmpty()) m_Downloader.StartDownload();
}

// Stops whatever writes for this game, then deletes. For a removal the order is: store the removed
// state, delete the folder, delete the packages, then settle the state by what is left on disk.
// Without deleteGame the folder stays and only packages go.
void PackageInstaller::Cancel(const QString& sGameID, bool deleteGame) {
    GameItem* item = Entry(sGameID);
    if (!item) {
        qDebug().noquote() << QStringLiteral("Cannot get Game Item which ID = ") + sGameID;
        return;
    }
    // A running transfer would keep writing the package deleted below.
    m_Downloader.Remove(sGameID);
    // So would an unpack write the folder.
    m_Waiting.erase(std::remove_if(m_Waiting.begin(), m_Waiting.end(),
                                   [&](const Job& job) { return job.gameId == sGameID; }),
                    m_Waiting.end());
    if (m_pWorker && m_sInstalling == sGameID) {
        m_pWorker->Cancel();
        m_pWorker->Join();
        // An unpack already past its last look at the cancel has put the
        // game in place: what follows finds it there (a removal deletes it).
        if (m_pWorker->Result().kind == UnpackResult::Installed) TakeUnpackedFolder(*m_pOutcome);
        // Cleared here and not through CollectWorker, so no Installed or InstallFailed row applies
        // to the cancelled job.
        m_pWorker.reset();
        m_pOutcome.reset();
        m_sInstalling.clear();
        // Queued, so the next unpack starts only after this call has finished its deleting. It
        // also runs the idle calls if no job is left.
        QMetaObject::invokeMethod(this, &PackageInstaller::StartNext, Qt::QueuedConnection);
    }
    item = Entry(sGameID);
    if (!item) return;
    item->UserPauseTAVIGameUpdate = false;
    QString folderLeft;
    if (deleteGame) {
        // Stored as removed before anything goes: a kill on the way never
        // leaves the game stored as installed with its files half deleted.
        const int before = item->DownloadStatus;
        ApplyRow(sGameID, PackageEvent::RemoveStarted);
        item = Entry(sGameID);
        if (!item) return;
        // Both RemoveStarted rows save, so this text tells how the save just made went; empty
        // means it is on disk.
        const QString notStored = m_Catalogue.LastSaveFailure();
        if (!notStored.isEmpty()) {
            // Without the removal on disk, nothing goes: a later start would
            // find the game stored as installed with its files gone.
            item->DownloadStatus = before;
            emit StateChanged(sGameID, before);
            emit RemoveFailed(sGameID, static_cast<int>(RemoveFailure::NotStored), notStored);
            return;
        }
        // Only a folder recognised as the game's own, under the set or the default games folder,
        // is deleted. ExePath may point elsewhere, and then the files stay and a warning is
        // logged.
        const QString own = OwnGameFolder(*item, {m_Info.m_GamesFolder, DefaultGamesFolder()});
        if (!own.isEmpty()) {
            RemoveGameFolder(own, &folderLeft);
        } else if (!item->ExePath.trimmed().isEmpty()) {
            qWarning().noquote() << QStringLiteral("TabHome: not deleting ") + item->ExePath +
                                        QStringLiteral(": not the game's own folder");
        }
    }
    const QString games = m_Info.m_GamesFolder;
    if (!games.trimmed().isEmpty()) {
        const QStringList updates = item->GetUpdatePackageNames();
        if (!updates.isEmpty()) QFile::remove(JoinPath(games, updates.first()));
        // Only a file the downloader would have written as this package.
        const QString url = item->GetDownloadURL(m_Info.m_UpdateServer);
        const QString package = PackageFilePath(m_Info, url);
        if (!package.isEmpty())
            QFile::remove(package);
        else if (!url.isEmpty())
            qWarning().noquote() << QStringLiteral("TabHome: not deleting the package of ") + LoggableLink(url);
    }
    // Looks at the disk again. With the files gone, a game with a package link ends as Deleted and
    // one without as None.
    ApplyRow(sGameID, deleteGame ? PackageEvent::Removed : PackageEvent::Cancelled);
    // The folder stayed: the row finds the game installed after all.
    if (!folderLeft.isEmpty())
        emit RemoveFailed(sGameID, static_cast<int>(RemoveFailure::FolderLeft), folderLeft);
}

void PackageInstaller::ProgramMissing(const QString& sGameID) {
    if (!Entry(sGameID)) return;
    ApplyRow(sGameID, PackageEvent::ProgramMissing);
    // Resume gets a copy of the entry as the row left it. Going through Resume also means that a
    // kept package is tried before a transfer, and that a lack of room is refused quietly.
    if (const GameItem* item = Entry(sGameID)) Resume({*item});
}

// Stores the flag at once so that it outlasts a restart. A transfer or unpack already running is
// not stopped here.
void PackageInstaller::SetUpdatePaused(const QString& sGameID, bool paused) {
    GameItem* item = Entry(sGameID);
    if (!item) return;
    item->UserPauseTAVIGameUpdate = paused;
    m_Catalogue.Save(QString());
}

}  // namespace tavi::catalogue
