// The package unpack on real archives and folders: a game is installed whole
// or not at all (its folder as it was), also when the disk fills up while it
// unpacks (a real small file system in a child process), and a cancel
// leaves nothing behind. An install whose state cannot be stored keeps its
// package until it is.
#include "catenv.h"
#include "fullfs.h"
#include "httpserver.h"
#include "zip_writer.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packagefile.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/catalogue/unpackworker.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using tavi::catalogue::UnpackRequest;
using tavi::catalogue::UnpackResult;
using tavi::catalogue::UnpackWorker;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Every path below folder, relative, folders with a trailing "/".
std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        names.insert(fs::relative(it->path(), folder).string() + (it->is_directory() ? "/" : ""));
    return names;
}

UnpackRequest Request(const std::string& root, const std::string& package) {
    UnpackRequest r;
    r.package = package;
    r.target = root + "/games/G1/bin_S";
    r.staging = root + "/games/G1/" + tavi::catalogue::StagingFolderName(1);
    r.programName = "game.exe";
    return r;
}

// What the folder held before, and what the package brings: installed means
// the package's files over the old ones; anything else leaves the old ones.
TEST(UnpackWorker, InstallsWholeOrLeavesTheGameAsItWas) {
    struct Case {
        const char* what;
        std::vector<zipfixture::Entry> package;
        bool installedBefore;
        UnpackResult::Kind kind;
        std::set<std::string> after;
    };
    const std::string bad(3000, 'b');
    zipfixture::Entry damaged = zipfixture::File("data/level.dat", bad);
    damaged.raw = true;
    damaged.data = zipfixture::Deflate(bad);
    damaged.declaredSize = bad.size();
    damaged.crc = zipfixture::Crc32("not the data");
    const Case cases[] = {
        {"a full package", {zipfixture::File("game.exe", "new"), zipfixture::File("data/level.dat", "L")}, false,
         UnpackResult::Installed, {"game.exe", "data/", "data/level.dat"}},
        {"a package without its program", {zipfixture::File("readme.txt", "r")}, false,
         UnpackResult::ProgramMissing, {}},
        {"an update without the program over an installed game", {zipfixture::File("patch.txt", "p")}, true,
         UnpackResult::Installed, {"game.exe", "old.txt", "patch.txt"}},
        {"a damaged item after the program", {zipfixture::File("game.exe", "new"), damaged}, true,
         UnpackResult::Damaged, {"game.exe", "old.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        const std::string package = root + "/games/G1_s.zip";
        fs::create_directories(root + "/games");
        ASSERT_TRUE(zipfixture::WriteZip(package, c.package));
        const UnpackRequest request = Request(root, package);
        if (c.installedBefore) {
            WriteFile(request.target + "/game.exe", "old");
            WriteFile(request.target + "/old.txt", "o");
        }
        const UnpackResult result = UnpackWorker::Run(request, nullptr);
        EXPECT_EQ(result.kind, c.kind) << result.detail;
        EXPECT_EQ(Tree(request.target), c.after);
        if (c.kind == UnpackResult::Installed) {
            if (c.after.count("data/level.dat")) {
                EXPECT_EQ(ReadFile(request.target + "/data/level.dat"), "L");
            }
        } else if (c.installedBefore) {
            EXPECT_EQ(ReadFile(request.target + "/game.exe"), "old") << "the installed program stays";
        }
        EXPECT_FALSE(fs::exists(request.staging)) << "no staging folder is left";
        EXPECT_TRUE(fs::exists(package)) << "the package is the caller's to delete";
    }

    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    WriteFile(root + "/games/G1_s.zip", "PK\x03\x04 not really a zip");
    const UnpackResult notZip = UnpackWorker::Run(Request(root, root + "/games/G1_s.zip"), nullptr);
    EXPECT_EQ(notZip.kind, UnpackResult::Damaged);
    EXPECT_FALSE(fs::exists(root + "/games/G1/bin_S"));
}

// The games folder fills up while the package unpacks: the program landed,
// its data did not. Nothing of the package reaches the game's folder and
// the result says why.
TEST(UnpackWorker, FullDiskLeavesTheGameUninstalled) {
    QTemporaryDir dir;
    const std::string package = dir.path().toStdString() + "/G1_s.zip";
    // 64 KiB of room: the program fits, its data (incompressible) does not.
    std::string data(200 * 1024, '\0');
    unsigned x = 7;
    for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(zipfixture::WriteZip(package, {zipfixture::File("game.exe", "program"),
                                               zipfixture::File("data/level.dat", data)}));
    const QString games = dir.path() + "/games";
    fs::create_directories(games.toStdString());
    const fullfs::Outcome outcome = fullfs::Run(
        fullfs::Mode::Tmpfs, games, [&](const QString& folder, const std::function<bool()>&) -> std::string {
            const std::string root = folder.toStdString();
            UnpackRequest r;
            r.package = package;
            r.target = root + "/G1/bin_S";
            r.staging = root + "/G1/" + tavi::catalogue::StagingFolderName(1);
            r.programName = "game.exe";
            const UnpackResult result = UnpackWorker::Run(r, nullptr);
            if (result.kind != UnpackResult::NoSpace) return "not NoSpace: " + result.detail;
            if (result.detail.find("No space left on device") == std::string::npos)
                return "no reason: " + result.detail;
            if (fs::exists(r.target + "/game.exe")) return "the program was installed without its data";
            if (fs::exists(r.staging)) return "the staging folder was left";
            return std::string();
        });
    if (!outcome.setUp) GTEST_SKIP() << "no small file system here: " << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
}

// A cancel from the owner's thread ends the worker: done never runs and no
// staging folder is left; the package stays.
TEST(UnpackWorker, CancelEndsItWithoutResult) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string package = root + "/games/G1_s.zip";
    fs::create_directories(root + "/games");
    ASSERT_TRUE(zipfixture::WriteZip(package, {zipfixture::File("game.exe", "p"),
                                               zipfixture::Zeros("big.bin", std::uint64_t{512} << 20)}));
    const UnpackRequest request = Request(root, package);
    std::atomic<bool> done{false};
    {
        UnpackWorker worker(request, [&](const UnpackResult&) { done = true; });
        // Until the big item is under way.
        for (int i = 0; i < 2000 && !fs::exists(request.staging + "/game.exe"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        worker.Cancel();
        worker.Join();
        EXPECT_EQ(worker.Result().kind, UnpackResult::Cancelled);
    }
    EXPECT_FALSE(done);
    EXPECT_FALSE(fs::exists(request.staging));
    EXPECT_FALSE(fs::exists(request.target + "/game.exe"));
    EXPECT_TRUE(fs::exists(package));
}

int StoredState(const QString& id) {
    GameItemSet stored{*AppInfo::GetInstance()};
    stored.m_sLanguage = QStringLiteral("enu");
    stored.Open();
    const GameItem* game = stored.GetGameItem(id);
    return game ? game->DownloadStatus : -1;
}

// The catalogue's folder is full while a package installs (in the helper
// program, on a full tmpfs of its own): the game ends installed, but no
// save stores it. Its package stays until the installed state is on disk:
// the next change stores it once there is room and the package goes then;
// with the folder still full, the next start finds the package and the
// program in place and completes the install from it without fetching.
TEST(PackageInstaller, InstallNotStoredKeepsItsPackageUntilItIs) {
    using tavi::catalogue::Code;
    using tavi::catalogue::PackageState;
    struct Case {
        const char* what;
        bool room;
        QStringList lines;
    };
    const Case cases[] = {
        {"room again before the end", true, {"installed 8", "package 1", "package 0", "stored 8"}},
        {"still full at the end", false, {"installed 8", "package 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cattest::CatalogueFolder folder;
        httpfixture::HttpServer server;
        ASSERT_TRUE(server.Start());
        const QString games = folder.Root() + QStringLiteral("/library");
        cattest::GamesFolderScope scope(games, cattest::Q(server.HostPort()));
        const QString id = QStringLiteral("G0000001");
        GameItem game;
        game.GameID = id;
        game.GameName = QStringLiteral("Game 1");
        game.DownloadStdLink = QStringLiteral("http://packages.invalid/pkg/G0000001_s.zip");
        game.ExeName = QStringLiteral("game.exe");
        game.DownloadStatus = Code(PackageState::Transferring);
        AppInfo& info = *AppInfo::GetInstance();
        const QString package =
            tavi::catalogue::PackageFilePath(info, game.GetDownloadURL(info.m_UpdateServer));
        ASSERT_FALSE(package.isEmpty());
        fs::create_directories(games.toStdString());
        ASSERT_TRUE(zipfixture::WriteZip(package.toStdString(), {zipfixture::File("game.exe", "program"),
                                                                 zipfixture::File("data/level.dat", "L")}));
        {
            GameItemSet set{info};
            set.m_sLanguage = QStringLiteral("enu");
            set.GameItems.push_back(game);
            ASSERT_TRUE(set.Save());
        }

        QProcess helper;
        QStringList args{QStringLiteral("install"), folder.Games(), games, info.m_UpdateServer};
        if (c.room) args << QStringLiteral("room");
        helper.start(cattest::HelperPath(), args);
        ASSERT_TRUE(helper.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
        if (helper.exitCode() == 3) GTEST_SKIP() << "no small file system here: " << out.toStdString();
        ASSERT_EQ(helper.exitCode(), 0) << out.toStdString();
        EXPECT_EQ(out.toStdString(), c.lines.join(QLatin1Char('\n')).toStdString());
        EXPECT_TRUE(QFileInfo::exists(games + QStringLiteral("/G0000001/bin_S/game.exe")));
        if (c.room) continue;

        // The catalogue file as the helper left it: as it was.
        EXPECT_EQ(StoredState(id), Code(PackageState::Transferring));
        ASSERT_TRUE(QFileInfo::exists(package));
        // The next start.
        GameItemSet set{info};
        set.m_sLanguage = QStringLiteral("enu");
        set.Open();
        tavi::catalogue::PackageInstaller installer(set, *HttpObj::GetInstance(), info);
        installer.Resume(QList<GameItem>(set.GameItems.begin(), set.GameItems.end()), false);
        ASSERT_TRUE(cattest::WaitUntil([&] {
            return set.GetGameItem(id)->DownloadStatus == Code(PackageState::Installed) && !installer.IsBusy();
        }, 30000));
        EXPECT_EQ(StoredState(id), Code(PackageState::Installed));
        EXPECT_FALSE(QFileInfo::exists(package)) << "deleted once the install is stored";
        EXPECT_EQ(cattest::ReadBytes(games + QStringLiteral("/G0000001/bin_S/data/level.dat")), "L");
        EXPECT_TRUE(server.Requests().empty()) << "nothing is fetched";
    }
}

}  // namespace
