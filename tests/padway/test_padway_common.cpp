// What the client and the server share: the private runtime folder,
// stale pipe sockets, the server program's search, accepting only a peer
// of the same user, and a child started without a shell and reaped.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>

#include "child_process.h"
#include "padway_env.h"
#include "runtime_dir.h"
#include "server_program.h"
#include "unix_socket.h"

using namespace padway;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A socket bound at path and closed again without removing the file: what
// a client that ended before its server connected leaves behind.
void LeaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
}

TEST(RuntimeDir, PrivateFolderOnly) {
    padtest::RuntimeDir dir;
    std::string got, error;
    ASSERT_TRUE(PrivateRuntimeDir(&got, &error)) << error;
    EXPECT_EQ(got, dir.path());

    const std::string sub = dir.File("sub");
    ::mkdir(sub.c_str(), 0700);
    struct Case {
        const char* what;
        std::string value;
        mode_t mode;
        bool ok;
    } cases[] = {
        {"private", sub, 0700, true},
        {"group may enter", sub, 0710, false},
        {"others may read", sub, 0704, false},
        {"relative", "relative/dir", 0700, false},
        {"missing", dir.File("missing"), 0700, false},
        {"not a folder", dir.File("file"), 0600, false},
    };
    std::ofstream(dir.File("file")) << "x";
    for (const Case& c : cases) {
        ::chmod(c.value.c_str(), c.mode);
        ::setenv("XDG_RUNTIME_DIR", c.value.c_str(), 1);
        EXPECT_EQ(PrivateRuntimeDir(&got, &error), c.ok) << c.what << ": " << error;
    }
    // Owned by someone else (where we may hand it over).
    ::chmod(sub.c_str(), 0700);
    if (::chown(sub.c_str(), 65534, 65534) == 0) {
        ::setenv("XDG_RUNTIME_DIR", sub.c_str(), 1);
        EXPECT_FALSE(PrivateRuntimeDir(&got, &error));
    }

    // Without a session folder: one of our own under /tmp.
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(PrivateRuntimeDir(&got, &error)) << error;
    EXPECT_EQ(got, "/tmp/tavi-runtime-" + std::to_string(::geteuid()));
    struct stat st;
    ASSERT_EQ(::lstat(got.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(RuntimeDir, SocketPathMustFit) {
    std::string path;
    EXPECT_TRUE(SocketPathIn("/run/user/1000", "Tavi_PADWAY_-2147483648", &path));
    EXPECT_EQ(path, "/run/user/1000/Tavi_PADWAY_-2147483648");
    EXPECT_FALSE(SocketPathIn("/" + std::string(100, 'd'), "Tavi_PADWAY_1", &path));
}

TEST(RuntimeDir, StaleSocketsAreRemovedLiveOnesKept) {
    padtest::RuntimeDir dir;
    std::string error;
    EXPECT_TRUE(ClearStaleSocket(dir.File("Tavi_PADWAY_1"), &error));  // nothing there

    const std::string stale = dir.File("Tavi_PADWAY_2");
    LeaveStaleSocket(stale);
    EXPECT_TRUE(ClearStaleSocket(stale, &error)) << error;
    EXPECT_FALSE(fs::exists(stale));

    const std::string live = dir.File("Tavi_PADWAY_3");
    const int fd = ListenAt(live, SOCK_STREAM, 1, &error);
    ASSERT_GE(fd, 0) << error;
    bool known = false;
    EXPECT_TRUE(IsListening(live, &known));
    EXPECT_TRUE(known);
    EXPECT_FALSE(ClearStaleSocket(live, &error));
    EXPECT_TRUE(fs::exists(live));
    ::close(fd);

    const std::string file = dir.File("Tavi_PADWAY_4");
    std::ofstream(file) << "not a socket";
    EXPECT_FALSE(ClearStaleSocket(file, &error));
    EXPECT_TRUE(fs::exists(file));
}

TEST(ServerProgram, BareNamesOnlyFromTheFolders) {
    padtest::RuntimeDir dir;
    const std::string a = dir.File("a"), b = dir.File("b");
    fs::create_directories(a);
    fs::create_directories(b);
    fs::create_directories(a + "/Padkeep");  // a folder is no program
    std::ofstream(b + "/Padkeep") << "#";
    std::ofstream(a + "/Plain") << "#";  // not executable
    ::chmod((b + "/Padkeep").c_str(), 0700);
    std::string path;
    EXPECT_TRUE(ResolveServerProgram("Padkeep", {a, b}, &path));
    EXPECT_EQ(path, b + "/Padkeep");
    EXPECT_FALSE(ResolveServerProgram("Plain", {a, b}, &path));
    EXPECT_FALSE(ResolveServerProgram("sh", {a, b}, &path));  // never PATH
    EXPECT_FALSE(ResolveServerProgram("", {a, b}, &path));
    EXPECT_TRUE(ResolveServerProgram(b + "/Padkeep", {}, &path));
    EXPECT_FALSE(ResolveServerProgram(a + "/Plain", {}, &path));

    // This program's folder comes first, then the library's and its ../bin.
    const std::vector<std::string> folders = ServerSearchFolders(nullptr);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], fs::canonical("/proc/self/exe").parent_path().string());
}

TEST(PeerCheck, AnotherUsersPeerIsNotAccepted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
    // A folder the other user may enter, unlike the runtime folder.
    char tmpl[] = "/tmp/padway-peer-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    ::chmod(dir.c_str(), 0755);
    const std::string path = dir + "/Tavi_PADWAY_9";
    std::string error;
    const int listenFd = ListenAt(path, SOCK_STREAM, 4, &error);
    ASSERT_GE(listenFd, 0) << error;
    ::chmod(path.c_str(), 0777);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WEXITSTATUS(status) == 3) {
        ::close(listenFd);
        fs::remove_all(dir);
        GTEST_SKIP() << "no second user here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the stranger could not connect";
    // The stranger's connection is waiting; it is dropped and the wait goes on.
    EXPECT_EQ(AcceptSameUser(listenFd, 300), -1);

    // One of ours is taken.
    const int mine = ConnectTo(path, SOCK_STREAM, false);
    ASSERT_GE(mine, 0);
    const int accepted = AcceptSameUser(listenFd, 1000);
    EXPECT_GE(accepted, 0);
    EXPECT_TRUE(PeerIsSameUser(accepted));
    ::close(accepted);
    ::close(mine);
    ::close(listenFd);
    fs::remove_all(dir);
}

TEST(ChildProcess, StartedWithoutShellAndReaped) {
    padtest::RuntimeDir dir;
    ChildProcess missing;
    EXPECT_FALSE(missing.Start("/nonexistent/program", {"x"}));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(missing.Running());

    // Nothing of ours is inherited: the child holds only 0, 1 and 2.
    const int leak = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
    ::setenv("PADWAY_FAKE_MODE", "fds", 1);
    ::setenv("PADWAY_FAKE_OUT", dir.File("fds").c_str(), 1);
    {
        ChildProcess child;
        ASSERT_TRUE(child.Start(FAKE_SERVER, {FAKE_SERVER, "1"}));
        const int status = child.End(5000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::close(leak);
    EXPECT_EQ(padtest::ReadFile(dir.File("fds")), "0\n1\n2\n");

    // One that does not end by itself is ended and reaped.
    ::setenv("PADWAY_FAKE_MODE", "never", 1);
    pid_t pid;
    {
        ChildProcess child;
        ASSERT_TRUE(child.Start(FAKE_SERVER, {FAKE_SERVER, "1"}));
        pid = child.Pid();
        const auto start = std::chrono::steady_clock::now();
        const int status = child.End(100);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_FALSE(child.Running());
    }
    EXPECT_TRUE(padtest::Gone(pid));
    ::unsetenv("PADWAY_FAKE_MODE");
    ::unsetenv("PADWAY_FAKE_OUT");
}

}  // namespace
