// Helper program of the games-folder move tests: runs a move or an unpacking
// as its own process, so that a test can kill it at a point it reports, or
// run it in a mount namespace of its own.
//   gamesmove_helper move <catalogue folder> <old games folder> <new folder> <record> [hold]
//       opens the catalogue "enu" and moves its games; prints every log line,
//       "finished <outcome> <detail>" at the end and then "left <path>" for
//       everything under the new folder. With "hold" it prints "holding" once
//       the second game's copy runs and then waits to be killed.
//   gamesmove_helper unzip <archive> <folder> <file size limit>
//       unpacks with the file size limited; prints "limit reached" when a
//       write crosses it and then waits to be killed.
#include <tavi/catalogue/gamesfoldermove.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/ziphelper.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QStorageInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

void Print(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void PrintLog(QtMsgType, const QMessageLogContext&, const QString& msg) { Print(msg); }

void OnFileSizeLimit(int) {
    static const char kLine[] = "limit reached\n";
    (void)!::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    for (;;) ::pause();
}

int Unzip(char** argv) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = std::strtoull(argv[4], nullptr, 10);
    std::signal(SIGXFSZ, &OnFileSizeLimit);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    ZipHelper::UnzipAll(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    Print(QStringLiteral("unpacked"));
    return 0;
}

int Move(int argc, char** argv) {
    using tavi::catalogue::GamesFolderMove;
    qInstallMessageHandler(&PrintLog);
    AppInfo* info = AppInfo::GetInstance();
    info->m_GamesPath = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
    info->m_GamesFolder = QString::fromLocal8Bit(argv[3]);
    const QString target = QString::fromLocal8Bit(argv[4]);
    const bool hold = argc > 6 && std::strcmp(argv[6], "hold") == 0;

    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    set.Open();
    GamesFolderMove move(
        set, *info,
        [](const QString& folder, qint64& bytes) {
            const QStorageInfo storage(folder);
            bytes = storage.bytesAvailable();
            return storage.isValid() && bytes >= 0;
        },
        QString::fromLocal8Bit(argv[5]));
    int copies = 0;
    QObject::connect(&move, &GamesFolderMove::CopyingChanged, [&](bool copying) {
        if (!copying || !hold || ++copies != 2) return;
        // Once this event has passed, the second copy runs on its worker.
        QTimer::singleShot(0, [] {
            Print(QStringLiteral("holding"));
            for (;;) ::pause();
        });
    });
    QObject::connect(&move, &GamesFolderMove::Finished, [&](GamesFolderMove::Outcome outcome, const QString& detail) {
        Print(QStringLiteral("finished %1 %2").arg(static_cast<int>(outcome)).arg(detail));
        QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) Print(QStringLiteral("left ") + it.next());
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, [&] { move.Request(target); });
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "unzip") == 0) return Unzip(argv);
    if (argc >= 6 && std::strcmp(argv[1], "move") == 0) return Move(argc, argv);
    std::fprintf(stderr, "usage: gamesmove_helper move|unzip ...\n");
    return 2;
}
