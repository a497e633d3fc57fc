// The updater's patch download and a whole update run, on loopback.
// Usage: bench_update [download MiB (100)] [rounds (3)] [patch MiB (20)]
//
// 1. DownloadFile of one file, on a thread of its own as the run calls it,
//    side by side with curl against the same loopback server and file, with
//    the peak resident memory of this process during each download.
// 2. One whole run (UpdateWorker::Run) that installs a signed program patch
//    while a main program runs: once with the fixed waits as shipped, once
//    with them shortened, so the waits and the work show apart.
#include <updater/context.h>
#include <updater/download.h>
#include <updater/worker.h>

#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "qt_testhome.h"
#include "qt_testkit.h"
#include "qtbench.h"

extern char** environ;

namespace {

using benchsupport::Median;
using benchsupport::ResetPeak;
using benchsupport::StatusKiB;
using Round = benchsupport::DownloadRun;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fetches big.bin with the updater's own DownloadFile and measures it. The old target goes first,
// so the size read afterwards can only come from this download. The peak is reset just before and
// read just after, and it covers the whole process, not the download's buffers alone.
Round WithUpdater(FreshetContext& ctx, const QString& target) {
    QFile::remove(target);
    ResetPeak();
    Round r;
    const auto start = Clock::now();
    int code = -1;
    // The lambda writes code by reference, which holds because join comes before anything reads
    // it. Starting and joining the thread count towards the time.
    std::thread([&]() { code = DownloadFile(ctx, QStringLiteral("big.bin"), target, 9000); }).join();
    r.seconds = Seconds(start);
    r.ok = code == kDownloadOk;
    // A missing target gives size 0, so a failed download shows as 0 MiB/s.
    r.bytes = QFileInfo(target).size();
    r.peakKiB = StatusKiB("/proc/self/status", "VmHWM");
    return r;
}

// Starts a program without waiting for it and returns its pid, or -1 when it could not start.
// There is no PATH search, so the first argument must be a path. The caller has to reap the child.
pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    // posix_spawn wants writable char pointers, so these point into the by-value args, which
    // outlive the call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

Round WithCurl(const std::string& url, const QString& target) {
    return benchsupport::CurlDownload(url, target, "/usr/bin/curl");
}

// Folder and name are simply joined, so the folder must end in a slash.
bool WriteConfig(const QString& folder, const QString& name, const QStringList& lines) {
    return WriteScrambledFile(tavi::kScrambleKey, folder + name, lines.join(QStringLiteral("\r\n")));
}

// Builds the lines of a Setting.cfg, a name and its value parted by a tab. WholeRun uses it for
// the installed version and main for the one inside the patch, so both name the same kind of
// server, root path and key.
QStringList SettingLines(const QString& version, const QString& server, const QString& key) {
    return {QStringLiteral("AppVersion\t") + version, QStringLiteral("UpdateServer\t") + server,
            QStringLiteral("UpdateRootPath\t/patch/"), QStringLiteral("UpdatePublicKey\t") + key};
}

// Gets the scrambled form of a configuration as bytes by writing a scratch file, reading it back
// and removing it. The result is empty when the file could not be written or opened.
std::string ScrambledBytes(const QString& folder, const QStringList& lines) {
    const QString file = folder + QStringLiteral("scratch.cfg");
    if (!WriteConfig(folder, QStringLiteral("scratch.cfg"), lines)) return std::string();
    QFile f(file);
    const std::string bytes = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    QFile::remove(file);
    return bytes;
}

struct RunFigures {
    double seconds = 0;
    // Stays -1 until Run has returned a result.
    int result = -1;
};

// One run that installs the program patch while "Tavi" (a copy of sleep)
// runs in the program folder.
RunFigures WholeRun(const QString& root, const std::string& server, const QString& key,
                    const UpdateTimings& timings) {
    const QString prog = root + QStringLiteral("/prog/");
    // Emptying the folder puts each run back at version 1.0.0.6091, whatever an earlier run
    // installed there.
    QDir(prog).removeRecursively();
    QDir().mkpath(prog);
    const QString s = QString::fromStdString(server);
    WriteConfig(prog, QStringLiteral("Setting.cfg"), SettingLines(QStringLiteral("1.0.0.6091"), s, key));
    WriteConfig(prog, QStringLiteral("OEM.cfg"),
                {QStringLiteral("OEMCode\t025"), QStringLiteral("OEMVersion\t1.0.0.1")});
    WriteConfig(prog, QStringLiteral("Lang.cfg"),
                {QStringLiteral("Language\tenu"), QStringLiteral("LangVersion\t1.0.0.1")});
    WriteConfig(prog, QStringLiteral("Module.cfg"), {QStringLiteral("ModVersion\t001")});
    // QFile::copy does not overwrite, so this depends on the folder having just been emptied.
    QFile::copy(QStringLiteral("/bin/sleep"), prog + QStringLiteral("Tavi"));
    const pid_t tavi = Spawn({QFile::encodeName(prog + QStringLiteral("Tavi")).toStdString(), "60"});

    FreshetContext ctx;
    ctx.m_Folders.m_ProgramFolder = prog;
    ctx.m_Folders.m_TempFolder = root + QStringLiteral("/temp");
    ctx.m_Folders.m_UpdateFolder = root + QStringLiteral("/temp/update/");
    ctx.m_Settings.SetReferenceDate(kReferenceDate);
    UpdateWorker worker(timings);
    RunFigures f;
    const auto start = Clock::now();
    std::thread([&]() { f.result = worker.Run(ctx); }).join();
    f.seconds = Seconds(start);
    // The check matters because Spawn returns -1 on failure, and kill with -1 would signal every
    // process this user may signal. If the run has already ended the program, the kill has no
    // effect and waitpid still collects it.
    if (tavi > 0) {
        ::kill(tavi, SIGKILL);
        ::waitpid(tavi, nullptr, 0);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and is raised to 1, so a mistyped size gives 1 MiB
    // rather than the default of 100.
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const long patchMib = argc > 3 ? std::max(1L, std::strtol(argv[3], nullptr, 10)) : 20;

    if (!qttest::PrepareRun()) return 2;
    const QString home = testhome::Home();
    // Set before the application object exists, since Qt reads these rules while it starts up.
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    QCoreApplication app(argc, argv);

    // 1. The download beside curl.
    const qint64 size = static_cast<qint64>(mib) * 1024 * 1024;
    const QString source = home + QStringLiteral("/big.bin");
    if (!httpfixture::WritePatternFile(QFile::encodeName(source).toStdString(), size)) return 2;
    httpfixture::HttpServer http;
    // This path must equal the root path /patch/ set below plus the name big.bin that WithUpdater
    // asks for; curl fetches it by its full URL.
    http.ServeFile("/patch/big.bin", QFile::encodeName(source).toStdString());
    if (!http.Start()) return 2;
    FreshetContext ctx;
    ctx.m_Settings.SetValue(kSetUpdateServer, QString::fromStdString(http.HostPort()));
    ctx.m_Settings.SetValue(kSetUpdateRootPath, QStringLiteral("/patch/"));
    const QString ours = home + QStringLiteral("/ours.bin");
    const QString theirs = home + QStringLiteral("/curl.bin");
    WithCurl(http.Url("/patch/big.bin"), theirs);  // warms the page cache for both

    std::printf("bench_update: %ld MiB over loopback (127.0.0.1), %d rounds\n", mib, rounds);
    std::printf("%-6s %16s %12s %22s %14s\n", "round", "DownloadFile MiB/s", "curl MiB/s",
                "DownloadFile peak KiB", "curl peak KiB");
    std::vector<double> oursRates, curlRates;
    bool allOk = true;
    for (int i = 0; i < rounds; ++i) {
        // Both downloads run in every round, so a slow spell of the machine tends to touch both
        // columns.
        const Round a = WithUpdater(ctx, ours);
        const Round b = WithCurl(http.Url("/patch/big.bin"), theirs);
        // The sizes are compared as well, so a short file fails the benchmark even when the
        // downloader reported success. A failed round still enters the medians.
        allOk = allOk && a.ok && b.ok && a.bytes == size && b.bytes == size;
        oursRates.push_back(a.MiBps());
        curlRates.push_back(b.MiBps());
        std::printf("%-6d %16.1f %12.1f %22ld %14ld\n", i + 1, a.MiBps(), b.MiBps(), a.peakKiB, b.peakKiB);
    }
    const double om = Median(oursRates);
    const double cm = Median(curlRates);
    // The seconds are worked out from the median rate, not measured: 100 MiB at a median of 500
    // MiB/s prints 0.20 s. A zero rate prints 0 instead of dividing by zero.
    std::printf("median: DownloadFile %.1f MiB/s (%.2f s), curl %.1f MiB/s (%.2f s), ratio %.0f%%\n", om,
                om > 0 ? mib / om : 0.0, cm, cm > 0 ? mib / cm : 0.0, cm > 0 ? 100.0 * om / cm : 0.0);
    QFile::remove(ours);
    QFile::remove(theirs);

    // 2. Whole runs.
    httpfixture::HttpServer updateHttp;
    if (!updateHttp.Start()) return 2;
    fakeweb::UpdateServer update(updateHttp,
                                 QFile::encodeName(home + QStringLiteral("/server")).toStdString());
    // The key of this update server goes into both the installed Setting.cfg and the patched one,
    // so the run checks signatures against the server that made the patch.
    const QString key = QString::fromStdString(update.PublicKey());
    // The two versions have to match the rest of the set-up: the first is what WholeRun installs,
    // the second is the version of the patch below.
    update.SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
    fakeweb::Patch patch;
    patch.version = "1.0.0.6092";
    // The patch carries a Setting.cfg that names the new version, and a payload given by its size
    // alone: 20 MiB is 20971520 bytes.
    patch.files = {
        {"Setting.cfg", ScrambledBytes(home + QLatin1Char('/'),
                                       SettingLines(QStringLiteral("1.0.0.6092"),
                                                    QString::fromStdString(updateHttp.HostPort()), key))},
        {"bin/payload.bin", std::string(), static_cast<int64_t>(patchMib) * 1024 * 1024}};
    if (update.AddPatch(patch).empty()) return 2;

    const UpdateTimings shipped;
    UpdateTimings shortened;
    // Only these three waits differ from the shipped timings, so the gap between the two runs
    // comes mainly from them.
    shortened.endWaitMs = 0;
    shortened.lookWaitMs = 20;
    shortened.afterCopyMs = 0;
    const RunFigures full = WholeRun(home, updateHttp.HostPort(), key, shipped);
    const RunFigures work = WholeRun(home, updateHttp.HostPort(), key, shortened);
    // Counts a single look. If the main program took several looks to disappear, the run waited
    // longer than this sum.
    const double fixed = (shipped.endWaitMs + shipped.lookWaitMs + shipped.afterCopyMs) / 1000.0;
    std::printf("whole run, %ld MiB program patch, a running main program ended by SIGTERM:\n", patchMib);
    std::printf("  as shipped: %.2f s (result %d)\n", full.seconds, full.result);
    std::printf(
        "  fixed waits in it: %.2f s = %d ms before ending the main program + %d ms to the first look "
        "(gone there) + %d ms after the copy\n",
        fixed, shipped.endWaitMs, shipped.lookWaitMs, shipped.afterCopyMs);
    std::printf(
        "  with the waits shortened (0, 20 ms looks, 0): %.2f s (result %d): download, signature check, "
        "unpacking, install and copy\n",
        work.seconds, work.result);
    // The exit code is 0 only if every round and both runs succeeded, and 1 if one of them failed
    // although the figures were printed. Failed set-up steps return 2 earlier.
    allOk = allOk && full.result == kResultUpToDate && work.result == kResultUpToDate;
    std::printf("all complete: %s\n", allOk ? "yes" : "NO");
    return allOk ? 0 : 1;
}
