#include <updater/freshetapp.h>

#include <updater/context.h>
#include <updater/freshetdlg.h>
#include <updater/launcher.h>
#include <updater/worker.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtDebug>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

// The signal handler can only reach the watcher through these.
int g_SignalFds[2] = {-1, -1};

void OnSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (g_SignalFds[0] >= 0) (void)!::write(g_SignalFds[0], &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    if (g_SignalFds[0] >= 0) return;  // one per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalFds) != 0) {
        g_SignalFds[0] = g_SignalFds[1] = -1;
        qWarning().noquote() << "SignalWatcher , no socket pair: SIGTERM and SIGINT keep their default";
        return;
    }
    ::fcntl(g_SignalFds[0], F_SETFL, ::fcntl(g_SignalFds[0], F_GETFL) | O_NONBLOCK);
    m_pNotifier = new QSocketNotifier(g_SignalFds[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &SignalWatcher::OnReadable);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

SignalWatcher::~SignalWatcher() {
    if (!m_pNotifier) return;
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    delete m_pNotifier;
    m_pNotifier = nullptr;
    const int a = g_SignalFds[0];
    const int b = g_SignalFds[1];
    g_SignalFds[0] = g_SignalFds[1] = -1;
    ::close(a);
    ::close(b);
}

void SignalWatcher::OnReadable() {
    unsigned char byte = 0;
    if (::read(g_SignalFds[1], &byte, 1) == 1) emit SignalReceived(byte);
}

// ---------------------------------------------------------------------------

CFreshetApp::CFreshetApp(WorkerFactory makeWorker) : m_MakeWorker(std::move(makeWorker)) {}
CFreshetApp::~CFreshetApp() = default;

bool CFreshetApp::TakeInstanceLock() {
    // The lock records the program name; a lock whose process is gone (or is
    // another program by now) counts as stale and is taken over.
    QCoreApplication::setApplicationName(QLatin1String(kInstanceName));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        qWarning().noquote() << "CFreshetApp::InitInstance , no runtime folder";
        return false;
    }
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QLatin1String(kInstanceName)));
    // Only a dead owner makes a lock stale, however long an update runs.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            qInfo().noquote() << "CFreshetApp::InitInstance , another instance runs";
        else
            qWarning().noquote().nospace() << "CFreshetApp::InitInstance , lock file error " << lock->error();
        return false;
    }
    m_pLock = std::move(lock);
    return true;
}

bool CFreshetApp::InitInstance(int& argc, char** argv) {
    if (!TakeInstanceLock()) return false;

    QApplication app(argc, argv);
    // Boxes and the progress window come and go; only the main dialog ends
    // the program.
    app.setQuitOnLastWindowClosed(false);

    auto ctx = std::make_shared<FreshetContext>();
    std::unique_ptr<ProgramLauncher> launcher = MakeLauncher();
    std::shared_ptr<UpdateWorker> worker = m_MakeWorker ? m_MakeWorker() : std::make_shared<UpdateWorker>();
    {
        CFreshetDlg dlg(ctx, worker, *launcher, QCoreApplication::applicationDirPath(),
                        QCoreApplication::arguments());
        m_pMainWnd = &dlg;
        SignalWatcher watcher;
        QObject::connect(&watcher, &SignalWatcher::SignalReceived, &dlg, [&dlg](int signo) {
            qInfo().noquote().nospace() << "CFreshetApp , ending on signal " << signo;
            dlg.EndDialog(CFreshetDlg::kIdCancel);
        });
        QEventLoop loop;
        QObject::connect(&dlg, &CFreshetDlg::DialogEnded, &loop, &QEventLoop::quit);
        dlg.OnInitDialog();
        if (!dlg.IsEnded()) loop.exec();
        m_pMainWnd = nullptr;
    }
    qInfo().noquote() << "CFreshetApp::InitInstance , ended";
    m_pLock.reset();
    return true;
}
