// The swing window: when a swing opens, waits, is classified and closes.
#include <modules/tennis/swing_detector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace modules::tennis;

class SwingDetectorTest : public testing::Test {
protected:
    void SetUp() override {
        d_ = std::make_unique<SwingDetector>();
        ResetSwingDetector(*d_);
    }

    // One sample whose high-pass output is exactly (lx, ly, lz): the filter
    // passes the sample straight through for the call.
    bool Feed(double lx, double ly = 0, double lz = 0, bool strokeDown = false) {
        auto& f = d_->filter;
        f.highPassCoefficient = 1.0;
        f.previousX = f.previousY = f.previousZ = 0.0;
        f.linearX = f.linearY = f.linearZ = 0.0;
        return DetectSwing(*d_, lx, ly, lz, strokeDown, block_);
    }
    // n quiet samples; false when any of them classified.
    bool Quiet(int n, bool strokeDown = false) {
        for (int i = 0; i < n; ++i)
            if (Feed(0.5, 0, 0, strokeDown)) return false;
        return true;
    }

    std::unique_ptr<SwingDetector> d_;
    FeatureBlock block_;
};

TEST_F(SwingDetectorTest, ResetSetsTheTennisFilter) {
    EXPECT_EQ(d_->swingCounter, 0);
    EXPECT_FALSE(d_->strokeHeld);
    EXPECT_EQ(d_->buffer.count, 0);
    EXPECT_EQ(d_->filter.lowPassWeight, 1.0 / 17.0);
    EXPECT_EQ(d_->filter.highPassCoefficient, 16.0 / 17.0);
    EXPECT_EQ(d_->filter.gravityX, -999.0);
}

TEST_F(SwingDetectorTest, ExactlyTheThresholdOpensAWindow) {
    ASSERT_TRUE(Quiet(18));
    EXPECT_FALSE(Feed(std::nextafter(1.8, 0.0)));
    EXPECT_EQ(d_->swingCounter, 0);
    // sqrt(1.8^2) is 1.8 again.
    EXPECT_TRUE(Feed(1.8));
    EXPECT_EQ(d_->swingCounter, 2);
    EXPECT_TRUE(d_->strokeHeld);
    // The block is the ring's features at that sample.
    FeatureBlock expected;
    auto copy = std::make_unique<SwingBuffer>(d_->buffer);
    copy->scale = 0;
    ASSERT_TRUE(ExtractSwingFeatures(*copy, expected));
    for (int i = 0; i < kFeatureCount; ++i) EXPECT_EQ(block_[i], expected[i]) << i;
    // Any direction counts.
    SetUp();
    ASSERT_TRUE(Quiet(18));
    EXPECT_TRUE(Feed(1.5, -1.5));
}

TEST_F(SwingDetectorTest, AnEarlyWindowWaitsForEighteenSamples) {
    ASSERT_TRUE(Quiet(4));
    EXPECT_FALSE(Feed(2.5));  // the 5th sample opens the window
    EXPECT_EQ(d_->swingCounter, 1);
    for (int n = 6; n < 18; ++n) {
        EXPECT_FALSE(Feed(0.1)) << n;
        EXPECT_EQ(d_->swingCounter, 1);
    }
    EXPECT_TRUE(Feed(0.1));  // the 18th buffered sample
    EXPECT_EQ(d_->swingCounter, 2);
}

TEST_F(SwingDetectorTest, AStrokeStillDownDelaysTheNext) {
    ASSERT_TRUE(Quiet(18));
    EXPECT_FALSE(Feed(2.0, 0, 0, true));
    EXPECT_TRUE(Quiet(10, true));
    EXPECT_EQ(d_->swingCounter, 1);
    EXPECT_TRUE(Feed(0.1, 0, 0, false));
}

TEST_F(SwingDetectorTest, AHeldWindowClosesAtEightyOrBelowAQuarter) {
    ASSERT_TRUE(Quiet(18));
    ASSERT_TRUE(Feed(2.0));
    // Counter 2 after the stroke; m stays high: closes at the sample that
    // makes it 80.
    for (int counter = 3; counter < 80; ++counter) {
        EXPECT_FALSE(Feed(1.0));
        EXPECT_EQ(d_->swingCounter, counter);
        EXPECT_TRUE(d_->strokeHeld);
    }
    EXPECT_FALSE(Feed(1.0));
    EXPECT_EQ(d_->swingCounter, 0);
    EXPECT_FALSE(d_->strokeHeld);
    EXPECT_EQ(d_->buffer.count, 0);

    // Exactly 0.25 keeps it open; below closes.
    ASSERT_TRUE(Quiet(18));
    ASSERT_TRUE(Feed(2.0));
    EXPECT_FALSE(Feed(0.25));
    EXPECT_TRUE(d_->strokeHeld);
    EXPECT_FALSE(Feed(std::nextafter(0.25, 0.0)));
    EXPECT_FALSE(d_->strokeHeld);
    EXPECT_EQ(d_->swingCounter, 0);
    EXPECT_EQ(d_->buffer.count, 0);
    EXPECT_EQ(d_->buffer.scale, 0.0);

    // The emptied ring needs 18 samples before the next classification.
    EXPECT_FALSE(Feed(2.0));
    ASSERT_TRUE(Quiet(16));
    EXPECT_TRUE(Feed(0.1));
}

TEST_F(SwingDetectorTest, SamplesThatAreNotNumbersOpenNothing) {
    ASSERT_TRUE(Quiet(18));
    EXPECT_FALSE(Feed(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(d_->swingCounter, 0);
}

}  // namespace
