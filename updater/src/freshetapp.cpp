#include <updater/freshetapp.h>

#include <updater/context.h>
#include <updater/freshetdlg.h>
#include <updater/launcher.h>
#include <updater/worker.h>

#include <tavi/core/signalbridge.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLockFile>
#include <QStandardPaths>
#include <QtDebug>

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
        tavi::core::SignalBridge bridge;
        QObject::connect(&bridge, &tavi::core::SignalBridge::Received, &dlg, [&dlg](int signo) {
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
