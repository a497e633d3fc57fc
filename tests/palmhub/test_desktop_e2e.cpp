// The phone drives a real X desktop (Xvfb) with no module loaded: keys,
// taps, moves, two-finger scrolling, text paste and typed characters reach
// a real X client.
#include <gtest/gtest.h>

#include <palmhub/palmlink.h>
#include <palmhub/wire.h>
#include "sim_phone.h"
#include "wait_until.h"
#include "xclient.h"

#include <X11/keysym.h>

using namespace std::chrono_literals;
using sim::SimPhone;
using sim::TouchPayload;
namespace wire = palmhub::wire;

namespace {

// The echoed bytes are 0xA0, 0xA1, ...: the confirmation must carry them.
std::vector<uint8_t> KeyMapPayload(uint8_t index, uint8_t state) {
    wire::KeyMap k;
    for (size_t i = 0; i < wire::KeyMap::kEchoBytes; ++i) k.echo[i] = static_cast<uint8_t>(0xA0 + i);
    k.states[index] = state;
    // The key number goes in twice: as the slot in states that holds 1 for down or 0 for up, and
    // as index.
    k.index = index;
    return sim::Payload(k);
}

// Opens a 1280 by 1024 window that stands in for the desktop's application, then links a simulated
// phone to the library. Tests send phone messages and watch which X events reach that window.
class PhoneDrivesDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(client.d, nullptr) << "no X display";
        target = client.MakeWindow(0, 0, 1280, 1024,
                                   KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
        XStoreName(client.d, target, "Phone target");
        client.MapAndWait(target);
        // The window must be mapped first: X refuses focus to a window that is not viewable.
        XSetInputFocus(client.d, target, RevertToParent, CurrentTime);
        // The centre of the window, so clicks land inside it and the later move of 30 by 20 is not
        // cut off at a screen edge.
        XWarpPointer(client.d, None, DefaultRootWindow(client.d), 0, 0, 0, 0, 640, 512);
        // Waits until the server has handled the focus and pointer requests, so no phone input can
        // overtake them.
        XSync(client.d, False);
        ASSERT_TRUE(session.Accepted());
    }
    std::optional<XEvent> Button(int type, unsigned button) {
        return client.WaitFor([=](const XEvent& e) { return e.type == type && e.xbutton.button == button; });
    }

    XClient client;
    Window target = 0;
    SimPhone phone;
    // Declared after phone because it is built from it; members are destroyed in reverse, so the
    // session goes before the phone it refers to.
    sim::Session<CPalmlink> session{phone};
};

TEST_F(PhoneDrivesDesktop, KeyZeroClicksAndIsConfirmed) {
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_KEYMAP, KeyMapPayload(0, 1)));
    ASSERT_TRUE(Button(ButtonPress, 1));
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_KEYMAP, KeyMapPayload(0, 0)));
    ASSERT_TRUE(Button(ButtonRelease, 1));
    // One confirmation for the press and one for the release; the first is checked below.
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_KEYCONFIRM, 2, 2000));
    auto confirm = phone.MessagesOfType(wire::MESSAGE_TYPE_KEYCONFIRM).front();
    EXPECT_EQ(8, confirm.length);  // the echoed bytes alone
    for (size_t i = 0; i < wire::KeyMap::kEchoBytes; ++i) EXPECT_EQ(0xA0 + i, confirm.payload()[i]);
}

// Only the down state is sent, yet a release is expected too: one message gives the whole
// keystroke.
TEST_F(PhoneDrivesDesktop, KeyTwoPressesEscape) {
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_KEYMAP, KeyMapPayload(2, 1)));
    ASSERT_TRUE(client.WaitForKeyPress(XK_Escape));
    EXPECT_TRUE(client.Next(KeyRelease));
}

TEST_F(PhoneDrivesDesktop, TapClicksAndMoveMovesThePointer) {
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_TOUCH, TouchPayload({{1, 10.00, 100, 100, 0, 1}})));
    // Lifted 0.05 after landing and only 4 and 3 units away, which still counts as a tap.
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_TOUCH, TouchPayload({{1, 10.05, 104, 103, 3, 1}})));
    ASSERT_TRUE(Button(ButtonPress, 1));
    ASSERT_TRUE(Button(ButtonRelease, 1));

    int x0, y0, x1, y1;
    // Read after the tap, so only the second touch counts: 80 - 50 = 30 across and 70 - 50 = 20
    // down.
    PointerAt(client.d, x0, y0);
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_TOUCH, TouchPayload({{2, 20.0, 50, 50, 0, 1}})));
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_TOUCH, TouchPayload({{2, 20.1, 80, 70, 1, 1}})));
    // Lifted long after it landed: no click.
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_TOUCH, TouchPayload({{2, 20.5, 80, 70, 3, 1}})));
    // The pointer moves some time after the send, so its position is polled; the checks below then
    // report the last values read.
    testwait::Until(
        [&] {
            PointerAt(client.d, x1, y1);
            return x1 - x0 == 30 && y1 - y0 == 20;
        },
        2s, 20ms);
    EXPECT_EQ(30, x1 - x0);
    EXPECT_EQ(20, y1 - y0);
    EXPECT_FALSE(client.Next(ButtonPress, 300));
}

TEST_F(PhoneDrivesDesktop, TwoFingersDownScroll) {
    session.link.EnableStringMode(true);  // touches go to the two-finger gestures
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_TOUCH,
                                  TouchPayload({{1, 1.0, 100, 100, 0, 1}, {2, 1.0, 200, 100, 0, 1}})));
    // Both fingers move down together, y going from 110 to 150 in steps of 10, while staying 100
    // apart.
    for (int k = 1; k <= 5; ++k) {
        int16_t y = static_cast<int16_t>(100 + 10 * k);
        ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_TOUCH, TouchPayload({{1, 1.0 + k, 100, y, 1, 1},
                                                                              {2, 1.0 + k, 200, y, 1, 1}})));
    }
    EXPECT_TRUE(Button(ButtonPress, 5));  // one notch down, on the fourth qualifying step
}

TEST_F(PhoneDrivesDesktop, TextIsPastedThroughTheClipboard) {
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_STRING, sim::StringPayload(u"a\nb")));
    // Ctrl+V is awaited before the clipboard is read, since the text has to be there by the time
    // the paste key arrives.
    ASSERT_TRUE(client.WaitForKeyPress(XK_v, ControlMask));
    auto pasted = client.ReadClipboard(target, "UTF8_STRING");
    ASSERT_TRUE(pasted);
    // The line feed sent by the phone arrives as a carriage return and line feed.
    EXPECT_EQ("a\r\nb", pasted->second);
}

TEST_F(PhoneDrivesDesktop, KeyboardCharacterTypes) {
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_KEYBOARD, {'x'}));
    EXPECT_TRUE(client.WaitForKeyPress(XK_x));
}

}  // namespace
