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
