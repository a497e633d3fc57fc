// The search for a running program's window and its maximising, on a real
// X server (Xvfb, no window manager), read back from the server; and the
// home page bringing up a running game instead of starting it again.
#include "launchtest.h"
#include "tabhometest.h"

#include <platform/windowsearch.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

// The helper program with its window, ended with the test.
class HelperWindow {
public:
    HelperWindow() {
        char* argv[] = {const_cast<char*>(XWINDOW_HELPER), nullptr};
        if (posix_spawn(&pid_, XWINDOW_HELPER, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~HelperWindow() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // The helper's window once the search finds it; 0 when it never does.
    unsigned long Wait() const {
        for (int i = 0; i < 500; ++i) {
            if (unsigned long w = platform::input::FindWindowOfProgram(XWINDOW_HELPER)) return w;
            usleep(10000);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
};

struct Geometry {
    int x = -1, y = -1;
    unsigned width = 0, height = 0;
    bool viewable = false;
};

Geometry Read(unsigned long window) {
    Geometry g;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return g;
    Window root = 0;
    unsigned border = 0, depth = 0;
    XGetGeometry(d, window, &root, &g.x, &g.y, &g.width, &g.height, &border, &depth);
    XWindowAttributes a;
    if (XGetWindowAttributes(d, window, &a) != 0) g.viewable = a.map_state == IsViewable;
    XCloseDisplay(d);
    return g;
}

TEST(WindowSearch, FindsAndMaximisesTheProgramsWindow) {
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "runs under xvfb-run";
    EXPECT_EQ(0u, platform::input::FindWindowOfProgram(XWINDOW_HELPER)) << "not running yet";
    HelperWindow helper;
    ASSERT_GT(helper.Pid(), 0);
    const unsigned long window = helper.Wait();
    ASSERT_NE(0u, window);
    // Another program's path finds nothing, a missing one neither.
    EXPECT_EQ(0u, platform::input::FindWindowOfProgram("/bin/sh"));
    EXPECT_EQ(0u, platform::input::FindWindowOfProgram("/no/such/program"));

    Geometry before = Read(window);
    EXPECT_EQ(200u, before.width);
    ASSERT_TRUE(platform::input::MaximiseWindow(window));
    const Geometry after = Read(window);
    EXPECT_EQ(0, after.x);
    EXPECT_EQ(0, after.y);
    EXPECT_EQ(1280u, after.width);
    EXPECT_EQ(1024u, after.height);
    EXPECT_TRUE(after.viewable);
    EXPECT_FALSE(platform::input::MaximiseWindow(0));
}

TEST(WindowSearch, HomePageBringsUpARunningGame) {
    tabhometest::HomePage page(tabhometest::ShortTimings());
    HelperWindow helper;
    const unsigned long window = helper.Wait();
    ASSERT_NE(0u, window);
    Recorder().m_Entries.clear();
    EXPECT_EQ(32, page->OpenExePath(XWINDOW_HELPER));
    EXPECT_TRUE(Recorder().m_Entries.isEmpty()) << "not started a second time";
    EXPECT_EQ(1280u, Read(window).width);
}

}  // namespace
