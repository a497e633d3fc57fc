/*
 * Locates a program's main window on an X display and brings it up filling the screen. Each public
 * call opens its own connection, silences X errors while it works and closes the connection on
 * return, so the two calls share nothing but the window id passed between them. The search
 * compares resolved executable paths, reached from a window through its process id. Maximising
 * either sends requests to a window manager or moves the window directly.
 */
#include <platform/windowsearch.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace platform::input {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d != nullptr) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Windows that vanish between listing and reading are answered with X
// errors: they are skipped, never fatal.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Xlib's default handler ends the process on an error, and the handler is global to the process,
// so the previous one is put back on leaving the scope.
struct ErrorGuard {
    ErrorGuard() : old(XSetErrorHandler(&IgnoreErrors)) {}
    ~ErrorGuard() { XSetErrorHandler(old); }
    int (*old)(Display*, XErrorEvent*);
};

// A property of 32-bit items (returned as longs by Xlib).
std::vector<unsigned long> LongProperty(Display* d, Window w, Atom property, Atom type) {
    std::vector<unsigned long> out;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 65536 items are read. A property of another type
    // comes back with no items, which gives an empty vector just like a missing one.
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out format 32 items as unsigned long, 8 bytes each on 64-bit Linux; reading
        // them as uint32_t would mix in padding.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

// Resolves symbolic links and relative parts so that two spellings of one file compare equal.
// Empty when the path does not exist.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) return std::string();
    return buffer;
}

std::string ExeOfProcess(unsigned long pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length. A failure,
    // such as a process that has ended or may not be inspected, gives an empty string.
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

// The presence of the property on the root window is the whole test; the window it names is not
// looked at.
bool HasWindowManager(Display* d, Window root) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    return !LongProperty(d, root, check, XA_WINDOW).empty();
}

// Shown, or iconified by a window manager (still the program's window).
bool IsShown(Display* d, Window w) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, w, &attributes) == 0) return false;
    if (attributes.map_state == IsViewable) return true;
    // WM_STATE is both the name and the type of the property; its first item is the state. Without
    // it, an unmapped window counts as not shown.
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    const std::vector<unsigned long> state = LongProperty(d, w, wmState, wmState);
    return !state.empty() && state[0] == IconicState;
}

}  // namespace

unsigned long FindWindowOfProgram(const std::string& exePath, const char* displayName) {
    const std::string wanted = RealPath(exePath);
    if (wanted.empty()) return 0;
    DisplayPtr display(XOpenDisplay(displayName));
    if (!display) return 0;
    Display* d = display.get();
    // Declared after the display, so it is destroyed first: the old handler is back before the
    // connection closes.
    ErrorGuard guard;
    const Window root = DefaultRootWindow(d);

    std::vector<unsigned long> windows =
        LongProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);
    // Also reached when a window manager lists no windows at all.
    if (windows.empty()) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
            windows.assign(children, children + count);
        if (children != nullptr) XFree(children);
    }
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    for (const unsigned long w : windows) {
        Window owner = 0;
        // Dialogs point to the window they belong to; skipping them leaves the main window to be
        // found. A hint of 0 names no owner and does not exclude the window.
        if (XGetTransientForHint(d, w, &owner) != 0 && owner != 0) continue;
        if (!IsShown(d, w)) continue;
        const std::vector<unsigned long> pid = LongProperty(d, w, pidAtom, XA_CARDINAL);
        if (pid.empty() || pid[0] == 0) continue;
        const std::string exe = ExeOfProcess(pid[0]);
        // Both sides went through RealPath, so a program started through a symbolic link still
        // matches. The first match in list order wins.
        if (!exe.empty() && RealPath(exe) == wanted) return w;
    }
    return 0;
}

bool MaximiseWindow(unsigned long window, const char* displayName) {
    if (window == 0) return false;
    DisplayPtr display(XOpenDisplay(displayName));
    if (!display) return false;
    Display* d = display.get();
    ErrorGuard guard;
    XWindowAttributes attributes;
    // Needs a reply from the server, so a window that is already gone is noticed here, before any
    // request is sent.
    if (XGetWindowAttributes(d, window, &attributes) == 0) return false;
    const Window root = DefaultRootWindow(d);

    if (HasWindowManager(d, root)) {
        // The message names the target window but goes to the root, where the window manager
        // listens through these event masks.
        auto send = [&](Atom type, long a0, long a1, long a2) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = type;
            e.xclient.format = 32;
            e.xclient.data.l[0] = a0;
            e.xclient.data.l[1] = a1;
            e.xclient.data.l[2] = a2;
            e.xclient.data.l[3] = 1;  // a normal application's request
            XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        };
        // Mapping comes first because the state message is meant for windows already mapped.
        XMapRaised(d, window);
        send(XInternAtom(d, "_NET_WM_STATE", False), 1 /* add */,
             static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
             static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
        // In this message the first item is the source, then come the time and the requester's
        // active window, 0 for none.
        send(XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 1, CurrentTime, 0);
    } else {
        const int screen = DefaultScreen(d);
        XMapRaised(d, window);
        XMoveResizeWindow(d, window, 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                          static_cast<unsigned>(DisplayHeight(d, screen)));
    }
    // Makes the server handle the requests while errors are still ignored. Otherwise an error
    // about a vanished window could surface while the connection closes, after the old handler is
    // back. True means the requests were sent, not that a window manager followed them.
    XSync(d, False);
    return true;
}

}  // namespace platform::input
