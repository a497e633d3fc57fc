// The games-folder move's copy (FolderCopy on its worker thread) beside
// `cp -a` on the same games folder, and the longest stall of the GUI
// thread's event loop while the copy runs (a 10 ms timer's largest gap).
// Usage: bench_foldermove [MiB (1024)] [rounds (3)] [work folder]
// The games folder holds 4 games, each with a few large files and a few
// hundred small ones. Both copies go to fresh folders of the work folder
// (default: a temp folder).
#include "procrun.h"
#include "qt_testhome.h"
#include "qt_testkit.h"
#include "foldercopy.h"

#include <tavi/core/pathutil.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchsupport::Median;
using Clock = std::chrono::steady_clock;

// Creates the missing parent folders first, so callers can name paths in folders that do not exist
// yet. The data goes out in blocks of 131072 eight-byte words, 1 MiB each, refilled before every
// write; a short write counts as failure.
bool WriteRandom(const QString& path, qint64 size, std::mt19937_64& rng) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::vector<quint64> block(1 << 17);
    for (qint64 done = 0; done < size;) {
        for (auto& w : block) w = rng();
        // The last piece is cut to what is left: a 4096-byte file takes only the first 4096 bytes
        // of the block.
        const qint64 n = std::min<qint64>(size - done, qint64(block.size() * sizeof(quint64)));
        if (f.write(reinterpret_cast<const char*>(block.data()), n) != n) return false;
        done += n;
    }
    return true;
}

// 4 games: 90% of the bytes in 8 MiB files, the rest in 4 KiB files.
bool MakeGames(const QString& root, qint64 total) {
    // The fixed seed gives the same file contents on every run with the same total.
    std::mt19937_64 rng(7);
    const qint64 perGame = total / 4;
    for (int g = 1; g <= 4; ++g) {
        const QString bin = root + QStringLiteral("/G000%1/bin_S").arg(g);
        qint64 big = perGame * 9 / 10;
        // For 1024 MiB each game gets 256 MiB, and big starts at 241591910 bytes: 28 full files
        // and a 29th of 6710886 bytes, after which big turns negative and ends the loop.
        for (int i = 0; big > 0; ++i, big -= 8 << 20)
            if (!WriteRandom(bin + QStringLiteral("/data%1.pak").arg(i), std::min<qint64>(big, 8 << 20), rng))
                return false;
        const qint64 smallCount = (perGame / 10) / 4096;
        // The files are spread over 16 folders by i % 16, while i itself keeps the names distinct.
        for (qint64 i = 0; i < smallCount; ++i)
            if (!WriteRandom(bin + QStringLiteral("/res/%1/f%2.dat").arg(i % 16).arg(i), 4096, rng)) return false;
        // The link target is relative, so it resolves inside whichever bin_S folder holds the
        // link. Creating it fails if current.pak already exists, so root must start out empty.
        if (!QFile::link(QStringLiteral("data0.pak"), bin + QStringLiteral("/current.pak"))) return false;
    }
    return true;
}

struct MoveRun {
    double seconds = 0;
    double maxGapMs = 0;
    bool ok = false;
};

// Runs work on a worker thread while this thread's event loop runs.
template <class Work>
void RunWhileLoopRuns(Work work) {
    // The quit is queued to the loop's own thread, so work that finishes before exec() starts
    // still ends the loop; a direct quit at that point would be lost. The join keeps loop, and
    // whatever work refers to, alive until the worker is done.
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// One timer spans all the games, so the time this thread spends between two copies, in MakePath
// for example, counts towards the gap as well.
MoveRun CopyWithFolderCopy(const QString& src, const QString& dst) {
    MoveRun run;
    QTimer tick;
    QElapsedTimer sinceTick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The gap is the full time between two ticks, interval included: a loop that never stalls
        // still shows about 10 ms.
        run.maxGapMs = std::max(run.maxGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    const auto start = Clock::now();
    bool ok = true;
    tavi::catalogue::CopyEntries made;
    // Must run before the first timeout, which reads the elapsed time.
    sinceTick.start();
    tick.start();
    for (const QString& game : QDir(src).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString to = dst + QLatin1Char('/') + game + QStringLiteral("/bin_S");
        tavi::catalogue::FolderCopy::MakePath(to, made, {});
        tavi::catalogue::FolderCopy copy(src + QLatin1Char('/') + game + QStringLiteral("/bin_S"), to, {});
        RunWhileLoopRuns([&copy] {
            copy.Start({});
            copy.Wait();
        });
        // One failed game makes the whole run fail, yet the remaining games are still copied.
        ok = ok && copy.Succeeded();
    }
    tick.stop();
    // Counts the stretch since the last tick, which no timeout will report any more.
    run.maxGapMs = std::max(run.maxGapMs, sinceTick.nsecsElapsed() / 1e6);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = ok;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!qttest::PrepareRun()) return 2;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    const QString work = argc > 3 ? QString::fromLocal8Bit(argv[3]) : testhome::Home();
    const QString games = work + QStringLiteral("/games");
    // Leftovers of an earlier run would make the link creation in MakeGames fail.
    RemoveDirectoryTree(games);
    if (!MakeGames(games, qint64(mib) << 20)) {
        std::fprintf(stderr, "cannot write the games folder\n");
        return 2;
    }
    std::printf("bench_foldermove: %ld MiB games folder (4 games), %d rounds, in %s\n", mib, rounds,
                qPrintable(work));
    std::printf("%-6s %14s %12s %18s\n", "round", "FolderCopy s", "cp -a s", "longest GUI gap ms");
    std::vector<double> ours, cps, gaps;
    bool allOk = true;
    for (int i = 0; i < rounds; ++i) {
        const QString a = work + QStringLiteral("/moved");
        const QString b = work + QStringLiteral("/cp");
        RemoveDirectoryTree(a);
        // With an existing target, cp would put the games folder inside it instead of creating it
        // under that name.
        RemoveDirectoryTree(b);
        ::sync();
        // The sync before each copy writes out pending data, so that neither copy is timed while
        // earlier writes are still being flushed.
        const MoveRun r = CopyWithFolderCopy(games, a);
        ::sync();
        const benchsupport::ChildRun c =
            benchsupport::RunChild({"cp", "-a", QFile::encodeName(games).toStdString(), QFile::encodeName(b).toStdString()});
        qint64 sa = 0, sb = 0;
        GetFolderSize(a, true, false, &sa);
        GetFolderSize(b, true, false, &sb);
        // The sizes of the two copies are compared with each other; sa > 0 keeps two empty results
        // from passing as equal.
        allOk = allOk && r.ok && c.ok && sa == sb && sa > 0;
        ours.push_back(r.seconds);
        cps.push_back(c.seconds);
        gaps.push_back(r.maxGapMs);
        std::printf("%-6d %14.2f %12.2f %18.1f\n", i + 1, r.seconds, c.seconds, r.maxGapMs);
    }
    const double o = Median(ours), c = Median(cps);
    std::printf("median: FolderCopy %.2f s, cp -a %.2f s, ratio %.2fx (target <= 1.5x); longest GUI gap %.1f ms "
                "(target < 100 ms)\n",
                o, c, c > 0 ? o / c : 0.0, *std::max_element(gaps.begin(), gaps.end()));
    // The old folders go on a worker thread too: the GUI loop's gap meanwhile.
    double gap = 0;
    QTimer tick;
    QElapsedTimer since, del;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        gap = std::max(gap, since.nsecsElapsed() / 1e6);
        since.restart();
    });
    del.start();
    since.start();
    tick.start(10);
    // Removes the copy left by the last round, as each round clears the one before it.
    RunWhileLoopRuns([&work] { RemoveDirectoryTree(work + QStringLiteral("/moved")); });
    tick.stop();
    std::printf("removing the old folders afterwards: %.1f ms, longest GUI gap %.1f ms\n", del.nsecsElapsed() / 1e6,
                std::max(gap, since.nsecsElapsed() / 1e6));
    RemoveDirectoryTree(work + QStringLiteral("/cp"));
    RemoveDirectoryTree(games);
    std::printf("copies complete and equal in size: %s\n", allOk ? "yes" : "NO");
    // Only incomplete or unequal copies change the exit code; a missed time target shows in the
    // printed figures alone.
    return allOk ? 0 : 1;
}
