// The accelerometer pre-filter every motion module runs on each sample: a
// slowly varying gravity estimate (low-pass) and the motion on top of it
// (high-pass). Used only from the accelerometer callback, so it has no lock.
#pragma once

#include <palmhub/plugin_api.h>

namespace modules::runtime {

// Marks a value not there yet: in this record, the swing buffers and the
// modules' sample tables.
using ::kEmptyMarker;

// One per module. Every value is a double, in this order.
struct MotionFilter {
    double sampleX, sampleY, sampleZ;  // latest sample, in g
    double previousX, previousY, previousZ;
    double lowPassWeight;                 // weight of a new sample in the gravity estimate
    double highPassCoefficient;           // factor of the high-pass filter
    double spare[3];                      // the module's own derived values
    double gravityX, gravityY, gravityZ;  // low-pass output
    double linearX, linearY, linearZ;     // high-pass output
};
static_assert(sizeof(MotionFilter) == 17 * sizeof(double), "seventeen doubles, no padding");

// Every value becomes kEmptyMarker except the two weights, which become 0.
void ResetMotion(MotionFilter& filter);

// ResetMotion, then the module's own weights.
void ResetMotion(MotionFilter& filter, double lowPassWeight, double highPassCoefficient);

// Every value 0 instead of the marker, then the two weights: the start of
// the modules whose filter begins at rest (two-axis, penguin).
void ZeroMotion(MotionFilter& filter, double lowPassWeight, double highPassCoefficient);

// High-pass step per axis, a the coefficient:
// linear = a * (linear + sample - previous); previous = sample. Right after
// ResetMotion the first output is a * sample: the two markers cancel.
void IntegrateMotion(MotionFilter& filter);

// Low-pass step per axis, b the weight: gravity = (1 - b) * gravity + b * sample.
// Right after ResetMotion the estimate starts from kEmptyMarker.
void LowPassMotion(MotionFilter& filter);

// A module's accelerometer callback: stores the sample, then the high-pass
// step, then the low-pass step.
void FilterSample(MotionFilter& filter, double x, double y, double z);

}  // namespace modules::runtime
