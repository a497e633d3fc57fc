// The stand-in game program on a real X server (Xvfb, no window manager):
// it takes the focus itself, records the keys an XTest client injects, is
// found by the program's window search, and ends with status 0 when its
// window is closed or on SIGTERM.
#include <gtest/gtest.h>

#include <platform/windowsearch.h>

#include "wait_until.h"
#include "xclient.h"

#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "tavi-standin-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The game as a child process whose standard output the test reads.
class Game {
public:
    explicit Game(std::vector<std::string> args, const std::string& program = STANDIN_GAME) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Game() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    pid_t Pid() const { return pid_; }

    // Reads standard output until a line equal to want arrives.
    bool WaitForLine(const std::string& want, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line == want) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // The exit status once the process ended; -1 when it did not end in time.
    int WaitExit(std::chrono::milliseconds timeout = 10s) {
        int status = 0;
        const bool ended = testwait::Until(
            [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout, 5ms);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Presses and releases each keysym through XTest, as the program's input
// layer injects keys.
void Tap(Display* d, const std::vector<KeySym>& keys) {
    for (KeySym sym : keys) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        ASSERT_NE(code, 0) << XKeysymToString(sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    }
    XFlush(d);
}

TEST(StandinGame, RecordsTheKeysItReceivesOncePressedWithItsOwnFocus) {
    TempFolder dir;
    const std::string keys = dir.Path() + "/keys.log";
    Game game({"--keys", keys, "--title", "Stand-in"});
    ASSERT_GT(game.Pid(), 0);
    ASSERT_TRUE(game.WaitForLine("tavi_standin_game: ready"));

    XClient x;
    ASSERT_NE(x.d, nullptr);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.d, &focus, &revert);
    EXPECT_EQ(focus, platform::input::FindWindowOfProgram(STANDIN_GAME));

    Tap(x.d, {XK_Left, XK_z, XK_Return, XK_space});
    const std::vector<std::string> want = {"press Left",   "release Left",   "press z",     "release z",
                                           "press Return", "release Return", "press space", "release space"};
    EXPECT_TRUE(testwait::Until([&] { return ReadLines(keys).size() >= want.size(); }, 5s, 5ms));
    EXPECT_EQ(ReadLines(keys), want);

    ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, AppendsToAnExistingKeysFile) {
    TempFolder dir;
    const std::string keys = dir.Path() + "/keys.log";
    std::ofstream(keys) << "press Up\n";
    Game game({"--keys", keys});
    ASSERT_TRUE(game.WaitForLine("tavi_standin_game: ready"));
    XClient x;
    Tap(x.d, {XK_Escape});
    EXPECT_TRUE(testwait::Until([&] { return ReadLines(keys).size() >= 3; }, 5s, 5ms));
    EXPECT_EQ(ReadLines(keys), (std::vector<std::string>{"press Up", "press Escape", "release Escape"}));
    ASSERT_EQ(::kill(game.Pid(), SIGINT), 0);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, ClosingTheWindowEndsItWithStatusZero) {
    TempFolder dir;
    Game game({"--keys", dir.Path() + "/keys.log"});
    ASSERT_TRUE(game.WaitForLine("tavi_standin_game: ready"));
    XClient x;
    const Window win = platform::input::FindWindowOfProgram(STANDIN_GAME);
    ASSERT_NE(win, 0u);
    // What a window manager sends when the user closes the window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(x.d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x.d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.d, win, False, NoEventMask, &e);
    XFlush(x.d);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, AWindowDestroyedByAnotherClientEndsItWithStatusZero) {
    TempFolder dir;
    Game game({"--keys", dir.Path() + "/keys.log"});
    ASSERT_TRUE(game.WaitForLine("tavi_standin_game: ready"));
    XClient x;
    const Window win = platform::input::FindWindowOfProgram(STANDIN_GAME);
    ASSERT_NE(win, 0u);
    XDestroyWindow(x.d, win);
    XSync(x.d, False);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, WritesKeysBesideItselfByDefault) {
    TempFolder dir;
    const std::string copy = dir.Path() + "/game";
    fs::copy_file(STANDIN_GAME, copy);
    fs::permissions(copy, fs::perms::owner_all);
    Game game({}, copy);
    ASSERT_TRUE(game.WaitForLine("tavi_standin_game: ready"));
    XClient x;
    Tap(x.d, {XK_Right});
    EXPECT_TRUE(testwait::Until([&] { return ReadLines(dir.Path() + "/keys.log").size() >= 2; }, 5s, 5ms));
    EXPECT_EQ(ReadLines(dir.Path() + "/keys.log"), (std::vector<std::string>{"press Right", "release Right"}));
    ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: tavi_standin_game [--keys FILE] [--title T]"},
        {{"--bogus"}, 2, ""},
        {{"--keys"}, 2, ""},
        {{"--keys", "/nonexistent-folder/keys.log"}, 1, ""},
    };
    for (const Case& c : cases) {
        Game game(c.args);
        if (!c.firstLine.empty()) {
            EXPECT_TRUE(game.WaitForLine(c.firstLine));
        }
        EXPECT_EQ(game.WaitExit(), c.status) << c.args[0];
    }
}

}  // namespace
