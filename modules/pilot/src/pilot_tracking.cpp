/*
 * Turns accelerometer samples into a decision per axis: which key to hold, and in what rhythm. A
 * sample is rotated, smoothed into a gravity vector and converted to angles, while the high-pass
 * filter yields the magnitude for the shake test. UpdateAxisLock then records the angle and looks
 * for a fast swing, which locks a direction; without a lock, the tilt picks a tempo band. The
 * result goes into the AxisOutput under keyLock, where the axis timer collects it. Filters and
 * trackers carry state from sample to sample without a lock of their own, so one thread must feed
 * them.
 */
#include <modules/pilot/pilot_tracking.h>

#include <algorithm>
#include <cmath>

namespace modules::pilot {

namespace {

using platform::log::Level;

// The module's two pi and pi.
constexpr double kTwoPi = 6.283;
constexpr double kPi = 3.14159265;

void Log(const platform::log::Channel* log, const char* fmt, int value) {
    if (log != nullptr && log->Enabled(Level::Debug)) log->Write(Level::Debug, fmt, value);
}

void LogText(const platform::log::Channel* log, const char* text) {
    if (log != nullptr && log->Enabled(Level::Debug)) log->Write(Level::Debug, "%s", text);
}

double AngleOf(double component, double length) {
    // The quotient cannot leave -1..1 by more than rounding; acos beyond it is NaN.
    return std::acos(std::clamp(component / length, -1.0, 1.0)) * 180.0 / kPi;
}

// The remainder of a negative number is negative in C++, so the size is added: -1 becomes
// kHistorySize - 1.
int Wrap(int pos) { return (pos % kHistorySize + kHistorySize) % kHistorySize; }

bool HasReversalRules(const AxisTracker& t) {
    return t.settings->hasReversalRules != 0 && !t.settings->reversalRules.empty();
}

}  // namespace

// Turns by degrees about x, then y, then z, each step working on the last one's result, so the
// order matters. A rotateZ of 90 takes (1, 0, 0) to about (0, 1, 0).
void RotateSample(double& x, double& y, double& z, double rotateX, double rotateY, double rotateZ) {
    if (rotateX != 0.0) {
        const double a = rotateX * kTwoPi / 360.0, s = std::sin(a), c = std::cos(a);
        const double y1 = y * c - z * s, z1 = y * s + z * c;
        y = y1;
        z = z1;
    }
    if (rotateY != 0.0) {
        const double a = rotateY * kTwoPi / 360.0, s = std::sin(a), c = std::cos(a);
        const double x1 = x * c + z * s, z1 = z * c - x * s;
        x = x1;
        z = z1;
    }
    if (rotateZ != 0.0) {
        const double a = rotateZ * kTwoPi / 360.0, s = std::sin(a), c = std::cos(a);
        const double x1 = x * c - y * s, y1 = x * s + y * c;
        x = x1;
        y = y1;
    }
}

// Moves gravity towards the sample by the weight: from 0 with weight 0.2, a steady 10 gives 2,
// then 3.6. An all-zero vector has no direction, so the last usable one is put back.
void LowPassPilot(PilotFilter& f) {
    const double w = f.lowPassWeight;
    f.gravity.x += w * (f.raw.x - f.gravity.x);
    f.gravity.y += w * (f.raw.y - f.gravity.y);
    f.gravity.z += w * (f.raw.z - f.gravity.z);
    if (f.gravity.x == 0.0 && f.gravity.y == 0.0 && f.gravity.z == 0.0) {
        f.gravity = f.savedGravity;
    } else {
        f.savedGravity = f.gravity;
    }
}

// Gives the angle between gravity and each axis, 0 to 180, with 90 meaning the axis is level: (0,
// 0, 9.8) gives about 90, 90 and 0. On false the old angles stay; the negated test also catches
// NaN.
bool ComputeGravityAngles(PilotFilter& f) {
    const Vec3& g = f.gravity;
    const double m = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    if (!(m > 0.0) || !std::isfinite(m)) return false;
    f.angles = {AngleOf(g.x, m), AngleOf(g.y, m), AngleOf(g.z, m)};
    return true;
}

// Passes changes and lets a steady input fade: with a weight of 0.5, a jump from 0 to 4 gives 2,
// then 1, then 0.5.
void HighPassPilot(PilotFilter& f) {
    const double w = f.highPassWeight;
    f.highPassed.x = w * (f.raw.x + f.highPassed.x - f.previousRaw.x);
    f.highPassed.y = w * (f.raw.y + f.highPassed.y - f.previousRaw.y);
    f.highPassed.z = w * (f.raw.z + f.highPassed.z - f.previousRaw.z);
    f.previousRaw = f.raw;
    const Vec3& h = f.highPassed;
    f.highPassedMagnitude = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
}

// The weight is taken by value because a caller may pass the filter's own field, which the reset
// overwrites.
void ResetPilotFilter(PilotFilter& f, double lowPassWeight) {
    f = PilotFilter{};
    f.lowPassWeight = lowPassWeight;
    f.highPassWeight = kHighPassWeight;
}

// Checks the values that feed the next sample, where a NaN would persist. The magnitude is checked
// too, as its squares can overflow while the components are finite.
bool PilotFilterFinite(const PilotFilter& f) {
    for (const Vec3* v : {&f.highPassed, &f.gravity, &f.savedGravity, &f.previousRaw})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
    return std::isfinite(f.highPassedMagnitude);
}

void InitAxisTracker(AxisTracker& t, const AxisSettings& settings, AxisOutput& output, int axisIndex) {
    t.settings = &settings;
    t.output = &output;
    t.axisIndex = axisIndex;
    t.history.fill(kEmptyAngle);
    t.lockHistory.fill(kEmptyAngle);
    t.historyPos = 0;
    t.lockHistoryPos = -1;
    t.lockDirection = 0;
    t.lockRule = -1;
    t.bandDirection = -1;
    t.bandIndex = -1;
}

void PushAxisAngle(AxisTracker& t, double angle) {
    if (!HasReversalRules(t)) return;
    t.history[static_cast<size_t>(t.historyPos)] = angle;
    t.historyPos = (t.historyPos + 1) % kHistorySize;
    if (t.lockHistoryPos != -1) {
        t.lockHistory[static_cast<size_t>(t.lockHistoryPos)] = angle;
        t.lockHistoryPos = (t.lockHistoryPos + 1) % kHistorySize;
    }
}

// Ends only the lock's recording; the main history stays, so a new swing can be detected straight
// away.
void ResetAxisHistory(AxisTracker& t) {
    t.lockHistory.fill(kEmptyAngle);
    t.lockHistoryPos = -1;
}

// Expects the newest angle to be pushed already. The first rule that is fast enough wins, so a
// lower index has priority. With window 5, going from 60 to 80 is a rate of 4; the angle is rising
// but still below 90, a swing back towards level, so it locks -1. Past 90 the same rise locks only
// with allowSameDirLock.
int DetectAxisMotion(AxisTracker& t, int& direction, int& rule) {
    if (!HasReversalRules(t)) return kNoLockDecision;
    const AxisSettings& s = *t.settings;
    const int newestPos = Wrap(t.historyPos - 1);
    const double newest = t.history[static_cast<size_t>(newestPos)];

    int d = 0;
    int matched = -1;
    for (size_t i = 0; i < s.reversalRules.size(); ++i) {
        const ReversalRule& r = s.reversalRules[i];
        if (r.window <= 0) continue;
        const double older = t.history[static_cast<size_t>(Wrap(newestPos - (r.window - 1)))];
        if (newest == kEmptyAngle || older == kEmptyAngle) continue;
        const double rate = (newest - older) / r.window;
        const double c = newest - 90.0;
        if (!(std::fabs(rate) >= r.speed)) continue;
        if (rate > 0) {
            d = c < 0 ? -1 : (s.allowSameDirLock != 0 ? -1 : 0);
        } else {
            d = c > 0 ? +1 : (s.allowSameDirLock != 0 ? +1 : 0);
        }
        matched = static_cast<int>(i);
        break;
    }

    bool lock = false;
    if (t.lockDirection == 0) {
        if (d == 0) return kNoLockDecision;
        lock = true;
    } else if (d != 0) {
        // A running lock gives way only to the other direction or to a rule with a lower index.
        if (d != t.lockDirection || matched < t.lockRule) {
            lock = true;
        } else {
            return kHoldLock;
        }
    } else {
        // The stop check over the lock's own history.
        const int n = s.revStopCheckCycle;
        const int newestLock = Wrap(t.lockHistoryPos - 1);
        const int oldestLock = Wrap(newestLock - (n - 1));
        // An empty slot means the lock is younger than n samples, too early to judge that the
        // motion has stopped.
        if (t.lockHistory[static_cast<size_t>(newestLock)] == kEmptyAngle ||
            t.lockHistory[static_cast<size_t>(oldestLock)] == kEmptyAngle || n <= 1)
            return kHoldLock;
        double largest = t.lockHistory[static_cast<size_t>(oldestLock)];
        double smallest = largest;
        for (int k = n - 1; k >= 1; --k) {
            const double a = t.lockHistory[static_cast<size_t>(Wrap(newestLock - k))];
            largest = std::max(largest, a);
            smallest = std::min(smallest, a);
        }
        // With angles from 70 to 74 and n = 10 this is 0.4, which unlocks if the threshold is at
        // least that.
        const double q = (largest - smallest) / n;
        if (q <= s.revStopThreshold) {
            t.lockDirection = 0;
            t.lockRule = -1;
            ResetAxisHistory(t);
            return kUnlock;
        }
        return kHoldLock;
    }
    if (!lock) return kNoLockDecision;
    t.lockDirection = d;
    t.lockRule = matched;
    t.lockHistory.fill(kEmptyAngle);
    t.lockHistoryPos = 0;
    direction = d;
    rule = matched;
    return kLock;
}

// The trigger angle widens the dead zone only while no band is active: with lo 5 and a trigger of
// 3, the tilt must exceed 8 to start but only 5 to continue. A band excludes lo and includes hi,
// so bands sharing a limit do not overlap.
int MatchTempoBand(AxisTracker& t, double angle, int& band, int& direction) {
    const AxisSettings& s = *t.settings;
    const double b = std::fabs(angle - 90.0);
    const double e = t.bandIndex == -1 ? s.delayTriggerAngle : 0.0;
    for (size_t i = 0; i < s.tempoBands.size(); ++i) {
        const TempoBand& tb = s.tempoBands[i];
        const double lo = tb.lo + (i == 0 ? e : 0.0);
        if (b > lo && b <= tb.hi) {
            band = static_cast<int>(i);
            direction = angle > 90.0 ? -1 : +1;
            return band >= t.bandIndex ? +1 : -1;
        }
    }
    return 0;
}

void UpdateAxisLock(AxisTracker& t, double angle, std::mutex& keyLock, const platform::log::Channel* log) {
    const AxisSettings& s = *t.settings;
    AxisOutput& out = *t.output;
    PushAxisAngle(t, angle);
    int d = 0, rule = -1;
    const int r = DetectAxisMotion(t, d, rule);
    std::lock_guard lock(keyLock);
    switch (r) {
    case kLock: {
        const ReversalRule& rr = s.reversalRules[static_cast<size_t>(rule)];
        out.onTicks = rr.onTicks;
        out.offTicks = rr.offTicks;
        out.mode = 0;
        out.press = d == -1 ? &s.rightPress : &s.leftPress;
        out.release = d == -1 ? &s.rightRelease : &s.leftRelease;
        out.changed = 1;
        return;
    }
    case kUnlock:
        LogText(log, "UNLOCK\n");
        out.mode = -1;
        out.changed = 1;
        return;
    case kHoldLock:
        if (t.lockDirection == -1) Log(log, "LOCK: RIGHT\t%d\n", t.lockRule + 1);
        if (t.lockDirection == +1) Log(log, "LOCK: LEFT\t%d\n", t.lockRule + 1);
        return;
    default: break;
    }
    int band = -1, direction = -1;
    const int m = MatchTempoBand(t, angle, band, direction);
    if (m == 0) {
        // Forgetting the band makes the trigger angle apply again at the next start.
        t.bandDirection = t.bandIndex = -1;
        if (out.mode != -1) {
            LogText(log, "ZeroAngle\n");
            out.mode = -1;
            out.changed = 1;
        }
        return;
    }
    const TempoBand& tb = s.tempoBands[static_cast<size_t>(band)];
    // The phase to start in: down when the band is the same or higher, up when it is lower.
    out.mode = m == +1 ? 0 : 1;
    out.onTicks = tb.onTicks;
    out.offTicks = tb.offTicks;
    out.press = direction == -1 ? &s.rightPress : &s.leftPress;
    out.release = direction == -1 ? &s.rightRelease : &s.leftRelease;
    // Raised only for a new band or direction, as raising it on each sample would keep restarting
    // the driver's rhythm.
    if (band != t.bandIndex || direction != t.bandDirection) {
        out.changed = 1;
        t.bandIndex = band;
        t.bandDirection = direction;
    }
    if (t.axisIndex == 0) {
        Log(log, direction == -1 ? "RIGHT\t%d\n" : "LEFT\t%d\n", band + 1);
    } else {
        Log(log, direction == -1 ? "\t\tUP\t%d\n" : "\t\tDOWN\t%d\n", band + 1);
    }
}

}  // namespace modules::pilot
