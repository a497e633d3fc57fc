// PackageInstaller: a game package's way from the download to the installed
// game, and the only writer of a game's download state.
//
// The home page hands it the package downloader's reports (its On_HTTPDN*
// slots forward them) and the user's requests (download, cancel, remove,
// update); it keeps each game's DownloadStatus through one table
// (packagestate.h), unpacks a finished package on a worker thread and tells
// the views by signals, which carry game IDs: views look their game up
// again or keep their own copy, never a pointer into the catalogue.
//
// Unpacking: the package's declared size must fit into the games folder's
// free space (with a margin) before anything is written; the package is
// unpacked once into a staging folder beside the game's "bin_S" and moved
// into it only when every item landed and the program is there, so a game
// is installed whole or not at all. The package file is deleted only once
// the installed state is saved in the catalogue file; a start that finds it
// still there with the program in place (the save failed, or the program
// ended first) unpacks it again instead of fetching it. After a failure it
// is kept with the game's state (an installed game stays installed, its
// update on its way) and a later Continue, Update or start unpacks it again
// (the downloader finds it complete). One unpack runs at a time; the
// packages that finish meanwhile wait their turn.
//
// A removal stores the game as removed before anything of it is deleted,
// and moves its folder aside first: a kill on the way leaves a removed
// game, whose left-over folder the start-up sweep deletes.
//
// A cancel or removal of the game being unpacked stops its unpack; a
// catalogue reload waits for it (FinishPending); the object's end (Exit)
// stops it and keeps the package, whose state then still says it is on its
// way, so the next start resumes it. GUI thread only, but for the worker.
#pragma once

#include <tavi/catalogue/gameitem.h>
#include <tavi/catalogue/packagestate.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class AppInfo;
class GameItemSet;
class HttpObj;

namespace tavi::catalogue {

class UnpackWorker;

// Why an install did not end installed (InstallFailed).
enum class InstallFailure : int {
    NotAPackage = 1,     // the file is no game or update package ("s.zip", "su.zip")
    NoSpace = 2,         // the games folder cannot hold what the package declares
    Damaged = 3,         // the package is not a readable archive, or an item did not land
    ProgramMissing = 4,  // everything landed but the game's program is not there
    Unwritable = 5,      // the games folder refuses the package file (read-only, not allowed)
};

// Why a delete of a game did not happen.
enum class RemoveFailure : int {
    NotStored = 1,   // the catalogue file cannot take the removal: nothing was deleted
    FolderLeft = 2,  // the game's folder cannot be removed (a read-only games folder)
};

class PackageInstaller : public QObject {
    Q_OBJECT

public:
    // (folder, bytes free to the user) -> whether it could be read.
    using FreeSpaceReader = std::function<bool(const QString&, qint64&)>;
    // Whether the user paused the game's row on the download page.
    using PausedCheck = std::function<bool(const QString& gameId)>;

    // Free space a package's declared size must leave in the games folder.
    static constexpr qint64 kUnpackMarginBytes = 16 * 1024 * 1024;

    PackageInstaller(GameItemSet& catalogue, HttpObj& downloader, AppInfo& info, QObject* parent = nullptr);
    // Stops an unpack under way (its package stays) and waits for its end.
    ~PackageInstaller() override;
    PackageInstaller(const PackageInstaller&) = delete;
    PackageInstaller& operator=(const PackageInstaller&) = delete;

    // Null restores the readings of the file system.
    void SetFreeSpaceReader(FreeSpaceReader reader) { m_FreeSpace = std::move(reader); }
    void SetPausedCheck(PausedCheck check) { m_Paused = std::move(check); }
    bool ReadFreeSpace(const QString& folder, qint64& bytes) const;

    // The game being unpacked; empty when none.
    QString InstallingGameID() const;
    // An unpack runs or waits.
    bool IsBusy() const;

    // The downloader's reports (the home page's On_HTTPDN* slots).
    void OnDownloadStart(const QString& sGameID, int iFileSize, int DnType);
    void OnBytesRead(const QString& sGameID, int iBytes);
    void OnWritingFile(const QString& sGameID);
    // A write of the game's package failed for lack of space.
    void OnDiskFull(const QString& sGameID);
    // The game's package file cannot be opened for writing.
    void OnPackageUnwritable(const QString& sGameID);
    void OnPackageDownloaded(const QString& sGameID, const QString& sLocalFile);

    // The users' requests.
    // The detail panel's Download: the game takes the state the panel's copy
    // holds, 1 or 4 (saved); with queue, its package is queued as a game
    // package and started.
    void RequestDownload(const QString& sGameID, int requestedState, bool queue);
    // The queueing of a catalogue load: the first pass queues the package of
    // every game not installed, neither deleted nor paused; the second the
    // games on their way. firstPass false: only the second (a start-up's
    // resumption of what an earlier run left under way).
    void Resume(const QList<GameItem>& items, bool firstPass = true);
    // The game's pending update packages, queued and started.
    void QueueUpdates(const QString& sGameID);
    // The download page's cancel (deleteGame false) or remove: stops the
    // game's transfer and unpack, deletes its partial and update packages
    // and, with deleteGame, its installed folder.
    void Cancel(const QString& sGameID, bool deleteGame);
    // Play found no program of a game with a package: downloaded again.
    void ProgramMissing(const QString& sGameID);
    // The download page's pause of an update (kept in the catalogue).
    void SetUpdatePaused(const QString& sGameID, bool paused);

    // Blocks until the unpack under way has ended and applies its result
    // (a catalogue reload must not lose it); packages still waiting stay.
    void FinishPending();
    // Runs then at once when nothing unpacks, else once the unpacks ended.
    void WhenIdle(std::function<void()> then);
    // Stops the unpack under way and drops the waiting ones; their packages
    // stay (Exit).
    void Stop();

    // The games folder where the game's program goes: <games>/ID/bin_S/.
    static QString TargetFolder(const QString& gamesFolder, const QString& gameId);

signals:
    // The stored state of the game changed (a PackageState code).
    void StateChanged(QString sGameID, int state);
    // The download of the game started; the tile's bar and the download page.
    void TransferStarted(QString sGameID, int iTotalBytes, int DnType);
    void TransferProgress(QString sGameID, int iBytes);
    // The games folder has no room for the game's package, at its start or
    // while it is written: every queued download was dropped, the package
    // waits for Continue. Told by TransferRefused always, by DiskSpaceShort
    // when the transfer was asked for (not a resumption of the program's own).
    void TransferRefused(QString sGameID);
    void DiskSpaceShort(QString sGameID);
    void InstallStarted(QString sGameID);
    // Unpacked whole; sPackage was the package file, deleted once the
    // installed state is saved.
    void Installed(QString sGameID, QString sPackage);
    // An InstallFailure; detail is a short reason for the log and the box.
    void InstallFailed(QString sGameID, int reason, QString detail);
    // The person's delete did not happen and the game stays installed: a
    // RemoveFailure; detail is the system's reason.
    void RemoveFailed(QString sGameID, int reason, QString detail);

private:
    struct Job {
        QString gameId;
        QString package;
    };
    struct Outcome;

    GameItem* Entry(const QString& sGameID) const;
    // A non-empty ID of the catalogue; otherwise logged under tag.
    bool IsKnownGame(const QString& tag, const QString& sGameID) const;
    // Looks the event's row up for the game's stored state and carries it out;
    // the state that follows.
    int ApplyRow(const QString& sGameID, PackageEvent event, qint64 size = 0, int requested = 0);
    bool IsPaused(const QString& sGameID) const { return m_Paused && m_Paused(sGameID); }
    void Queue(const QString& sGameID, const QString& url, int kind);
    // The package of a game an earlier run unpacked whole (its program in
    // place) but did not store installed: unpacked again from the package
    // that is still there, without fetching it. False when there is none.
    bool InstallKeptPackage(const GameItem& item);

    void StartNext();
    // The worker of serial ended: its result is applied (once).
    void CollectWorker(quint64 serial);
    void Finished(const Outcome& outcome);
    // The entry's program and folder become those the unpack put in place.
    void TakeUnpackedFolder(const Outcome& outcome);
    void Fail(const QString& sGameID, InstallFailure reason, const QString& detail);
    // No room for the game's package: the queue goes; the user is told when
    // the transfer was asked for.
    void RefuseForSpace(const QString& sGameID);
    void RunIdleWaiters();
    // The catalogue was saved: the packages of installs now on disk go.
    void DeleteStoredPackages();
    // A transfer or an unpack under way or waiting has the job's file.
    bool IsPackageInUse(const Job& job) const;

    GameItemSet& m_Catalogue;
    HttpObj& m_Downloader;
    AppInfo& m_Info;
    FreeSpaceReader m_FreeSpace;
    PausedCheck m_Paused;
    std::deque<Job> m_Waiting;
    std::unique_ptr<UnpackWorker> m_pWorker;
    std::shared_ptr<Outcome> m_pOutcome;  // what the worker under way installs
    quint64 m_iWorkerSerial = 0;
    QString m_sInstalling;
    std::vector<std::function<void()>> m_IdleWaiters;
    // Installed packages whose installed state is not saved yet.
    std::vector<Job> m_Unstored;
    // Games whose job in the downloader was queued last by Resume (the
    // program's own resumption, not a request of the user's).
    QSet<QString> m_Resumed;
    bool m_bResuming = false;
};

}  // namespace tavi::catalogue
