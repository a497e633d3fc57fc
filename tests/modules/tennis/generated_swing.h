// One generated tennis swing to feed a module: the start of a generated
// player's session (the phone at rest while the pre-filter settles, then the
// first swing), cut 1.3 s after the sample that classifies the swing. Only
// a swing that the edition's network names right, that is classified once,
// and after which nothing else would be classified for 2.5 s is taken, so a
// module fed with it presses exactly one stroke.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <modules/tennis/swing_classifier.h>
#include <modules/tennis/swing_detector.h>
#include <swing/evaluate.h>
#include <swing/tennis_strokes.h>

#include "replay.h"

namespace tennistest {

// Stroke groups as swing::TennisGroup numbers them: the key a class presses.
enum Group { kGroupZ = 0, kGroupX = 1, kGroupC = 2 };

struct GeneratedSwing {
    int swingClass = -1;  // what was swung
    std::vector<stubhost::Sample> samples;
    double strokeMs = 0;  // the time of the sample that classifies it
};

inline constexpr double kCutAfterStrokeMs = 1300;

// The network's class for a block of features, as the module picks it.
inline int Classify(const std::vector<double>& features, bool partner) {
    modules::tennis::FeatureBlock block;
    std::memcpy(block, features.data(), sizeof block);
    modules::tennis::SwingBuffer buffer{};
    if (partner)
        modules::tennis::ClassifySwingDorn(block, buffer.outputs);
    else
        modules::tennis::ClassifySwing(block, buffer.outputs);
    return modules::tennis::PickSwingClass(buffer).index;
}

// The times (ms) at which the module's own detection classifies a swing in
// the samples, its key down for 1 s after each stroke, as the generator
// models it.
inline std::vector<double> ExpectedStrokes(const std::vector<stubhost::Sample>& samples) {
    modules::tennis::SwingDetector detector;
    modules::tennis::ResetSwingDetector(detector);
    modules::tennis::FeatureBlock block;
    std::vector<double> strokes;
    double releaseAt = -1;
    for (const stubhost::Sample& s : samples) {
        if (modules::tennis::DetectSwing(detector, s.ax, s.ay, s.az, s.timeMs < releaseAt, block)) {
            strokes.push_back(s.timeMs);
            releaseAt = s.timeMs + 1000;
        }
    }
    return strokes;
}

// Empty samples when no session up to the search's end fits.
inline GeneratedSwing FindSwing(int group, bool partner, swing::Family family = swing::Family::kPoses) {
    for (uint64_t n = 1; n <= 400; ++n) {
        swing::GeneratorOptions options;
        options.seed = 0x7E1115 + n;
        options.players = 1;
        options.swingsPerClass = 1;
        options.family = family;
        std::vector<stubhost::Sample> samples;
        options.onSample = [&samples](int, double timeMs, double x, double y, double z) {
            stubhost::Sample s;
            s.timeMs = timeMs;
            s.ax = x;
            s.ay = y;
            s.az = z;
            samples.push_back(s);
        };
        const swing::SwingSet set = swing::GenerateTennisSwings(options);
        const swing::SwingOutcome& first = set.swings.front();
        if (swing::TennisGroup(first.label) != group || first.detections != 1 || first.example != 0) continue;
        if (swing::TennisGroup(Classify(set.examples[0].features, partner)) != group) continue;

        const std::vector<double> strokes = ExpectedStrokes(samples);
        if (strokes.empty() || (strokes.size() > 1 && strokes[1] < strokes[0] + 2500)) continue;

        GeneratedSwing out;
        out.swingClass = first.label;
        out.strokeMs = strokes[0];
        for (const stubhost::Sample& s : samples)
            if (s.timeMs <= out.strokeMs + kCutAfterStrokeMs) out.samples.push_back(s);
        return out;
    }
    return {};
}

}  // namespace tennistest
