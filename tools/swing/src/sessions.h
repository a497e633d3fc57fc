// What the tennis and golf generators do alike: one session per player, each
// making every class the same number of times in shuffled order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <swing/random.h>
#include <swing/swing_set.h>

namespace swing {

// Every class swingsPerClass times, shuffled (Fisher-Yates) with rng.
inline std::vector<int> ShuffledLabels(int classes, int swingsPerClass, Random& rng) {
    std::vector<int> labels;
    for (int c = 0; c < classes; ++c)
        for (int n = 0; n < swingsPerClass; ++n) labels.push_back(c);
    for (size_t i = labels.size(); i > 1; --i)
        std::swap(labels[i - 1], labels[rng.Below(static_cast<int>(i))]);
    return labels;
}

// The model a player's session comes from.
inline Family FamilyOf(const GeneratorOptions& options, int player) {
    if (options.family != Family::kMixed) return options.family;
    const int every = options.jointsEvery > 0 ? options.jointsEvery : 2;
    return player % every == every - 1 ? Family::kJoints : Family::kPoses;
}

// The swing in progress at t (swings sorted by t0, each with t0 and tEnd),
// or -1.
template <class Swings>
int SwingAt(const Swings& swings, double t) {
    int found = -1;
    size_t lo = 0, hi = swings.size();
    while (lo < hi) {  // the last swing with t0 <= t
        const size_t mid = (lo + hi) / 2;
        if (swings[mid].t0 <= t)
            found = static_cast<int>(mid), lo = mid + 1;
        else
            hi = mid;
    }
    return found >= 0 && t < swings[found].tEnd ? found : -1;
}

// options.players sessions of runSession(options, player, set), in player
// order.
template <class RunSession>
SwingSet GenerateSessions(const GeneratorOptions& options, int classes, RunSession runSession) {
    SwingSet set;
    set.classes = classes;
    for (int p = 0; p < options.players; ++p) runSession(options, p, set);
    return set;
}

}  // namespace swing
