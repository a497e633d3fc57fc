// The penguin module's jolt detector: the motion part of the acceleration
// (a first-order high-pass filter) is looked at every timer tick; a tick
// above the threshold arms the detector, the next one above it presses the
// left mouse button, which is released two ticks later, and three ticks in
// a row at or below the threshold after that reset it.
#pragma once

#include <cstdint>

#include <modules/runtime/motion_filter.h>

namespace modules::penguin {

inline constexpr double kJoltForce = 1.3;  // g, compared strictly
inline constexpr int32_t kClickTicks = 2;  // ticks from the press to the release
inline constexpr int32_t kQuietTicksToReset = 3;
// The filter's weight, from 80 samples a second and the value 5:
// (1/5) / (1/5 + 1/80) = 16/17.
inline constexpr double kSampleRate = 80.0;
inline constexpr double kHighPassWeight = (1.0 / 5.0) / (1.0 / 5.0 + 1.0 / kSampleRate);

// The runtime's pre-filter, of which only the high-pass step runs (its
// linear x, y, z), starting at rest: every value 0.
struct JoltFilter {
    JoltFilter() { runtime::ZeroMotion(motion, 0.0, kHighPassWeight); }
    runtime::MotionFilter motion;
};

// The runtime's high-pass step: linear = weight * (linear + sample -
// previous); previous = sample.
void FilterJoltSample(JoltFilter& filter, double x, double y, double z);
// The Euclidean length of the high-passed sample.
double JoltForce(const JoltFilter& filter);

struct JoltDetector {
    bool armed = false;
    int32_t releaseCountdown = 0;  // ticks left until the pending release; 0: none
    bool released = false;         // a click completed and not yet reset
    int32_t quietTicks = 0;
};

// What one tick does, in this order: the pending release, then the press or
// the reset.
struct JoltTick {
    bool release = false;
    bool press = false;
    bool reset = false;
};

JoltTick StepJolt(JoltDetector& detector, double force);

}  // namespace modules::penguin
