// One game package installed end to end by the home page: queued by a
// catalogue load, downloaded over loopback by the package downloader and
// unpacked into the game's folder by the package installer's worker,
// offscreen, with the GUI thread's longest stall (the longest gap between
// the ticks of a timer due every millisecond) while the package unpacks. Beside it, on the same
// server and package: curl's download and the unpacking alone (ZipHelper),
// with the process's peak resident memory. Last, a zip bomb (a package of a
// few MB whose item unpacks to 2.2 GB) installed the same way, refused when
// the games folder cannot hold it and unpacked when it can.
// Usage: bench_install [MiB (200)] [rounds (3)] [work folder] [bomb: 0 to leave it out]
// The home page makes the phone proxy: run it in a network namespace with
// only lo, e.g. unshare -rn sh -c 'ip link set lo up && bench_install'.
#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "procrun.h"
#include "qt_testhome.h"
#include "qt_testkit.h"
#include "qtbench.h"
#include "zip_writer.h"

#include <tavi/catalogue/catalogueservices.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/ziphelper.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

using benchsupport::Median;
using Clock = std::chrono::steady_clock;

const QString kGameId = QStringLiteral("G0000001");
const std::string kPath = "/pkg/G0000001_s.zip";

struct Install {
    bool ok = false;
    double downloadSeconds = 0;  // first byte asked to the package on disk
    double unpackSeconds = 0;    // the package on disk to the game installed
    double longestStallMs = 0;   // the longest pass of the event loop meanwhile
    long peakKiB = 0;
};

// Installs the game whose package is at link; its file named check must
// then have bytes bytes. With refuse, the install is expected to be refused
// (its failure ends the wait).
Install InstallOnce(const QString& games, const QString& link, qint64 bytes,
                    const QString& check = "data.pak", bool refuse = false, qint64 freeBytes = -1) {
    Install r;
    RemoveDirectoryTree(JoinPath(games, kGameId));
    // The bench's catalogue has no file to save into, so an installed
    // package stays beside the game: each round fetches its package anew.
    QFile::remove(JoinPath(games, QFileInfo(link).fileName()));
    benchsupport::ResetPeak();
    auto home = std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
    GameItem g;
    g.GameID = kGameId;
    g.GameName = QStringLiteral("Bench game");
    g.ExeName = QStringLiteral("game.exe");
    g.DownloadStdLink = link;
    g.IsSupportIPhone = true;
    home->ItemSet().GameItems.push_back(g);
    if (freeBytes >= 0)
        home->SetFreeSpaceReader([freeBytes](const QString&, qint64& free) {
            free = freeBytes;
            return true;
        });
    HttpObj* http = HttpObj::GetInstance();
    Clock::time_point start = Clock::now(), written;
    QObject::connect(http, &HttpObj::WritingFile, home.get(), [&] { written = Clock::now(); });
    bool refused = false;
    QObject::connect(home->findChild<tavi::catalogue::PackageInstaller*>(),
                     &tavi::catalogue::PackageInstaller::InstallFailed, home.get(), [&] { refused = true; });
    // The event loop's latency: a timer due every millisecond; the longest
    // gap between its ticks from the package on disk on is the longest stall
    // (a box's own modal loop still ticks it).
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    Clock::time_point lastTick = Clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (written != Clock::time_point())
            r.longestStallMs =
                std::max(r.longestStallMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });
    ticker.start(1);
    home->On_ItemsLoaded();
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 900000) {
        const GameItem* e = home->ItemSet().GetGameItem(kGameId);
        if (e && e->DownloadStatus == Code(PackageState::Installed)) {
            r.ok = !refuse;
            break;
        }
        if (refused) {
            r.ok = refuse;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ticker.stop();
    const auto end = Clock::now();
    // A stall that lasts until the install ends has no tick after it: the
    // gap from the last tick (or the package on disk) to the end counts too.
    if (written != Clock::time_point())
        r.longestStallMs = std::max(r.longestStallMs,
                                    std::chrono::duration<double, std::milli>(end - std::max(lastTick, written)).count());
    r.downloadSeconds = std::chrono::duration<double>(written - start).count();
    r.unpackSeconds = std::chrono::duration<double>(end - written).count();
    r.peakKiB = benchsupport::SelfStatusKiB("VmHWM");
    if (!refuse)
        r.ok =
            r.ok && QFileInfo(JoinPath(games, kGameId + QStringLiteral("/bin_S/") + check)).size() == bytes;
    home.reset();
    HttpObj::ReleaseInstance();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const QString work = argc > 3 ? QString::fromLocal8Bit(argv[3]) : testhome::Home();
    AppInfo* info = AppInfo::GetInstance();
    iPhoneProxy::ProvideSettings(*info);
    const QString games = work + QStringLiteral("/games");
    QDir().mkpath(games);
    info->m_GamesFolder = games;
    info->m_GamesPath = games + QStringLiteral("/");
    info->m_DownloadPath = work + QStringLiteral("/download/");
    QDir().mkpath(info->m_DownloadPath);
    tavi::catalogue::ProvideAppInfo(*info);

    httpfixture::HttpServer server;
    fakeweb::DownloadServer downloads(server, QFile::encodeName(work + "/served").toStdString());
    const qint64 bytes = qint64(mib) << 20;
    // One large stored item (as the fixture writes pattern items) and the program.
    if (downloads.AddPackage(kPath, {{"data.pak", "", bytes}, {"game.exe", "MZ"}}).empty() ||
        !server.Start()) {
        std::fprintf(stderr, "cannot serve the package\n");
        return 2;
    }
    info->m_UpdateServer = QString::fromStdString(server.HostPort());
    const QString link = QStringLiteral("http://packages.invalid") + QString::fromStdString(kPath);
    const std::string url = server.Url(kPath);
    const QString curlTarget = work + QStringLiteral("/curl.zip");
    const QString package = QString::fromStdString(downloads.LocalFile(kPath));
    const qint64 packageBytes = QFileInfo(package).size();
    TAVIMsgBox::GetInstance(true);
    // A box (the zip bomb's refusal) is read and closed, as a person does.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
        if (!box || !box->isVisible()) return;
        for (QPushButton* button : {box->m_pOK, box->m_pExit})
            if (button && button->isVisible()) {
                button->click();
                return;
            }
    });
    answerer.start(50);
    benchsupport::CurlDownload(url, curlTarget);  // warm the page cache
    std::printf("bench_install: %.1f MiB package over loopback, %d rounds, in %s\n", packageBytes / 1048576.0,
                rounds, qPrintable(work));
    std::printf("baseline resident memory: %ld KiB\n", benchsupport::SelfStatusKiB("VmRSS"));
    std::printf("%-6s %16s %12s %16s %16s %14s %14s\n", "round", "download MiB/s", "curl MiB/s",
                "unpack MiB/s", "unzip-only MiB/s", "GUI stall ms", "peak KiB");
    std::vector<double> dl, cu, up, uz, st;
    bool allOk = true;
    for (int i = 0; i < rounds; ++i) {
        const Install r = InstallOnce(games, link, bytes);
        const benchsupport::DownloadRun c = benchsupport::CurlDownload(url, curlTarget);
        const QString alone = work + QStringLiteral("/alone");
        RemoveDirectoryTree(alone);
        QElapsedTimer t;
        t.start();
        const bool unzipped = ZipHelper::UnzipAll(curlTarget, alone);
        const double unzipSeconds = t.nsecsElapsed() / 1e9;
        RemoveDirectoryTree(alone);
        allOk = allOk && r.ok && c.ok && unzipped;
        const double mb = packageBytes / 1048576.0;
        dl.push_back(mb / std::max(r.downloadSeconds, 1e-9));
        cu.push_back(c.MiBps());
        up.push_back(mb / std::max(r.unpackSeconds, 1e-9));
        uz.push_back(mb / std::max(unzipSeconds, 1e-9));
        st.push_back(r.longestStallMs);
        std::printf("%-6d %16.1f %12.1f %16.1f %16.1f %14.1f %14ld\n", i + 1, dl.back(), cu.back(), up.back(),
                    uz.back(), st.back(), r.peakKiB);
    }
    std::printf(
        "median: download %.1f MiB/s vs curl %.1f MiB/s (%.0f%%, target >= 95%%); unpack %.1f MiB/s vs "
        "unzip alone %.1f MiB/s\n",
        Median(dl), Median(cu), Median(cu) > 0 ? 100.0 * Median(dl) / Median(cu) : 0.0, Median(up),
        Median(uz));
    std::printf("longest GUI stall while unpacking: %.1f ms (target under 50 ms)\n",
                *std::max_element(st.begin(), st.end()));

    // The zip bomb: refused when the games folder's free space (as read)
    // cannot hold what it declares, unpacked beside the GUI when it can.
    const bool bomb = argc <= 4 || std::atoi(argv[4]) != 0;
    if (bomb) {
        const std::string bombPath = "/pkg/G0000001_bomb_s.zip";
        const QString bombFile = work + QStringLiteral("/bomb_s.zip");
        const std::uint64_t bombBytes = (std::uint64_t{1} << 31) + (std::uint64_t{150} << 20);
        if (!zipfixture::WriteZip(
                QFile::encodeName(bombFile).toStdString(),
                {zipfixture::File("game.exe", "MZ"), zipfixture::Zeros("bomb.bin", bombBytes)}, true) ||
            downloads.AddFile(bombPath, QFile::encodeName(bombFile).toStdString()).empty()) {
            std::fprintf(stderr, "cannot serve the zip bomb\n");
            return 2;
        }
        const QString bombLink = QStringLiteral("http://packages.invalid") + QString::fromStdString(bombPath);
        std::printf("zip bomb: %.1f MiB package, %.2f GiB declared\n", QFileInfo(bombFile).size() / 1048576.0,
                    double(bombBytes) / (1 << 30));
        {
            // A games folder of 1 GiB, as the installer reads it.
            auto refused = InstallOnce(games, bombLink, qint64(bombBytes), QStringLiteral("bomb.bin"), true,
                                       qint64(1) << 30);
            std::printf("  refused with 1 GiB free: %s, longest GUI stall %.1f ms, nothing unpacked: %s\n",
                        refused.ok ? "yes" : "NO", refused.longestStallMs,
                        QFileInfo::exists(JoinPath(games, kGameId + QStringLiteral("/bin_S/bomb.bin")))
                            ? "NO"
                            : "yes");
            allOk = allOk && refused.ok;
        }
        {
            auto installed = InstallOnce(games, bombLink, qint64(bombBytes), QStringLiteral("bomb.bin"));
            std::printf("  unpacked where it fits: %s in %.1f s, longest GUI stall %.1f ms\n",
                        installed.ok ? "yes" : "NO", installed.unpackSeconds, installed.longestStallMs);
            allOk = allOk && installed.ok;
        }
        QFile::remove(bombFile);
    }
    std::printf("installed end to end: %s\n", allOk ? "yes" : "NO");
    std::fflush(stdout);
    QFile::remove(curlTarget);
    RemoveDirectoryTree(games);
    TAVIMsgBox::ReleaseInstance();
    iPhoneProxy::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return allOk ? 0 : 1;
}
