// File throughput of the fake download server beside curl: curl fetches a
// package route of the fake over loopback, and reads the same file through
// file:// as the ceiling of curl itself. Usage: bench_fakeweb [MiB (200)]
// [rounds (3)]
#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "qt_testhome.h"
#include "qt_testkit.h"
#include "qtbench.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using benchsupport::Median;

// Seconds curl took to fetch url into out; negative when it failed.
double Curl(const std::string& url, const std::string& out) {
    const benchsupport::DownloadRun run = benchsupport::CurlDownload(url, QString::fromStdString(out));
    return run.ok ? run.seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!qttest::PrepareRun()) return 2;
    const std::string dir = QFile::encodeName(testhome::Home()).toStdString();
    const int64_t size = static_cast<int64_t>(mib) * 1024 * 1024;
    const std::string source = dir + "/TAVI_BENCH001_s.zip";
    if (!httpfixture::WritePatternFile(source, size)) return 2;

    httpfixture::HttpServer server;
    fakeweb::DownloadServer downloads(server, dir + "/served");
    const std::string path = downloads.AddFile("/games/TAVI_BENCH001_s.zip", source);
    if (!server.Start()) return 2;
    const std::string target = dir + "/out.bin";

    std::printf("bench_fakeweb: %ld MiB package over loopback, %d rounds\n", mib, rounds);
    Curl("file://" + source, target);  // warm the page cache
    std::vector<double> fake, local;
    bool ok = true;
    std::printf("%-6s %18s %18s\n", "round", "fake http MiB/s", "curl file:// MiB/s");
    for (int i = 0; i < rounds; ++i) {
        const double h = Curl(server.Url(path), target);
        ok = ok && h > 0 && QFile(QString::fromStdString(target)).size() == size;
        const double f = Curl("file://" + source, target);
        ok = ok && f > 0;
        fake.push_back(h > 0 ? mib / h : 0);
        local.push_back(f > 0 ? mib / f : 0);
        std::printf("%-6d %18.1f %18.1f\n", i + 1, fake.back(), local.back());
    }
    const double fm = Median(fake);
    const double lm = Median(local);
    std::printf("median: fake %.1f MiB/s, curl file:// %.1f MiB/s (%.0f%%)\n", fm, lm,
                lm > 0 ? 100 * fm / lm : 0);
    std::printf("all downloads complete: %s\n", ok ? "yes" : "NO");
    return ok ? 0 : 1;
}
