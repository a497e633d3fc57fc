/*
 * Measures the motion left after high-pass filtering and turns it, tick by tick, into one click
 * per jolt. StepJolt only reports what to do; its caller sends the button events.
 */
#include <modules/penguin/floebird_jolt.h>

#include <cmath>

namespace modules::penguin {

void FilterJoltSample(JoltFilter& f, double x, double y, double z) {
    runtime::MotionFilter& m = f.motion;
    m.sampleX = x;
    m.sampleY = y;
    m.sampleZ = z;
    runtime::IntegrateMotion(m);
}

double JoltForce(const JoltFilter& f) {
    const runtime::MotionFilter& m = f.motion;
    return std::sqrt(m.linearX * m.linearX + m.linearY * m.linearY + m.linearZ * m.linearZ);
}

JoltTick StepJolt(JoltDetector& d, double force) {
    JoltTick tick;
    // Runs first, so the release tick can already count as quiet. Forces 1.4, 1.4, then 1.0
    // throughout: tick 1 arms, 2 presses, 4 releases, 6 resets.
    if (d.releaseCountdown != 0 && --d.releaseCountdown == 0) {
        tick.release = true;
        d.released = true;
    }
    const bool strong = force > kJoltForce;
    if (!d.armed) {
        if (strong) {
            d.armed = true;
            d.quietTicks = 0;
        }
    } else if (strong && !d.released && d.releaseCountdown == 0) {
        tick.press = true;
        d.releaseCountdown = kClickTicks;
    } else if (!strong && d.released) {
        if (++d.quietTicks % kQuietTicksToReset == 0) {
            d.armed = false;
            d.released = false;
            tick.reset = true;
        }
    } else {
        d.quietTicks = 0;
    }
    return tick;
}

}  // namespace modules::penguin
