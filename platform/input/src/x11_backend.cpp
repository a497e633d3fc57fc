/*
 * Injects keyboard and mouse input into an X server through the XTest extension, and finds and
 * activates windows by title. Events are translated to X terms, sent on one shared connection
 * under a mutex and flushed at once, because no event loop would push them out later. Key
 * injection depends on Xlib's cached keyboard map, which is refreshed from pending events before
 * each lookup. Clipboard text goes through a separate owner object, started on first use. The
 * private helpers that use the connection expect the caller to hold the mutex, except Clicks and
 * CurrentLayout, which take it themselves.
 */
#include "keys.h"
#include <platform/input.h>
#include "x11_clipboard.h"
#include "x11_common.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::input {
namespace {

using detail::ToUtf8;

// X numbers the middle button 2 and the right one 3, unlike the usual left, right, middle order.
unsigned ButtonNumber(MouseButton button) {
    switch (button) {
    case MouseButton::Left: return 1;
    case MouseButton::Middle: return 2;
    case MouseButton::Right: return 3;
    }
    return 1;
}

class X11Backend final : public InputBackend {
public:
    // Takes over the display, which the destructor closes. A null name is stored as empty, and
    // DisplayName turns it back into null.
    X11Backend(Display* display, const char* displayName)
        : display_(display), displayName_(displayName != nullptr ? displayName : "") {
        screen_ = DefaultScreen(display_);
        root_ = RootWindow(display_, screen_);
    }

    ~X11Backend() override {
        // Members are destroyed after this body runs, so without the reset the clipboard owner
        // would outlive the display closed below.
        clipboard_.reset();
        detail::CloseQuietDisplay(display_);
    }

    void KeyEvent(uint8_t vk, uint8_t scan, uint32_t flags) override {
        // Needs no connection, so it runs before the lock. A key without a keysym, or without a
        // keycode below, is dropped silently.
        const KeySym keysym = detail::KeysymOfVk(vk, scan, flags);
        if (keysym == 0) return;
        std::lock_guard lock(mutex_);
        const KeyCode code = KeycodeOf(keysym);
        if (code == 0) return;
        // The last argument of the XTest calls is a delay, and CurrentTime is 0, so the event
        // takes effect at once.
        XTestFakeKeyEvent(display_, code, (flags & kKeyUp) ? False : True, CurrentTime);
        // Xlib buffers requests; without the flush the key would wait for some later call on this
        // connection.
        XFlush(display_);
    }

    void MoveRelative(int dx, int dy) override {
        // The protocol carries 16 bits: a larger move would wrap around.
        const auto clamp16 = [](int v) { return std::clamp(v, -32768, 32767); };
        std::lock_guard lock(mutex_);
        XTestFakeRelativeMotionEvent(display_, clamp16(dx), clamp16(dy), CurrentTime);
        XFlush(display_);
    }

    void MoveAbsolute(int nx, int ny) override {
        std::lock_guard lock(mutex_);
        const int x = detail::ScaleAbsolute(nx, DisplayWidth(display_, screen_));
        const int y = detail::ScaleAbsolute(ny, DisplayHeight(display_, screen_));
        XTestFakeMotionEvent(display_, screen_, x, y, CurrentTime);
        XFlush(display_);
    }

    // The time stamp has no X counterpart: the server stamps injected events.
    void Button(MouseButton button, bool down, uint32_t /*timeMs*/) override {
        std::lock_guard lock(mutex_);
        XTestFakeButtonEvent(display_, ButtonNumber(button), down ? True : False, CurrentTime);
        XFlush(display_);
    }

    // X reports the wheel as buttons: 4 is up and 5 down.
    void Wheel(int delta) override { Clicks(delta, 4, 5); }
    // Button 7 is right and 6 left, so a positive delta scrolls right.
    void HWheel(int delta) override { Clicks(delta, 7, 6); }

    bool CursorPos(int& x, int& y) override {
        std::lock_guard lock(mutex_);
        Window rootReturn, child;
        int rootX, rootY, winX, winY;
        unsigned mask;
        if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) {
            return false;  // the pointer is on another screen
        }
        // Written on success alone; on failure the caller's values stay as they were.
        x = rootX;
        y = rootY;
        return true;
    }

    bool ScreenSize(int& width, int& height) override {
        // These macros read values Xlib keeps in the Display and send no request, so the mutex is
        // not taken.
        width = DisplayWidth(display_, screen_);
        height = DisplayHeight(display_, screen_);
        return true;
    }

    uint8_t ScanCodeOf(uint8_t vk) override { return detail::ScanCodeOfVk(vk); }

    // CurrentLayout locks the mutex and returns its own copy, so the search runs without it. If
    // the map cannot be read the layout is empty and just the control characters are found.
    int16_t KeyScan(char16_t ch) override { return detail::KeyScanIn(CurrentLayout(), ch); }

    bool SetClipboardText(const std::u16string& text) override {
        detail::ClipboardOwner* owner;
        {
            std::lock_guard lock(clipboardMutex_);
            // A failed start leaves the pointer null, so the next call tries again.
            if (!clipboard_) clipboard_ = detail::ClipboardOwner::Start(DisplayName());
            owner = clipboard_.get();
        }
        // Runs outside the lock; the pointer stays valid because clipboard_ is reset in the
        // destructor alone.
        return owner != nullptr && owner->SetText(ToUtf8(text));
    }

    bool ActivateWindow(const std::u16string& title) override {
        if (title.empty()) return false;
        const std::string wanted = ToUtf8(title);
        // Held across the whole search and activation. TopLevelWindows, Title and Activate rely on
        // it and must not lock it themselves, as std::mutex is not recursive.
        std::lock_guard lock(mutex_);
        bool managed = false;
        std::optional<Window> substring;
        std::optional<Window> exact;
        for (Window w : TopLevelWindows(managed)) {
            const std::string name = Title(w);
            // An exact title ends the search, even after a partial match: looking for "Notes"
            // prefers "Notes" over an earlier "Notes - Draft". Among partial matches the first is
            // kept.
            if (name == wanted) {
                exact = w;
                break;
            }
            if (!substring && name.find(wanted) != std::string::npos) substring = w;
        }
        const std::optional<Window> target = exact ? exact : substring;
        if (!target) return false;
        Activate(*target, managed);
        return true;
    }

private:
    // Null makes Xlib fall back to $DISPLAY, which is what a null name given to the constructor
    // meant.
    const char* DisplayName() const { return displayName_.empty() ? nullptr : displayName_.c_str(); }

    // Keeps the cached keyboard map current: the server tells every client
    // of layout changes, and nothing else reads this connection's events.
    void DrainEvents() {
        // XPending returns without waiting when the queue is empty, so XNextEvent is called just
        // when it has an event to give. The caller must hold mutex_.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        }
    }

    // A keysym the keyboard map lacks (F13-F24 on a US map) is bound to a
    // keycode that has no symbols, as xdotool does, and stays bound so that
    // key events still queued at clients keep their meaning.
    KeyCode KeycodeOf(KeySym keysym) {
        // Without this the lookup below could use a map from before a layout change and return the
        // wrong key.
        DrainEvents();
        if (const KeyCode code = XKeysymToKeycode(display_, keysym)) return code;
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display_, &minCode, &maxCode);
        KeySym* map =
            XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        if (map == nullptr) return 0;
        int spare = 0;
        // Searches downwards for a keycode with no symbol at any level. X keycodes start at 8 or
        // above, so 0 can mean that none was found.
        for (int code = maxCode; code >= minCode && spare == 0; --code) {
            // The map is one flat array with perCode symbols per keycode: with minCode 8 and
            // perCode 7, keycode 10 starts at index 14.
            const KeySym* syms = map + (code - minCode) * perCode;
            bool empty = true;
            for (int i = 0; i < perCode; ++i) empty = empty && syms[i] == NoSymbol;
            if (empty) spare = code;
        }
        XFree(map);
        if (spare == 0) return 0;
        // The same symbol on both levels, so holding Shift does not change what the key means.
        KeySym syms[2] = {keysym, keysym};
        XChangeKeyboardMapping(display_, spare, 2, syms, 1);
        // Waits until the server has applied the new mapping, so its notice is already queued for
        // DrainEvents. The refreshed cache lets the next call find the keysym instead of using up
        // another keycode.
        XSync(display_, False);
        DrainEvents();
        return static_cast<KeyCode>(spare);
    }

    // One button click per 120 units, as the wheel is reported to X clients.
    void Clicks(int delta, unsigned positive, unsigned negative) {
        // Division truncates towards zero: 300 gives 2 clicks, -300 gives -2, and 60 gives none.
        // The remainder is not carried to the next call.
        const int clicks = delta / 120;
        const unsigned button = clicks > 0 ? positive : negative;
        std::lock_guard lock(mutex_);
        // X has no wheel event of its own here, so each click is a press followed by its release.
        for (int i = 0; i < (clicks > 0 ? clicks : -clicks); ++i) {
            XTestFakeButtonEvent(display_, button, True, CurrentTime);
            XTestFakeButtonEvent(display_, button, False, CurrentTime);
        }
        XFlush(display_);
    }

    // The keys of the first group's two shift levels, named by the virtual
    // key of their unshifted symbol; re-read on each call so that a layout
    // switch takes effect.
    std::vector<detail::LayoutKey> CurrentLayout() {
        std::vector<detail::LayoutKey> layout;
        std::lock_guard lock(mutex_);
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display_, &minCode, &maxCode);
        KeySym* map =
            XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        if (map == nullptr) return layout;
        for (int code = minCode; code <= maxCode; ++code) {
            const KeySym* syms = map + (code - minCode) * perCode;
            // perCode is checked before each index, since a map may hold fewer than two symbols
            // per key.
            const KeySym plain = perCode > 0 ? syms[0] : NoSymbol;
            KeySym shifted = perCode > 1 ? syms[1] : NoSymbol;
            if (plain == NoSymbol) continue;
            if (shifted == NoSymbol) {
                // A lone letter symbol stands for both cases.
                KeySym lower, upper;
                XConvertCase(plain, &lower, &upper);
                shifted = upper;
            }
            // Keys whose unshifted symbol has no virtual key are left out, for example a digit-row
            // key that types & without Shift. A letter is named by its symbol, not by where it
            // sits on the keyboard.
            const uint8_t vk = detail::VkOfBaseKeysym(plain);
            if (vk != 0) layout.push_back({vk, detail::CharOfKeysym(plain), detail::CharOfKeysym(shifted)});
        }
        XFree(map);
        return layout;
    }

    Atom AtomOf(const char* name) { return XInternAtom(display_, name, False); }

    // The window manager's client list; without a window manager there is
    // none, and the root's mapped children (top of the stack first) are the
    // top-level windows.
    std::vector<Window> TopLevelWindows(bool& managed) {
        std::vector<Window> windows;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // managed becomes true just for a non-empty list; a missing or empty one leads to the
        // root's children instead.
        if (XGetWindowProperty(display_, root_, AtomOf("_NET_CLIENT_LIST"), 0, 1 << 16, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr && type == XA_WINDOW && format == 32 && count > 0) {
            const auto* list = reinterpret_cast<const unsigned long*>(data);
            windows.assign(list, list + count);
            XFree(data);
            managed = true;
            return windows;
        }
        if (data != nullptr) XFree(data);
        managed = false;
        Window rootReturn, parent;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &n) && children != nullptr) {
            // XQueryTree lists children from bottom to top, so the walk runs backwards. Testing
            // before the decrement keeps the unsigned index from wrapping, also when n is 0.
            for (unsigned i = n; i-- > 0;) {
                XWindowAttributes attributes;
                // Override-redirect windows, such as menus and tooltips, are no targets for
                // activation and are skipped, as are windows that vanish in the meantime.
                if (XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable && !attributes.override_redirect) {
                    windows.push_back(children[i]);
                }
            }
            XFree(children);
        }
        return windows;
    }

    // _NET_WM_NAME (UTF-8), else WM_NAME in its own encoding, as UTF-8.
    std::string Title(Window w) {
        std::string title;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        const Atom utf8 = AtomOf("UTF8_STRING");
        // Data in another type or format is freed below and the older property is tried.
        if (XGetWindowProperty(display_, w, AtomOf("_NET_WM_NAME"), 0, 1 << 16, False, utf8, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && type == utf8 && format == 8) {
            title.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
            return title;
        }
        if (data != nullptr) XFree(data);

        XTextProperty property{};
        if (!XGetWMName(display_, w, &property) || property.value == nullptr) return title;
        // XA_STRING is Latin-1, whose characters from 0x80 up take two bytes in UTF-8: 0xE9
        // becomes 0xC3 0xA9.
        if (property.format == 8 && property.encoding == XA_STRING) {
            for (unsigned long i = 0; i < property.nitems; ++i) {
                const auto c = static_cast<unsigned char>(property.value[i]);
                if (c < 0x80) {
                    title += static_cast<char>(c);
                } else {
                    title += static_cast<char>(0xC0 | (c >> 6));
                    title += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        } else if (property.format == 8 && property.encoding == utf8) {
            title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        } else {
            char** list = nullptr;
            int n = 0;
            // A positive result counts characters that could not be converted, so such a title is
            // still used; errors are negative. Just the first string of the list is taken.
            if (Xutf8TextPropertyToTextList(display_, &property, &list, &n) >= Success && list != nullptr) {
                if (n > 0 && list[0] != nullptr) title = list[0];
                XFreeStringList(list);
            }
        }
        XFree(property.value);
        return title;
    }

    // The window manager, if there is one, is asked first; mapping, raising and focusing directly
    // then follow in either case, and without a manager they do all the work.
    void Activate(Window w, bool managed) {
        if (managed) {
            // Source 2 (a pager): window managers honour it without the focus-stealing checks.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = AtomOf("_NET_ACTIVE_WINDOW");
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
        XWindowAttributes attributes;
        // A window that is gone yields 0 here and is not mapped.
        if (XGetWindowAttributes(display_, w, &attributes) && attributes.map_state != IsViewable) {
            XMapWindow(display_, w);  // shows a minimised window
        }
        XRaiseWindow(display_, w);
        XSync(display_, False);
        // Refused (an error, ignored) while the window manager still maps it;
        // the _NET_ACTIVE_WINDOW request then gives the focus.
        XSetInputFocus(display_, w, RevertToParent, CurrentTime);
        // Waits for the server, so an error from the focus request arrives before this call
        // returns.
        XSync(display_, False);
    }

    // Owned by the backend and closed in its destructor.
    Display* display_;
    std::string displayName_;
    int screen_ = 0;
    Window root_ = 0;
    std::mutex mutex_;  // one request stream on the shared connection at a time
    // Guards the creation of clipboard_ alone; kept apart from mutex_ so that starting the
    // clipboard does not hold up key and mouse events.
    std::mutex clipboardMutex_;
    std::unique_ptr<detail::ClipboardOwner> clipboard_;
};

}  // namespace

// Null when the display does not open or lacks XTest, which lets the caller choose another
// backend. On success the new object owns the connection; on the XTest failure it is closed here.
std::unique_ptr<InputBackend> MakeX11Backend(const char* displayName) {
    Display* display = detail::OpenQuietDisplay(displayName);
    if (display == nullptr) return nullptr;
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        detail::CloseQuietDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11Backend>(display, displayName);
}

}  // namespace platform::input
