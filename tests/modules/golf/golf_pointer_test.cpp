// The golf modules' mouse side on an input backend of the test's own: the
// absolute coordinates (one-pixel screen included), the stroke moves and
// their pacing, the touch pad and the two tilt trackers.
#include <modules/golf/golf_pointer.h>
#include <modules/golf/golf_touchpad.h>
#include <modules/golf/golf_tracker.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace modules::golf;
using platform::input::RecordingBackend;

// The recording backend on a screen of the test's size (the recording
// backend's own is 1920 x 1080); the cursor is kept on that screen.
class SizedScreen final : public InputBackend {
public:
    // The cursor starts at 0, 0 and follows absolute moves alone.
    SizedScreen(int width, int height) : width_(width), height_(height) {}
    std::vector<std::string> Events() const { return rec_.Events(); }

    void KeyEvent(uint8_t vk, uint8_t scan, uint32_t flags) override { rec_.KeyEvent(vk, scan, flags); }
    // Recorded but not applied to x_ and y_, so CursorPos does not change after a relative move.
    void MoveRelative(int dx, int dy) override { rec_.MoveRelative(dx, dy); }
    // Turns the 0 to 65535 range back into pixels, rounding to the nearest. AbsoluteCoordinate
    // rounds down, so rounding down again would lose a pixel: 959 of 1920 becomes 32750, and 32750
    // * 1919 / 65535 is 958.99, which must read as 959. The product is taken in long long because
    // it can pass the int range on very wide screens.
    void MoveAbsolute(int nx, int ny) override {
        rec_.MoveAbsolute(nx, ny);
        x_ = width_ > 1 ? static_cast<int>((static_cast<long long>(nx) * (width_ - 1) + 32767) / 65535) : 0;
        y_ = height_ > 1 ? static_cast<int>((static_cast<long long>(ny) * (height_ - 1) + 32767) / 65535) : 0;
    }
    void Button(MouseButton b, bool down, uint32_t t) override { rec_.Button(b, down, t); }
    void Wheel(int d) override { rec_.Wheel(d); }
    void HWheel(int d) override { rec_.HWheel(d); }
    bool CursorPos(int& x, int& y) override {
        x = x_;
        y = y_;
        return true;
    }
    bool ScreenSize(int& w, int& h) override {
        w = width_;
        h = height_;
        return true;
    }
    uint8_t ScanCodeOf(uint8_t vk) override { return rec_.ScanCodeOf(vk); }
    int16_t KeyScan(char16_t ch) override { return rec_.KeyScan(ch); }
    bool SetClipboardText(const std::u16string& t) override { return rec_.SetClipboardText(t); }
    bool ActivateWindow(const std::u16string& t) override { return rec_.ActivateWindow(t); }

private:
    RecordingBackend rec_{""};
    const int width_, height_;
    int x_ = 0, y_ = 0;
};

// Microseconds and text of each recorded line.
std::vector<std::pair<long long, std::string>> Timed(const RecordingBackend& rec) {
    // Splits at the first space alone, since the event text has spaces of its own. Every line must
    // begin with its time as a number, or stoll throws.
    std::vector<std::pair<long long, std::string>> out;
    for (const auto& line : rec.Lines()) {
        const size_t space = line.find(' ');
        out.emplace_back(std::stoll(line.substr(0, space)), line.substr(space + 1));
    }
    return out;
}

std::vector<std::string> Repeat(const std::string& event, int n) {
    return std::vector<std::string>(n, event);
}
// Lets an expected list be written as a sum of repeats. The first operand is taken by value, so
// the caller's list is not changed.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The result is pixel * 65535 / (size - 1), rounded down: 959 * 65535 / 1919 = 32750.4 gives
// 32750. The last pixel maps to exactly 65535, and a size of 0 or 1 gives 0 because there is
// nothing to divide by.
TEST(GolfPointer, AbsoluteCoordinates) {
    const struct {
        int pixel, size, expected;
    } cases[] = {
        {0, 1920, 0}, {1919, 1920, 65535}, {959, 1920, 32750}, {539, 1080, 32737},    {0, 1, 0},
        {0, 0, 0},    {5, 1, 0},           {1, 2, 65535},      {32767, 32768, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteCoordinate(c.pixel, c.size), c.expected) << c.pixel << " of " << c.size;
}

TEST(GolfPointer, ArmingCentresAndClicks) {
    RecordingBackend rec("");
    HeldButtons buttons;
    CentreAndClick(rec, buttons);
    const auto lines = Timed(rec);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "move_abs 32750 32737");
    EXPECT_EQ(lines[1].second, "button left down t=0");
    EXPECT_EQ(lines[2].second, "button left up t=0");
    // Recorded times are in microseconds, hence the factor 1000. Only a lower bound is checked, as
    // a sleep may last longer.
    EXPECT_GE(lines[2].first - lines[1].first, kArmClickMs * 1000);
    int x = -1, y = -1;
    rec.CursorPos(x, y);
    // The centre is (size - 1) / 2 rounded down: 1919 / 2 = 959 and 1079 / 2 = 539.
    EXPECT_EQ(x, 959);
    EXPECT_EQ(y, 539);
    EXPECT_FALSE(buttons.AnyHeld());
}

// With one pixel, size - 1 is 0. Both the centring and the move by 30, -12 must end at 0 0, the
// one place the cursor can be.
TEST(GolfPointer, AOnePixelScreenDividesByNothing) {
    SizedScreen tiny(1, 1);
    HeldButtons buttons;
    CentreAndClick(tiny, buttons);
    MouseMoveBy(tiny, 30, -12);
    EXPECT_EQ(tiny.Events(), (std::vector<std::string>{"move_abs 0 0", "button left down t=0",
                                                       "button left up t=0", "move_abs 0 0"}));
}

TEST(GolfPointer, AbsoluteMovesStayOnTheScreen) {
    SizedScreen screen(1920, 1080);
    // The steps build on each other: each starts where the one before left the cursor. A step past
    // an edge stops at the edge, so -5000 from 110 ends at 0 and 5000 ends at 1919, 1079.
    const struct {
        int dx, dy;
        int x, y;  // the cursor afterwards
    } steps[] = {
        {100, 100, 100, 100},     {10, -5, 110, 95},    {-5000, 0, 0, 95},
        {5000, 5000, 1919, 1079}, {-1, -1, 1918, 1078},
    };
    for (const auto& s : steps) {
        MouseMoveBy(screen, s.dx, s.dy);
        int x = -1, y = -1;
        screen.CursorPos(x, y);
        EXPECT_EQ(x, s.x) << s.dx << ", " << s.dy;
        EXPECT_EQ(y, s.y) << s.dx << ", " << s.dy;
    }
    // The first step goes to pixel 100, 100: 6553500 / 1919 = 3415.06 and 6553500 / 1079 = 6073.7,
    // both rounded down.
    EXPECT_EQ(screen.Events()[0], "move_abs 3415 6073");
}

TEST(GolfPointer, EachStrokeIsItsMovesTenMillisecondsApart) {
    // Indexed by stroke number. Each stroke first moves down, then up in ten moves; stroke 0 goes
    // 4 * 3 = 12 pixels down and 10 * 30 = 300 up.
    const std::vector<std::string> expected[kGolfStrokes] = {
        Repeat("move_rel 0 3", 4) + Repeat("move_rel 0 -30", 10),
        Repeat("move_rel 0 3", 2) + Repeat("move_rel 0 -20", 10),
        Repeat("move_rel 0 3", 2) + Repeat("move_rel 0 -30", 10),
        Repeat("move_rel 0 60", 10) + Repeat("move_rel 0 -60", 10),
    };
    for (int stroke = 0; stroke < kGolfStrokes; ++stroke) {
        RecordingBackend rec("");
        PlayStrokeMoves(rec, stroke);
        EXPECT_EQ(rec.Events(), expected[stroke]) << stroke;
        const auto lines = Timed(rec);
        // Starts at 1 because each move is compared with the one before it; the first has no pause
        // to check.
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_GE(lines[i].first - lines[i - 1].first, kStrokeMovePauseMs * 1000)
                << stroke << " move " << i;
    }
    RecordingBackend rec("");
    // Numbers just outside 0 to 3 play nothing instead of reading past a table.
    PlayStrokeMoves(rec, 4);
    PlayStrokeMoves(rec, -1);
    EXPECT_TRUE(rec.Events().empty());
}

TEST(GolfPointer, HeldButtonsReleaseOnlyWhatIsHeld) {
    RecordingBackend rec("");
    HeldButtons buttons;
    buttons.ReleaseAll(rec);
    EXPECT_TRUE(rec.Events().empty());
    buttons.Press(rec, MouseButton::Right);
    buttons.Press(rec, MouseButton::Left);
    // Left is released on its own here, so the ReleaseAll below has just the right button left to
    // send. The second ReleaseAll sends nothing, because releasing also forgets the button.
    buttons.Release(rec, MouseButton::Left);
    EXPECT_TRUE(buttons.IsHeld(MouseButton::Right));
    buttons.ReleaseAll(rec);
    buttons.ReleaseAll(rec);
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"button right down t=0", "button left down t=0",
                                                      "button left up t=0", "button right up t=0"}));
}

// Builds one touch event. In these tests phase 0 begins a touch, 1 moves it and 3 ends it, and
// times are in seconds. Fields not set here are zero.
TouchPoint Touch(uint8_t phase, double time, int16_t x, int16_t y, uint8_t taps = 1) {
    TouchPoint p{};
    p.time = time;
    p.x = x;
    p.y = y;
    p.phase = phase;
    p.tapCount = taps;
    return p;
}

// The limit lies at a quarter of a second: 0.2 gives a click, 0.3 does not. The long touch still
// sends a release, though no button was pressed, so that event must not be taken as a sign of a
// click.
TEST(GolfTouchPad, ShortTouchClicksLongOneOnlyReleases) {
    for (const double held : {0.2, 0.3}) {
        SizedScreen screen(1920, 1080);
        HeldButtons buttons;
        TouchPad pad(0, nullptr);
        pad.OnTouch(screen, buttons, Touch(0, 10.0, 50, 50));
        pad.OnTouch(screen, buttons, Touch(3, 10.0 + held, 50, 50));
        const std::vector<std::string> release{"button left up t=0"};
        EXPECT_EQ(screen.Events(),
                  held < 0.25 ? std::vector<std::string>{"button left down t=0"} + release : release)
            << held;
        EXPECT_FALSE(buttons.AnyHeld());
    }
}

TEST(GolfTouchPad, MovesThreeTimesTheFingerAndDragsOneToOne) {
    SizedScreen screen(1920, 1080);
    // Starts away from the edges, so no move in this test is cut short by the screen.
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
    // The finger moved by 10, -5; three times that is 30, -15, so 500, 500 becomes 530, 485.
    EXPECT_EQ(cursor(), (std::pair{530, 485}));
    pad.OnTouch(screen, buttons, Touch(1, 1.2, 110, 95));  // no change: no move
    pad.OnTouch(screen, buttons, Touch(3, 1.5, 110, 95));
    // A double tap then a move: the left button held, the cursor 1:1.
    pad.OnTouch(screen, buttons, Touch(0, 2.0, 200, 200, 2));
    pad.OnTouch(screen, buttons, Touch(1, 2.1, 204, 203, 2));
    EXPECT_TRUE(pad.Dragging());
    EXPECT_TRUE(buttons.IsHeld(MouseButton::Left));
    // The drag adds the finger's own 4, 3 to 530, 485, with no factor.
    EXPECT_EQ(cursor(), (std::pair{534, 488}));
    pad.OnTouch(screen, buttons, Touch(1, 2.2, 214, 203, 2));  // no second press
    pad.OnTouch(screen, buttons, Touch(3, 2.6, 214, 203, 2));
    EXPECT_FALSE(pad.Dragging());
    EXPECT_FALSE(buttons.AnyHeld());
    const auto events = screen.Events();
    // The seven are the starting move, the finger's move, the release of the long touch, the
    // drag's press, its two moves and its release. The sample without a change adds none.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[2], "button left up t=0");
    EXPECT_EQ(events[3], "button left down t=0");
    EXPECT_EQ(events[6], "button left up t=0");
}

TEST(GolfTouchPad, TheSportsEventClickHoldsTheButton) {
    RecordingBackend rec("");
    HeldButtons buttons;
    // The first argument is the time a click holds the button, in milliseconds; the other touch
    // pad tests pass 0.
    TouchPad pad(20, nullptr);
    pad.OnTouch(rec, buttons, Touch(0, 0.0, 5, 5));
    pad.OnTouch(rec, buttons, Touch(3, 0.1, 5, 5));
    const auto lines = Timed(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "button left down t=0");
    EXPECT_EQ(lines[1].second, "button left up t=0");
    EXPECT_GE(lines[1].first - lines[0].first, 20'000);
}

class GolfTracker : public testing::Test {
protected:
    void SetUp() override {
        s_ = std::make_unique<GolfSwingState>();
        // The coarse tracker does nothing unless armed, so the tests start armed and switch it off
        // where that is the point.
        s_->armed = true;
    }
    // One tracker run at this heading; the moves it made.
    std::vector<std::string> Coarse(int heading) {
        // The state carries over from call to call while the recorder is new, so a result holds
        // the moves of this run alone, measured from where earlier runs left the tracker.
        s_->heading = heading;
        RecordingBackend rec("");
        EXPECT_FALSE(TrackTiltCoarse(*s_, rec));
        return rec.Events();
    }
    std::vector<std::string> Fine(int heading) {
        s_->heading = heading;
        RecordingBackend rec("");
        EXPECT_FALSE(TrackTiltFine(*s_, rec));
        return rec.Events();
    }
    std::unique_ptr<GolfSwingState> s_;
};

// A step is 5 degrees, rounded down, and tracking begins from step 7. One step down is ten moves
// of 2 pixels: 56 / 5 = 11 is three steps past 8, so 30 moves, and stepCount goes from 1 to 4.
TEST_F(GolfTracker, CoarseStartsAtFortyDegreesTwentyPixelsAStep) {
    EXPECT_TRUE(Coarse(39).empty());
    EXPECT_FALSE(s_->tiltLatch);
    // From step 7 (35 degrees) to step 8.
    EXPECT_EQ(Coarse(40), Repeat("move_rel 0 2", 10));
    EXPECT_EQ(s_->trackedAngle, 40);
    EXPECT_EQ(s_->stepCount, 1);
    EXPECT_TRUE(Coarse(44).empty());
    EXPECT_EQ(Coarse(56), Repeat("move_rel 0 2", 30));  // steps 8 to 11
    EXPECT_TRUE(s_->tiltLatch);
    EXPECT_EQ(s_->stepCount, 4);
    // Headings above 270 count as negative; 180 and above as 180.
    EXPECT_EQ(TrackerAngle(355), -5);
    EXPECT_EQ(TrackerAngle(270), 270);
}

// The runs that move nothing leave the tracked step at 12, so 49, step 9, is measured from there:
// three steps, ten moves of -1 each, half the distance of a step down. stepCount drops by the same
// three, from 5 to 2.
TEST_F(GolfTracker, CoarseFallsOnlyThreeToTenStepsAfterFiveDown) {
    Coarse(40);
    EXPECT_EQ(Coarse(64), Repeat("move_rel 0 2", 40));  // step 12, five steps down
    EXPECT_EQ(s_->stepCount, 5);
    EXPECT_TRUE(Coarse(59).empty());                     // one step: nothing
    EXPECT_TRUE(Coarse(54).empty());                     // two steps: nothing
    EXPECT_TRUE(Coarse(9).empty());                      // step 1: eleven steps at once
    EXPECT_EQ(Coarse(49), Repeat("move_rel 0 -1", 30));  // step 9: three steps up
    EXPECT_EQ(s_->stepCount, 2);
    EXPECT_EQ(s_->trackedAngle, 49);
    // Fewer than five steps down now: a fall moves nothing.
    EXPECT_TRUE(Coarse(30).empty());
}

TEST_F(GolfTracker, CoarseWaitsForTheSwingAndTheArming) {
    // Each condition is put back before the next is set, so each is shown to block on its own. A
    // blocked run also leaves trackedAngle alone.
    s_->swingCounter = 3;
    EXPECT_TRUE(Coarse(60).empty());
    s_->swingCounter = 0;
    s_->strokePlayed = true;
    EXPECT_TRUE(Coarse(60).empty());
    s_->strokePlayed = false;
    s_->armed = false;
    EXPECT_TRUE(Coarse(60).empty());
    EXPECT_EQ(s_->trackedAngle, 0);
}

TEST_F(GolfTracker, FineMovesFromTheThirdRunOfANewDirection) {
    // Fine steps are 3 degrees. This run is not counted: stepCount is 1, not 2, after the next
    // one.
    EXPECT_TRUE(Fine(7).empty());
    EXPECT_TRUE(Fine(9).empty());  // step 3, first run up
    EXPECT_EQ(s_->stepCount, 1);
    EXPECT_TRUE(Fine(9).empty());
    EXPECT_EQ(s_->stepCount, 2);
    // The two waiting runs did not move the tracked angle, so the third makes up all three steps
    // at once, 20 moves of 2 pixels each. stepCount goes from 2 to 5.
    EXPECT_EQ(Fine(9), Repeat("move_rel 0 2", 60));  // steps 0 to 3
    EXPECT_EQ(s_->stepCount, 5);
    EXPECT_EQ(Fine(12), Repeat("move_rel 0 2", 20));              // a continuing direction moves at once
    // 100 is cut to 80, and 80 / 3 = 26. From step 4 that is 22 steps of 20 moves.
    EXPECT_EQ(Fine(100), Repeat("move_rel 0 2", 20 * (26 - 4)));  // 80 at most
    EXPECT_EQ(s_->trackedAngle, 80);
    // Back down: -1, -2, then 100 pixels up per step.
    EXPECT_TRUE(Fine(74).empty());
    // A change of direction starts the count again from -1, however high it was, so the wait of
    // two runs applies once more.
    EXPECT_EQ(s_->stepCount, -1);
    EXPECT_TRUE(Fine(74).empty());
    // 74 / 3 = 24, two steps below 26: 40 moves of -5, and stepCount goes from -2 to -4.
    EXPECT_EQ(Fine(74), Repeat("move_rel 0 -5", 40));
    EXPECT_EQ(s_->stepCount, -4);
    // The fine tracker does not wait for a swing.
    s_->swingCounter = 5;
    // 71 / 3 = 23 is one step further in the same direction, so it moves at once even with
    // swingCounter at 5.
    EXPECT_EQ(Fine(71), Repeat("move_rel 0 -5", 20));
}

}  // namespace
