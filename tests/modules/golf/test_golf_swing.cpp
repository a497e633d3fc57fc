// The golf motion side: the heading from the tilt, arming, and when a swing
// is classified.
#include <modules/golf/golf_swing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace modules::golf;

double ExpectedLogistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

class Recorder final : public GolfSwingActions {
public:
    explicit Recorder(const GolfSwingState& state) : state_(state) {}
    void Arm() override {
        ++arms;
        armedBefore = state_.armed;
    }
    void PlayStroke(int index) override {
        strokes.push_back(index);
        full = IsGolfBufferFull(state_.buffer, copy);
    }
    int arms = 0;
    bool armedBefore = false;
    std::vector<int> strokes;
    bool full = false;
    double copy[kGolfValues];

private:
    const GolfSwingState& state_;
};

// The classifier's choice does not matter here: a model that always names
// stroke 2.
std::unique_ptr<GolfSwingModel> StrokeTwo() {
    auto m = std::make_unique<GolfSwingModel>();
    for (auto& s : m->scaling) s = {0.0, 1.0};
    for (int k = 0; k < kGolfStrokes; ++k) m->values[15 * (1 + kGolfValues) + k * 16] = k == 2 ? 5.0 : -5.0;
    return m;
}

class GolfSwingTest : public testing::Test {
protected:
    void SetUp() override {
        s_ = std::make_unique<GolfSwingState>();
        ResetGolfSwing(*s_);
        actions_ = std::make_unique<Recorder>(*s_);
    }

    // One sample after which the filter holds exactly this gravity and this
    // linear motion.
    void Feed(double gx, double gy, double gz, double lx = 0, double ly = 0, double lz = 0) {
        auto& f = s_->filter;
        f.lowPassWeight = 0.0;
        f.gravityX = gx;
        f.gravityY = gy;
        f.gravityZ = gz;
        f.highPassCoefficient = 1.0;
        f.previousX = f.previousY = f.previousZ = 0.0;
        f.linearX = f.linearY = f.linearZ = 0.0;
        OnGolfSample(*s_, lx, ly, lz, *actions_, *model_);
    }
    // Upright and level.
    void FeedUpright(double lx = 0, double ly = 0, double lz = 0) { Feed(0, 1, 0, lx, ly, lz); }
    // Gravity of unit length at this tilt (degrees).
    void FeedTilt(double tilt, double length = 1.0) {
        const double r = tilt * M_PI / 180;
        Feed(-length * std::cos(r), length * std::sin(r), 0);
    }
    // Button held, ring full, armed.
    void ArmWithFullRing() {
        s_->coarseHeld = true;
        for (int i = 0; i < 40; ++i) FeedUpright();
        ASSERT_TRUE(s_->armed);
    }

    std::unique_ptr<GolfSwingState> s_;
    std::unique_ptr<Recorder> actions_;
    std::unique_ptr<GolfSwingModel> model_ = StrokeTwo();
};

TEST_F(GolfSwingTest, NoButtonNoTracking) {
    s_->swingCounter = 7;
    s_->strokePlayed = true;
    s_->heading = 123;
    FeedUpright(-1.5, 1.5, 0);
    EXPECT_EQ(s_->swingCounter.load(), 0);
    EXPECT_FALSE(s_->strokePlayed);
    EXPECT_EQ(s_->heading.load(), 123);
    EXPECT_EQ(s_->buffer.writePosition, 0);
    EXPECT_EQ(actions_->arms, 0);
}

TEST_F(GolfSwingTest, UprightAndLevelArms) {
    s_->coarseHeld = true;
    s_->trackedAngle = 17;
    s_->tiltLatch = true;
    FeedUpright();
    EXPECT_EQ(s_->filter.spare[2], 90.0);
    EXPECT_EQ(s_->heading.load(), 0);
    EXPECT_EQ(actions_->arms, 1);
    EXPECT_FALSE(actions_->armedBefore);
    EXPECT_TRUE(s_->armed);
    EXPECT_EQ(s_->trackedAngle.load(), 0);
    EXPECT_FALSE(s_->tiltLatch);
    EXPECT_EQ(s_->buffer.writePosition, 6);
    FeedUpright();
    EXPECT_EQ(actions_->arms, 1);  // once until disarmed
}

TEST_F(GolfSwingTest, HeadingWithinFiveDegreesArms) {
    const struct {
        double tilt;  // heading = 90 - tilt, truncated
        int heading;
        bool arms;
    } cases[] = {
        {84.5, 5, true}, {95.5, 355, true}, {83.5, 6, false}, {96.5, 354, false}, {89.9, 0, true},
    };
    for (const auto& c : cases) {
        SetUp();
        s_->fineHeld = true;
        FeedTilt(c.tilt);
        EXPECT_EQ(s_->heading.load(), c.heading) << c.tilt;
        EXPECT_EQ(s_->armed.load(), c.arms) << c.tilt;
    }
    // Gravity y exactly 0.6 is not upright enough.
    SetUp();
    s_->coarseHeld = true;
    Feed(0, 0.6, 0.8);
    EXPECT_EQ(s_->heading.load(), 0);
    EXPECT_FALSE(s_->armed);
    Feed(0, std::nextafter(0.6, 1.0), 0.8);
    EXPECT_TRUE(s_->armed);
}

TEST_F(GolfSwingTest, ASwingStartsOnlyFastAndLeadingWithMinusX) {
    const struct {
        double lx, ly;
        bool starts;
    } cases[] = {
        {-1.2, 1.2, true},   // length about 1.70
        {-1.0, 1.4, false},  // x not below -1.0
        {-1.6, 0.0, false},  // length exactly 1.6
        {-1.7, 0.0, true},  {1.2, -1.2, false},
    };
    for (const auto& c : cases) {
        SetUp();
        ArmWithFullRing();
        FeedUpright(c.lx, c.ly);
        EXPECT_EQ(s_->swingCounter.load(), c.starts ? 2 : 0) << c.lx << ", " << c.ly;
    }
}

TEST_F(GolfSwingTest, TheFineButtonAloneNeverSwings) {
    s_->fineHeld = true;
    for (int i = 0; i < 40; ++i) FeedUpright();
    EXPECT_TRUE(s_->armed);
    FeedUpright(-2, 0);
    EXPECT_EQ(s_->swingCounter.load(), 0);
}

TEST_F(GolfSwingTest, ClassifiesOnThe24thSampleAfterTheStartAndClearsOnThe48th) {
    ArmWithFullRing();
    FeedUpright(-2, 0, 0);  // the start
    for (int after = 1; after <= 23; ++after) {
        FeedUpright(0.01 * after, 0, 0);
        EXPECT_EQ(s_->swingCounter.load(), after + 2);
        ASSERT_TRUE(actions_->strokes.empty()) << after;
    }
    FeedUpright(0.5, 0.25, 0.125);  // the 24th after the start
    ASSERT_EQ(actions_->strokes, std::vector<int>{2});
    EXPECT_TRUE(s_->strokePlayed);
    EXPECT_EQ(s_->swingCounter.load(), 26);
    EXPECT_DOUBLE_EQ(s_->buffer.scores[2], ExpectedLogistic(5.0));
    // The 35 samples ending with this one, oldest first.
    ASSERT_TRUE(actions_->full);
    EXPECT_EQ(actions_->copy[204], 0.5);
    EXPECT_EQ(actions_->copy[205], 0.25);
    EXPECT_EQ(actions_->copy[206], 0.125);
    EXPECT_EQ(actions_->copy[208], 1.0);            // gravity y
    EXPECT_EQ(actions_->copy[210 - 6 * 25], -2.0);  // the start sample, 24 before
    for (int after = 25; after < 48; ++after) {
        FeedUpright(-2, 0, 0);  // fast, but a swing is still going
        EXPECT_EQ(s_->swingCounter.load(), after + 2);
    }
    FeedUpright(0, 0, 0);  // the 48th after the start
    EXPECT_EQ(s_->swingCounter.load(), 0);
    EXPECT_FALSE(s_->strokePlayed);
    EXPECT_EQ(actions_->strokes.size(), 1u);
    // A new swing may start.
    FeedUpright(-2, 0, 0);
    EXPECT_EQ(s_->swingCounter.load(), 2);
}

TEST_F(GolfSwingTest, ASwingBeforeTheRingIsFullIsDropped) {
    s_->coarseHeld = true;
    FeedUpright();  // arms at once: the ring holds one sample
    ASSERT_TRUE(s_->armed);
    FeedUpright(-2, 0, 0);
    for (int after = 1; after <= 23; ++after) FeedUpright();
    EXPECT_EQ(s_->swingCounter.load(), 25);
    FeedUpright();  // 26 samples in the ring
    EXPECT_EQ(s_->swingCounter.load(), 0);
    EXPECT_TRUE(actions_->strokes.empty());
}

TEST_F(GolfSwingTest, GravityThatIsNotANumberKeepsTheHeading) {
    s_->coarseHeld = true;
    FeedTilt(60.5);
    EXPECT_EQ(s_->heading.load(), 29);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Feed(nan, nan, nan);
    EXPECT_EQ(s_->heading.load(), 29);
    EXPECT_FALSE(s_->armed);
}

}  // namespace
