// What the generator hands on: for every generated swing its class and what
// the module's detection made of it, and the classifier input of the first
// classification of each swing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace swing {

// Two independent models of how a body makes a swing (README.md tells both):
// kPoses moves the hand and the racket or club through key poses, all
// angles on one minimum-jerk clock; kJoints drives a jointed arm (trunk,
// shoulder, elbow, forearm, wrist) whose joints each keep their own time.
// kMixed mixes them player by player: every jointsEvery-th player (the
// last of each run) is of kJoints, the others of kPoses.
enum class Family { kPoses, kJoints, kMixed };

// "poses", "joints", "mixed".
const char* FamilyName(Family family);
// The family of a name FamilyName gives; false for any other text.
bool ParseFamily(const char* text, Family& family);

struct GeneratorOptions {
    uint64_t seed = 1;
    Family family = Family::kPoses;
    int jointsEvery = 2;  // kMixed: 2 alternates the families
    int players = 10;         // one session each, each its own person and phone
    int swingsPerClass = 2;   // per player, in shuffled order
    double noiseScale = 1.0;  // multiplies every phone's white noise
    // Ranges switched off (Narrow bits): each player is drawn as usual, then
    // those values are put at the middle of their range, so the rest of the
    // player stays the same. For measuring what each range costs.
    unsigned narrow = 0;
    // Every sample as the module gets it: player, time in ms from the
    // session's start, reading in g.
    std::function<void(int player, double timeMs, double x, double y, double z)> onSample;
};

// What GeneratorOptions::narrow can switch off, one bit each.
enum Narrow : unsigned {
    kNarrowGrip = 1,      // the phone straight in the hand: no roll, no tilt
    kNarrowStyle = 2,     // tennis style and golf tempo at their middle
    kNarrowOffsets = 4,   // no per-player offsets of the strokes (golf: lengths)
    kNarrowBody = 8,      // the body's sizes and the swing plane at their middle
    kNarrowPhone = 16,    // a 12-bit part without offsets or gain errors
    kNarrowClock = 32,    // 80 samples a second, least jitter, no drift, none lost
};
// The bit of a name ("grip", "style", "offsets", "body", "phone", "clock"),
// 0 for any other text.
unsigned NarrowBit(const char* name);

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
