// Download throughput of HttpIOThread on loopback, side by side with curl
// against the same loopback server and file, with the peak resident memory
// of each. Usage: bench_download [MiB (200)] [rounds (3)] [target folder]
// The downloads are written to the target folder (default: a temp folder);
// a tmpfs such as /dev/shm takes the disk out of the comparison.
#include <tavi/core/appinfo.h>
#include <tavi/core/httpiothread.h>
#include "httpserver.h"
#include "qt_testhome.h"
#include "qt_testkit.h"
#include "qtbench.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using benchsupport::CurlDownload;
using benchsupport::Median;
using benchsupport::ResetPeak;
using Run = benchsupport::DownloadRun;

using Clock = std::chrono::steady_clock;

// Measures HttpIOThread against curl on the same file from a server on loopback. Each round makes
// a new worker, starts one download and waits in a local event loop for the FileDownload signal,
// then lets curl fetch the same file. Time, file size and peak memory go into a Run for each side,
// and main turns them into rates, medians and an exit code. The old target is removed and the
// memory peak reset before the worker exists, so a round does not inherit either from the one
// before.
Run DownloadWithWorker(const QString& host, const QString& target) {
    QFile::remove(target);
    ResetPeak();
    HttpIOThread worker(*AppInfo::GetInstance(), 60000);
    Run run;
    QEventLoop loop;
    // The signal ends the wait on success and on failure alike. With the loop as context object
    // the lambda runs in this thread; a signal sent from another thread waits as an event until
    // exec() handles it.
    QObject::connect(&worker, &HttpIOThread::FileDownload, &loop, [&](bool ok) {
        run.ok = ok;
        loop.quit();
    });
    // The worker is already built here, so its construction is not part of the time.
    const auto start = Clock::now();
    worker.DownloadFile(host, QStringLiteral("/big.bin"), target);
    loop.exec();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.bytes = QFileInfo(target).size();
    // Read while the worker still exists; it is destroyed on return. The mark covers the whole
    // process.
    run.peakKiB = benchsupport::SelfStatusKiB("VmHWM");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    if (!qttest::PrepareRun()) return 2;
    const QString home = testhome::Home();
    // Set before the application object, which reads the logging rules as it starts.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);

    // Widened before multiplying, so the product is computed in 64 bits: 4096 MiB is 4294967296
    // bytes, too many for 32.
    const qint64 size = static_cast<qint64>(mib) * 1024 * 1024;
    const QString source = home + QStringLiteral("/big.bin");
    if (!httpfixture::WritePatternFile(QFile::encodeName(source).toStdString(), size)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 2;
    }
    httpfixture::HttpServer server;
    // The route has to match the path that DownloadWithWorker asks for.
    server.ServeFile("/big.bin", QFile::encodeName(source).toStdString());
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 2;
    }
    // The worker takes host and path separately, while curl gets the complete URL.
    const QString host = QString::fromStdString(server.HostPort());
    const std::string url = server.Url("/big.bin");
    const QString targetDir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : home;
    const QString workerTarget = targetDir + QStringLiteral("/tavi_bench_worker.bin");
    const QString curlTarget = targetDir + QStringLiteral("/tavi_bench_curl.bin");

    std::printf("bench_download: %ld MiB file over loopback (127.0.0.1), %d rounds, written to %s\n", mib,
                rounds, qPrintable(targetDir));
    std::printf("baseline resident memory: %ld KiB\n", benchsupport::SelfStatusKiB("VmRSS"));
    CurlDownload(url, curlTarget);  // warm the page cache for both

    std::vector<double> workerRates, curlRates;
    long workerPeak = 0, curlPeak = 0;
    bool allOk = true;
    std::printf("%-6s %18s %14s %20s %16s\n", "round", "HttpIOThread MiB/s", "curl MiB/s",
                "HttpIOThread peak KiB", "curl peak KiB");
    for (int i = 0; i < rounds; ++i) {
        const Run w = DownloadWithWorker(host, workerTarget);
        const Run c = CurlDownload(url, curlTarget);
        // A round counts only when both sides report success and both files have the full size;
        // the contents are not compared here. One bad round keeps allOk false to the end.
        allOk = allOk && w.ok && c.ok && w.bytes == size && c.bytes == size;
        workerRates.push_back(w.MiBps());
        curlRates.push_back(c.MiBps());
        workerPeak = std::max(workerPeak, w.peakKiB);
        curlPeak = std::max(curlPeak, c.peakKiB);
        std::printf("%-6d %18.1f %14.1f %20ld %16ld\n", i + 1, w.MiBps(), c.MiBps(), w.peakKiB, c.peakKiB);
    }
    const double wm = Median(workerRates);
    const double cm = Median(curlRates);
    // The ratio compares the medians, so one slow round weighs little: 900 against 1000 MiB/s
    // prints 90%. The target is only printed and does not affect the exit code.
    std::printf("median: HttpIOThread %.1f MiB/s, curl %.1f MiB/s, ratio %.0f%% (target >= 80%%)\n", wm, cm,
                cm > 0 ? 100.0 * wm / cm : 0.0);
    std::printf("peak resident memory: HttpIOThread process %ld KiB, curl %ld KiB\n", workerPeak, curlPeak);
    std::printf("all downloads complete: %s\n", allOk ? "yes" : "NO");
    QFile::remove(workerTarget);
    QFile::remove(curlTarget);
    return allOk ? 0 : 1;
}
