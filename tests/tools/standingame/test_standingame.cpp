// The stand-in game program on a real X server (Xvfb, no window manager):
// it opens centred, takes the focus itself and tells of it, records the keys
// an XTest client injects and shows them, is found by the program's window
// search, and ends with status 0 when its window is closed or on SIGTERM.
#include <gtest/gtest.h>

#include <platform/windowsearch.h>

#include "wait_until.h"
#include "xclient.h"

#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Starts the game as a child process for each test and observes it from three sides: the lines it
// prints, the files it writes and its window on the X server. A test first waits for the ready
// line, because keys injected earlier could reach no focused window, then acts through its own X
// connection and polls files or pixels until the effect shows. The exit status is collected last.
// Game owns the process and the read end of its pipe, while TempFolder owns the files, so the
// tests create the folder first and the game is gone before its folder is removed.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives a test a fresh folder of its own and deletes it with its contents at the end of the scope,
// so key files of different tests never mix.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "tavi-standin-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer and
        // path_ is copied only afterwards. ADD_FAILURE is used because a constructor cannot hold a
        // fatal ASSERT.
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports a failure through ec instead of throwing out of the
        // destructor.
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The game as a child process whose standard output the test reads; extra
// holds environment entries ("NAME=VALUE") added to the test's own.
class Game {
public:
    explicit Game(std::vector<std::string> args, const std::string& program = STANDIN_GAME,
                  std::vector<std::string> extra = {}) {
        int out[2];
        // With O_CLOEXEC both original pipe ends close in the child at exec. The copy that dup2
        // makes on standard output does not inherit the flag, so it alone survives.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The program path becomes argv[0]. It has to go in before the loop below takes pointers,
        // since an insertion may move the strings.
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
        for (std::string& e : extra) env.push_back(e.data());
        env.push_back(nullptr);
        // posix_spawn returns an error number instead of setting errno, and pid_ is not dependable
        // after a failure, so it goes back to -1, which the destructor skips. The parent then
        // closes its write end; otherwise read would never report the end of output after the
        // child is gone.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Game() {
        // A game that a failed assertion left running is killed and reaped here. After a
        // successful WaitExit pid_ is -1 and nothing is signalled.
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
            // Complete lines already buffered are used up first, and those before the wanted one
            // are discarded, so lines must be awaited in the order they are printed. A part
            // without a newline stays in buffer_ for the next read.
            for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line == want) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{out_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check, which decides
            // whether to give up.
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            // Zero means the child closed its output, so the wanted line can no longer come and
            // waiting on would be pointless.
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
        // The child is reaped now and the system may reuse its number, so the destructor must not
        // signal it.
        pid_ = -1;
        // A death by signal is mapped as a shell does: an unhandled SIGTERM (15) gives 143, so a
        // test expecting 0 also proves that the game handled the signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// A file that does not exist yet gives an empty list, so callers can poll before the game has
// written anything.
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
        // The fatal assertion leaves only Tap, not the calling test. Code 0 means that the
        // keyboard map has no key for the symbol.
        ASSERT_NE(code, 0) << XKeysymToString(sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    }
    // Flushing sends the events but does not wait for the game to handle them, hence the polling
    // in the callers.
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
    // The wait ends at eight or more lines; this comparison then checks their order and that none
    // is extra.
    EXPECT_EQ(ReadLines(keys), want);

    ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
    EXPECT_EQ(game.WaitExit(), 0);
}

// The game's window once the game has the focus; 0 when it never took it.
Window ReadyWindow(Game& game) {
    if (!game.WaitForLine("tavi_standin_game: ready")) return 0;
    return platform::input::FindWindowOfProgram(STANDIN_GAME);
}

// The window's pixels as the server holds them.
std::vector<unsigned long> Pixels(Display* d, Window win) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, win, &a)) return {};
    // The server refuses this request with BadMatch unless the window is viewable and lies fully
    // on the screen.
    XImage* image = XGetImage(d, win, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<unsigned long> out;
    out.reserve(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

TEST(StandinGame, OpensCentredAndWholeOnTheScreenAndShowsTheLastKeys) {
    TempFolder dir;
    Game game({"--keys", dir.Path() + "/keys.log"});
    const Window win = ReadyWindow(game);
    ASSERT_NE(win, 0u);
    XClient x;
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(x.d, win, &a));
    int left = 0, top = 0;
    Window child = 0;
    // Converts the window's own origin to root coordinates, since the position in the attributes
    // is relative to the parent window.
    XTranslateCoordinates(x.d, win, DefaultRootWindow(x.d), 0, 0, &left, &top, &child);
    const int screenWidth = DisplayWidth(x.d, DefaultScreen(x.d));
    const int screenHeight = DisplayHeight(x.d, DefaultScreen(x.d));
    EXPECT_EQ(left, (screenWidth - a.width) / 2);
    EXPECT_EQ(top, (screenHeight - a.height) / 2);
    EXPECT_LE(left + a.width, screenWidth);
    EXPECT_LE(top + a.height, screenHeight);
    // A window manager keeps a position the program asks for itself.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x.d, win, &hints, &supplied));
    EXPECT_TRUE(hints.flags & USPosition);

    // Drawn, not a black box; the keys received change what it shows.
    ASSERT_TRUE(testwait::Until(
        [&] {
            std::map<unsigned long, size_t> counts;
            for (unsigned long p : Pixels(x.d, win)) ++counts[p];
            // A window filled with a single colour gives one entry and a failed capture none, so
            // both are polled again.
            return counts.size() >= 2 && counts.count(BlackPixel(x.d, DefaultScreen(x.d))) == 0;
        },
        5s, 10ms));
    // Taken before the key is sent, or the redraw might already be part of the reference picture.
    const std::vector<unsigned long> before = Pixels(x.d, win);
    Tap(x.d, {XK_Right});
    EXPECT_TRUE(testwait::Until([&] { return ReadLines(dir.Path() + "/keys.log").size() >= 2; }, 5s, 5ms));
    // Polled separately, because a key being in the file does not prove that the window has been
    // redrawn.
    EXPECT_TRUE(testwait::Until([&] { return Pixels(x.d, win) != before; }, 5s, 10ms));
    ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, TellsTheNoticeFileOnceItHasTheFocus) {
    TempFolder dir;
    const std::string byOption = dir.Path() + "/option";
    const std::string byEnvironment = dir.Path() + "/environment";
    const std::string pipe = dir.Path() + "/pipe";
    std::ofstream(byOption).flush();
    std::ofstream(byEnvironment).flush();
    // Opening a FIFO for writing normally blocks until a reader opens it, which is what the pipe
    // case provokes.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string file;  // empty: nothing to read back
    } cases[] = {
        {"option", {"--notify", byOption}, {"TAVI_STANDIN_NOTIFY=" + byEnvironment}, byOption},
        {"environment", {}, {"TAVI_STANDIN_NOTIFY=" + byEnvironment}, byEnvironment},
        // Nobody reads the pipe: the game goes on without waiting.
        {"pipe without a reader", {"--notify", pipe}, {}, ""},
        {"missing file", {"--notify", dir.Path() + "/missing"}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--keys", dir.Path() + "/keys.log"});
        Game game(args, STANDIN_GAME, c.env);
        ASSERT_TRUE(game.WaitForLine("tavi_standin_game: ready"));
        if (!c.file.empty()) {
            EXPECT_TRUE(testwait::Until([&] { return !ReadLines(c.file).empty(); }, 5s, 5ms));
            EXPECT_EQ(ReadLines(c.file), std::vector<std::string>{"focus"});
        }
        // The cases share one key file that keeps growing, so each waits for two lines beyond its
        // own starting count: the first goes from 0 to 2, the second from 2 to 4.
        const size_t before = ReadLines(dir.Path() + "/keys.log").size();
        XClient x;
        Tap(x.d, {XK_a});
        EXPECT_TRUE(
            testwait::Until([&] { return ReadLines(dir.Path() + "/keys.log").size() >= before + 2; }, 5s, 5ms));
        ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
        EXPECT_EQ(game.WaitExit(), 0);
    }
    // The first case named this file too, but its option must win, so the single line comes from
    // the second case.
    EXPECT_EQ(ReadLines(byEnvironment), std::vector<std::string>{"focus"});
}

TEST(StandinGame, AppendsToAnExistingKeysFile) {
    TempFolder dir;
    const std::string keys = dir.Path() + "/keys.log";
    // The temporary stream closes at the end of the statement, so the line is on file before the
    // game starts.
    std::ofstream(keys) << "press Up\n";
    Game game({"--keys", keys});
    ASSERT_TRUE(game.WaitForLine("tavi_standin_game: ready"));
    XClient x;
    Tap(x.d, {XK_Escape});
    EXPECT_TRUE(testwait::Until([&] { return ReadLines(keys).size() >= 3; }, 5s, 5ms));
    EXPECT_EQ(ReadLines(keys), (std::vector<std::string>{"press Up", "press Escape", "release Escape"}));
    // SIGINT has to end the game as cleanly as SIGTERM does in the other tests.
    ASSERT_EQ(::kill(game.Pid(), SIGINT), 0);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, ClosingTheWindowEndsItWithStatusZero) {
    TempFolder dir;
    Game game({"--keys", dir.Path() + "/keys.log"});
    const Window win = ReadyWindow(game);
    ASSERT_NE(win, 0u);
    XClient x;
    // What a window manager sends when the user closes the window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(x.d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x.d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the game.
    XSendEvent(x.d, win, False, NoEventMask, &e);
    XFlush(x.d);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, AWindowDestroyedByAnotherClientEndsItWithStatusZero) {
    TempFolder dir;
    Game game({"--keys", dir.Path() + "/keys.log"});
    const Window win = ReadyWindow(game);
    ASSERT_NE(win, 0u);
    XClient x;
    XDestroyWindow(x.d, win);
    // XSync returns only after the server has processed the destruction, so the wait for the exit
    // starts with the window gone.
    XSync(x.d, False);
    EXPECT_EQ(game.WaitExit(), 0);
}

TEST(StandinGame, WritesKeysBesideItselfByDefault) {
    TempFolder dir;
    const std::string copy = dir.Path() + "/game";
    // Without --keys the file lands beside the executable, so a copy runs from the temporary
    // folder and the build folder stays untouched.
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
        {{"--help"}, 0, "usage: tavi_standin_game [--keys FILE] [--notify FILE] [--title T]"},
        {{"--notify"}, 2, ""},
        {{"--bogus"}, 2, ""},
        {{"--keys"}, 2, ""},
        {{"--keys", "/nonexistent-folder/keys.log"}, 1, ""},
    };
    for (const Case& c : cases) {
        Game game(c.args);
        // An empty firstLine means that standard output is not checked. The line can be read even
        // after the game has ended, because the pipe keeps it.
        if (!c.firstLine.empty()) {
            EXPECT_TRUE(game.WaitForLine(c.firstLine));
        }
        EXPECT_EQ(game.WaitExit(), c.status) << c.args[0];
    }
}

}  // namespace
