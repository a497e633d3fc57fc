#include <modules/tennis/swing_classifier.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace modules::tennis;

// Sample n (from 1) carries linear (n, 2n, -n) and gravity (100 + n, 0.5, -0.5),
// so a row's means and its newest slot show which slots it read.
void PushNumbered(SwingBuffer& b, int n) { PushSwingSample(b, n, 2.0 * n, -n, 100.0 + n, 0.5, -0.5); }

std::unique_ptr<SwingBuffer> Fresh() {
    auto b = std::make_unique<SwingBuffer>();
    for (double& o : b->outputs) o = 7.0;
    ResetSwingBuffer(*b);
    return b;
}

double Logistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

TEST(SwingBuffer, ResetEmptiesTheRingAndKeepsTheOutputs) {
    auto b = Fresh();
    EXPECT_EQ(b->writePosition, 0);
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(b->scale, 0.0);
    for (const auto& slot : b->slots)
        for (double v : slot) EXPECT_EQ(v, -999.0);
    for (double o : b->outputs) EXPECT_EQ(o, 7.0);
}

TEST(SwingBuffer, PushCountsToEighteenAndWrapsBeforeTheWrite) {
    auto b = Fresh();
    for (int n = 1; n <= 18; ++n) {
        PushNumbered(*b, n);
        EXPECT_EQ(b->count, n);
        EXPECT_EQ(b->writePosition, n);
    }
    PushNumbered(*b, 19);
    EXPECT_EQ(b->count, 18);
    EXPECT_EQ(b->writePosition, 1);
    EXPECT_EQ(b->slots[0][0], 19.0);
    EXPECT_EQ(b->slots[1][0], 2.0);
}

// Which samples each row averages, before and after the ring wraps.
TEST(SwingBuffer, RowsMapToSlotsFromTheWritePosition) {
    const struct {
        int pushes;
        int row;
        int firstSample;  // the row averages this sample and the three after it
    } cases[] = {
        {18, 0, 1},  {18, 14, 15},  // slots 0-3 and 14-17
        {19, 0, 2},  {19, 14, 16},  // slots 1-4 and 15, 16, 17, 0
        {36, 0, 19}, {36, 7, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pushes << " pushes, row " << c.row);
        auto b = Fresh();
        for (int n = 1; n <= c.pushes; ++n) PushNumbered(*b, n);
        FeatureBlock block;
        ASSERT_TRUE(ExtractSwingFeatures(*b, block));
        // The newest row has the largest means, so the scale is its magnitude.
        const double newest = c.pushes - 1.5;
        const double scale = std::sqrt(6.0) * newest;
        EXPECT_DOUBLE_EQ(b->scale, scale);
        const double mean = c.firstSample + 1.5;
        const double* row = &block[c.row * kSampleValues];
        EXPECT_DOUBLE_EQ(row[0], mean / scale);
        EXPECT_DOUBLE_EQ(row[1], 2 * mean / scale);
        EXPECT_DOUBLE_EQ(row[2], -mean / scale);
        // Gravity of the newest of the four, unscaled.
        EXPECT_EQ(row[3], 100.0 + c.firstSample + 3);
        EXPECT_EQ(row[4], 0.5);
        EXPECT_EQ(row[5], -0.5);
    }
}

TEST(SwingBuffer, TheLargestRowHasMagnitudeOne) {
    auto b = Fresh();
    // A swing-like bump in the middle of the ring.
    for (int n = 0; n < 18; ++n) {
        const double a = std::sin(n * 0.4) * (n == 9 ? 3 : 1);
        PushSwingSample(*b, a, -0.5 * a, 0.25 + 0.1 * n, 0.1, 0.9, 0.2);
    }
    FeatureBlock block;
    ASSERT_TRUE(ExtractSwingFeatures(*b, block));
    double largest = 0;
    for (int k = 0; k < kFeatureRows; ++k) {
        const double* row = &block[k * kSampleValues];
        const double m = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        EXPECT_LE(m, 1.0 + 1e-12);
        largest = std::max(largest, m);
    }
    EXPECT_NEAR(largest, 1.0, 1e-12);
}

TEST(SwingBuffer, TheScaleIsTheBuffersSinceItsReset) {
    auto b = Fresh();
    for (int n = 1; n <= 18; ++n) PushSwingSample(*b, 2, 0, 0, 0, 1, 0);
    FeatureBlock block;
    ASSERT_TRUE(ExtractSwingFeatures(*b, block));
    EXPECT_EQ(b->scale, 2.0);
    // Smaller motion afterwards is divided by the earlier, larger scale.
    for (int n = 1; n <= 18; ++n) PushSwingSample(*b, 0.5, 0, 0, 0, 1, 0);
    ASSERT_TRUE(ExtractSwingFeatures(*b, block));
    EXPECT_EQ(b->scale, 2.0);
    EXPECT_EQ(block[0], 0.25);
}

TEST(SwingBuffer, AnEmptySlotInRangeGivesFalse) {
    FeatureBlock block;
    // Fewer than 18 samples since the reset: row 0 already reaches an empty slot.
    for (int pushes : {0, 1, 17}) {
        auto b = Fresh();
        for (int n = 1; n <= pushes; ++n) PushNumbered(*b, n);
        for (double& v : block) v = 42;
        EXPECT_FALSE(ExtractSwingFeatures(*b, block)) << pushes;
        for (double v : block) EXPECT_EQ(v, 42);
    }
    // An empty slot in the middle: the rows before it are written.
    auto b = Fresh();
    for (int n = 1; n <= 18; ++n) PushNumbered(*b, n);
    b->writePosition = 0;
    b->slots[10][0] = -999.0;
    for (double& v : block) v = 42;
    EXPECT_FALSE(ExtractSwingFeatures(*b, block));
    EXPECT_EQ(block[6 * kSampleValues], 7 + 1.5);  // row 6 (slots 6-9), unscaled
    EXPECT_EQ(block[7 * kSampleValues], 42);       // row 7 reaches slot 10
}

TEST(SwingBuffer, AllMeansZeroLeaveTheColumnsZero) {
    auto b = Fresh();
    for (int n = 0; n < 18; ++n) PushSwingSample(*b, 0, 0, 0, 0.1 * n, 1, 0);
    FeatureBlock block;
    ASSERT_TRUE(ExtractSwingFeatures(*b, block));
    EXPECT_EQ(b->scale, 0.0);
    for (int k = 0; k < kFeatureRows; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(block[k * kSampleValues + c], 0.0);
        EXPECT_DOUBLE_EQ(block[k * kSampleValues + 3], 0.1 * (k + 3));
    }
}

TEST(SwingChoice, StrictlyLargestWinsAndTiesGoToTheLowerClass) {
    const struct {
        int high[3];  // classes given the high value (-1: none)
        double high_value;
        int expected;
    } cases[] = {
        {{4, -1, -1}, 0.9, 4},   {{4, 9, -1}, 0.9, 4},  {{12, 3, 7}, 0.9, 3},
        {{12, -1, -1}, 0.9, 12}, {{0, 12, -1}, 0.9, 0},
    };
    for (const auto& c : cases) {
        auto b = Fresh();
        for (double& o : b->outputs) o = 0.5;
        for (int k : c.high)
            if (k >= 0) b->outputs[k] = c.high_value;
        const SwingChoice choice = PickSwingClass(*b);
        EXPECT_EQ(choice.index, c.expected);
        EXPECT_EQ(choice.value, c.high_value);
    }
    auto b = Fresh();
    for (double& o : b->outputs) o = -999.0;
    EXPECT_EQ(PickSwingClass(*b).index, 0);
    EXPECT_EQ(PickSwingClass(*b).value, -999.0);
}

// A model that names `cls` whatever it sees: zero weights, and output
// biases that put that class far above the rest.
template <class Model>
std::unique_ptr<Model> Forcing(int cls, int lastHidden) {
    auto m = std::make_unique<Model>();
    for (auto& s : m->scaling) s = {0.0, 1.0};
    const size_t outputs = Model::valueCount - static_cast<size_t>(kSwingClasses) * (1 + lastHidden);
    for (int k = 0; k < kSwingClasses; ++k) m->values[outputs + k * (1 + lastHidden)] = k == cls ? 8.0 : -8.0;
    return m;
}

TEST(SwingNetwork, ATestModelCanForceAClass) {
    auto b = Fresh();
    for (int n = 1; n <= 18; ++n) PushNumbered(*b, n);
    for (int cls : {0, 5, 12}) {
        FeatureBlock block;
        ASSERT_TRUE(ExtractSwingFeatures(*b, block));
        ClassifySwing(block, b->outputs, *Forcing<StandardSwingModel>(cls, 15));
        EXPECT_EQ(PickSwingClass(*b).index, cls);
        EXPECT_DOUBLE_EQ(PickSwingClass(*b).value, Logistic(8.0));
        ASSERT_TRUE(ExtractSwingFeatures(*b, block));
        ClassifySwingDorn(block, b->outputs, *Forcing<PartnerSwingModel>(cls, 20));
        EXPECT_EQ(PickSwingClass(*b).index, cls);
    }
}

// One path of weights through each shape, computed by hand.
TEST(SwingNetwork, ScalesInPlaceAndRunsLogisticLayers) {
    FeatureBlock block{};
    block[0] = 0.75;
    block[89] = -2.0;

    auto standard = std::make_unique<StandardSwingModel>();
    for (auto& s : standard->scaling) s = {-1.0, 0.5};
    // Input 0: (0.75 + 1) / 0.5 - 1 = 2.5; input 89: (-2 + 1) / 0.5 - 1 = -3.
    double* v = standard->values;
    v[0 * 91 + 1 + 0] = 0.5;    // hidden 1, unit 0, from input 0
    v[1 * 91 + 0] = -1.0;       // hidden 1, unit 1, bias
    v[1 * 91 + 1 + 89] = 0.25;  // ... from input 89
    const size_t l2 = 30 * 91;
    v[l2 + 0 * 31 + 1 + 0] = 2.0;  // hidden 2, unit 0, from hidden 1 unit 0
    v[l2 + 0 * 31 + 1 + 1] = -3.0;
    const size_t l3 = l2 + 15 * 31;
    v[l3 + 3 * 16 + 0] = 0.1;      // output 3, bias
    v[l3 + 3 * 16 + 1 + 0] = 4.0;  // from hidden 2 unit 0
    FeatureBlock copy;
    std::copy(std::begin(block), std::end(block), copy);
    double outputs[kSwingClasses];
    ClassifySwing(copy, outputs, *standard);

    EXPECT_EQ(copy[0], 2.5);
    EXPECT_EQ(copy[89], -3.0);
    EXPECT_EQ(copy[1], 1.0);  // (0 + 1) / 0.5 - 1
    // Every other unit has nothing but a zero bias: 0.5.
    const double h10 = Logistic(0.5 * 2.5), h11 = Logistic(-1.0 + 0.25 * -3.0);
    const double h20 = Logistic(2.0 * h10 - 3.0 * h11);
    EXPECT_DOUBLE_EQ(outputs[3], Logistic(0.1 + 4.0 * h20));
    EXPECT_DOUBLE_EQ(outputs[0], 0.5);

    auto partner = std::make_unique<PartnerSwingModel>();
    for (auto& s : partner->scaling) s = {-1.0, 0.5};
    double* w = partner->values;
    w[0 * 91 + 1 + 0] = 0.5;
    const size_t out = 20 * 91;
    w[out + 12 * 21 + 0] = -0.2;
    w[out + 12 * 21 + 1 + 0] = 3.0;
    w[out + 12 * 21 + 1 + 19] = 1.0;
    std::copy(std::begin(block), std::end(block), copy);
    ClassifySwingDorn(copy, outputs, *partner);
    EXPECT_DOUBLE_EQ(outputs[12], Logistic(-0.2 + 3.0 * Logistic(1.25) + 1.0 * 0.5));
}

TEST(SwingNetwork, AZeroHalfRangeDoesNotDivide) {
    auto m = Forcing<PartnerSwingModel>(3, 20);
    m->scaling[5] = {1.0, 0.0};
    FeatureBlock block{};
    block[5] = 2.0;
    double outputs[kSwingClasses];
    ClassifySwingDorn(block, outputs, *m);
    EXPECT_EQ(block[5], 0.0);
    for (double o : outputs) EXPECT_TRUE(std::isfinite(o));
}

TEST(SwingNetwork, ShippedModelsAreUsable) {
    for (const auto& s : kStandardSwingModel.scaling) {
        EXPECT_GT(s.halfRange, 0.0);
        EXPECT_TRUE(std::isfinite(s.minimum));
    }
    for (const auto& s : kPartnerSwingModel.scaling) EXPECT_GT(s.halfRange, 0.0);
    for (double v : kStandardSwingModel.values) ASSERT_TRUE(std::isfinite(v));
    for (double v : kPartnerSwingModel.values) ASSERT_TRUE(std::isfinite(v));
}

TEST(SwingStroke, ClassesPressTheirKeys) {
    for (int c = 0; c <= 5; ++c) EXPECT_EQ(StrokeOfClass(c), 256) << c;
    for (int c = 6; c <= 11; ++c) EXPECT_EQ(StrokeOfClass(c), 320) << c;
    EXPECT_EQ(StrokeOfClass(12), 288);
    EXPECT_EQ(StrokeOfClass(13), 320);
}

}  // namespace
