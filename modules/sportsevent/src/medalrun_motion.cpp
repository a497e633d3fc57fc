#include <modules/sportsevent/medalrun_motion.h>

#include <algorithm>
#include <cmath>

namespace modules::sportsevent {

namespace {

constexpr double kStartLength = 1.2;
constexpr double kSwingLength = 0.9;
constexpr double kQuietLength = 0.7;
constexpr double kPeakToReverse = 0.5;
constexpr int32_t kZCountToPress = 3;
constexpr int32_t kRhythmCeiling = 11;
constexpr int32_t kRhythmPeriod = 8;
constexpr int32_t kRhythmPress = 7;

bool IsZThrust(double m, double ax, double ay, double hz) {
    if (m > kStartLength) {
        if (hz > 2.0 && ax < 2.0 && ay < 2.0 && hz - ax > 0.3 && hz - ay > 0.3) return true;
        if (hz > 1.1 && hz <= 2.0 && ax < 1.0 && ay < 1.0) return true;
    }
    return m > 1.0 && hz > 0 && hz <= 1.0 && ax < hz && ay < hz;
}

// The extreme of the current half-swing: a new extreme on the same side, or
// the first value on the other side; 0 leaves it.
void TrackPeak(double& peak, double v) {
    if (peak == 0 || (peak > 0 && v > peak) || (peak < 0 && v < peak) || (peak > 0 && v < 0) ||
        (peak < 0 && v > 0))
        peak = v;
}

// Samples left on a held key; true on the sample that releases it.
bool CountDown(int32_t& held) { return held > 0 && --held == 0; }

}  // namespace

MedalrunKeys StepMedalrun(MedalrunMotion& s, double lx, double ly, double lz) {
    MedalrunKeys keys;
    const double ax = std::fabs(lx);
    const double ay = std::fabs(ly);
    const double hz = lz;
    const double m = std::sqrt(lx * lx + ly * ly + lz * lz);

    keys.zUp = CountDown(s.zHeld);
    keys.xUp = CountDown(s.xHeld);
    const bool keyHeld = s.zHeld > 0 || s.xHeld > 0;

    if (!s.active) {
        if (m > kStartLength) {
            s.active = true;
            s.quietCount = 0;
            s.rhythm = 0;
            s.zCount = 0;
        }
    } else {
        if (IsZThrust(m, ax, ay, hz)) {
            if (++s.zCount == kZCountToPress) {
                if (!keyHeld) {
                    keys.zDown = true;
                    s.zHeld = kKeyHoldSamples;
                    s.rhythm = kRhythmAfterZ;
                } else {
                    s.zCount = kZCountToPress - 1;  // the next thrust sample tries again
                }
            }
        } else if (m >= kSwingLength) {
            const bool reversal =
                (lx < 0 && s.xPeak > kPeakToReverse) || (ly < 0 && s.yPeak > kPeakToReverse);
            int32_t r = s.rhythm;
            // An interval of 0 never advances; the count never passes the
            // interval, so it cannot overflow however large the interval.
            if (reversal && s.keyInterval > 0 && ++s.swingTransitions >= s.keyInterval) {
                r = std::min(r + 1, kRhythmCeiling);
                s.swingTransitions = 0;
            }
            ++r;
            if (r % kRhythmPeriod == kRhythmPress) {
                if (!keyHeld) {
                    keys.xDown = true;
                    s.xHeld = kKeyHoldSamples;
                    s.rhythm = r;
                } else {
                    s.rhythm = r - 1;  // the next swing sample tries again
                }
            } else {
                s.rhythm = r;
            }
        } else if (hz < 0) {
            s.zCount = 0;
        }
        if (m >= kQuietLength) {
            s.quietCount = 0;
        } else if (++s.quietCount % kQuietSamplesToEnd == 0) {
            s.active = false;
            s.rhythm = 0;
            s.zCount = 0;
        }
    }
    TrackPeak(s.xPeak, lx);
    TrackPeak(s.yPeak, ly);
    return keys;
}

}  // namespace modules::sportsevent
