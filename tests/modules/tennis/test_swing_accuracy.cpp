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
// What the shipped tables reach on the jointed-arm family's held-out
// players, with a margin (tools/swing/README.md has the figures).
constexpr double kJointsFloor = 0.93;

SwingSet HeldOut(double noiseScale, Family family = Family::kPoses) {
    GeneratorOptions o;
    o.seed = kHeldOutSeed;
    o.family = family;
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

// The jointed-arm family: another model of the body, in the training too.
TEST(TennisAccuracy, HeldOutPlayersOfTheJointedArmFamily) {
    for (double noise : {1.0, 2.0}) {
        const SwingSet set = HeldOut(noise, Family::kJoints);
        for (bool partner : {false, true}) {
            const Evaluation e = EvaluateTennis(set, partner);
            std::printf("%s network, jointed arm, noise x%g: %.2f%%\n", partner ? "partner" : "standard", noise,
                        100 * e.groups.Accuracy());
            EXPECT_GE(e.groups.Accuracy(), kJointsFloor) << e.groups.Table() << e.classes.Table();
        }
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

// A range switched off leaves every player swinging the same strokes in
// the same order; only what the phone reads changes.
TEST(TennisGenerator, NarrowingARangeKeepsThePlayersAndTheirSwings) {
    GeneratorOptions o;
    o.seed = 11;
    o.players = 2;
    o.swingsPerClass = 1;
    o.family = Family::kMixed;
    const SwingSet wide = GenerateTennisSwings(o);
    const struct {
        const char* name;
        unsigned bit;
    } ranges[] = {{"grip", kNarrowGrip},  {"style", kNarrowStyle}, {"offsets", kNarrowOffsets},
                  {"body", kNarrowBody},  {"phone", kNarrowPhone}, {"clock", kNarrowClock}};
    for (const auto& r : ranges) {
        EXPECT_EQ(NarrowBit(r.name), r.bit);
        o.narrow = r.bit;
        const SwingSet narrow = GenerateTennisSwings(o);
        ASSERT_EQ(narrow.swings.size(), wide.swings.size()) << r.name;
        for (size_t i = 0; i < wide.swings.size(); ++i) {
            EXPECT_EQ(narrow.swings[i].player, wide.swings[i].player) << r.name;
            EXPECT_EQ(narrow.swings[i].label, wide.swings[i].label) << r.name;
        }
        ASSERT_FALSE(narrow.examples.empty()) << r.name;
        EXPECT_NE(narrow.examples[0].features, wide.examples[0].features) << r.name;
    }
    EXPECT_EQ(NarrowBit("stance"), 0u);
    EXPECT_EQ(NarrowBit(""), 0u);
}

// Mixed sessions alternate the families: player 0 of the poses family and
// player 1 of the jointed arm swing as they do alone.
TEST(TennisGenerator, MixedSessionsAlternateTheFamilies) {
    GeneratorOptions o;
    o.seed = 7;
    o.players = 2;
    o.swingsPerClass = 1;
    o.family = Family::kMixed;
    const SwingSet mixed = GenerateTennisSwings(o);
    o.family = Family::kPoses;
    const SwingSet poses = GenerateTennisSwings(o);
    o.family = Family::kJoints;
    const SwingSet joints = GenerateTennisSwings(o);
    auto features = [](const SwingSet& set, int player) {
        std::vector<std::vector<double>> out;
        for (const Example& e : set.examples)
            if (e.player == player) out.push_back(e.features);
        return out;
    };
    ASSERT_FALSE(features(mixed, 0).empty());
    ASSERT_FALSE(features(mixed, 1).empty());
    EXPECT_EQ(features(mixed, 0), features(poses, 0));
    EXPECT_EQ(features(mixed, 1), features(joints, 1));
    EXPECT_NE(features(poses, 1), features(joints, 1));
}

}  // namespace
