// The flight-simulator motion tracking: rotation, the gravity filter and its
// angles, the tempo bands, the lock on a fast swing and its stop check.
#include <modules/pilot/pilot_tracking.h>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

using namespace modules::pilot;

// A tracker over its own settings and output.
struct Axis {
    explicit Axis(AxisSettings s, int index = 0) : settings(std::move(s)) {
        InitAxisTracker(tracker, settings, output, index);
    }
    void Feed(double angle) { UpdateAxisLock(tracker, angle, lock, nullptr); }
    // The output's decision, and whether it was marked changed (cleared here,
    // as the driver takes it).
    bool TakeChanged() {
        const bool changed = output.changed != 0;
        output.changed = 0;
        return changed;
    }

    AxisSettings settings;
    AxisOutput output;
    AxisTracker tracker;
    std::mutex lock;
};

AxisSettings Keys() {
    AxisSettings s;
    s.axis = 1;
    s.rightPress = u"{RAR-DN}";
    s.rightRelease = u"{RAR-UP}";
    s.leftPress = u"{LAR-DN}";
    s.leftRelease = u"{LAR-UP}";
    return s;
}

AxisSettings Bands() {
    AxisSettings s = Keys();
    s.tempoBands = {{0, 20, 3, 2}, {20, 45, 5, 1}};
    return s;
}

TEST(PilotTracking, AFlatPhoneMatchesNoBand) {
    Axis a(Bands());
    a.Feed(90);
    EXPECT_EQ(a.output.mode, -1);
    EXPECT_EQ(a.tracker.bandIndex, -1);
}

TEST(PilotTracking, TiltBandsSideAndOrder) {
    Axis a(Bands());
    a.Feed(120);  // 30 past level: band 1, the right side
    EXPECT_TRUE(a.TakeChanged());
    EXPECT_EQ(a.tracker.bandIndex, 1);
    EXPECT_EQ(a.tracker.bandDirection, -1);
    EXPECT_EQ(a.output.mode, 0);
    EXPECT_EQ(a.output.onTicks, 5);
    EXPECT_EQ(a.output.offTicks, 1);
    EXPECT_EQ(**a.output.press, u"{RAR-DN}");
    a.Feed(121);  // same band and side: nothing new for the driver
    EXPECT_FALSE(a.TakeChanged());
    a.Feed(100);  // band 0 below the last: starts with the key-up phase
    EXPECT_TRUE(a.TakeChanged());
    EXPECT_EQ(a.output.mode, 1);
    EXPECT_EQ(a.output.onTicks, 3);
    a.Feed(70);  // the left side (at or below 90)
    EXPECT_TRUE(a.TakeChanged());
    EXPECT_EQ(a.tracker.bandDirection, +1);
    EXPECT_EQ(**a.output.release, u"{LAR-UP}");
    a.Feed(30);  // 60 past level: beyond every band
    EXPECT_TRUE(a.TakeChanged());
    EXPECT_EQ(a.output.mode, -1);
    a.Feed(30);
    EXPECT_FALSE(a.TakeChanged());
}

TEST(PilotTracking, TheDelayAppliesFromNeutralOnly) {
    AxisSettings s = Keys();
    s.tempoBands = {{0, 20, 3, 2}};
    s.delayTriggerAngle = 5;
    Axis a(s);
    a.Feed(94);
    EXPECT_EQ(a.tracker.bandIndex, -1);
    a.Feed(96);
    EXPECT_EQ(a.tracker.bandIndex, 0);
    a.Feed(94);  // once engaged, 4 past level keeps it
    EXPECT_EQ(a.tracker.bandIndex, 0);
    EXPECT_EQ(a.output.mode, 0);
}

// A rule of speed 3 over a window of 5 samples.
AxisSettings Rules(int allowSameDirLock = 0) {
    AxisSettings s = Bands();
    s.hasReversalRules = 1;
    s.reversalRules = {{3, 5, 2, 2}};
    s.allowSameDirLock = allowSameDirLock;
    s.revStopCheckCycle = 10;
    s.revStopThreshold = 0.5;
    return s;
}

TEST(PilotTracking, AFastSwingLocks) {
    struct Case {
        double from;  // five samples, 15 degrees rising in all
        int allow;
        int lockDirection;
    };
    for (const Case& c : {Case{50, 0, -1}, Case{92, 0, 0}, Case{92, 1, -1}}) {
        SCOPED_TRACE(c.from);
        Axis a(Rules(c.allow));
        for (int i = 0; i < 5; ++i) a.Feed(c.from + i * 3.75);
        EXPECT_EQ(a.tracker.lockDirection, c.lockDirection);
        if (c.lockDirection != 0) {
            EXPECT_EQ(a.output.onTicks, 2);
            EXPECT_EQ(a.output.mode, 0);
            EXPECT_EQ(**a.output.press, u"{RAR-DN}");  // toward the right key
            EXPECT_EQ(a.tracker.lockHistoryPos, 0);
        }
    }
    // Just below the speed: no lock.
    Axis slow(Rules());
    for (int i = 0; i < 5; ++i) slow.Feed(50 + i * 2.9);
    EXPECT_EQ(slow.tracker.lockDirection, 0);
}

TEST(PilotTracking, WhileLockedOnlyAnEarlierRuleOrTheOtherDirectionRelocks) {
    AxisSettings s = Rules();
    s.reversalRules = {{5, 2, 4, 4}, {3, 5, 2, 2}};
    Axis a(s);
    for (int i = 0; i < 5; ++i) a.Feed(50 + i * 4);  // rule 1 (index 1) locks
    ASSERT_EQ(a.tracker.lockDirection, -1);
    EXPECT_EQ(a.tracker.lockRule, 1);
    a.TakeChanged();
    a.Feed(70);  // the same rule, the same direction: held, nothing new
    EXPECT_EQ(a.tracker.lockRule, 1);
    EXPECT_FALSE(a.TakeChanged());
    EXPECT_EQ(a.tracker.lockHistoryPos, 1);
    a.Feed(82);  // 12 in one sample (6 a sample over its window of 2): the earlier rule
                 // relocks and restarts the history
    EXPECT_EQ(a.tracker.lockRule, 0);
    EXPECT_TRUE(a.TakeChanged());
    EXPECT_EQ(a.output.onTicks, 4);
    EXPECT_EQ(a.tracker.lockHistoryPos, 0);
    a.Feed(60);  // falling while below 90 gives no direction without the same-direction lock
    EXPECT_EQ(a.tracker.lockDirection, -1);
    a.Feed(100);  // rising while above 90: no direction either
    EXPECT_EQ(a.tracker.lockDirection, -1);
    for (double angle : {120.0, 100.0}) a.Feed(angle);  // falling while above 90: the left key
    EXPECT_EQ(a.tracker.lockDirection, +1);
    EXPECT_EQ(**a.output.press, u"{LAR-DN}");
}

TEST(PilotTracking, TheStopCheckUnlocksWhenTheLastAnglesStayClose) {
    Axis a(Rules());
    for (int i = 0; i < 5; ++i) a.Feed(50 + i * 3.75);
    ASSERT_EQ(a.tracker.lockDirection, -1);
    a.TakeChanged();
    // Steady at 70: the rule matches for four more samples (the window still
    // reaches the rise); then the history needs ten entries to judge.
    int samples = 0;
    while (a.tracker.lockDirection != 0 && samples < 50) {
        a.Feed(70 + (samples % 2) * 4.5);  // a span of 4.5: within 10 x 0.5
        ++samples;
    }
    EXPECT_EQ(a.tracker.lockDirection, 0);
    EXPECT_EQ(samples, 10);
    EXPECT_TRUE(a.TakeChanged());
    EXPECT_EQ(a.output.mode, -1);
    EXPECT_EQ(a.tracker.lockHistoryPos, -1);
    // The band in force before the lock (band 1 on the left) is taken up
    // again only when it changes.
    a.Feed(65);
    EXPECT_FALSE(a.TakeChanged());
}

TEST(PilotTracking, AWideSpanOrACheckCycleOfOneHoldsTheLock) {
    for (const int cycle : {1, 10}) {
        SCOPED_TRACE(cycle);
        AxisSettings s = Rules();
        s.revStopCheckCycle = cycle;
        Axis a(s);
        for (int i = 0; i < 5; ++i) a.Feed(50 + i * 3.75);
        // A span of 5.5 over ten samples is beyond 0.5 per sample.
        for (int i = 0; i < 40; ++i) a.Feed(70 + (i % 2) * 5.5);
        EXPECT_EQ(a.tracker.lockDirection, -1);
    }
}

TEST(PilotTracking, RotationAndGravityAngles) {
    double x = 1, y = 0, z = 0;
    RotateSample(x, y, z, 0, 0, 90);
    EXPECT_NEAR(x, 0, 1e-3);  // 6.283 for two pi: not exact
    EXPECT_NEAR(y, 1, 1e-6);
    EXPECT_NE(x, 0);
    x = 0, y = 1, z = 0;
    RotateSample(x, y, z, 90, 0, 0);
    EXPECT_NEAR(z, 1, 1e-6);
    x = 0, y = 0, z = 1;
    RotateSample(x, y, z, 0, 90, 0);
    EXPECT_NEAR(x, 1, 1e-6);

    PilotFilter f;
    ResetPilotFilter(f, 1.0 / 3.0);
    f.raw = {0, 0, -1};
    LowPassPilot(f);
    EXPECT_DOUBLE_EQ(f.gravity.z, -1.0 / 3.0);
    ASSERT_TRUE(ComputeGravityAngles(f));
    EXPECT_NEAR(f.angles.x, 90, 1e-6);  // a level axis
    EXPECT_NEAR(f.angles.z, 180, 1e-5);

    f.raw = {3, 4, 0};
    HighPassPilot(f);
    EXPECT_NEAR(f.highPassedMagnitude, 5 * 16.0 / 17.0, 1e-12);
}

TEST(PilotTracking, ZeroGravityHasNoAngles) {
    PilotFilter f;
    ResetPilotFilter(f, 1.0 / 3.0);
    f.angles = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        f.raw = {0, 0, 0};
        LowPassPilot(f);
        EXPECT_FALSE(ComputeGravityAngles(f));
    }
    EXPECT_EQ(f.angles.x, 1);  // untouched: no NaN from 0 / 0
    // A weight of 0 (no low-pass frequency) keeps the estimate at zero.
    ResetPilotFilter(f, 0.0);
    f.raw = {0, 0, -1};
    LowPassPilot(f);
    EXPECT_FALSE(ComputeGravityAngles(f));
    // Once there was a gravity, a sample that zeroes it exactly keeps the last one.
    ResetPilotFilter(f, 1.0);
    f.raw = {0, 1, 0};
    LowPassPilot(f);
    f.raw = {0, 0, 0};
    LowPassPilot(f);
    EXPECT_EQ(f.gravity.y, 1.0);
    ASSERT_TRUE(ComputeGravityAngles(f));
    EXPECT_NEAR(f.angles.y, 0, 1e-9);
}

TEST(PilotTracking, RulesLeftZeroNeverMatch) {
    AxisSettings s = Keys();
    s.hasReversalRules = 1;
    s.reversalRules = {ReversalRule{}};
    s.tempoBands = {TempoBand{}};
    Axis a(s);
    for (double angle : {10.0, 80.0, 170.0, 90.0, 0.0}) a.Feed(angle);
    EXPECT_EQ(a.tracker.lockDirection, 0);
    EXPECT_EQ(a.tracker.bandIndex, -1);
}

}  // namespace
