// The runtime's mouse output and touch pad on input backends of the test's
// own: the absolute coordinates (one-pixel screen included), moves kept on
// the screen, the held buttons, and the touch pad's clicks, moves and drags.
#include <modules/runtime/mouse_output.h>
#include <modules/runtime/touch_pad.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sized_screen.h"

namespace {

using namespace modules::runtime;
using platform::input::RecordingBackend;
using pointertest::SizedScreen;
using pointertest::Timed;

// The last pixel maps to 65535, so the divisor is size - 1: 959 * 65535 / 1919 gives 32750. Sizes
// of 1 and 0 have no usable divisor and give 0, even for a pixel outside the screen.
TEST(MouseOutput, AbsoluteCoordinates) {
    const struct {
        int pixel, size, expected;
    } cases[] = {
        {0, 1920, 0}, {1919, 1920, 65535}, {959, 1920, 32750}, {539, 1080, 32737},    {0, 1, 0},
        {0, 0, 0},    {5, 1, 0},           {1, 2, 65535},      {32767, 32768, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteCoordinate(c.pixel, c.size), c.expected) << c.pixel << " of " << c.size;
}

TEST(MouseOutput, AOnePixelScreenDividesByNothing) {
    SizedScreen tiny(1, 1);
    MouseMoveBy(tiny, 30, -12);
    // The move is still sent, with both coordinates 0.
    EXPECT_EQ(tiny.Events(), (std::vector<std::string>{"move_abs 0 0"}));
}

TEST(MouseOutput, AbsoluteMovesStayOnTheScreen) {
    SizedScreen screen(1920, 1080);
    const struct {
        int dx, dy;
        int x, y;  // the cursor afterwards
    } steps[] = {
        {100, 100, 100, 100},     {10, -5, 110, 95},    {-5000, 0, 0, 95},
        {5000, 5000, 1919, 1079}, {-1, -1, 1918, 1078},
    };
    // Each step starts from where the last one ended. The overshoot is dropped at the edge, not
    // remembered: after 5000, 5000 stops at 1919, 1079, a step of -1, -1 shows at once.
    for (const auto& s : steps) {
        MouseMoveBy(screen, s.dx, s.dy);
        int x = -1, y = -1;
        screen.CursorPos(x, y);
        EXPECT_EQ(x, s.x) << s.dx << ", " << s.dy;
        EXPECT_EQ(y, s.y) << s.dx << ", " << s.dy;
    }
    // Fractions are cut off, not rounded: 100 * 65535 / 1079 is about 6073.7 and is sent as 6073.
    EXPECT_EQ(screen.Events()[0], "move_abs 3415 6073");
}

TEST(MouseOutput, HeldButtonsReleaseOnlyWhatIsHeld) {
    RecordingBackend rec("");
    HeldButtons buttons;
    buttons.ReleaseAll(rec);
    EXPECT_TRUE(rec.Events().empty());
    buttons.Press(rec, MouseButton::Right);
    buttons.Press(rec, MouseButton::Left);
    buttons.Release(rec, MouseButton::Left);
    EXPECT_TRUE(buttons.IsHeld(MouseButton::Right));
    // Left is already up, so the first call releases right alone and the second sends nothing.
    buttons.ReleaseAll(rec);
    buttons.ReleaseAll(rec);
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"button right down t=0", "button left down t=0",
                                                      "button left up t=0", "button right up t=0"}));
}

// In these tests phase 0 puts the finger down, 1 moves it and 3 lifts it. Times are in seconds and
// come from the touch itself, so a test can play a long touch without waiting.
TouchPoint Touch(uint8_t phase, double time, int16_t x, int16_t y, uint8_t taps = 1) {
    TouchPoint p{};
    p.time = time;
    p.x = x;
    p.y = y;
    p.phase = phase;
    p.tapCount = taps;
    return p;
}

TEST(TouchPad, ShortTouchClicksLongOneOnlyReleases) {
    // The two lengths lie on either side of the 0.25 s limit. The longer touch still sends a
    // button up, though no button was pressed.
    for (const double held : {0.2, 0.3}) {
        SizedScreen screen(1920, 1080);
        HeldButtons buttons;
        TouchPad pad(0, nullptr);
        pad.OnTouch(screen, buttons, Touch(0, 10.0, 50, 50));
        pad.OnTouch(screen, buttons, Touch(3, 10.0 + held, 50, 50));
        const std::vector<std::string> click{"button left down t=0", "button left up t=0"};
        const std::vector<std::string> release{"button left up t=0"};
        EXPECT_EQ(screen.Events(), held < 0.25 ? click : release) << held;
        EXPECT_FALSE(buttons.AnyHeld());
    }
}

TEST(TouchPad, MovesThreeTimesTheFingerAndDragsOneToOne) {
    SizedScreen screen(1920, 1080);
    // This setup move is recorded too, as event 0 of the seven counted at the end.
    screen.MoveAbsolute(AbsoluteCoordinate(500, 1920), AbsoluteCoordinate(500, 1080));
    HeldButtons buttons;
    TouchPad pad(0, nullptr);
    auto cursor = [&] {
        int x = 0, y = 0;
        screen.CursorPos(x, y);
        return std::pair{x, y};
    };
    pad.OnTouch(screen, buttons, Touch(0, 1.0, 100, 100));
    pad.OnTouch(screen, buttons, Touch(1, 1.1, 110, 95));
    // The finger went +10, -5, so the cursor goes +30, -15 from 500, 500.
    EXPECT_EQ(cursor(), (std::pair{530, 485}));
    pad.OnTouch(screen, buttons, Touch(1, 1.2, 110, 95));  // no change: no move
    pad.OnTouch(screen, buttons, Touch(3, 1.5, 110, 95));
    // A double tap then a move: the left button held, the cursor 1:1.
    pad.OnTouch(screen, buttons, Touch(0, 2.0, 200, 200, 2));
    // Movement is measured from where this touch began, so landing at 200, 200 causes no jump. The
    // finger's +4, +3 then takes the cursor from 530, 485 to 534, 488.
    pad.OnTouch(screen, buttons, Touch(1, 2.1, 204, 203, 2));
    EXPECT_TRUE(pad.Dragging());
    EXPECT_TRUE(buttons.IsHeld(MouseButton::Left));
    EXPECT_EQ(cursor(), (std::pair{534, 488}));
    pad.OnTouch(screen, buttons, Touch(1, 2.2, 214, 203, 2));  // no second press
    pad.OnTouch(screen, buttons, Touch(3, 2.6, 214, 203, 2));
    EXPECT_FALSE(pad.Dragging());
    EXPECT_FALSE(buttons.AnyHeld());
    const auto events = screen.Events();
    // In order: the setup move, the first finger move, the up of the long touch, the drag's press,
    // its two moves and its release.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[2], "button left up t=0");
    EXPECT_EQ(events[3], "button left down t=0");
    EXPECT_EQ(events[6], "button left up t=0");
}

TEST(TouchPad, TheSportsEventClickHoldsTheButton) {
    RecordingBackend rec("");
    HeldButtons buttons;
    // The first argument is how long a click keeps the button down, in milliseconds; the recorded
    // times compared below are in microseconds.
    TouchPad pad(20, nullptr);
    pad.OnTouch(rec, buttons, Touch(0, 0.0, 5, 5));
    pad.OnTouch(rec, buttons, Touch(3, 0.1, 5, 5));
    const auto lines = Timed(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "button left down t=0");
    EXPECT_EQ(lines[1].second, "button left up t=0");
    EXPECT_GE(lines[1].first - lines[0].first, 20'000);
}

}  // namespace
