// What the generator hands on: for every generated swing its class and what
// the module's detection made of it, and the classifier input of the first
// classification of each swing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace swing {

struct GeneratorOptions {
    uint64_t seed = 1;
    int players = 10;         // one session each, each its own person and phone
    int swingsPerClass = 2;   // per player, in shuffled order
    double noiseScale = 1.0;  // multiplies every phone's white noise
    // Every sample as the module gets it: player, time in ms from the
    // session's start, reading in g.
    std::function<void(int player, double timeMs, double x, double y, double z)> onSample;
};

// One swing as generated.
struct SwingOutcome {
    int player = 0;
    int label = 0;       // the class the swing was made as
    int detections = 0;  // classifications during the swing
    int example = -1;    // its first classification in SwingSet::examples, -1 none
    // When that classification came, in seconds from the start of the
    // stroke's forward movement (negative: while taking the racket or club
    // back).
    double classifiedAt = 0;
};

// A classifier input: the features of the tennis block (90) or the golf
// ring copy (210), before the network's own input scaling.
struct Example {
    std::vector<double> features;
    int label = 0;
    int player = 0;
};

struct SwingSet {
    int classes = 0;
    std::vector<Example> examples;
    std::vector<SwingOutcome> swings;
    int strayDetections = 0;  // classifications outside every swing
};

}  // namespace swing
