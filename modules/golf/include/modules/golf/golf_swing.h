// The golf module's motion side: the tilt of the phone (the runtime's tilt
// angle of the gravity's y and x), arming when it is held upright and level,
// and the swing that the classifier names after 24 samples. The state that
// the button callbacks and the tilt trackers share with the accelerometer
// thread is kept in atomics (each a word written whole); the filter and the
// ring belong to the accelerometer thread.
#pragma once

#include <atomic>
#include <cstdint>

#include <modules/golf/golf_classifier.h>
#include <modules/runtime/motion_filter.h>

namespace modules::golf {

// Thresholds of the swing, all compared strictly.
inline constexpr double kArmGravityY = 0.6;
inline constexpr double kSwingStart = 1.6;
inline constexpr double kSwingStartLinearX = -1.0;
// neo1 classifies when the counter has reached this (the 24th sample after
// the start) and clears the swing when it reaches kSwingEnd.
inline constexpr int32_t kClassifyAt = 25;
inline constexpr int32_t kSwingEnd = 50;
inline constexpr double kLowPassWeight = 1.0 / 17.0;
inline constexpr double kHighPassCoefficient = 16.0 / 17.0;

struct GolfSwingState {
    runtime::MotionFilter filter;  // its third spare value holds the latest tilt
    GolfSwingBuffer buffer;
    std::atomic<bool> coarseHeld{false};
    std::atomic<bool> fineHeld{false};
    std::atomic<bool> armed{false};
    std::atomic<int32_t> swingCounter{0};  // 0: no swing; from 1: samples since the start
    std::atomic<bool> strokePlayed{false};
    std::atomic<int32_t> heading{0};       // degrees, 0 to 359
    std::atomic<int32_t> trackedAngle{0};  // the trackers' last angle; 0 after arming
    std::atomic<bool> tiltLatch{false};
    // Steps the trackers moved since a tracking button went down (down +1,
    // up -1); the fine tracker also keeps its direction filter here.
    std::atomic<int32_t> stepCount{0};
};

// What the motion side asks of the module.
class GolfSwingActions {
public:
    virtual ~GolfSwingActions() = default;
    // Vibration, the cursor to the screen's centre and a click; the state
    // counts as armed once this returns.
    virtual void Arm() = 0;
    // Plays the stroke (0 to 3); the stroke counts as played once this returns.
    virtual void PlayStroke(int strokeIndex) = 0;
};

// As the module starts: no swing, no stroke played, the ring emptied, the
// filter reset with its weights. The flags, the heading and the trackers'
// values keep theirs.
void ResetGolfSwing(GolfSwingState& state);

// One accelerometer sample (in g).
void OnGolfSample(GolfSwingState& state, double x, double y, double z, GolfSwingActions& actions,
                  const GolfSwingModel& model = kGolfSwingModel);

// One step of a swing (the module's neo1): counts, classifies once on the
// 24th sample after the start, drops a swing whose ring is not full yet.
void StepGolfSwing(GolfSwingState& state, GolfSwingActions& actions,
                   const GolfSwingModel& model = kGolfSwingModel);

}  // namespace modules::golf
