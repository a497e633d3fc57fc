// tavi_standin_game: a stand-in for a game's program. A small X11 window
// that takes the input focus itself once mapped and appends every key it
// receives, one line each ("press NAME" / "release NAME", NAME as
// XKeysymToString gives it), to a keys file, written at once so that a
// reader never waits for a buffer. Ends with status 0 when its window is
// closed (WM_DELETE_WINDOW) or on SIGTERM or SIGINT.
//   tavi_standin_game [--keys FILE] [--title T] [--help]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTag = "tavi_standin_game: ";

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: tavi_standin_game [--keys FILE] [--title T]\n"
                 "  A window that takes the input focus and appends each key it receives to\n"
                 "  FILE as \"press NAME\" or \"release NAME\" (default: keys.log beside the\n"
                 "  program). Prints \"tavi_standin_game: ready\" once it has the focus; ends\n"
                 "  when its window is closed or on SIGTERM.\n");
}

// "keys.log" in the program's own folder.
std::string DefaultKeysFile() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "keys.log";
    std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("keys.log") : path.substr(0, slash + 1) + "keys.log";
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Errors of single requests (a focus asked for a window just unmapped, a
// window another client destroyed) are reported and survived; the default
// handler would end the program.
int OnXError(Display* d, XErrorEvent* e) {
    char text[128] = {};
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "%sX error ignored: %s (request %d)\n", kTag, text, e->request_code);
    return 0;
}

void Say(const char* what) {
    std::printf("%s%s\n", kTag, what);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string keysFile;
    std::string title = "Tavi stand-in game";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "--keys" && i + 1 < argc) {
            keysFile = argv[++i];
        } else if (a == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (keysFile.empty()) keysFile = DefaultKeysFile();

    // Signals are read from a descriptor beside the X connection, so the
    // loop ends in order with no handler running inside Xlib.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return 1;
    const int sigFd = ::signalfd(-1, &stop, SFD_CLOEXEC);
    if (sigFd < 0) {
        std::fprintf(stderr, "%scannot watch signals: %s\n", kTag, std::strerror(errno));
        return 1;
    }

    const int keysFd = ::open(keysFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (keysFd < 0) {
        std::fprintf(stderr, "%scannot open the keys file %s: %s\n", kTag, keysFile.c_str(), std::strerror(errno));
        return 1;
    }

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "%scannot open the X display\n", kTag);
        return 1;
    }
    XSetErrorHandler(&OnXError);
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d, screen);
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask | ButtonPressMask;
    const Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(d, win, title.c_str());
    XClassHint classHint{};
    char className[] = "tavi_standin_game";
    classHint.res_name = className;
    classHint.res_class = className;
    XSetClassHint(d, win, &classHint);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, win, &hints);
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, win, &deleteWindow, 1);
    // The program's window search finds a window by its process.
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(d, win);
    XFlush(d);

    bool mapped = false;
    bool focused = false;
    bool destroyed = false;
    int status = 0;
    for (bool running = true; running;) {
        while (running && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            switch (e.type) {
            case MapNotify:
                if (e.xmap.window == win) {
                    mapped = true;
                    XSetInputFocus(d, win, RevertToParent, CurrentTime);
                }
                break;
            case UnmapNotify:
                if (e.xunmap.window == win) mapped = false;
                break;
            case ButtonPress:
                if (mapped) XSetInputFocus(d, win, RevertToParent, CurrentTime);
                break;
            case FocusIn:
                if (e.xfocus.window == win && !focused) {
                    focused = true;
                    Say("ready");
                }
                break;
            case MappingNotify:
                // Keys bound to spare key codes by an injecting client show
                // up here first.
                XRefreshKeyboardMapping(&e.xmapping);
                break;
            case KeyPress:
            case KeyRelease: {
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
                std::string line = e.type == KeyPress ? "press " : "release ";
                line += name != nullptr ? name : "keycode" + std::to_string(e.xkey.keycode);
                line += '\n';
                if (!WriteAll(keysFd, line)) {
                    std::fprintf(stderr, "%scannot write the keys file: %s\n", kTag, std::strerror(errno));
                    status = 1;
                    running = false;
                }
                break;
            }
            case ClientMessage:
                if (e.xclient.window == win && e.xclient.format == 32 &&
                    static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow)
                    running = false;
                break;
            case DestroyNotify:
                if (e.xdestroywindow.window == win) {
                    destroyed = true;
                    running = false;
                }
                break;
            default: break;
            }
        }
        if (!running) break;
        // Nothing may touch the connection between XPending and poll: a
        // flush can read an arriving event into Xlib's queue, and poll would
        // then wait for it on the socket in vain.
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {sigFd, POLLIN, 0}};
        // Until the focus is ours, look again now and then: a window manager
        // may hand it elsewhere first.
        const int n = ::poll(fds, 2, focused ? -1 : 200);
        if (n < 0 && errno != EINTR) break;
        if (n == 0 && mapped && !focused) XSetInputFocus(d, win, RevertToParent, CurrentTime);
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(sigFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) running = false;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            std::fprintf(stderr, "%sthe X display went away\n", kTag);
            status = 1;
            running = false;
        }
    }
    if (!destroyed) XDestroyWindow(d, win);
    XCloseDisplay(d);
    ::close(keysFd);
    ::close(sigFd);
    return status;
}
