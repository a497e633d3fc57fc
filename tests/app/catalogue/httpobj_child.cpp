// Helper program of the downloader tests: downloads one package into a
// games folder that runs out of room, in a process of its own, so the
// test's process and the machine never see the small file system.
//   httpobj_child tmpfs <games folder> <download folder> <url> <bytes>
//       mounts a tmpfs of <bytes> over the games folder, in private user
//       and mount namespaces entered before any thread starts
//   httpobj_child fsize <games folder> <download folder> <url> <bytes>
//       lowers its own file-size limit to <bytes> (writes then fail with
//       EFBIG, SIGXFSZ ignored)
//   httpobj_child rofs <games folder> <download folder> <url> <bytes>
//       mounts a read-only tmpfs of <bytes> over the games folder, as tmpfs
// It queues the package for game 00000001, starts it, and when that try
// has ended starts the same job again. Prints, one per line:
//   games-free <n>          PackageFolderFreeBytes before the first try
//   download-free <n>       FolderFreeBytes of the download folder
//   try <outcome> <size> <prefix>   per try: "finished" or the error code,
//                           the package file's size, 1 when it holds the
//                           first <size> bytes of the fixture's pattern
//   log <text>              every diagnostic line of the downloader
// Exit code 0 when both tries ended, 1 when a try did not end in time, 2 for
// wrong arguments, 3 when the small file system could not be made (the
// reason on stdout).
#include "fullfs.h"
#include "httpserver.h"

#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packagefile.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

QStringList g_Log;

void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.startsWith(QLatin1String("HttpObj::"))) g_Log << text;
}

bool MakeSmallFileSystem(const std::string& mode, const char* folder, long long bytes, std::string& why) {
    if (mode == "tmpfs" || mode == "rofs") {
        if (!fullfs::EnterMountNamespace(why)) return false;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        const unsigned long flags = MS_NOSUID | MS_NODEV | (mode == "rofs" ? MS_RDONLY : 0);
        if (::mount("tmpfs", folder, "tmpfs", flags, options.c_str()) != 0) {
            why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (mode == "fsize") {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
            why = "cannot read the file-size limit";
            return false;
        }
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            why = std::string("cannot lower the file-size limit: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    why = "unknown mode";
    return false;
}

// "finished" or the error code of one try; empty when it did not end.
QString RunTry(HttpObj* http) {
    QString outcome;
    QObject guard;
    QObject::connect(http, &HttpObj::HttpExceptionEvent, &guard,
                     [&](const QString&, int code) { outcome = QString::number(code); });
    QObject::connect(http, &HttpObj::FileDownloadFinished, &guard,
                     [&](const QString&, const QString&) { outcome = QStringLiteral("finished"); });
    http->StartDownload();
    const QDeadlineTimer deadline(60000);
    while (outcome.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return outcome;
}

QString FileLine(const QString& path) {
    QFile f(path);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const bool prefix = bytes.toStdString() == httpfixture::PatternBytes(0, bytes.size());
    return QStringLiteral("%1 %2").arg(bytes.size()).arg(prefix ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: httpobj_child tmpfs|fsize|rofs <games> <downloads> <url> <bytes>\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::string why;
    // Before the application object: a user namespace takes one thread.
    if (!MakeSmallFileSystem(mode, argv[2], std::atoll(argv[5]), why)) {
        std::printf("%s\n", why.c_str());
        return 3;
    }
    qInstallMessageHandler(&Collect);
    QCoreApplication app(argc, argv);
    AppInfo* info = AppInfo::GetInstance();
    info->m_GamesFolder = QString::fromLocal8Bit(argv[2]);
    info->m_DownloadPath = QString::fromLocal8Bit(argv[3]);
    const QString url = QString::fromLocal8Bit(argv[4]);

    QStringList out;
    out << QStringLiteral("games-free %1").arg(tavi::catalogue::PackageFolderFreeBytes(*info));
    out << QStringLiteral("download-free %1").arg(tavi::catalogue::FolderFreeBytes(info->m_DownloadPath));
    HttpObj::ProvideAppInfo(*info);
    HttpObj* http = HttpObj::GetInstance();
    http->SetStallTimeout(20000);
    http->AddDownload(QStringLiteral("00000001"), DownloadUrlEntry{url, 0, 2});
    const QString file = JoinPath(info->m_GamesFolder, url.section(QLatin1Char('/'), -1));
    int rc = 0;
    for (int i = 0; i < 2; ++i) {
        const QString outcome = RunTry(http);
        if (outcome.isEmpty()) rc = 1;
        out << QStringLiteral("try %1 %2")
                   .arg(outcome.isEmpty() ? QStringLiteral("none") : outcome, FileLine(file));
    }
    HttpObj::ReleaseInstance();
    for (const QString& line : std::as_const(g_Log)) out << QStringLiteral("log ") + line;
    std::printf("%s\n", out.join(QLatin1Char('\n')).toLocal8Bit().constData());
    AppInfo::ReleaseInstance();
    return rc;
}
