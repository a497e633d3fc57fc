// FolderCopy: copies one folder tree into another on a worker thread, for
// the games-folder move.
//
// Files are copied whole with their permission bits, symbolic links are
// copied as links (never followed), folders are merged. Everything the copy
// makes is recorded, so that a copy can be undone: what it made is removed
// and a file it replaced is put back from its backup. Other kinds of entries
// (pipes, devices) are skipped with a log line. The worker stops early when
// asked, after the piece of data under way.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavi::catalogue {

// One thing a copy did, in the file system's encoding.
struct CopyEntry {
    enum Kind : char {
        Made = '+',      // path was made by the copy (file, link or folder)
        Replaced = '~',  // the file at path was moved aside to backup
    };
    Kind kind = Made;
    std::string path;
    std::string backup;  // Replaced only
};
using CopyEntries = std::vector<CopyEntry>;

class FolderCopy {
public:
    // Told of every entry on the worker before the step is taken, so that a
    // kill leaves nothing made unlisted.
    using Journal = std::function<void(const CopyEntry&)>;
    // Called on the worker once the copy has ended.
    using Done = std::function<void()>;

    FolderCopy(const QString& src, const QString& dst, Journal journal);
    // Stops the worker and waits for it.
    ~FolderCopy();
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;

    void Start(Done done);
    // Asks the worker to stop; it ends soon, failed.
    void Stop();
    // Waits until the worker has ended.
    void Wait();
    // After Wait: the result, the first failure's text, what the copy did.
    bool Succeeded() const;
    QString Error() const;
    CopyEntries Entries() const;

    // Creates path and its missing parents, recording the ones it made.
    static bool MakePath(const QString& path, CopyEntries& made, const Journal& journal);
    // Undoes entries, last first: made things are removed (folders only
    // when empty), replaced files are put back.
    static void Undo(const CopyEntries& entries);
    // Deletes the backups of replaced files once a move no longer needs them.
    static void DropBackups(const CopyEntries& entries);
    // The backup name of a replaced file.
    static std::string BackupName(const std::string& path);

private:
    struct State;
    std::shared_ptr<State> m_State;
    std::thread m_Thread;
};

}  // namespace tavi::catalogue
