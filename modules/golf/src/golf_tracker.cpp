/*
 * Turns the phone's tilt into vertical mouse moves, in coarse or fine steps. Both trackers divide
 * the heading into whole steps, compare the result with trackedAngle, play the difference as short
 * relative moves and then store the new angle. An early return leaves trackedAngle alone, so the
 * next call measures from the same place.
 */
#include <modules/golf/golf_tracker.h>

#include <chrono>
#include <thread>

namespace modules::golf {

namespace {

constexpr int kMovePauseMs = 1;

constexpr int kCoarseStartAngle = 40;
constexpr int kCoarseMaxAngle = 180;
constexpr int kCoarseDegreesPerStep = 5;
// A tracked angle of 0 (just armed) counts as this step: 35 degrees.
constexpr int kCoarseFirstStep = 7;
constexpr int kCoarseMovesPerStep = 10;
constexpr int kCoarseDownDy = 2;
constexpr int kCoarseUpDy = -1;
constexpr int kCoarseMaxFall = 10;
constexpr int kCoarseMinFall = 2;  // a fall of this many steps or fewer is ignored
constexpr int kCoarseStepsBeforeFall = 5;

constexpr int kFineStartAngle = 8;
constexpr int kFineLatchEnd = 269;
constexpr int kFineMaxAngle = 80;
constexpr int kFineDegreesPerStep = 3;
constexpr int kFineMovesPerStep = 20;
constexpr int kFineDownDy = 2;
constexpr int kFineUpDy = -5;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kMovePauseMs)); }

// One coarse step; a swing that starts during it stops its moves and the
// step does not count.
void CoarseStep(GolfSwingState& s, InputBackend& input, int dy, int count) {
    for (int i = 0; i < kCoarseMovesPerStep; ++i) {
        if (s.swingCounter > 0) return;
        input.MoveRelative(0, dy);
        Pause();
    }
    if (s.swingCounter == 0) s.stepCount += count;
}

// Unlike CoarseStep, this ignores swingCounter: all 20 moves run, 40 down or 100 up in total.
void FineStep(GolfSwingState& s, InputBackend& input, int dy, int count) {
    for (int i = 0; i < kFineMovesPerStep; ++i) {
        input.MoveRelative(0, dy);
        Pause();
    }
    s.stepCount += count;
}

}  // namespace

// Headings above 270 become negative, so 350 gives -10, while 270 itself stays.
int TrackerAngle(int heading) { return heading > 270 ? heading - 360 : heading; }

bool TrackTiltCoarse(GolfSwingState& s, InputBackend& input) {
    int t = TrackerAngle(s.heading);
    if (s.swingCounter != 0 || s.strokePlayed || !s.armed) return false;
    // Until the latch is set, angles below 40 are ignored; exactly 40 passes but does not set it.
    if (!s.tiltLatch && t < kCoarseStartAngle) return false;
    if (t > kCoarseStartAngle) s.tiltLatch = true;
    if (t >= kCoarseMaxAngle) t = kCoarseMaxAngle;
    int prev = s.trackedAngle / kCoarseDegreesPerStep;
    const int cur = t / kCoarseDegreesPerStep;
    // With trackedAngle 0 and t = 50, prev is 7 and cur 10: three steps, 60 down in all.
    if (prev == 0) prev = kCoarseFirstStep;
    if (cur == prev) return false;
    if (cur > prev) {
        for (int step = prev; step < cur; ++step) CoarseStep(s, input, kCoarseDownDy, +1);
    } else {
        const int fall = prev - cur;
        // Only a fall of 3 to 10 steps is followed, and only with stepCount at 5 or more.
        if (fall > kCoarseMaxFall || fall <= kCoarseMinFall || s.stepCount < kCoarseStepsBeforeFall)
            return false;
        for (int step = prev; step > cur; --step) CoarseStep(s, input, kCoarseUpDy, -1);
    }
    s.trackedAngle = t;
    return false;
}

bool TrackTiltFine(GolfSwingState& s, InputBackend& input) {
    int t = TrackerAngle(s.heading);
    if (!s.armed) return false;
    if (!s.tiltLatch && t < kFineStartAngle) return false;
    if (t >= kFineStartAngle && t <= kFineLatchEnd) s.tiltLatch = true;
    if (t >= kFineMaxAngle) t = kFineMaxAngle;
    const int prev = s.trackedAngle / kFineDegreesPerStep;
    const int cur = t / kFineDegreesPerStep;
    if (cur == prev) return false;
    if (cur > prev) {
        // stepCount also delays a change of direction: from -3, two calls set it to 1 and 2
        // without moving, and the third plays the steps.
        if (s.stepCount < 2) {
            s.stepCount = s.stepCount < 0 ? 1 : s.stepCount + 1;
            return false;
        }
        for (int step = prev; step < cur; ++step) FineStep(s, input, kFineDownDy, +1);
    } else {
        // The same delay upward: from 4, two calls give -1 and -2 before anything moves.
        if (s.stepCount > -2) {
            s.stepCount = s.stepCount > 0 ? -1 : s.stepCount - 1;
            return false;
        }
        for (int step = prev; step > cur; --step) FineStep(s, input, kFineUpDy, -1);
    }
    s.trackedAngle = t;
    return false;
}

}  // namespace modules::golf
