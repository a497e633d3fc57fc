// FolderCopy: copies one folder tree into another on a worker thread while
// the GUI thread keeps running its event loop, for the games-folder move.
//
// Files are copied whole with their permission bits, symbolic links are
// copied as links (never followed), folders are merged. Everything the copy
// makes is recorded, so that a failed move can be undone: what it created
// is removed and a file it replaced is put back from its backup. Other
// kinds of entries (pipes, devices) are skipped with a log line.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

namespace tavi::shell {

class FolderCopy {
public:
    FolderCopy(QString src, QString dst);
    ~FolderCopy();
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;

    // Starts the worker thread.
    void Start();
    // Runs the calling thread's event loop until the copy has ended.
    void WaitWhileGuiRuns();
    // Blocks until the copy has ended (no event loop).
    void Wait();
    bool Succeeded() const;
    QString Error() const;
    // The undo record: "+" path (made by the copy), "~" backup "\n" path (a
    // file the copy replaced, kept under the backup name).
    QStringList Created() const;

    // Creates path and its missing parents, recording the ones it made.
    static bool MakePath(const QString& path, QStringList& created);
    // Undoes a record, last entry first.
    static void Undo(const QStringList& created);
    // RemoveDirectoryTree on a worker thread while the calling thread runs
    // its event loop; its result.
    static bool RemoveWhileGuiRuns(const QString& path);
    // Deletes the backups of a record once the move has succeeded.
    static void DropBackups(const QStringList& created);

private:
    struct State;
    std::shared_ptr<State> m_State;
    std::thread m_Thread;
};

}  // namespace tavi::shell
