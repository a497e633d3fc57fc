// The package unpack on real archives and folders: a game is installed whole
// or not at all (its folder as it was), also when the disk fills up while it
// unpacks (a real small file system in a child process), and a cancel
// leaves nothing behind, also one that comes once everything is unpacked
// (the worker held there by a seccomp listener). An install whose state
// cannot be stored keeps its package until it is.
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

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// A package with entries in root's games folder, where a download leaves
// it; empty when it cannot be written.
std::string GamesPackage(const std::string& root, const std::vector<zipfixture::Entry>& entries) {
    const std::string package = root + "/games/G1_s.zip";
    fs::create_directories(root + "/games");
    return zipfixture::WriteZip(package, entries) ? package : std::string();
}

UnpackRequest Request(const std::string& root, const std::string& package) {
    UnpackRequest r;
    r.package = package;
    r.target = root + "/games/G1/bin_S";
    r.staging = root + "/games/G1/" + tavi::catalogue::StagingFolderName(1);
    r.programName = "game.exe";
    return r;
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// The system calls that look up a file's status by its path, with the index
// of the path among their arguments.
struct StatusCall {
    long nr;
    int pathArg;
};
const std::vector<StatusCall>& StatusCalls() {
    static const std::vector<StatusCall> calls = {
#ifdef __NR_stat
        {__NR_stat, 0},
#endif
#ifdef __NR_lstat
        {__NR_lstat, 0},
#endif
        {__NR_newfstatat, 1},
        {__NR_statx, 1},
    };
    return calls;
}

// From now on every status look by path of the calling thread, and of the
// threads it starts, waits until the listener returned lets it go on; -1
// (errno set) where the kernel offers no listener.
int HoldStatusLooks() {
    if (kAuditArch == 0) {
        errno = ENOSYS;
        return -1;
    }
    const auto n = static_cast<unsigned char>(StatusCalls().size());
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (unsigned char i = 0; i < n; ++i)
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(StatusCalls()[i].nr),
                                  static_cast<unsigned char>(n - i), 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // Without privileges the filter needs this; it holds for this thread and
    // its later threads only.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return static_cast<int>(
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// Answers every held look on listener, after look(path) has run, until the
// threads it holds are gone; false when it could not go on.
bool ServeStatusLooks(int listener, const std::function<void(const std::string&)>& look) {
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return false;
    std::vector<char> req(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> resp(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        // A bound only against a hang: the held threads end in a moment.
        const int ready = ::poll(&p, 1, 60000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (!(p.revents & POLLIN)) return (p.revents & POLLHUP) != 0;
        std::fill(req.begin(), req.end(), 0);
        auto* notif = reinterpret_cast<seccomp_notif*>(req.data());
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, notif) != 0) {
            if (errno == EINTR || errno == ENOENT) continue;
            return false;
        }
        for (const StatusCall& call : StatusCalls())
            if (call.nr == notif->data.nr) {
                // The held thread is of this process and waits: its path is
                // readable here as it is.
                const auto* path = reinterpret_cast<const char*>(notif->data.args[call.pathArg]);
                if (path) look(path);
            }
        std::fill(resp.begin(), resp.end(), 0);
        auto* answer = reinterpret_cast<seccomp_notif_resp*>(resp.data());
        answer->id = notif->id;
        answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        // ENOENT: the thread was interrupted and asks again.
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer) != 0 && errno != ENOENT) return false;
    }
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
    const std::string package = GamesPackage(
        root, {zipfixture::File("game.exe", "p"), zipfixture::Zeros("big.bin", std::uint64_t{512} << 20)});
    ASSERT_FALSE(package.empty());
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

// A first install is cancelled once its package is unpacked whole into the
// staging folder, while the worker looks for the program there, the last
// step before its last look at the cancel: the unpack ends cancelled, done
// never runs, and no folder of the game is left, neither the program's nor
// the game's own.
TEST(UnpackWorker, CancelOnceUnpackedLeavesNoGameFolder) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string package =
        GamesPackage(root, {zipfixture::File("game.exe", "p"), zipfixture::File("data/level.dat", "L")});
    ASSERT_FALSE(package.empty());
    const UnpackRequest request = Request(root, package);
    std::atomic<bool> done{false};
    std::promise<int> listener;
    std::unique_ptr<UnpackWorker> worker;
    // The worker's thread is started by one that holds its status looks.
    std::thread starter([&] {
        const int fd = HoldStatusLooks();
        const int error = errno;
        listener.set_value(fd < 0 ? -error : fd);
        if (fd >= 0)
            worker = std::make_unique<UnpackWorker>(request, [&](const UnpackResult&) { done = true; });
    });
    const int fd = listener.get_future().get();
    starter.join();
    if (fd < 0) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(-fd);

    const std::string program = request.staging + "/game.exe";
    bool cancelled = false;
    EXPECT_TRUE(ServeStatusLooks(fd, [&](const std::string& path) {
        if (path != program || cancelled) return;
        EXPECT_EQ(Tree(request.staging), (std::set<std::string>{"game.exe", "data/", "data/level.dat"}));
        EXPECT_FALSE(fs::exists(request.target));
        worker->Cancel();
        cancelled = true;
    }));
    // Had the serving stopped early, a look still held fails now instead
    // of waiting for ever.
    ::close(fd);
    EXPECT_TRUE(cancelled) << "the worker never looked for the unpacked program";
    worker->Join();
    EXPECT_EQ(worker->Result().kind, UnpackResult::Cancelled) << worker->Result().detail;
    worker.reset();
    EXPECT_FALSE(done);
    EXPECT_EQ(Tree(root + "/games"), std::set<std::string>{"G1_s.zip"}) << "no game folder is left";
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
