// tavi_standin_game: a stand-in for a game's program. A small X11 window,
// centred on the screen, that takes the input focus itself once mapped and
// appends every key it receives, one line each ("press NAME" / "release
// NAME", NAME as XKeysymToString gives it), to a keys file, written at once
// so that a reader never waits for a buffer; the window shows the last keys.
// When it first has the focus it writes the line "focus" to a notice file
// (--notify, else $TAVI_STANDIN_NOTIFY; the stand-in phone's command pipe
// in the run command's demo, so the phone plays once the game can take its
// keys). Ends with status 0 when its window is closed (WM_DELETE_WINDOW) or
// on SIGTERM or SIGINT.
//   tavi_standin_game [--keys FILE] [--notify FILE] [--title T] [--help]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace {

constexpr const char* kTag = "tavi_standin_game: ";
constexpr const char* kNotifyVariable = "TAVI_STANDIN_NOTIFY";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Keys kept for the window (it shows as many as fit).
constexpr size_t kShownKeys = 32;

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: tavi_standin_game [--keys FILE] [--notify FILE] [--title T]\n"
                 "  A window that takes the input focus and appends each key it receives to\n"
                 "  FILE as \"press NAME\" or \"release NAME\" (default: keys.log beside the\n"
                 "  program); it shows the last keys. Prints \"tavi_standin_game: ready\" once\n"
                 "  it has the focus and then writes the line \"focus\" to the notice file\n"
                 "  (--notify, else $%s; a file or a named pipe that\n"
                 "  exists). Ends when its window is closed or on SIGTERM.\n",
                 kNotifyVariable);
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

// Writes "focus" to the notice file. A pipe nobody reads, or one that is
// full, is skipped with a line: the game never waits for a reader.
void NotifyFocus(const std::string& path) {
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || !WriteAll(fd, "focus\n"))
        std::fprintf(stderr, "%scannot tell %s of the focus: %s\n", kTag, path.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
}

// One key as the window shows it: a press with the server's repeats of it
// while it is held (a release and a press at the same time), and whether it
// was let go; or a lone release (a key held before the window had the
// focus).
struct ShownKey {
    std::string name;
    bool pressed = false;
    unsigned long repeats = 0;
    bool released = false;

    std::string Text() const {
        if (!pressed) return name + " released";
        std::string text = name + " pressed";
        if (repeats > 0) text += " (repeated " + std::to_string(repeats) + " times)";
        return text + (released ? ", released" : ", held down");
    }
};

// What the window shows: whether it has the focus and the last keys. The
// keys file has every event; here a held key is one line.
struct Shown {
    bool focus = false;
    unsigned long presses = 0;
    std::deque<ShownKey> keys;  // newest last
    unsigned lastReleaseCode = 0;
    Time lastReleaseTime = 0;

    void Key(const XKeyEvent& e, const std::string& name) {
        ShownKey* last = keys.empty() ? nullptr : &keys.back();
        const bool same = last != nullptr && last->pressed && last->name == name;
        if (e.type == KeyRelease) {
            if (same && !last->released) {
                last->released = true;
                lastReleaseCode = e.keycode;
                lastReleaseTime = e.time;
                return;
            }
            Add(ShownKey{name, false, 0, true});
            return;
        }
        if (same && last->released && lastReleaseCode == e.keycode && lastReleaseTime == e.time) {
            last->released = false;
            ++last->repeats;
            return;
        }
        ++presses;
        Add(ShownKey{name, true, 0, false});
    }

private:
    void Add(ShownKey key) {
        keys.push_back(std::move(key));
        if (keys.size() > kShownKeys) keys.pop_front();
    }
};

class Painter {
public:
    Painter(Display* d, Window win, int screen) : d_(d), win_(win) {
        // A scalable font where the server has one, else the server's own.
        for (const char* name : {"-*-helvetica-bold-r-normal--20-*-*-*-p-*-iso8859-1",
                                 "-*-*-medium-r-normal--20-*-*-*-*-*-iso8859-1", "fixed"}) {
            font_ = XLoadQueryFont(d, name);
            if (font_ != nullptr) break;
        }
        gc_ = XCreateGC(d, win, 0, nullptr);
        if (font_ != nullptr) XSetFont(d, gc_, font_->fid);
        const Colormap map = DefaultColormap(d, screen);
        text_ = Colour(map, 0xF0, 0xF0, 0xF0, WhitePixel(d, screen));
        dim_ = Colour(map, 0xA8, 0xB8, 0xD0, WhitePixel(d, screen));
        accent_ = Colour(map, 0xFF, 0xD0, 0x40, WhitePixel(d, screen));
    }
    ~Painter() {
        if (font_ != nullptr) XFreeFont(d_, font_);
        XFreeGC(d_, gc_);
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    static unsigned long Background(Display* d, int screen) {
        XColor c{};
        c.red = 0x1C * 257;
        c.green = 0x2A * 257;
        c.blue = 0x44 * 257;
        c.flags = DoRed | DoGreen | DoBlue;
        return XAllocColor(d, DefaultColormap(d, screen), &c) ? c.pixel : BlackPixel(d, screen);
    }

    void Paint(const std::string& title, const Shown& shown) {
        XClearWindow(d_, win_);
        XWindowAttributes a{};
        const int height = XGetWindowAttributes(d_, win_, &a) ? a.height : kHeight;
        const int line = font_ != nullptr ? font_->ascent + font_->descent + 6 : 20;
        int y = line + 8;
        Text(title, accent_, y);
        y += line;
        Text(shown.focus ? "It has the input focus: the phone's strokes arrive here as keys."
                         : "Waiting for the input focus (a click on the window gives it).",
             dim_, y);
        y += line;
        Text("Keys pressed so far: " + std::to_string(shown.presses), dim_, y);
        y += line + line / 2;
        Text(shown.keys.empty() ? "No keys yet." : "The last keys received, newest last:", text_, y);
        // The newest that fit below.
        const long room = std::max(0L, static_cast<long>((height - y - line / 2) / line));
        const size_t count = std::min(shown.keys.size(), static_cast<size_t>(room));
        for (size_t i = shown.keys.size() - count; i < shown.keys.size(); ++i) {
            y += line;
            Text("    " + shown.keys[i].Text(), text_, y);
        }
        XFlush(d_);
    }

private:
    unsigned long Colour(Colormap map, int r, int g, int b, unsigned long fallback) {
        XColor c{};
        c.red = static_cast<unsigned short>(r * 257);
        c.green = static_cast<unsigned short>(g * 257);
        c.blue = static_cast<unsigned short>(b * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        return XAllocColor(d_, map, &c) ? c.pixel : fallback;
    }
    void Text(const std::string& text, unsigned long colour, int y) {
        XSetForeground(d_, gc_, colour);
        XDrawString(d_, win_, gc_, 16, y, text.data(), static_cast<int>(text.size()));
    }

    Display* d_;
    Window win_;
    GC gc_;
    XFontStruct* font_ = nullptr;
    unsigned long text_ = 0, dim_ = 0, accent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string keysFile;
    std::string notifyFile;
    bool notifyGiven = false;
    std::string title = "Tavi stand-in game";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "--keys" && i + 1 < argc) {
            keysFile = argv[++i];
        } else if (a == "--notify" && i + 1 < argc) {
            notifyFile = argv[++i];
            notifyGiven = true;
        } else if (a == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (keysFile.empty()) keysFile = DefaultKeysFile();
    if (!notifyGiven) {
        const char* fromEnvironment = std::getenv(kNotifyVariable);
        if (fromEnvironment != nullptr) notifyFile = fromEnvironment;
    }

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
    // Centred and whole on the screen; a window manager keeps a position the
    // program asks for.
    const int width = std::min(kWidth, DisplayWidth(d, screen));
    const int height = std::min(kHeight, DisplayHeight(d, screen));
    const int x = std::max(0, (DisplayWidth(d, screen) - width) / 2);
    const int y = std::max(0, (DisplayHeight(d, screen) - height) / 2);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = Painter::Background(d, screen);
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask | ButtonPressMask | ExposureMask;
    const Window win = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel | CWEventMask, &attributes);
    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
        size->flags = USPosition | PPosition | PSize | PWinGravity;
        size->x = x;
        size->y = y;
        size->width = width;
        size->height = height;
        size->win_gravity = CenterGravity;
        XSetWMNormalHints(d, win, size);
        XFree(size);
    }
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
    // Freed before the display closes.
    auto painterOwner = std::make_unique<Painter>(d, win, screen);
    Painter& painter = *painterOwner;
    Shown shown;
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
            case Expose:
                if (e.xexpose.window == win && e.xexpose.count == 0) painter.Paint(title, shown);
                break;
            case FocusIn:
                if (e.xfocus.window != win) break;
                if (!focused) {
                    focused = true;
                    Say("ready");
                    NotifyFocus(notifyFile);
                }
                shown.focus = true;
                painter.Paint(title, shown);
                break;
            case FocusOut:
                // A grab moves the focus for a moment only.
                if (e.xfocus.window != win || e.xfocus.mode != NotifyNormal) break;
                shown.focus = false;
                painter.Paint(title, shown);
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
                const std::string key = name != nullptr ? name : "keycode" + std::to_string(e.xkey.keycode);
                const std::string line = (e.type == KeyPress ? "press " : "release ") + key + '\n';
                if (!WriteAll(keysFd, line)) {
                    std::fprintf(stderr, "%scannot write the keys file: %s\n", kTag, std::strerror(errno));
                    status = 1;
                    running = false;
                }
                shown.Key(e.xkey, key);
                painter.Paint(title, shown);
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
    painterOwner.reset();
    if (!destroyed) XDestroyWindow(d, win);
    XCloseDisplay(d);
    ::close(keysFd);
    ::close(sigFd);
    return status;
}
