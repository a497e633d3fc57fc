// The shipped model values on generated swings of players the training
// never saw: the stroke group (the key each class presses) must come out
// right for at least 97% of the swings, a swing never classified counting
// as wrong.
#include <gtest/gtest.h>

#include <swing/evaluate.h>
#include <swing/tennis_strokes.h>

namespace {

using namespace swing;

// Not derived from any seed the trainer uses.
constexpr uint64_t kHeldOutSeed = 0x5EED7E57;

SwingSet HeldOut(double noiseScale) {
    GeneratorOptions o;
    o.seed = kHeldOutSeed;
    o.players = 24;
    o.swingsPerClass = 2;
    o.noiseScale = noiseScale;
    return GenerateTennisSwings(o);
}

TEST(TennisAccuracy, HeldOutStrokeGroupsAreRecognised) {
    const SwingSet set = HeldOut(1.0);
    ASSERT_EQ(set.swings.size(), 24u * 13 * 2);
    for (bool partner : {false, true}) {
        const Evaluation e = EvaluateTennis(set, partner);
        RecordProperty(partner ? "partner_group_accuracy" : "standard_group_accuracy",
                       std::to_string(e.groups.Accuracy()));
        std::printf("%s network, stroke groups:\n%s", partner ? "partner" : "standard",
                    e.groups.Table().c_str());
        EXPECT_GE(e.groups.Accuracy(), 0.97) << e.groups.Table() << e.classes.Table();
    }
}

TEST(TennisAccuracy, DoubledSensorNoiseStaysUsable) {
    const SwingSet set = HeldOut(2.0);
    for (bool partner : {false, true}) {
        const Evaluation e = EvaluateTennis(set, partner);
        std::printf("%s network, doubled noise: %.2f%%\n", partner ? "partner" : "standard",
                    100 * e.groups.Accuracy());
        EXPECT_GE(e.groups.Accuracy(), 0.95) << e.groups.Table();
    }
}

TEST(TennisGenerator, TheSameSeedGivesTheSameSwings) {
    GeneratorOptions o;
    o.seed = 99;
    o.players = 2;
    o.swingsPerClass = 1;
    const SwingSet a = GenerateTennisSwings(o);
    const SwingSet b = GenerateTennisSwings(o);
    ASSERT_EQ(a.examples.size(), b.examples.size());
    ASSERT_FALSE(a.examples.empty());
    for (size_t i = 0; i < a.examples.size(); ++i) {
        EXPECT_EQ(a.examples[i].label, b.examples[i].label);
        EXPECT_EQ(a.examples[i].features, b.examples[i].features);
    }
    o.seed = 100;
    EXPECT_NE(GenerateTennisSwings(o).examples[0].features, a.examples[0].features);
}

}  // namespace
