// tavi_swing_train: makes the tennis or golf modules' model values.
//
//   tavi_swing_train {tennis|golf} [--out FILE] [--save FILE] [--seed N]
//                    [--players N] [--swings N] [--epochs N] [--l2 F]
//                    [--height-share F] [--family poses|joints|mixed]
//                    [--joints-every N]
//
// --family F   the swing model the training swings come from (default
//              mixed: players alternate between the two families)
// --save FILE  the networks as plain tables for tavi_swing_gen --tables
// --joints-every N  mixed: every N-th training player is of the jointed-arm
//              family (default 2: they alternate)
// --l2 F       weight decay (default 1e-4)
// --height-share F  tennis: the target of the swung stroke's other two
//              heights (default 0, one-hot); they press the same key
//
// Generates the training swings (players x swings per class, from --seed),
// fits the networks (tennis: the standard 90-30-15-13 and the partner
// 90-20-13; golf: 210-15-4), checks them through the modules' own
// classifier code on swings of other players of each family, at the
// modelled and at doubled noise, prints the confusion tables, and writes the
// generated source file whole. The same arguments give the
// same file on the same platform (our own random numbers; the two tennis
// networks are fitted on two threads, each from its own stream).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <swing/evaluate.h>
#include <swing/golf_strokes.h>
#include <swing/model_source.h>
#include <swing/random.h>
#include <swing/tennis_strokes.h>
#include <swing/trainer.h>
#include "arguments.h"

namespace {

using namespace swing;

struct Options {
    bool tennis = true;
    std::string out;
    std::string save;
    Family family = Family::kMixed;
    double l2 = 1e-4;
    double heightShare = 0;  // tennis: target of the other heights of the swung stroke
    int jointsEvery = 2;  // mixed: every n-th training player of the jointed-arm family
    uint64_t seed = 1;
    int players = 0;  // 0: the game's default
    int swings = 3;
    int epochs = 300;
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "tavi_swing_train: %s\n"
                 "usage: tavi_swing_train {tennis|golf} [--out FILE] [--save FILE] [--seed N] [--players N] "
                 "[--swings N] [--epochs N] [--l2 F] [--height-share F] [--family poses|joints|mixed] [--joints-every N]\n",
                 why);
    return 2;
}

int Parse(int argc, char** argv, Options& o) {
    if (const char* why = ParseGame(argc, argv, o.tennis)) return Usage(why);
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return Usage("an option lacks its value");
        long v = 0;
        if (arg == "--out") {
            o.out = argv[++i];
        } else if (arg == "--save") {
            o.save = argv[++i];
        } else if (arg == "--family") {
            if (!ParseFamily(argv[++i], o.family)) return Usage("--family is poses, joints or mixed");
        } else if (arg == "--joints-every" && ParseLong(argv[i + 1], 1, 100, v)) {
            o.jointsEvery = static_cast<int>(v), ++i;
        } else if (arg == "--height-share") {
            char* end = nullptr;
            const double f = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(f >= 0 && f < 1)) return Usage("--height-share needs 0 to 1");
            o.heightShare = f;
        } else if (arg == "--l2") {
            char* end = nullptr;
            const double f = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(f >= 0 && f <= 1)) return Usage("--l2 needs 0 to 1");
            o.l2 = f;
        } else if (arg == "--seed" && ParseLong(argv[i + 1], 0, 1L << 62, v)) {
            o.seed = static_cast<uint64_t>(v), ++i;
        } else if (arg == "--players" && ParseLong(argv[i + 1], 1, 100000, v)) {
            o.players = static_cast<int>(v), ++i;
        } else if (arg == "--swings" && ParseLong(argv[i + 1], 1, 1000, v)) {
            o.swings = static_cast<int>(v), ++i;
        } else if (arg == "--epochs" && ParseLong(argv[i + 1], 1, 100000, v)) {
            o.epochs = static_cast<int>(v), ++i;
        } else {
            return Usage("unknown option or bad value");
        }
    }
    if (o.out.empty() && o.save.empty()) return Usage("--out FILE or --save FILE is required");
    if (o.players == 0) o.players = o.tennis ? 400 : 500;
    return 0;
}

Network Fit(const SwingSet& set, const std::vector<int>& layers, const Options& o, uint64_t stream) {
    TrainOptions t;
    t.seed = MixSeed(o.seed, stream);
    t.epochs = o.epochs;
    t.l2 = o.l2;
    const int classes = layers.back();
    if (o.tennis && o.heightShare > 0) {
        // The three heights of one stroke press the same key: the swung one
        // is the target, its other two share some of the credit.
        t.targets.assign(static_cast<size_t>(classes) * classes, 0.0);
        for (int label = 0; label < classes; ++label)
            for (int k = 0; k < classes; ++k)
                t.targets[label * classes + k] =
                    k == label ? 1.0 : (label < 12 && k < 12 && label / 3 == k / 3 ? o.heightShare : 0.0);
    }
    const size_t hidden = layers[1];
    std::fprintf(stderr, "fitting %zu examples (%zu hidden units first)\n", set.examples.size(), hidden);
    return Train(set.examples, layers, t, [&](int epoch, double loss, double right) {
        if (epoch % 25 == 0 || epoch + 1 == o.epochs)
            std::fprintf(stderr, "  %zu: epoch %4d  loss %.4f  right %.4f\n", hidden, epoch, loss, right);
    });
}

std::string Percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f%%", 100 * share);
    return text;
}

void Report(const char* name, const Evaluation& e) {
    std::printf("%s: %d held-out swings, %d classified, %d more than once, %d stray\n", name, e.swings,
                e.classified, e.repeated, e.stray);
    std::printf("stroke group right: %s, class right: %s\n%s\n%s\n", Percent(e.groups.Accuracy()).c_str(),
                Percent(e.classes.Accuracy()).c_str(), e.groups.Table().c_str(), e.classes.Table().c_str());
}

// The held-out check: 60 other players of each family, at the modelled and
// at doubled noise; evaluate(set) -> Evaluation of the network(s) asked.
struct Check {
    Family family;
    double noise;
    SwingSet set;
};

std::vector<Check> CheckSets(const Options& o) {
    std::vector<Check> checks;
    for (Family f : {Family::kPoses, Family::kJoints}) {
        for (double noise : {1.0, 2.0}) {
            GeneratorOptions check;
            check.seed = MixSeed(o.seed, 100);
            check.players = 60;
            check.swingsPerClass = 2;
            check.family = f;
            check.noiseScale = noise;
            checks.push_back({f, noise, o.tennis ? GenerateTennisSwings(check) : GenerateGolfSwings(check)});
        }
    }
    return checks;
}

std::string CheckName(const char* network, const Check& c) {
    return std::string(network) + ", " + FamilyName(c.family) + " players, noise x" +
           (c.noise == 1.0 ? "1" : "2");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = Parse(argc, argv, o)) return status;

    GeneratorOptions g;
    g.seed = MixSeed(o.seed, 1);
    g.players = o.players;
    g.swingsPerClass = o.swings;
    g.family = o.family;
    g.jointsEvery = o.jointsEvery;

    std::string command = "build/bin/tavi_swing_train " + std::string(o.tennis ? "tennis" : "golf") +
                          " --seed " + std::to_string(o.seed) + " --players " + std::to_string(o.players) +
                          " --swings " + std::to_string(o.swings) + " --epochs " + std::to_string(o.epochs) +
                          " --family " + FamilyName(o.family);
    if (o.l2 != 1e-4) {
        char l2[32];
        std::snprintf(l2, sizeof l2, " --l2 %g", o.l2);
        command += l2;
    }
    if (o.family == Family::kMixed && o.jointsEvery != 2) command += " --joints-every " + std::to_string(o.jointsEvery);
    if (o.heightShare > 0) {
        char share[40];
        std::snprintf(share, sizeof share, " --height-share %g", o.heightShare);
        command += share;
    }
    command += " --out " + o.out;
    std::vector<std::string> notes;
    std::string text, tables;
    const std::vector<Check> checks = CheckSets(o);
    if (o.tennis) {
        const SwingSet train = GenerateTennisSwings(g);
        // The two networks are fitted side by side; each draws only from its
        // own stream, so the result does not depend on the threads.
        Network partner;
        std::thread partnerFit([&] { partner = Fit(train, {90, 20, 13}, o, 3); });
        const Network standard = Fit(train, {90, 30, 15, 13}, o, 2);
        partnerFit.join();
        const auto standardModel = ToStandardModel(standard);
        const auto partnerModel = ToPartnerModel(partner);
        notes.push_back("Trained on " + std::to_string(train.examples.size()) + " classified swings of " +
                        std::to_string(o.players) + " players; stroke groups right on 60 other");
        notes.push_back("players of each family (standard / partner):");
        for (const Check& c : checks) {
            const Evaluation s = EvaluateTennis(c.set, false, *standardModel, *partnerModel);
            const Evaluation p = EvaluateTennis(c.set, true, *standardModel, *partnerModel);
            Report(CheckName("standard", c).c_str(), s);
            Report(CheckName("partner", c).c_str(), p);
            notes.push_back("  " + std::string(FamilyName(c.family)) + ", noise x" + (c.noise == 1.0 ? "1" : "2") +
                            ": " + Percent(s.groups.Accuracy()) + " / " + Percent(p.groups.Accuracy()));
        }
        text = TennisModelSource(standard, partner, command, notes);
        tables = TablesText({&standard, &partner});
    } else {
        const SwingSet train = GenerateGolfSwings(g);
        const Network network = Fit(train, {210, 15, 4}, o, 2);
        const auto model = ToGolfModel(network);
        notes.push_back("Trained on " + std::to_string(train.examples.size()) + " classified swings of " +
                        std::to_string(o.players) + " players; strokes right on 60 other players");
        notes.push_back("of each family:");
        for (const Check& c : checks) {
            const Evaluation e = EvaluateGolf(c.set, *model);
            Report(CheckName("golf", c).c_str(), e);
            notes.push_back("  " + std::string(FamilyName(c.family)) + ", noise x" + (c.noise == 1.0 ? "1" : "2") +
                            ": " + Percent(e.groups.Accuracy()));
        }
        text = GolfModelSource(network, command, notes);
        tables = TablesText({&network});
    }
    std::string error;
    if (!o.save.empty()) {
        if (!WriteWhole(o.save, tables, error)) {
            std::fprintf(stderr, "tavi_swing_train: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", o.save.c_str());
    }
    if (!o.out.empty()) {
        if (!WriteWhole(o.out, text, error)) {
            std::fprintf(stderr, "tavi_swing_train: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", o.out.c_str());
    }
    return 0;
}
