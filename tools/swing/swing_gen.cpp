// tavi_swing_gen: generates tennis or golf swings through the modules' own
// pre-filter and swing detection, and tells what came of them.
//
//   tavi_swing_gen {tennis|golf} [--seed N] [--players N] [--swings N]
//                  [--family poses|joints|mixed] [--noise-scale F]
//                  [--examples FILE] [--stream FILE] [--evaluate]
//                  [--tables FILE] [--narrow RANGE[,RANGE...]]
//
// --family F        the swing model (README.md): poses (default), joints,
//                   or mixed (players alternate)
// --swings N        swings of each class per player (default 2)
// --noise-scale F   multiplies every phone's white noise (2: doubled)
// --examples FILE   the classifier input of each swing's first
//                   classification, one line each: player, class, then
//                   the 90 (tennis) or 210 (golf) values
// --stream FILE     the first player's samples in tavi_replay's format
//                   (tests/support/replay.h), to feed a module
// --evaluate        classifies the swings with the shipped model values
//                   (tennis: both networks) and prints the confusion tables
// --tables FILE     evaluates the tables tavi_swing_train --save wrote
//                   instead of the shipped ones
// --narrow RANGES   switches player-to-player ranges off (grip, style,
//                   offsets, body, phone, clock): the same players, those
//                   values at the middle of their range
//
// Files are written whole, then renamed into place. Exit status: 0 done, 1
// a file could not be written, 2 usage.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <swing/evaluate.h>
#include <swing/golf_strokes.h>
#include <swing/model_source.h>
#include <swing/tennis_strokes.h>
#include "arguments.h"

namespace {

using namespace swing;

struct Options {
    bool tennis = true;
    GeneratorOptions generator;
    std::string examples;
    std::string stream;
    bool evaluate = false;
    std::string tables;
};

int Usage(const char* why) {
    std::fprintf(
        stderr,
        "tavi_swing_gen: %s\n"
        "usage: tavi_swing_gen {tennis|golf} [--seed N] [--players N] [--swings N] "
        "[--family poses|joints|mixed] [--noise-scale F] [--examples FILE] [--stream FILE] [--evaluate] "
        "[--tables FILE] [--narrow grip,style,offsets,body,phone,clock]\n",
        why);
    return 2;
}

int Parse(int argc, char** argv, Options& o) {
    if (const char* why = ParseGame(argc, argv, o.tennis)) return Usage(why);
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--evaluate") {
            o.evaluate = true;
            continue;
        }
        if (i + 1 >= argc) return Usage("an option lacks its value");
        const char* value = argv[++i];
        long v = 0;
        if (arg == "--seed" && ParseLong(value, 0, 1L << 62, v)) {
            o.generator.seed = static_cast<uint64_t>(v);
        } else if (arg == "--players" && ParseLong(value, 1, 100000, v)) {
            o.generator.players = static_cast<int>(v);
        } else if (arg == "--swings" && ParseLong(value, 1, 1000, v)) {
            o.generator.swingsPerClass = static_cast<int>(v);
        } else if (arg == "--noise-scale") {
            char* end = nullptr;
            const double f = std::strtod(value, &end);
            if (end == value || *end != '\0' || !std::isfinite(f) || f < 0 || f > 100)
                return Usage("--noise-scale needs 0 to 100");
            o.generator.noiseScale = f;
        } else if (arg == "--family") {
            if (!ParseFamily(value, o.generator.family)) return Usage("--family is poses, joints or mixed");
        } else if (arg == "--tables") {
            o.tables = value;
        } else if (arg == "--examples") {
            o.examples = value;
        } else if (arg == "--stream") {
            o.stream = value;
        } else if (arg == "--narrow") {
            const std::string_view list = value;
            for (size_t start = 0; start <= list.size();) {
                size_t end = list.find(',', start);
                if (end == std::string_view::npos) end = list.size();
                const unsigned bit = NarrowBit(std::string(list.substr(start, end - start)).c_str());
                if (bit == 0) return Usage("--narrow takes grip, style, offsets, body, phone, clock");
                o.generator.narrow |= bit;
                start = end + 1;
            }
        } else {
            return Usage("unknown option or bad value");
        }
    }
    return 0;
}

void Report(const char* name, const Evaluation& e) {
    std::printf("%s: stroke group right %.2f%%, class right %.2f%%\n%s\n%s\n", name,
                100 * e.groups.Accuracy(), 100 * e.classes.Accuracy(), e.groups.Table().c_str(),
                e.classes.Table().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.generator.swingsPerClass = 2;
    if (const int status = Parse(argc, argv, o)) return status;

    std::string stream;
    if (!o.stream.empty()) {
        stream = "# t_ms ax ay az: player 0 of tavi_swing_gen " + std::string(o.tennis ? "tennis" : "golf") +
                 " --seed " + std::to_string(o.generator.seed) + "\n";
        o.generator.onSample = [&stream](int player, double timeMs, double x, double y, double z) {
            if (player != 0) return;
            char line[96];
            std::snprintf(line, sizeof line, "%.3f %.4f %.4f %.4f\n", timeMs, x, y, z);
            stream += line;
        };
    }
    const SwingSet set = o.tennis ? GenerateTennisSwings(o.generator) : GenerateGolfSwings(o.generator);

    int classified = 0, repeated = 0, early = 0;
    for (const SwingOutcome& s : set.swings) {
        classified += s.detections > 0, repeated += s.detections > 1;
        early += s.detections > 0 && s.classifiedAt < 0;
    }
    std::printf(
        "%zu swings of %d players: %d classified (%d before the forward swing), %d more than once, %d "
        "classifications outside a swing\n",
        set.swings.size(), o.generator.players, classified, early, repeated, set.strayDetections);

    std::string error;
    if (!o.stream.empty() && !WriteWhole(o.stream, stream, error)) {
        std::fprintf(stderr, "tavi_swing_gen: %s\n", error.c_str());
        return 1;
    }
    if (!o.examples.empty()) {
        std::string text;
        char number[40];
        for (const Example& e : set.examples) {
            text += std::to_string(e.player) + " " + std::to_string(e.label);
            for (double v : e.features) {
                std::snprintf(number, sizeof number, " %.17g", v);
                text += number;
            }
            text += '\n';
        }
        if (!WriteWhole(o.examples, text, error)) {
            std::fprintf(stderr, "tavi_swing_gen: %s\n", error.c_str());
            return 1;
        }
    }
    if (o.evaluate) {
        std::printf("family %s, noise x%g, %s tables\n", FamilyName(o.generator.family), o.generator.noiseScale,
                    o.tables.empty() ? "shipped" : o.tables.c_str());
        if (o.tables.empty()) {
            if (o.tennis) {
                Report("standard editions (ClassifySwing)", EvaluateTennis(set, false));
                Report("partner editions (ClassifySwingDorn)", EvaluateTennis(set, true));
            } else {
                Report("golf (ClassifyGolfSwing)", EvaluateGolf(set));
            }
            return 0;
        }
        std::vector<Network> networks;
        if (!LoadTables(o.tables, networks, error)) {
            std::fprintf(stderr, "tavi_swing_gen: %s\n", error.c_str());
            return 1;
        }
        if (o.tennis) {
            std::unique_ptr<modules::tennis::StandardSwingModel> standard;
            std::unique_ptr<modules::tennis::PartnerSwingModel> partner;
            if (networks.size() == 2) {
                standard = ToStandardModel(networks[0]);
                partner = ToPartnerModel(networks[1]);
            }
            if (!standard || !partner) {
                std::fprintf(stderr, "tavi_swing_gen: %s: not the two tennis networks\n", o.tables.c_str());
                return 1;
            }
            Report("standard editions (ClassifySwing)", EvaluateTennis(set, false, *standard, *partner));
            Report("partner editions (ClassifySwingDorn)", EvaluateTennis(set, true, *standard, *partner));
        } else {
            std::unique_ptr<modules::golf::GolfSwingModel> model;
            if (networks.size() == 1) model = ToGolfModel(networks[0]);
            if (!model) {
                std::fprintf(stderr, "tavi_swing_gen: %s: not the golf network\n", o.tables.c_str());
                return 1;
            }
            Report("golf (ClassifyGolfSwing)", EvaluateGolf(set, *model));
        }
    }
    return 0;
}
