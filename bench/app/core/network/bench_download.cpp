// Download throughput of HttpIOThread on loopback, side by side with curl
// against the same loopback server and file, with the peak resident memory
// of each. Usage: bench_download [MiB (200)] [rounds (3)] [target folder]
// The downloads are written to the target folder (default: a temp folder);
// a tmpfs such as /dev/shm takes the disk out of the comparison.
#include <tavi/core/httpiothread.h>
#include "httpserver.h"
#include "procrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using benchsupport::Median;
using benchsupport::ResetPeak;
using benchsupport::StatusKiB;

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    qint64 bytes = 0;
    long peakKiB = 0;  // resident high-water mark during the run
    bool ok = false;
    double MiBps() const { return seconds > 0 ? bytes / 1048576.0 / seconds : 0; }
};

Run DownloadWithWorker(const QString& host, const QString& target) {
    QFile::remove(target);
    ResetPeak();
    HttpIOThread worker(60000);
    Run run;
    QEventLoop loop;
    QObject::connect(&worker, &HttpIOThread::FileDownload, &loop, [&](bool ok) {
        run.ok = ok;
        loop.quit();
    });
    const auto start = Clock::now();
    worker.DownloadFile(host, QStringLiteral("/big.bin"), target);
    loop.exec();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.bytes = QFileInfo(target).size();
    run.peakKiB = benchsupport::SelfStatusKiB("VmHWM");
    return run;
}

Run DownloadWithCurl(const std::string& url, const QString& target) {
    QFile::remove(target);
    const benchsupport::ChildRun child =
        benchsupport::RunChild({"curl", "--silent", "--show-error", "--noproxy", "*", "--output",
                                QFile::encodeName(target).toStdString(), url});
    Run run;
    run.seconds = child.seconds;
    run.peakKiB = child.peakKiB;
    run.ok = child.ok;
    run.bytes = QFileInfo(target).size();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir home;
    if (!home.isValid()) return 2;
    // Nothing of the real user's: data, settings and registry in a temp folder.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::setenv(name, QFile::encodeName(home.path()).constData(), 1);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);

    const qint64 size = static_cast<qint64>(mib) * 1024 * 1024;
    const QString source = home.path() + QStringLiteral("/big.bin");
    if (!httpfixture::WritePatternFile(QFile::encodeName(source).toStdString(), size)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 2;
    }
    httpfixture::HttpServer server;
    server.ServeFile("/big.bin", QFile::encodeName(source).toStdString());
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 2;
    }
    const QString host = QString::fromStdString(server.HostPort());
    const std::string url = server.Url("/big.bin");
    const QString targetDir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : home.path();
    const QString workerTarget = targetDir + QStringLiteral("/tavi_bench_worker.bin");
    const QString curlTarget = targetDir + QStringLiteral("/tavi_bench_curl.bin");

    std::printf("bench_download: %ld MiB file over loopback (127.0.0.1), %d rounds, written to %s\n", mib,
                rounds, qPrintable(targetDir));
    std::printf("baseline resident memory: %ld KiB\n", benchsupport::SelfStatusKiB("VmRSS"));
    DownloadWithCurl(url, curlTarget);  // warm the page cache for both

    std::vector<double> workerRates, curlRates;
    long workerPeak = 0, curlPeak = 0;
    bool allOk = true;
    std::printf("%-6s %18s %14s %20s %16s\n", "round", "HttpIOThread MiB/s", "curl MiB/s",
                "HttpIOThread peak KiB", "curl peak KiB");
    for (int i = 0; i < rounds; ++i) {
        const Run w = DownloadWithWorker(host, workerTarget);
        const Run c = DownloadWithCurl(url, curlTarget);
        allOk = allOk && w.ok && c.ok && w.bytes == size && c.bytes == size;
        workerRates.push_back(w.MiBps());
        curlRates.push_back(c.MiBps());
        workerPeak = std::max(workerPeak, w.peakKiB);
        curlPeak = std::max(curlPeak, c.peakKiB);
        std::printf("%-6d %18.1f %14.1f %20ld %16ld\n", i + 1, w.MiBps(), c.MiBps(), w.peakKiB, c.peakKiB);
    }
    const double wm = Median(workerRates);
    const double cm = Median(curlRates);
    std::printf("median: HttpIOThread %.1f MiB/s, curl %.1f MiB/s, ratio %.0f%% (target >= 80%%)\n", wm, cm,
                cm > 0 ? 100.0 * wm / cm : 0.0);
    std::printf("peak resident memory: HttpIOThread process %ld KiB, curl %ld KiB\n", workerPeak, curlPeak);
    std::printf("all downloads complete: %s\n", allOk ? "yes" : "NO");
    QFile::remove(workerTarget);
    QFile::remove(curlTarget);
    return allOk ? 0 : 1;
}
