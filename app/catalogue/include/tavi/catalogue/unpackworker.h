// UnpackWorker: unpacks one game package on a thread of its own into a
// staging folder beside the game's program folder, and moves what landed
// into the program folder only when every item landed and the program is
// there. Qt-free but for the paths it is given; the thread touches only the
// job's shared state, so a worker that is cancelled and joined leaves
// nothing behind but the package. The package is never deleted here: it goes
// once the installed state is stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tavi::catalogue {

// The staging folder of a package's unpack in its game's folder:
// ".tavi-unpack-<process id>". A process killed while it unpacks leaves it
// behind.
std::string StagingFolderName(long pid);
// Whether name has exactly that form; *pid receives the process id.
bool IsStagingFolderName(std::string_view name, long* pid);

struct UnpackRequest {
    std::string package;     // the archive
    std::string target;      // the game's program folder (<games>/ID/bin_S)
    std::string staging;     // a new folder on the same file system, removed at the end
    std::string programName; // the program's file name, looked for in target
};

struct UnpackResult {
    enum Kind { Installed, Cancelled, Damaged, NoSpace, ProgramMissing };
    Kind kind = Damaged;
    std::string detail;  // the first failure, for the log and the box
};

class UnpackWorker {
public:
    // done runs on the worker thread, once, unless the worker was cancelled.
    UnpackWorker(UnpackRequest request, std::function<void(const UnpackResult&)> done);
    // Cancels and joins.
    ~UnpackWorker();
    UnpackWorker(const UnpackWorker&) = delete;
    UnpackWorker& operator=(const UnpackWorker&) = delete;

    // Asks the thread to stop: the item being written is dropped, the
    // staging folder removed, done is not called.
    void Cancel();
    // Waits for the thread's end.
    void Join();
    // What the run gave; read after Join.
    UnpackResult Result() const { return m_Shared->result; }

    // The work itself, on the calling thread (the worker's body).
    static UnpackResult Run(const UnpackRequest& request, const std::atomic<bool>* cancel);

private:
    struct Shared {
        std::atomic<bool> cancel{false};
        UnpackResult result;  // written by the thread before done, read after Join
    };
    std::shared_ptr<Shared> m_Shared;
    std::thread m_Thread;
};

}  // namespace tavi::catalogue
