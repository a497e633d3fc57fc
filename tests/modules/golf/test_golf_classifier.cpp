/*
 * Checks the golf classifier in three stages: a ring of six-value samples, a small two-layer
 * logistic network and the choice of the highest score. Samples go into the buffer's ring, which
 * is copied out oldest first once no slot is empty. The network scales that copy in place and
 * writes its scores back into the same buffer, where the choice reads them. Hand-built models make
 * the expected scores computable, and the last test checks the shipped values themselves.
 */
#include <modules/golf/golf_classifier.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace modules::golf;

std::unique_ptr<GolfSwingBuffer> Fresh() {
    auto b = std::make_unique<GolfSwingBuffer>();
    ResetGolfState(*b);
    return b;
}

// Sample n (from 1) carries the values 10n + 1 to 10n + 6.
void AppendNumbered(GolfSwingBuffer& b, int n) {
    AppendGolfSample(b, 10 * n + 1, 10 * n + 2, 10 * n + 3, 10 * n + 4, 10 * n + 5, 10 * n + 6);
}

double Logistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

TEST(GolfRing, ResetMarksEverythingEmpty) {
    auto b = Fresh();
    EXPECT_EQ(b->writePosition, 0);
    for (double v : b->samples) EXPECT_EQ(v, -999.0);
    for (double s : b->scores) EXPECT_EQ(s, -999.0);
    double copy[kGolfValues];
    // A sentinel: the oldest slot is empty, so the copy must stop before its first write.
    copy[0] = 42;
    EXPECT_FALSE(IsGolfBufferFull(*b, copy));
    EXPECT_EQ(copy[0], 42);
}

TEST(GolfRing, TheCopyStartsWithTheOldestSample) {
    auto b = Fresh();
    for (int n = 1; n <= 35; ++n) AppendNumbered(*b, n);
    // 35 samples of 6 values fill all 210 slots; the position rests one past the end and wraps
    // only on the next append.
    EXPECT_EQ(b->writePosition, 210);
    double copy[kGolfValues];
    ASSERT_TRUE(IsGolfBufferFull(*b, copy));
    EXPECT_EQ(copy[0], 11);  // the first value ever written
    EXPECT_EQ(copy[209], 356);

    AppendNumbered(*b, 36);
    EXPECT_EQ(b->writePosition, 6);
    ASSERT_TRUE(IsGolfBufferFull(*b, copy));
    EXPECT_EQ(copy[0], 21);                                         // index 6: sample 2 is now the oldest
    for (int c = 0; c < 6; ++c) EXPECT_EQ(copy[204 + c], 361 + c);  // the values just written
    for (int k = 0; k < 35; ++k) EXPECT_EQ(copy[6 * k], 10 * (k + 2) + 1) << k;
}

TEST(GolfRing, AnEmptyValueStopsTheCopy) {
    auto b = Fresh();
    for (int n = 1; n <= 34; ++n) AppendNumbered(*b, n);
    double copy[kGolfValues];
    // Write position 204: the oldest slot is still empty.
    EXPECT_FALSE(IsGolfBufferFull(*b, copy));
    AppendNumbered(*b, 35);
    // With the write position at 210 the copy starts at index 0, so ring and copy indexes agree.
    // The values before the gap are still copied, so a false result leaves a partial copy.
    b->samples[100] = -999.0;
    for (double& v : copy) v = 42;
    EXPECT_FALSE(IsGolfBufferFull(*b, copy));
    EXPECT_EQ(copy[99], b->samples[99]);
    EXPECT_EQ(copy[100], 42);
}

TEST(GolfChoice, StrictlyLargestWinsAndTiesGoToTheLowerStroke) {
    const struct {
        double scores[4];
        int expected;
    } cases[] = {
        {{0.1, 0.9, 0.2, 0.3}, 1},  {{0.1, 0.9, 0.9, 0.3}, 1},     {{0.7, 0.7, 0.7, 0.7}, 0},
        {{0.1, 0.2, 0.3, 0.31}, 3}, {{-999, -999, -999, -999}, 0},
    };
    for (const auto& c : cases) {
        auto b = Fresh();
        std::copy(std::begin(c.scores), std::end(c.scores), b->scores);
        const GolfStrokeChoice choice = PickGolfStroke(*b);
        EXPECT_EQ(choice.index, c.expected);
        EXPECT_EQ(choice.value, c.scores[c.expected]);
    }
}

// The values hold 15 hidden rows of a bias and 210 weights, then one row of 16 per output, bias
// first. With all weights zero the input has no effect, and only the output biases decide.
std::unique_ptr<GolfSwingModel> Forcing(int stroke) {
    auto m = std::make_unique<GolfSwingModel>();
    for (auto& s : m->scaling) s = {0.0, 1.0};
    const size_t outputs = 15 * (1 + kGolfValues);
    for (int k = 0; k < kGolfStrokes; ++k) m->values[outputs + k * 16] = k == stroke ? 8.0 : -8.0;
    return m;
}

TEST(GolfNetwork, ATestModelCanForceAStroke) {
    auto b = Fresh();
    for (int n = 1; n <= 35; ++n) AppendNumbered(*b, n);
    for (int stroke = 0; stroke < kGolfStrokes; ++stroke) {
        // Taken again for each stroke, because classifying overwrites the copy with scaled values.
        double copy[kGolfValues];
        ASSERT_TRUE(IsGolfBufferFull(*b, copy));
        ClassifyGolfSwing(*b, copy, *Forcing(stroke));
        EXPECT_EQ(PickGolfStroke(*b).index, stroke);
        EXPECT_DOUBLE_EQ(b->scores[stroke], Logistic(8.0));
    }
}

TEST(GolfNetwork, ScalesInPlaceAndRunsLogisticLayers) {
    auto m = std::make_unique<GolfSwingModel>();
    for (auto& s : m->scaling) s = {2.0, 4.0};
    m->scaling[7] = {1.0, 0.0};  // never varied: no division
    double* v = m->values;
    v[0 * 211 + 1 + 209] = -1.5;  // hidden 0 from input 209
    v[3 * 211 + 0] = 0.75;        // hidden 3, bias
    const size_t out = 15 * 211;
    v[out + 2 * 16 + 0] = -0.5;  // output 2, bias
    v[out + 2 * 16 + 1 + 0] = 2.0;
    v[out + 2 * 16 + 1 + 3] = -1.0;
    double inputs[kGolfValues] = {};
    inputs[209] = 10.0;  // (10 - 2) / 4 - 1 = 1
    inputs[7] = 5.0;
    auto b = Fresh();
    ClassifyGolfSwing(*b, inputs, *m);
    EXPECT_EQ(inputs[209], 1.0);
    EXPECT_EQ(inputs[0], -1.5);  // (0 - 2) / 4 - 1
    EXPECT_EQ(inputs[7], 0.0);
    // About Logistic(-0.5 + 0.365 - 0.679), or 0.307; the other hidden units give 0.5 but have
    // zero weight here.
    EXPECT_DOUBLE_EQ(b->scores[2], Logistic(-0.5 + 2.0 * Logistic(-1.5) - 1.0 * Logistic(0.75)));
    EXPECT_DOUBLE_EQ(b->scores[0], 0.5);
}

// A positive half range keeps every shipped input off the zero-range path, which would turn it
// into a constant 0.
TEST(GolfNetwork, ShippedModelIsUsable) {
    for (const auto& s : kGolfSwingModel.scaling) {
        EXPECT_GT(s.halfRange, 0.0);
        EXPECT_TRUE(std::isfinite(s.minimum));
    }
    for (double v : kGolfSwingModel.values) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
