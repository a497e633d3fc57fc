// The golf modules' mouse side on an input backend of the test's own:
// arming's click (one-pixel screen included), the stroke moves and their
// pacing, and the two tilt trackers.
#include <modules/golf/golf_pointer.h>
#include <modules/golf/golf_tracker.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sized_screen.h"

namespace {

using namespace modules::golf;
using modules::runtime::HeldButtons;
using platform::input::RecordingBackend;
using pointertest::SizedScreen;
using pointertest::Timed;

std::vector<std::string> Repeat(const std::string& event, int n) {
    return std::vector<std::string>(n, event);
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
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
    EXPECT_GE(lines[2].first - lines[1].first, kArmClickMs * 1000);
    int x = -1, y = -1;
    rec.CursorPos(x, y);
    EXPECT_EQ(x, 959);
    EXPECT_EQ(y, 539);
    EXPECT_FALSE(buttons.AnyHeld());
}

TEST(GolfPointer, AOnePixelScreenDividesByNothing) {
    SizedScreen tiny(1, 1);
    HeldButtons buttons;
    CentreAndClick(tiny, buttons);
    EXPECT_EQ(tiny.Events(),
              (std::vector<std::string>{"move_abs 0 0", "button left down t=0", "button left up t=0"}));
}

TEST(GolfPointer, EachStrokeIsItsMovesTenMillisecondsApart) {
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
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_GE(lines[i].first - lines[i - 1].first, kStrokeMovePauseMs * 1000)
                << stroke << " move " << i;
    }
    RecordingBackend rec("");
    PlayStrokeMoves(rec, 4);
    PlayStrokeMoves(rec, -1);
    EXPECT_TRUE(rec.Events().empty());
}

class GolfTracker : public testing::Test {
protected:
    void SetUp() override {
        s_ = std::make_unique<GolfSwingState>();
        s_->armed = true;
    }
    // One tracker run at this heading; the moves it made.
    std::vector<std::string> Coarse(int heading) {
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
    EXPECT_TRUE(Fine(7).empty());
    EXPECT_TRUE(Fine(9).empty());  // step 3, first run up
    EXPECT_EQ(s_->stepCount, 1);
    EXPECT_TRUE(Fine(9).empty());
    EXPECT_EQ(s_->stepCount, 2);
    EXPECT_EQ(Fine(9), Repeat("move_rel 0 2", 60));  // steps 0 to 3
    EXPECT_EQ(s_->stepCount, 5);
    EXPECT_EQ(Fine(12), Repeat("move_rel 0 2", 20));              // a continuing direction moves at once
    EXPECT_EQ(Fine(100), Repeat("move_rel 0 2", 20 * (26 - 4)));  // 80 at most
    EXPECT_EQ(s_->trackedAngle, 80);
    // Back down: -1, -2, then 100 pixels up per step.
    EXPECT_TRUE(Fine(74).empty());
    EXPECT_EQ(s_->stepCount, -1);
    EXPECT_TRUE(Fine(74).empty());
    EXPECT_EQ(Fine(74), Repeat("move_rel 0 -5", 40));
    EXPECT_EQ(s_->stepCount, -4);
    // The fine tracker does not wait for a swing.
    s_->swingCounter = 5;
    EXPECT_EQ(Fine(71), Repeat("move_rel 0 -5", 20));
}

}  // namespace
