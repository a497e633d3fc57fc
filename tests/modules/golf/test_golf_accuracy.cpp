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
// What the shipped tables reach on the jointed-arm family's held-out
// players, with a margin (tools/swing/README.md has the figures).
constexpr double kJointsFloor = 0.95;

SwingSet HeldOut(double noiseScale, Family family = Family::kPoses) {
    GeneratorOptions o;
    o.seed = kHeldOutSeed;
    o.family = family;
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

// The jointed-arm family: another model of the body, in the training too.
TEST(GolfAccuracy, HeldOutPlayersOfTheJointedArmFamily) {
    for (double noise : {1.0, 2.0}) {
        const Evaluation e = EvaluateGolf(HeldOut(noise, Family::kJoints));
        std::printf("golf, jointed arm, noise x%g: %.2f%%\n", noise, 100 * e.groups.Accuracy());
        EXPECT_GE(e.groups.Accuracy(), kJointsFloor) << e.groups.Table();
    }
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

// A range switched off leaves every golfer playing the same shots in the
// same order; only what the phone reads changes.
TEST(GolfGenerator, NarrowingARangeKeepsThePlayersAndTheirShots) {
    GeneratorOptions o;
    o.seed = 12;
    o.players = 2;
    o.swingsPerClass = 1;
    o.family = Family::kMixed;
    const SwingSet wide = GenerateGolfSwings(o);
    for (unsigned bit : {kNarrowGrip, kNarrowStyle, kNarrowOffsets, kNarrowBody, kNarrowPhone, kNarrowClock}) {
        o.narrow = bit;
        const SwingSet narrow = GenerateGolfSwings(o);
        ASSERT_EQ(narrow.swings.size(), wide.swings.size()) << bit;
        for (size_t i = 0; i < wide.swings.size(); ++i) {
            EXPECT_EQ(narrow.swings[i].player, wide.swings[i].player) << bit;
            EXPECT_EQ(narrow.swings[i].label, wide.swings[i].label) << bit;
        }
        ASSERT_FALSE(narrow.examples.empty()) << bit;
        EXPECT_NE(narrow.examples[0].features, wide.examples[0].features) << bit;
    }
}

}  // namespace
