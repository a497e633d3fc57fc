// CFreshetApp: the updater's entry. One instance per user: a lock file
// "Freshet" in the runtime folder ($XDG_RUNTIME_DIR, or the private folder
// Qt makes under /tmp), taken before any window can exist; a lock left by a
// process that died is taken over. SIGTERM and SIGINT end the updater in
// order, as if its main dialog had ended.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class CFreshetDlg;
class UpdateWorker;
class QLockFile;

class CFreshetApp {
public:
    static constexpr char kInstanceName[] = "Freshet";

    using WorkerFactory = std::function<std::shared_ptr<UpdateWorker>()>;

    // makeWorker: the run's worker (the real update run when empty).
    explicit CFreshetApp(WorkerFactory makeWorker = {});
    ~CFreshetApp();

    // False when another instance runs (the program then ends without a
    // window); otherwise builds the application, runs the hidden main dialog
    // to its end and returns true.
    bool InitInstance(int& argc, char** argv);

    // The lock file of the running instance; false when another instance
    // holds it or it cannot be made.
    bool TakeInstanceLock();

    CFreshetDlg* m_pMainWnd = nullptr;

private:
    WorkerFactory m_MakeWorker;
    std::unique_ptr<QLockFile> m_pLock;
};
