// The shipped model values on generated swings of players the training
// never saw: the stroke must come out right for at least 97% of the swings,
// a swing never classified counting as wrong.
#include <gtest/gtest.h>

#include <swing/evaluate.h>
#include <swing/golf_strokes.h>

namespace {

using namespace swing;

// Not derived from any seed the trainer uses.
constexpr uint64_t kHeldOutSeed = 0x5EED601F;

SwingSet HeldOut(double noiseScale) {
    GeneratorOptions o;
    o.seed = kHeldOutSeed;
    o.players = 30;
    o.swingsPerClass = 3;
    o.noiseScale = noiseScale;
    return GenerateGolfSwings(o);
}

TEST(GolfAccuracy, HeldOutStrokesAreRecognised) {
    const SwingSet set = HeldOut(1.0);
    ASSERT_EQ(set.swings.size(), 30u * 4 * 3);
    const Evaluation e = EvaluateGolf(set);
    RecordProperty("group_accuracy", std::to_string(e.groups.Accuracy()));
    std::printf("golf strokes:\n%s", e.groups.Table().c_str());
    EXPECT_GE(e.groups.Accuracy(), 0.97) << e.groups.Table();
}

TEST(GolfAccuracy, DoubledSensorNoiseStaysUsable) {
    const Evaluation e = EvaluateGolf(HeldOut(2.0));
    std::printf("golf, doubled noise: %.2f%%\n", 100 * e.groups.Accuracy());
    EXPECT_GE(e.groups.Accuracy(), 0.95) << e.groups.Table();
}

TEST(GolfGenerator, TheSameSeedGivesTheSameSwings) {
    GeneratorOptions o;
    o.seed = 99;
    o.players = 2;
    o.swingsPerClass = 1;
    const SwingSet a = GenerateGolfSwings(o);
    const SwingSet b = GenerateGolfSwings(o);
    ASSERT_EQ(a.examples.size(), b.examples.size());
    ASSERT_FALSE(a.examples.empty());
    for (size_t i = 0; i < a.examples.size(); ++i) {
        EXPECT_EQ(a.examples[i].label, b.examples[i].label);
        EXPECT_EQ(a.examples[i].features, b.examples[i].features);
    }
}

}  // namespace
