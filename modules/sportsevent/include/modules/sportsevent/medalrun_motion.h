// The sports-event module's motion: arm movements read from the high-pass
// output of the motion pre-filter become presses of "z" (a thrust along the
// phone's z axis) and of "x" (continued swinging, at a steady rhythm). Each
// key is held for two samples; "z" and "x" are never down together. Used
// only from the accelerometer callback, so it has no lock.
#pragma once

#include <cstdint>

namespace modules::sportsevent {

inline constexpr int32_t kDefaultKeyInterval = 2;
// Samples a pressed key stays down.
inline constexpr int32_t kKeyHoldSamples = 2;
// The rhythm right after a "z" press.
inline constexpr int32_t kRhythmAfterZ = -5;
// Quiet samples (length below 0.7) that end a sequence.
inline constexpr int32_t kQuietSamplesToEnd = 30;

struct MedalrunMotion {
    bool active = false;
    int32_t quietCount = 0;
    int32_t zCount = 0;
    int32_t rhythm = 0;
    int32_t swingTransitions = 0;
    int32_t keyInterval = kDefaultKeyInterval;  // setting "KeyXInterval"
    int32_t zHeld = 0;                          // samples left until "z" is released
    int32_t xHeld = 0;
    double xPeak = 0;
    double yPeak = 0;
};

// What one sample does to the keys, in this order: the releases ("z" before
// "x"), then at most one press.
struct MedalrunKeys {
    bool zUp = false;
    bool xUp = false;
    bool zDown = false;
    bool xDown = false;
};

// One sample of linear motion (the pre-filter's high-pass output, in g).
MedalrunKeys StepMedalrun(MedalrunMotion& motion, double linearX, double linearY, double linearZ);

}  // namespace modules::sportsevent
