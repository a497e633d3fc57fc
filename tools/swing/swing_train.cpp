// tavi_swing_train: makes the tennis or golf modules' model values.
//
//   tavi_swing_train {tennis|golf} --out FILE [--seed N] [--players N]
//                    [--swings N] [--epochs N]
//
// Generates the training swings (players x swings per class, from --seed),
// fits the networks (tennis: the standard 90-30-15-13 and the partner
// 90-20-13; golf: 210-15-4), checks them through the modules' own
// classifier code on swings of other players, prints the confusion tables,
// and writes the generated source file whole. The same arguments give the
// same file on the same platform (single-threaded; our own random numbers).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
    uint64_t seed = 1;
    int players = 0;  // 0: the game's default
    int swings = 3;
    int epochs = 300;
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "tavi_swing_train: %s\n"
                 "usage: tavi_swing_train {tennis|golf} --out FILE [--seed N] [--players N] [--swings N] "
                 "[--epochs N]\n",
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
    if (o.out.empty()) return Usage("--out FILE is required");
    if (o.players == 0) o.players = o.tennis ? 400 : 500;
    return 0;
}

Network Fit(const SwingSet& set, const std::vector<int>& layers, const Options& o, uint64_t stream) {
    TrainOptions t;
    t.seed = MixSeed(o.seed, stream);
    t.epochs = o.epochs;
    std::fprintf(stderr, "fitting %zu examples\n", set.examples.size());
    return Train(set.examples, layers, t, [&](int epoch, double loss, double right) {
        if (epoch % 25 == 0 || epoch + 1 == o.epochs)
            std::fprintf(stderr, "  epoch %4d  loss %.4f  right %.4f\n", epoch, loss, right);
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = Parse(argc, argv, o)) return status;

    GeneratorOptions g;
    g.seed = MixSeed(o.seed, 1);
    g.players = o.players;
    g.swingsPerClass = o.swings;
    GeneratorOptions check;
    check.seed = MixSeed(o.seed, 100);
    check.players = 60;
    check.swingsPerClass = 2;

    const std::string command = "build/bin/tavi_swing_train " + std::string(o.tennis ? "tennis" : "golf") +
                                " --seed " + std::to_string(o.seed) + " --players " +
                                std::to_string(o.players) + " --swings " + std::to_string(o.swings) +
                                " --epochs " + std::to_string(o.epochs) + " --out " + o.out;
    std::vector<std::string> notes;
    std::string text;
    if (o.tennis) {
        const SwingSet train = GenerateTennisSwings(g);
        const Network standard = Fit(train, {90, 30, 15, 13}, o, 2);
        const Network partner = Fit(train, {90, 20, 13}, o, 3);
        const SwingSet held = GenerateTennisSwings(check);
        const auto standardModel = ToStandardModel(standard);
        const auto partnerModel = ToPartnerModel(partner);
        const Evaluation s = EvaluateTennis(held, false, *standardModel, *partnerModel);
        const Evaluation p = EvaluateTennis(held, true, *standardModel, *partnerModel);
        Report("standard", s);
        Report("partner", p);
        notes.push_back("Trained on " + std::to_string(train.examples.size()) + " classified swings of " +
                        std::to_string(o.players) + " players; on " + std::to_string(s.swings) +
                        " swings of 60 other players the stroke");
        notes.push_back("group came out right for " + Percent(s.groups.Accuracy()) + " (standard) and " +
                        Percent(p.groups.Accuracy()) + " (partner).");
        text = TennisModelSource(standard, partner, command, notes);
    } else {
        const SwingSet train = GenerateGolfSwings(g);
        const Network network = Fit(train, {210, 15, 4}, o, 2);
        const SwingSet held = GenerateGolfSwings(check);
        const Evaluation e = EvaluateGolf(held, *ToGolfModel(network));
        Report("golf", e);
        notes.push_back("Trained on " + std::to_string(train.examples.size()) + " classified swings of " +
                        std::to_string(o.players) + " players; on " + std::to_string(e.swings) +
                        " swings of 60 other players the stroke");
        notes.push_back("came out right for " + Percent(e.groups.Accuracy()) + ".");
        text = GolfModelSource(network, command, notes);
    }
    std::string error;
    if (!WriteWhole(o.out, text, error)) {
        std::fprintf(stderr, "tavi_swing_train: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s\n", o.out.c_str());
    return 0;
}
