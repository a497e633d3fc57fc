// The tennis swing detector: per accelerometer sample, the motion pre-filter,
// the swing buffer, and the window that decides when a swing is classified.
// It runs only on the accelerometer callback's thread and takes no lock; the
// stroke key's state, which a timer releases, comes in as an argument.
#pragma once

#include <cstdint>

#include <modules/runtime/motion_filter.h>
#include <modules/tennis/swing_classifier.h>

namespace modules::tennis {

// A window opens at this linear magnitude (inclusive) and, once its stroke
// is held, closes below the lower one or after kWindowSamples samples.
inline constexpr double kSwingOpen = 1.8;
inline constexpr double kSwingQuiet = 0.25;
inline constexpr int32_t kWindowSamples = 80;
// Weights of the pre-filter.
inline constexpr double kLowPassWeight = 1.0 / 17.0;
inline constexpr double kHighPassCoefficient = 16.0 / 17.0;

struct SwingDetector {
    runtime::MotionFilter filter;
    SwingBuffer buffer;
    int32_t swingCounter;  // 0: no window; from 1: samples since it opened
    bool strokeHeld;       // a stroke was played for the open window
};

// Counter 0, no stroke held, the buffer emptied, the filter reset with the
// tennis weights.
void ResetSwingDetector(SwingDetector& detector);

// One sample (x, y, z in g). strokeDown: the previous stroke's key or button
// is still down. True when this sample classifies a swing: block holds its
// features, the counter has advanced and the stroke counts as held; the
// caller runs its edition's network into detector.buffer.outputs, picks the
// class and presses its stroke.
bool DetectSwing(SwingDetector& detector, double x, double y, double z, bool strokeDown, FeatureBlock& block);

}  // namespace modules::tennis
