// A small X client for tests: its own connection and windows, and what it
// receives. Include after gtest: Xlib's macros (None, Bool) clash with it.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class XClient {
public:
    XClient() : d(XOpenDisplay(nullptr)) {}
    ~XClient() {
        if (d != nullptr) XCloseDisplay(d);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Window MakeWindow(int x, int y, unsigned w, unsigned h, long mask) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = mask | StructureNotifyMask;
        const Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWEventMask, &attributes);
        return win;
    }

    void MapAndWait(Window win) {
        XMapWindow(d, win);
        XFlush(d);
        EXPECT_TRUE(WaitFor([win](const XEvent& e) { return e.type == MapNotify && e.xmap.window == win; }));
    }

    // Reads events until one matches (others are dropped); keeps the
    // keyboard map current as a well-behaved client does.
    std::optional<XEvent> WaitFor(const std::function<bool(const XEvent&)>& match, int timeoutMs = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
                if (match(e)) return e;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd = {ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    std::optional<XEvent> Next(int type, int timeoutMs = 3000) {
        return WaitFor([type](const XEvent& e) { return e.type == type; }, timeoutMs);
    }

    // A key press whose unshifted keysym is keysym, with at least the
    // modifiers held (a paste waits for Ctrl+V before reading the clipboard).
    std::optional<XEvent> WaitForKeyPress(KeySym keysym, unsigned modifiers = 0, int timeoutMs = 3000) {
        return WaitFor(
            [keysym, modifiers](const XEvent& e) {
                return e.type == KeyPress && (e.xkey.state & modifiers) == modifiers &&
                       XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0) == keysym;
            },
            timeoutMs);
    }

    // Asks the CLIPBOARD owner for target, as a pasting client does: the
    // property's type and bytes, or nothing when the owner refuses.
    std::optional<std::pair<Atom, std::string>> ReadClipboard(Window win, const char* target) {
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        const Atom property = XInternAtom(d, "INPUT_TEST_PASTE", False);
        XConvertSelection(d, clipboard, XInternAtom(d, target, False), property, win, CurrentTime);
        XFlush(d);
        auto e = WaitFor(
            [win](const XEvent& ev) { return ev.type == SelectionNotify && ev.xselection.requestor == win; });
        if (!e || e->xselection.property == None) return std::nullopt;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, win, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        std::string bytes;
        if (data != nullptr) {
            const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
            bytes.assign(reinterpret_cast<const char*>(data), count * unit);
            XFree(data);
        }
        return std::make_pair(type, bytes);
    }

    Display* d;
};

// Pointer position on the root window.
inline void PointerAt(Display* d, int& x, int& y) {
    Window r, c;
    int wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &r, &c, &x, &y, &wx, &wy, &mask);
}
