// Fits a feed-forward network of logistic units, as the modules run it, to
// labelled examples: the input scaling from the examples' ranges, then
// mini-batch gradient descent (Adam) on the cross-entropy of each output
// against its one-hot target, from a seeded start. Single-threaded, so the
// same examples and options give the same values on the same machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <swing/swing_set.h>

namespace swing {

struct TrainOptions {
    uint64_t seed = 1;
    int epochs = 300;
    int batch = 32;
    double rate = 0.003;  // Adam step at the start; it falls to a twentieth
    double l2 = 1e-4;     // weight decay (biases are not decayed)
    // Targets by label: classes x classes, row = the example's label; empty:
    // one-hot. Lets classes that press the same key share some credit.
    std::vector<double> targets;
};

// Layer sizes from the input side ({90, 30, 15, 13}); values as the modules
// order them: layer by layer, unit by unit, bias first, then the weights by
// input index.
struct Network {
    std::vector<int> layers;
    std::vector<double> minimum, halfRange;  // input scaling
    std::vector<double> values;

    // Outputs (each 0 to 1) for unscaled features.
    std::vector<double> Run(const std::vector<double>& features) const;
    // The output with the largest value (ties to the lower index).
    int Pick(const std::vector<double>& features) const;
};

// Number of values of a network with these layers.
size_t ValueCount(const std::vector<int>& layers);

// progress(epoch, mean loss, share of examples right) after each epoch.
Network Train(const std::vector<Example>& examples, const std::vector<int>& layers,
              const TrainOptions& options, const std::function<void(int, double, double)>& progress = {});

}  // namespace swing
