// The game package downloader (HttpObj) on loopback, against the fake's
// download server:
//  - a package side by side with curl against the same server and file:
//    rate and peak resident memory of each;
//  - the same package cut at 50% and continued at once: bytes fetched
//    twice, time from the reported cut to the first resumed byte, and the
//    SHA-256 of the result against the source.
// Usage: bench_httpobj [MiB (200)] [rounds (3)] [target folder]
// The packages are written to the target folder (default: a temp folder); a
// tmpfs such as /dev/shm takes the disk out of the comparison.
#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "qt_testhome.h"
#include "qt_testkit.h"
#include "qtbench.h"

#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QCoreApplication>
#include <QCryptographicHash>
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

// Measures HttpObj against curl on one package from a server on loopback, then measures how it
// continues after the server cuts the transfer halfway. Each run queues the package, starts the
// download and sits in a local event loop until a signal ends it. The results are checked by size
// and SHA-256, and the server's request log shows where the second transfer began. The game id,
// the route and the package file name belong together and have to change together.
const QString kGameId = QStringLiteral("00000001");
const std::string kPath = "/pkg/TAVI_00000001_s.zip";

// Hashes the file as a stream, so a large package is not loaded whole. A file that cannot be
// opened gives an empty array, which differs from the hash of a readable source.
QByteArray FileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

void Queue(HttpObj* obj, const QString& url) {
    DownloadUrlEntry entry;
    entry.sUrl = url;
    entry.DnType = 2;
    obj->AddDownload(kGameId, entry);
}

Run DownloadWithHttpObj(const QString& url, const QString& target) {
    // A file left by the previous round could be continued or mistaken for this round's result.
    QFile::remove(target);
    // VmHWM is a high-water mark, so without a reset this run would report the peak of earlier
    // work in the process.
    ResetPeak();
    HttpObj* obj = HttpObj::GetInstance();
    Run run;
    QEventLoop loop;
    // With the loop as context object, the connections end when the loop is destroyed, so these
    // lambdas cannot be called after their captured locals are gone.
    QObject::connect(obj, &HttpObj::FileDownloadFinished, &loop, [&](const QString&, const QString&) {
        run.ok = true;
        loop.quit();
    });
    // An exception also ends the wait, with run.ok still false; otherwise a failed download would
    // block here forever.
    QObject::connect(obj, &HttpObj::HttpExceptionEvent, &loop, [&](const QString&, int) { loop.quit(); });
    const auto start = Clock::now();
    Queue(obj, url);
    obj->StartDownload();
    loop.exec();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.bytes = QFileInfo(target).size();
    // Read before the instance is released. The mark covers the whole process, not HttpObj alone.
    run.peakKiB = benchsupport::SelfStatusKiB("VmHWM");
    HttpObj::ReleaseInstance();
    return run;
}

// The outcome of one cut and continued download. The byte counts come from the BytesRead signal
// and the Range header, not from the size of the file on disk.
struct Resume {
    bool ok = false;
    // This is the last BytesRead value seen before the cut was handled.
    qint64 beforeCut = 0;    // bytes the first transfer delivered
    // Stays -1 when there were not exactly two requests or the second had no "bytes=" range; the
    // run is then not ok.
    qint64 rangeStart = -1;  // where the second request asked to start
    qint64 secondBody = 0;   // bytes the second transfer delivered
    double cutToFirstByteMs = 0;
    double totalSeconds = 0;
    QByteArray sha;
};

// The package cut at half its size by the server; the downloader is
// started again as soon as it reports the cut (queued, as the home page's
// slots are).
Resume CutAndContinue(fakeweb::DownloadServer& downloads, httpfixture::HttpServer& server, const QString& url,
                      const QString& target, qint64 size) {
    QFile::remove(target);
    fakeweb::RouteFault cut;
    // For a 200 MiB package the cut comes after 100 MiB.
    cut.cutAfter = size / 2;
    downloads.SetFault(kPath, cut, 1);
    // Requests of earlier rounds would break the check below for exactly two requests.
    server.ClearRequests();

    HttpObj* obj = HttpObj::GetInstance();
    Resume r;
    QEventLoop loop;
    bool cutSeen = false;
    bool resumed = false;
    qint64 lastRead = 0;
    Clock::time_point cutAt;
    QObject::connect(obj, &HttpObj::BytesRead, &loop, [&](const QString&, int bytes) {
        lastRead = bytes;
        // Only the first progress report after the cut stops the latency clock; later ones just
        // update lastRead.
        if (cutSeen && !resumed) {
            resumed = true;
            r.cutToFirstByteMs = std::chrono::duration<double, std::milli>(Clock::now() - cutAt).count();
        }
    });
    QObject::connect(
        obj, &HttpObj::HttpExceptionEvent, &loop,
        [&](const QString&, int code) {
            // The first transfer error is the expected cut. Any other code, or a second exception,
            // ends the run, and r.ok stays false because FileDownloadFinished has not come.
            if (cutSeen || code != HttpObj::Error_Transfer) return loop.quit();
            cutSeen = true;
            // The clock starts when this queued slot runs, so the time the event waited in the
            // queue is not part of the latency.
            cutAt = Clock::now();
            r.beforeCut = lastRead;
            // The package is not queued a second time; StartDownload alone has to continue it.
            obj->StartDownload();
        },
        Qt::QueuedConnection);
    QObject::connect(obj, &HttpObj::FileDownloadFinished, &loop, [&](const QString&, const QString&) {
        // A download that finishes without having been cut does not count as a success.
        r.ok = cutSeen;
        loop.quit();
    });
    const auto start = Clock::now();
    Queue(obj, url);
    obj->StartDownload();
    loop.exec();
    r.totalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    HttpObj::ReleaseInstance();

    const std::vector<httpfixture::Request> requests = server.RequestsFor(kPath);
    if (requests.size() == 2) {
        const std::string range = requests[1].HeaderValue("Range");
        // The number is read from behind the six characters of "bytes=" and ends at the dash:
        // "bytes=104857600-" gives 104857600.
        if (range.rfind("bytes=", 0) == 0) r.rangeStart = std::strtoll(range.c_str() + 6, nullptr, 10);
    }
    // BytesRead counts from the start of the file, so the resumed offset is taken off. A last
    // value of 200 MiB with a range from 100 MiB leaves 100 MiB for the second transfer. Without a
    // range the whole value counts.
    r.secondBody = lastRead - std::max<qint64>(0, r.rangeStart);
    r.ok = r.ok && requests.size() == 2 && r.rangeStart >= 0 && QFileInfo(target).size() == size;
    r.sha = FileSha256(target);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and is raised to 1, as are zero and negative values.
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    if (!qttest::PrepareRun()) return 2;
    const QString home = testhome::Home();
    // Qt reads these rules while the application object is set up, so they are set before it.
    // Debug output would otherwise count in the timings.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);

    const QString targetDir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : home;
    // The download folder is set before the first HttpObj is asked for in the rounds below.
    AppInfo::GetInstance()->m_GamesFolder = targetDir;
    HttpObj::ProvideAppInfo(*AppInfo::GetInstance());

    const qint64 size = static_cast<qint64>(mib) * 1024 * 1024;
    const QString source = home + QStringLiteral("/source.bin");
    if (!httpfixture::WritePatternFile(QFile::encodeName(source).toStdString(), size)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 2;
    }
    httpfixture::HttpServer server;
    fakeweb::DownloadServer downloads(server, QFile::encodeName(home + "/served").toStdString());
    downloads.AddFile(kPath, QFile::encodeName(source).toStdString());
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 2;
    }
    const std::string url = server.Url(kPath);
    // This has to be the path HttpObj writes to, since the size and hash checks read the package
    // from here.
    const QString packageFile = JoinPath(targetDir, QStringLiteral("TAVI_00000001_s.zip"));
    const QString curlTarget = targetDir + QStringLiteral("/tavi_bench_curl.bin");

    std::printf("bench_httpobj: %ld MiB package over loopback (127.0.0.1), %d rounds, written to %s\n", mib,
                rounds, qPrintable(targetDir));
    const QByteArray sourceSha = FileSha256(source);
    CurlDownload(url, curlTarget);  // warm the page cache for both
    // Taken after the source was hashed and before the first HttpObj run, as the base for the
    // growth printed at the end.
    const long baselineKiB = benchsupport::SelfStatusKiB("VmRSS");
    std::printf("baseline resident memory: %ld KiB\n", baselineKiB);

    std::vector<double> objRates, curlRates;
    long objPeak = 0, curlPeak = 0;
    bool allOk = true;
    std::printf("%-6s %14s %12s %18s %14s\n", "round", "HttpObj MiB/s", "curl MiB/s", "HttpObj peak KiB",
                "curl peak KiB");
    for (int i = 0; i < rounds; ++i) {
        const Run o = DownloadWithHttpObj(QString::fromStdString(url), packageFile);
        // Hashing happens between the two timed downloads, so it adds to neither rate.
        const bool same = FileSha256(packageFile) == sourceSha;
        const Run c = CurlDownload(url, curlTarget);
        allOk = allOk && o.ok && c.ok && o.bytes == size && c.bytes == size && same;
        objRates.push_back(o.MiBps());
        curlRates.push_back(c.MiBps());
        objPeak = std::max(objPeak, o.peakKiB);
        curlPeak = std::max(curlPeak, c.peakKiB);
        std::printf("%-6d %14.1f %12.1f %18ld %14ld\n", i + 1, o.MiBps(), c.MiBps(), o.peakKiB, c.peakKiB);
    }
    const double om = Median(objRates);
    const double cm = Median(curlRates);
    std::printf("median: HttpObj %.1f MiB/s, curl %.1f MiB/s, ratio %.0f%% (target >= 95%%)\n", om, cm,
                cm > 0 ? 100.0 * om / cm : 0.0);
    std::printf("peak resident memory: HttpObj process %ld KiB (%+ld KiB over the baseline), curl %ld KiB\n",
                objPeak, objPeak - baselineKiB, curlPeak);

    std::printf("\ncut at 50%% and continued at once:\n");
    std::printf("%-6s %12s %12s %14s %18s %10s %8s\n", "round", "before cut", "range from", "fetched twice",
                "cut -> 1st byte ms", "total s", "SHA-256");
    std::vector<double> latencies;
    for (int i = 0; i < rounds; ++i) {
        const Resume r = CutAndContinue(downloads, server, QString::fromStdString(url), packageFile, size);
        // Bytes delivered by both transfers beyond one full copy. For 200 MiB cut at 100 MiB, a
        // restart at 96 MiB fetches 104 MiB more: 100 + 104 - 200 = 4 MiB twice. A restart exactly
        // at the cut gives 0.
        const qint64 twice = r.beforeCut + r.secondBody - size;
        const bool same = r.sha == sourceSha;
        allOk = allOk && r.ok && same;
        latencies.push_back(r.cutToFirstByteMs);
        std::printf("%-6d %12lld %12lld %14lld %18.2f %10.2f %8s\n", i + 1,
                    static_cast<long long>(r.beforeCut), static_cast<long long>(r.rangeStart),
                    static_cast<long long>(twice), r.cutToFirstByteMs, r.totalSeconds,
                    same ? "equal" : "DIFFER");
    }
    std::printf("median time from the reported cut to the first resumed byte: %.2f ms\n", Median(latencies));
    std::printf("all downloads complete and equal to the source: %s\n", allOk ? "yes" : "NO");
    QFile::remove(packageFile);
    QFile::remove(curlTarget);
    AppInfo::ReleaseInstance();
    // Exit code 1 means a download failed or differed; 2 is kept for a setup that failed.
    return allOk ? 0 : 1;
}
