// The package unpack on real archives and folders: a game is installed whole
// or not at all (its folder as it was), also when the disk fills up while it
// unpacks (a real small file system in a child process), and a cancel
// leaves nothing behind.
#include "fullfs.h"
#include "zip_writer.h"

#include <tavi/catalogue/unpackworker.h>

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

}  // namespace
