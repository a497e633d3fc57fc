// GamesFolderMove: moves every installed game into a new games folder when
// the user picks one, as the home page asks for it.
//
// The games whose program lies in the old games folder (or the default one)
// are copied one after the other on a worker thread into the new folder; the
// GUI thread only starts each copy and takes its end from a queued call, so
// the window and every box keep running and nothing waits in a nested event
// loop. Once every game is copied the catalogue is saved with the new paths
// and the games folder option with the new folder, and only then are the old
// folders deleted (on a worker too): a kill at any point leaves each game
// whole at the place the saved catalogue names.
//
// The move keeps a record in the data folder (GamesMoveRecord) from before
// the first copy to its end, listing what the copy makes as it goes, so the
// next start can undo a copy that a kill cut short or finish deleting the
// old folders (StartupSweep).
//
// A failed copy, or a catalogue that cannot be saved, undoes the copies,
// reloads the catalogue and keeps everything at the old place. An old folder
// that cannot be deleted is reported, and its record kept for the next
// start to try again. Destroying the object (Exit, a signal) stops a copy
// under way and undoes it; a deletion under way is left to the next start.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AppInfo;
class GameItemSet;

namespace tavi::catalogue {

class FolderCopy;
class GamesMoveRecord;

class GamesFolderMove : public QObject {
    Q_OBJECT

public:
    // (folder, bytes free to the user) -> whether it could be read.
    using FreeSpaceReader = std::function<bool(const QString& folder, qint64& bytes)>;
    // Whether a move may start now.
    using StartGate = std::function<bool()>;

    enum class Outcome : int {
        Moved,          // the games are in the new folder, which is the games folder now
        NoSpace,        // too little space: nothing moved, but the new folder is the games folder
        SpaceUnknown,   // the new folder's free space cannot be read: nothing changed
        PathTooLong,    // a game's new folder would be too long: stopped there, settings unchanged
        Failed,         // a copy or the save failed: everything stays at the old place
        OldFolderLeft,  // moved as Moved, but an old folder could not be deleted and is still there
    };
    Q_ENUM(Outcome)

    // recordPath: where the record of a move in progress is kept
    // (RecordPath for the program's).
    GamesFolderMove(GameItemSet& items, AppInfo& info, FreeSpaceReader freeSpace, QString recordPath,
                    QObject* parent = nullptr);
    ~GamesFolderMove() override;

    // The program's record: "TAVI/GamesFolderMove.txt" in the data folder.
    static QString RecordPath(const AppInfo& info);

    // A gate asked before a move starts; while it answers false a move asked
    // for waits until Resume finds it open. None: moves start at once.
    void SetStartGate(StartGate gate);
    // Moves the installed games to newFolder. A request while another move
    // waits or runs is refused with a log line.
    void Request(const QString& newFolder);
    // Starts the waiting move when the gate is open now.
    void Resume();
    // A move waits for the gate or runs.
    bool IsBusy() const;

signals:
    // True before each game's copy starts, false once when the copying is
    // over (the old folders may still be being deleted).
    void CopyingChanged(bool copying);
    // A game's folder was copied whole: copied of count.
    void GameCopied(QString gameId, int copied, int count);
    // The move has ended; detail says why for NoSpace, PathTooLong and
    // Failed, and for OldFolderLeft names each folder left and why, a line
    // each.
    void Finished(tavi::catalogue::GamesFolderMove::Outcome outcome, QString detail);

private:
    struct Game;
    enum class Phase { Idle, Copying, Deleting };

    void Begin(const QString& newFolder);
    QString NewPathOf(const QString& path) const;
    void CopyNext();
    void CopyEnded();
    void AllCopied();
    // By value: the game that names it goes on the way.
    void StopAtLongPath(QString dst);
    void Fail(const QString& reason);
    // Sets the copied games' new paths in the catalogue by GameID; the copies
    // of games no longer in it are undone. The games set.
    int ApplyNewPaths();
    void UndoCopies();
    void EndCopying();
    void Deleted();
    void Finish(Outcome outcome, const QString& detail);

    GameItemSet& m_Items;
    AppInfo& m_Info;
    FreeSpaceReader m_FreeSpace;
    StartGate m_Gate;
    std::unique_ptr<GamesMoveRecord> m_Record;

    Phase m_Phase = Phase::Idle;
    bool m_bWaiting = false;
    QString m_WaitingFolder;
    QString m_NewFolder;
    QString m_NewShort;
    QStringList m_OldForms;
    std::vector<Game> m_Games;
    size_t m_Next = 0;
    bool m_bCopying = false;
    std::unique_ptr<FolderCopy> m_Copy;

    struct Removal;
    std::shared_ptr<Removal> m_Removal;
};

}  // namespace tavi::catalogue
