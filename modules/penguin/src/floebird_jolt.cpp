#include <modules/penguin/floebird_jolt.h>

#include <cmath>

namespace modules::penguin {

void FilterJoltSample(JoltFilter& f, double x, double y, double z) {
    const double sample[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        f.highPassed[i] = (f.highPassed[i] + sample[i] - f.previous[i]) * kHighPassWeight;
        f.previous[i] = sample[i];
    }
}

double JoltForce(const JoltFilter& f) {
    return std::sqrt(f.highPassed[0] * f.highPassed[0] + f.highPassed[1] * f.highPassed[1] +
                     f.highPassed[2] * f.highPassed[2]);
}

JoltTick StepJolt(JoltDetector& d, double force) {
    JoltTick tick;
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
