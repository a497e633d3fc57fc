/*
 * Takes accelerometer samples through arming, the start of a swing and its classification to one
 * played stroke. OnGolfSample filters each sample, updates the heading and the ring, and passes a
 * running swing to StepGolfSwing, whose counter sets the moment of classification and the pause
 * before another swing can start. Letting go of both tracking buttons drops the swing at the next
 * sample.
 */
#include <modules/golf/golf_swing.h>

#include <cmath>

#include <modules/runtime/tilt_angle.h>

namespace modules::golf {

void ResetGolfSwing(GolfSwingState& s) {
    s.swingCounter = 0;
    s.strokePlayed = false;
    ResetGolfState(s.buffer);
    runtime::ResetMotion(s.filter, kLowPassWeight, kHighPassCoefficient);
}

void OnGolfSample(GolfSwingState& s, double x, double y, double z, GolfSwingActions& actions,
                  const GolfSwingModel& model) {
    runtime::MotionFilter& f = s.filter;
    // Runs before the button check so that the gravity estimate keeps following the phone while no
    // button is held.
    runtime::FilterSample(f, x, y, z);
    if (!s.coarseHeld && !s.fineHeld) {
        s.swingCounter = 0;
        s.strokePlayed = false;
        return;
    }
    const double tilt = runtime::ComputeTiltAngle(f.gravityY, f.gravityX);
    f.spare[2] = tilt;
    // A sample that is not a number (from a faulty phone) leaves the heading
    // as it was rather than converting garbage to an integer.
    if (std::isfinite(tilt)) {
        // A tilt of 92.5 gives -2.5, truncated to -2 and wrapped to 358, which still counts as
        // level below.
        int32_t heading = static_cast<int32_t>(std::trunc(90.0 - tilt));
        if (heading < 0) heading += 360;
        s.heading = heading;
    }
    AppendGolfSample(s.buffer, f.linearX, f.linearY, f.linearZ, f.gravityX, f.gravityY, f.gravityZ);

    const int32_t heading = s.heading;
    const bool level = (heading >= 0 && heading <= 5) || (heading >= 355 && heading <= 359);
    if (f.gravityY > kArmGravityY && level && !s.armed) {
        actions.Arm();
        s.armed = true;
        s.trackedAngle = 0;
        s.tiltLatch = false;
        return;
    }
    const double m = std::sqrt(f.linearX * f.linearX + f.linearY * f.linearY + f.linearZ * f.linearZ);
    // The fine tracking button alone arms and tracks but never swings.
    if (!s.armed || !s.coarseHeld) return;
    if (m > kSwingStart && s.swingCounter == 0) {
        // The jolt must also point along negative x: linear (-1.5, 0.8, 0) has length 1.7 and
        // starts a swing, (1.7, 0, 0) does not.
        if (!(f.linearX < kSwingStartLinearX)) return;
        s.swingCounter = 1;
        StepGolfSwing(s, actions, model);
    } else if (s.swingCounter > 0) {
        StepGolfSwing(s, actions, model);
    }
}

void StepGolfSwing(GolfSwingState& s, GolfSwingActions& actions, const GolfSwingModel& model) {
    // The starting sample moves the counter from 1 to 2, so the 24th after it finds 25 and
    // classifies. Later samples only count on to 50, which keeps one swing from playing twice.
    if (s.swingCounter < kClassifyAt || s.strokePlayed) {
        if (s.swingCounter == 0) return;
        if (++s.swingCounter >= kSwingEnd) {
            s.strokePlayed = false;
            s.swingCounter = 0;
        }
        return;
    }
    double copy[kGolfValues];
    if (!IsGolfBufferFull(s.buffer, copy)) {
        s.swingCounter = 0;
        return;
    }
    ++s.swingCounter;
    ClassifyGolfSwing(s.buffer, copy, model);
    actions.PlayStroke(PickGolfStroke(s.buffer).index);
    s.strokePlayed = true;
}

}  // namespace modules::golf
