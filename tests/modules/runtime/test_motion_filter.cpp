/*
 * Checks a filter that splits three-axis samples into a slow gravity part (low-pass) and a fast
 * linear part (high-pass). One struct of doubles holds the latest sample, the one before, both
 * outputs and the two weights, and each step reads what the last one left there. A run therefore
 * begins with a reset, which fills the values with a marker, or with a zero start, and then feeds
 * samples one at a time. The expected numbers follow from the two recurrences worked by hand.
 */
#include <modules/runtime/motion_filter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace modules::runtime;

// Takes the low-pass weight first, then the high-pass coefficient; swapping them still compiles.
MotionFilter Reset(double lowPass, double highPass) {
    MotionFilter f;
    ResetMotion(f, lowPass, highPass);
    return f;
}

TEST(MotionFilter, ResetMarksEveryValueButTheWeights) {
    MotionFilter f;
    double* values = reinterpret_cast<double*>(&f);
    // Filling with 12.5 first makes a value that the reset skips show up. The loop treats the
    // struct as 17 doubles in a row, so a field added to it changes this count here and in the
    // tests below.
    for (int i = 0; i < 17; ++i) values[i] = 12.5;
    ResetMotion(f);
    for (double v :
         {f.sampleX, f.sampleY, f.sampleZ, f.previousX, f.previousY, f.previousZ, f.spare[0], f.spare[1],
          f.spare[2], f.gravityX, f.gravityY, f.gravityZ, f.linearX, f.linearY, f.linearZ})
        EXPECT_EQ(v, -999.0);
    EXPECT_EQ(f.lowPassWeight, 0.0);
    EXPECT_EQ(f.highPassCoefficient, 0.0);
    EXPECT_EQ(kEmptyMarker, -999.0);
}

TEST(MotionFilter, ResetWithWeightsIsResetThenTheWeights) {
    MotionFilter expected;
    std::fill_n(reinterpret_cast<double*>(&expected), 17, 12.5);
    MotionFilter f = expected;
    ResetMotion(expected);
    expected.lowPassWeight = 0.25;
    expected.highPassCoefficient = 0.75;
    ResetMotion(f, 0.25, 0.75);
    // Comparing the raw doubles covers all 17 values without naming them.
    const double* got = reinterpret_cast<const double*>(&f);
    const double* want = reinterpret_cast<const double*>(&expected);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], want[i]) << "value " << i;
}

TEST(MotionFilter, ZeroStartsAtRestWithTheWeights) {
    MotionFilter f;
    std::fill_n(reinterpret_cast<double*>(&f), 17, 12.5);
    ZeroMotion(f, 0.25, 0.75);
    for (double v :
         {f.sampleX, f.sampleY, f.sampleZ, f.previousX, f.previousY, f.previousZ, f.spare[0], f.spare[1],
          f.spare[2], f.gravityX, f.gravityY, f.gravityZ, f.linearX, f.linearY, f.linearZ})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(f.lowPassWeight, 0.25);
    EXPECT_EQ(f.highPassCoefficient, 0.75);
    // From rest the first output is the sample itself, weighted.
    FilterSample(f, 0, 0, 1);
    EXPECT_DOUBLE_EQ(f.linearZ, 0.75);
    EXPECT_DOUBLE_EQ(f.gravityZ, 0.25);
}

TEST(MotionFilter, FirstSampleAfterResetWithTheTennisWeights) {
    MotionFilter f = Reset(1.0 / 17, 16.0 / 17);
    FilterSample(f, 0, 0, 1);
    EXPECT_DOUBLE_EQ(f.linearX, 0.0);
    EXPECT_DOUBLE_EQ(f.linearY, 0.0);
    // The markers cancel in the high-pass: -999 + 1 - (-999) = 1, times 16/17. The low-pass has no
    // such cancelling, so gravity starts near -940 and needs many samples to settle.
    EXPECT_DOUBLE_EQ(f.linearZ, 16.0 / 17);
    EXPECT_DOUBLE_EQ(f.gravityX, -999.0 * 16 / 17);
    EXPECT_DOUBLE_EQ(f.gravityY, -999.0 * 16 / 17);
    EXPECT_DOUBLE_EQ(f.gravityZ, -999.0 * 16 / 17 + 1.0 / 17);
    EXPECT_EQ(f.previousZ, 1.0);
    EXPECT_EQ(f.sampleZ, 1.0);
    // The spare values are the module's: the filter leaves them alone.
    EXPECT_EQ(f.spare[0], -999.0);
}

TEST(MotionFilter, ConstantInputDecaysLinearBy16Over17) {
    MotionFilter f = Reset(1.0 / 17, 16.0 / 17);
    double expected = 0;
    for (int n = 1; n <= 50; ++n) {
        FilterSample(f, 0.5, -0.25, 1.0);
        // With an unchanging input sample - previous is 0, so after the first step linear is just
        // multiplied by 16/17.
        expected = n == 1 ? 16.0 / 17 : expected * 16 / 17;
        EXPECT_NEAR(f.linearZ, expected, 1e-12) << n;
        EXPECT_NEAR(f.linearX, expected * 0.5, 1e-12) << n;
        EXPECT_NEAR(f.linearY, expected * -0.25, 1e-12) << n;
    }
    // (16/17)^50 is about 0.048.
    EXPECT_LT(std::fabs(f.linearZ), 0.05);
}

TEST(MotionFilter, GravityComesWithin10MilligOfTheSampleAfterAbout190Samples) {
    MotionFilter f = Reset(1.0 / 17, 16.0 / 17);
    int n = 0;
    while (std::fabs(f.gravityZ - 1.0) >= 0.01) {
        FilterSample(f, 0, 0, 1);
        ASSERT_LT(++n, 1000);
    }
    // 1000 g off at the start, shrinking by 16/17 per sample.
    EXPECT_GE(n, 185);
    // 1000 * (16/17)^n falls below 0.01 at n = 190; the bounds leave five samples either way.
    EXPECT_LE(n, 195);
}

// Both recurrences, axis by axis, over samples that keep every value exact:
// high-pass a = 1/2, low-pass b = 1/4, starting from a reset.
TEST(MotionFilter, RecurrencesOverATableOfSamples) {
    const struct {
        double x, y, z;
        double linearX, linearY, linearZ;
        double gravityX, gravityY, gravityZ;
    } rows[] = {
        // linear = a * (linear + sample - previous); the first is a * sample.
        // gravity = (1 - b) * gravity + b * sample, from -999.
        {1, 0, -2, 0.5, 0, -1, -749, -749.25, -749.75},
        {1, 0, -2, 0.25, 0, -0.5, -561.5, -561.9375, -562.8125},
        {3, 4, -2, 1.125, 2, -0.25, -420.375, -420.453125, -422.609375},
        {3, 4, 0, 0.5625, 1, 0.875, -314.53125, -314.33984375, -316.95703125},
        {-1, 0, 0, -1.71875, -1.5, 0.4375, -236.1484375, -235.7548828125, -237.7177734375},
    };
    MotionFilter f = Reset(0.25, 0.5);
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(++n);
        // The two steps are called directly here, so the test stores the sample itself before
        // them.
        f.sampleX = r.x;
        f.sampleY = r.y;
        f.sampleZ = r.z;
        IntegrateMotion(f);
        // Exact comparison works because the weights are powers of two. Row three, x: 0.5 * (0.25
        // + 3 - 1) = 1.125, and 0.75 * -561.5 + 0.25 * 3 = -420.375.
        EXPECT_EQ(f.linearX, r.linearX);
        EXPECT_EQ(f.linearY, r.linearY);
        EXPECT_EQ(f.linearZ, r.linearZ);
        // The high-pass step also moves the sample into previous, ready for the next difference.
        EXPECT_EQ(f.previousX, r.x);
        LowPassMotion(f);
        EXPECT_EQ(f.gravityX, r.gravityX);
        EXPECT_EQ(f.gravityY, r.gravityY);
        EXPECT_EQ(f.gravityZ, r.gravityZ);
    }
}

}  // namespace
