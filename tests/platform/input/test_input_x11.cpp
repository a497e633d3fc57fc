// The X11 backend against a real X server (Xvfb) and real X clients made
// here with their own connections: what they receive is what was injected.
// gtest before Xlib: Xlib's macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include <platform/input.h>
#include "layout_cases.h"
#include "pointer_steps.h"
#include "xclient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace pi = platform::input;

namespace {

// The size the X server must be started with. Normalised positions are worked out from it, and the
// pointer test checks it against the backend's answer.
constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

using pointer_steps::Normalised;

// The client and the backend have separate connections, so an injected event has to pass through
// the server to be seen. Each test starts with a fresh mapped window that holds the keyboard
// focus. A failed assertion in SetUp keeps the test body from running.
class X11Input : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(client.d, nullptr) << "no X display";
        backend = pi::MakeX11Backend();
        ASSERT_NE(backend, nullptr);
        // The window covers x 100 to 500 and y 100 to 400 on the screen; the pointer tests choose
        // their positions to fall inside it.
        target = client.MakeWindow(
            100, 100, 400, 300,
            KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
        XStoreName(client.d, target, "Input test target");
        // The window has to be viewable before it gets the focus, as XSetInputFocus otherwise
        // fails with BadMatch.
        client.MapAndWait(target);
        XSetInputFocus(client.d, target, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus request. The backend sends on another
        // connection, and nothing else orders its events after this request.
        XSync(client.d, False);
    }

    XClient client;
    std::unique_ptr<pi::InputBackend> backend;
    Window target = 0;
};

// Accepts the keysym in the plain or the shifted column of the keycode, whatever modifiers the
// event carries.
bool HasKeysym(XKeyEvent& key, KeySym expected) {
    if (XLookupKeysym(&key, 0) == expected || XLookupKeysym(&key, 1) == expected) return true;
    // A keycode bound on demand may still be stale in Xlib's cached map
    // (its mapping notice can trail the event under load): ask the server.
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(key.display, static_cast<KeyCode>(key.keycode), 1, &perCode);
    bool found = false;
    // Looks at the same two columns as above. The server may return fewer than two per keycode, or
    // no list at all.
    for (int i = 0; syms != nullptr && i < perCode && i < 2; ++i) found = found || syms[i] == expected;
    if (syms != nullptr) XFree(syms);
    return found;
}

TEST_F(X11Input, KeyEventsReachTheFocusedWindowAsTheirKeysyms) {
    struct Case {
        uint8_t vk;
        uint8_t scan;
        uint32_t flags;
        KeySym keysym;
    };
    // The virtual key alone does not decide the keysym: 0x0D gives Return, but KP_Enter with the
    // extended flag, and 0x10 with scan code 0x36 gives the right Shift. Rows that differ only in
    // scan code or flag are there for this reason.
    const Case cases[] = {
        {0x41, 0x1E, 0, XK_a},
        {0x5A, 0x2C, 0, XK_z},
        {0x35, 0x06, 0, XK_5},
        {0x0D, 0x1C, 0, XK_Return},
        {0x0D, 0x1C, pi::kKeyExtended, XK_KP_Enter},
        {0x11, 0x1D, pi::kKeyExtended, XK_Control_R},
        {0x12, 0x38, 0, XK_Alt_L},
        {0x10, 0x36, 0, XK_Shift_R},
        {0x26, 0x48, pi::kKeyExtended, XK_Up},
        {0x2E, 0x53, pi::kKeyExtended, XK_Delete},
        {0x1B, 0x01, 0, XK_Escape},
        {0x70, 0x3B, 0, XK_F1},
        {0x7C, 0x64, 0, XK_F13},  // missing from a US map: bound on demand
        {0x87, 0x76, 0, XK_F24},
        {0x60, 0x52, 0, XK_KP_0},
        {0x6F, 0x35, 0, XK_KP_Divide},
        {0xBA, 0x27, 0, XK_semicolon},
        {0xDE, 0x28, 0, XK_apostrophe},
        {0x5B, 0x5B, 0, XK_Super_L},
        {0xA3, 0x1D, 0, XK_Control_R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.keysym));
        backend->KeyEvent(c.vk, c.scan, c.flags);
        // Waits for the press before injecting the release, so each row consumes its own two
        // events and the next row starts with none left over.
        auto press = client.Next(KeyPress);
        ASSERT_TRUE(press);
        EXPECT_TRUE(HasKeysym(press->xkey, c.keysym));
        EXPECT_EQ(press->xkey.window, target);
        backend->KeyEvent(c.vk, c.scan, c.flags | pi::kKeyUp);
        auto release = client.Next(KeyRelease);
        ASSERT_TRUE(release);
        // A release with another keycode would leave the pressed key held down in the server.
        EXPECT_EQ(release->xkey.keycode, press->xkey.keycode);
    }
    // No key at all: nothing is sent, nothing breaks.
    backend->KeyEvent(0x00, 0, 0);
    backend->KeyEvent(0xFF, 0, 0);
    EXPECT_FALSE(client.Next(KeyPress, 200));
}

TEST_F(X11Input, ShiftHeldTypesACapital) {
    const int16_t scan = backend->KeyScan(u'A');
    // The low byte is the virtual key 0x41, and the 1 in the high byte says that Shift is needed.
    ASSERT_EQ(scan, 0x141);
    // Shift goes down first and comes up last, so that both events of the letter fall inside it.
    backend->KeyEvent(0x10, backend->ScanCodeOf(0x10), 0);
    backend->KeyEvent(0x41, backend->ScanCodeOf(0x41), 0);
    backend->KeyEvent(0x41, backend->ScanCodeOf(0x41), pi::kKeyUp);
    backend->KeyEvent(0x10, backend->ScanCodeOf(0x10), pi::kKeyUp);
    // Shift's own press arrives first, so this waits for the letter's. The keysym asked for is the
    // lower-case one, because the key is the same and only the event's state tells of Shift.
    auto press = client.WaitForKeyPress(XK_a);
    ASSERT_TRUE(press);
    EXPECT_TRUE(press->xkey.state & ShiftMask);
    char text[8] = {};
    KeySym keysym;
    // XLookupString applies the modifier state and returns the byte count without adding a
    // terminator. The zeroed buffer provides it for the comparison below.
    ASSERT_EQ(XLookupString(&press->xkey, text, sizeof text, &keysym, nullptr), 1);
    EXPECT_STREQ(text, "A");
}

// Uses the same tables as the recording backend's test, so both backends have to give the same
// answers for a US keyboard.
TEST_F(X11Input, LayoutQueriesFollowTheServersUsKeyboard) {
    for (const auto& c : input_test::kKeyScanCases) {
        EXPECT_EQ(backend->KeyScan(c.ch), c.expected) << "char " << static_cast<int>(c.ch);
    }
    for (const auto& c : input_test::kScanCases) {
        EXPECT_EQ(backend->ScanCodeOf(c.vk), c.scan) << "vk " << static_cast<int>(c.vk);
    }
}

TEST_F(X11Input, PointerMovesAbsoluteAndRelative) {
    int w = 0, h = 0;
    ASSERT_TRUE(backend->ScreenSize(w, h));
    ASSERT_EQ(w, kScreenW);
    ASSERT_EQ(h, kScreenH);

    std::vector<pointer_steps::Step> steps = pointer_steps::CornersThenMiddle(w, h);
    // The y movement is 0, so the expected row is where the steps before end: 1024 / 2 - 6 = 506.
    steps.push_back({false, -100000, 0, 0, h / 2 - 6});  // beyond 16 bits: still to the left edge
    // Ends inside the target window, which the relative move after the loop relies on.
    steps.push_back({true, Normalised(200, w), Normalised(150, h), 200, 150});
    for (const pointer_steps::Step& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.absolute ? "abs " : "rel ") << s.a << "," << s.b);
        pointer_steps::Move(*backend, s);
        // Starts from a position that no step expects, so outputs left untouched cannot pass.
        int x = -1, y = -1;
        ASSERT_TRUE(backend->CursorPos(x, y));
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
        PointerAt(client.d, x, y);  // as another client sees it
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
    }
    // Inside the client's window now: it sees the relative move.
    backend->MoveRelative(3, 4);
    // The steps above may have queued motion events too, so the wait picks the one at 200 + 3, 150
    // + 4.
    auto motion = client.WaitFor([](const XEvent& e) {
        return e.type == MotionNotify && e.xmotion.x_root == 203 && e.xmotion.y_root == 154;
    });
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->xmotion.window, target);
    // Relative to the window's corner at 100, 100: 203 - 100 = 103, and 154 - 100 = 54 below.
    EXPECT_EQ(motion->xmotion.x, 103);
    EXPECT_EQ(motion->xmotion.y, 54);
}

TEST_F(X11Input, ButtonsAndWheelsReachTheWindowUnderThePointer) {
    // A point inside the target window, since button events go to the window under the pointer and
    // not to the focused one.
    backend->MoveAbsolute(Normalised(300, kScreenW), Normalised(250, kScreenH));
    struct Case {
        std::function<void(pi::InputBackend&)> act;
        std::vector<std::pair<int, unsigned>> events;  // (type, button)
    };
    using B = pi::MouseButton;
    // X numbers the buttons 1 left, 2 middle and 3 right, and reports wheel notches as clicks of 4
    // up, 5 down, 6 left and 7 right. One notch is 120, so 240 gives two clicks. The rows run in
    // order: the first leaves the left button held and the second releases it.
    const Case cases[] = {
        {[](auto& b) { b.Button(B::Left, true, 5); }, {{ButtonPress, 1}}},
        {[](auto& b) { b.Button(B::Left, false); }, {{ButtonRelease, 1}}},
        {[](auto& b) {
             b.Button(B::Right, true);
             b.Button(B::Right, false);
         },
         {{ButtonPress, 3}, {ButtonRelease, 3}}},
        {[](auto& b) {
             b.Button(B::Middle, true);
             b.Button(B::Middle, false);
         },
         {{ButtonPress, 2}, {ButtonRelease, 2}}},
        {[](auto& b) { b.Wheel(120); }, {{ButtonPress, 4}, {ButtonRelease, 4}}},
        // Less than a notch turns nothing: the next events are the 240's.
        {[](auto& b) {
             // The 60 must not be offset against the opposite turn either: 60 - 240 = -180 would
             // give one click, but two are expected.
             b.Wheel(60);
             b.Wheel(-240);
         },
         {{ButtonPress, 5}, {ButtonRelease, 5}, {ButtonPress, 5}, {ButtonRelease, 5}}},
        {[](auto& b) { b.HWheel(120); }, {{ButtonPress, 7}, {ButtonRelease, 7}}},
        {[](auto& b) { b.HWheel(-120); }, {{ButtonPress, 6}, {ButtonRelease, 6}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        cases[i].act(*backend);
        for (const auto& [type, button] : cases[i].events) {
            // Takes the next button event of either type, so an unexpected one fails the
            // comparison below instead of being skipped.
            auto e = client.WaitFor(
                [](const XEvent& ev) { return ev.type == ButtonPress || ev.type == ButtonRelease; });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->type, type);
            EXPECT_EQ(e->xbutton.button, button);
            EXPECT_EQ(e->xbutton.window, target);
        }
    }
}

TEST_F(X11Input, ClipboardServesTheTextToOtherClientsUntilReplaced) {
    XClient reader;
    // The owner of a selection hands over its data in a property of the requesting window, so the
    // reader needs a window of its own, even one never shown.
    const Window win = reader.MakeWindow(0, 0, 1, 1, PropertyChangeMask);
    const Atom utf8 = XInternAtom(reader.d, "UTF8_STRING", False);

    ASSERT_TRUE(backend->SetClipboardText(u"Gr\u00FC\u00DFe \u2603\r\nzwei"));
    struct Case {
        const char* target;
        Atom type;
        std::string bytes;
    };
    // STRING is ISO Latin-1: the umlaut and the sharp s become one byte each, and the snowman,
    // which has no place there, becomes a question mark. That literal is split because the "e"
    // would otherwise be read as a further hex digit of \xDF.
    const Case cases[] = {
        {"UTF8_STRING", utf8, "Gr\u00FC\u00DFe \u2603\r\nzwei"},
        {"TEXT", utf8, "Gr\u00FC\u00DFe \u2603\r\nzwei"},
        {"STRING", XA_STRING,
         "Gr\xFC\xDF"
         "e ?\r\nzwei"},
    };
    for (const Case& c : cases) {
        auto got = reader.ReadClipboard(win, c.target);
        ASSERT_TRUE(got) << c.target;
        EXPECT_EQ(got->first, c.type) << c.target;
        EXPECT_EQ(got->second, c.bytes) << c.target;
    }
    auto targets = reader.ReadClipboard(win, "TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->first, XA_ATOM);
    // Xlib hands over 32-bit property items as longs, which take 8 bytes on 64-bit Linux. Counting
    // them as 4 bytes would give the wrong number of atoms.
    std::vector<Atom> offered(targets->second.size() / sizeof(long));
    std::memcpy(offered.data(), targets->second.data(), offered.size() * sizeof(long));
    for (const char* name : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), XInternAtom(reader.d, name, False)),
                  offered.end())
            << name;
    }
    // A target that is not offered must be refused, not answered with text.
    EXPECT_FALSE(reader.ReadClipboard(win, "image/png"));

    ASSERT_TRUE(backend->SetClipboardText(u"neu"));
    auto replaced = reader.ReadClipboard(win, "UTF8_STRING");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->second, "neu");

    // Another client takes the clipboard; ours can take it back.
    const Atom clipboard = XInternAtom(reader.d, "CLIPBOARD", False);
    XSetSelectionOwner(reader.d, clipboard, win, CurrentTime);
    // The server has to see this client's claim before the backend makes its own on another
    // connection. Otherwise the two could arrive in the wrong order.
    XSync(reader.d, False);
    ASSERT_TRUE(backend->SetClipboardText(u"again"));
    // The backend's own window is not known here, so the test can only check that the reader has
    // lost the ownership.
    EXPECT_NE(XGetSelectionOwner(reader.d, clipboard), win);
    auto again = reader.ReadClipboard(win, "UTF8_STRING");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->second, "again");
}

TEST_F(X11Input, CtrlVPastesTheClipboardIntoTheFocusedClient) {
    ASSERT_TRUE(backend->SetClipboardText(u"pasted \u00E9"));
    // The first pass presses Ctrl and then V, the second releases V and then Ctrl, so V stays
    // inside Ctrl. The scan codes are 0, so the virtual key alone must be enough to find the keys.
    for (uint32_t up : {0u, pi::kKeyUp}) {
        if (up == 0) backend->KeyEvent(0x11, 0, 0);
        backend->KeyEvent(0x56, 0, up);
        if (up != 0) backend->KeyEvent(0x11, 0, pi::kKeyUp);
    }
    ASSERT_TRUE(client.WaitForKeyPress(XK_v, ControlMask));
    // Does what an application does on Ctrl+V: it asks for the selection once the key press has
    // arrived.
    auto pasted = client.ReadClipboard(target, "UTF8_STRING");
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->second, "pasted \u00E9");
}

TEST_F(X11Input, ActivateWindowTakesTheExactTitleElseTheFirstContainingIt) {
    const Window pad = client.MakeWindow(10, 10, 50, 50, 0);
    XStoreName(client.d, pad, "Pad");
    client.MapAndWait(pad);
    const Window padOne = client.MakeWindow(20, 20, 50, 50, 0);  // above "Pad": met first
    XStoreName(client.d, padOne, "Pad One");
    client.MapAndWait(padOne);
    const Window cafe = client.MakeWindow(30, 30, 50, 50, 0);
    XStoreName(client.d, cafe, "Cafe");
    const std::string utf8Title = "Caf\u00E9 \u2615";
    // The UTF-8 title differs from the plain name "Cafe" set above, so a match on the accented
    // letter can only come from this property. With format 8 the length counts bytes, here 9 for 6
    // characters.
    XChangeProperty(client.d, cafe, XInternAtom(client.d, "_NET_WM_NAME", False),
                    XInternAtom(client.d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8Title.data()),
                    static_cast<int>(utf8Title.size()));
    client.MapAndWait(cafe);
    const Window latin = client.MakeWindow(40, 40, 50, 50, 0);
    // The literal is split because the "c" that follows would otherwise count as a hex digit of
    // \xC9.
    XStoreName(client.d, latin,
               "Latin \xC9"
               "clair");  // WM_NAME as ISO Latin-1
    client.MapAndWait(latin);

    struct Case {
        std::u16string title;
        Window expected;  // None: not found
    };
    // "Pad" is also part of "Pad One", which is met first, so the first row passes only if an
    // exact title wins over an earlier partial match.
    const Case cases[] = {
        {u"Pad", pad},
        {u"One", padOne},
        {u"Caf\u00E9 \u2615", cafe},
        {u"f\u00E9", cafe},
        {u"Latin \u00C9clair", latin},
        {u"\u00C9cl", latin},
        {u"Input test target", target},
        {u"nowhere", None},
        {u"pad", None},  // case-sensitive
        {u"", None},
    };
    for (const Case& c : cases) {
        // Cuts each UTF-16 unit down to one byte. This is good enough for a label in the failure
        // output and is used for nothing else.
        SCOPED_TRACE(std::string(c.title.begin(), c.title.end()));
        Window before;
        int revert;
        // Remembers the focus, because a title that is not found must leave it where it was.
        XGetInputFocus(client.d, &before, &revert);
        EXPECT_EQ(backend->ActivateWindow(c.title), c.expected != None);
        Window focus;
        // Asks over the client's connection, so the backend's request must already have taken
        // effect when ActivateWindow returns.
        XGetInputFocus(client.d, &focus, &revert);
        EXPECT_EQ(focus, c.expected != None ? c.expected : before);
        if (c.expected == None) continue;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        ASSERT_TRUE(XQueryTree(client.d, DefaultRootWindow(client.d), &root, &parent, &children, &n));
        // Also guards the index below, as n - 1 would wrap around for an empty list.
        ASSERT_GT(n, 0u);
        // XQueryTree lists the children from bottom to top, so the last one is the topmost.
        EXPECT_EQ(children[n - 1], c.expected);  // raised to the top
        XFree(children);
    }
}

TEST_F(X11Input, InputChoosesX11WhenADisplayOpens) {
    pi::SetInput(nullptr);
    int w = 0, h = 0;
    // The null backend would return false here, so success already rules it out.
    ASSERT_TRUE(pi::Input().ScreenSize(w, h));
    EXPECT_EQ(w, kScreenW);
    EXPECT_EQ(h, kScreenH);
    // Leaves no backend behind, so the next use in this process chooses afresh.
    pi::SetInput(nullptr);
}

TEST_F(X11Input, SeveralThreadsShareOneBackend) {
    // Starts at the middle of the screen. Each thread adds at most 1 at a time, so x stays between
    // 640 and 644 and no step is lost at an edge.
    backend->MoveAbsolute(Normalised(640, kScreenW), Normalised(512, kScreenH));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                backend->MoveRelative(1, 0);
                backend->MoveRelative(-1, 0);
                EXPECT_EQ(backend->KeyScan(u'a'), 0x41);
                int x, y;
                // Only success is checked here, because the position depends on what the other
                // threads are doing.
                EXPECT_TRUE(backend->CursorPos(x, y));
                // One thread sets the clipboard, at i = 0, 10, 20, 30 and 40, giving the texts
                // "thread 0" to "thread 4" while the others keep moving and asking.
                if (t == 0 && i % 10 == 0) {
                    EXPECT_TRUE(backend->SetClipboardText(u"thread " + std::u16string(1, u'0' + i / 10)));
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    int x, y;
    ASSERT_TRUE(backend->CursorPos(x, y));
    // Each thread's 50 steps right and 50 left cancel out, so any lost or doubled move would show
    // as another column.
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 512);
}

}  // namespace
