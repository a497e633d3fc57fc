/*
 * Decides which key of an axis is down, from two sides that share a TiltAxisState. SampleAxis, fed
 * by accelerometer samples, holds a key during a fast tilt; StepAxisKeys, run by the tilt timer,
 * pulses one during a steady tilt. The moving flag says which of them controls the key, and
 * heldKey records what is down so that it can be released. Neither locks, so the caller must hold
 * the axis's lock. Separately, two functions turn a strong jolt into a jump script.
 */
#include <modules/biaxo/biaxo_tilt.h>

#include <cmath>
#include <cstdlib>

namespace modules::biaxo {

namespace {

// Larger than any angle ComputeTiltAngle gives (270 at most).
constexpr double kMaxAngle = 1000.0;

int32_t Byte(uint32_t history, int back) { return static_cast<int32_t>((history >> (8 * back)) & 0xFF); }

// The integer part of |angle|.
int32_t Magnitude(double angle) {
    const double m = std::fabs(angle);
    // The comparison also fails for a value that is not a number, which gives 1000 instead of an
    // undefined conversion.
    return m < kMaxAngle ? static_cast<int32_t>(m) : static_cast<int32_t>(kMaxAngle);
}

void ReleaseHeld(TiltAxisState& a, TiltKeys& keys) {
    if (a.heldKey != 0) keys.Key(a.heldKey, true);
    a.heldKey = 0;
}

}  // namespace

void ResetAxis(TiltAxisState& a, TiltKeys& keys) {
    a.history = 0;
    a.counter = 0;
    a.moving = false;
    ReleaseHeld(a, keys);
    a.angle = 0.0;
}

bool SampleAxis(TiltAxisState& a, double angle, const AxisConfig& c, TiltKeys& keys) {
    const int32_t m = Magnitude(angle);
    a.history = (a.history << 8) | static_cast<uint32_t>(m & 0xFF);
    a.angle = angle;
    if (m < c.zeroAngle) {
        a.history = 0;
        a.counter = 0;
        a.moving = false;
        ReleaseHeld(a, keys);
        a.angle = 0.0;
        return true;
    }
    const int s = angle >= 0 ? +1 : -1;
    const int32_t cur = Byte(a.history, 0);
    const int32_t prev = Byte(a.history, 1);
    const int32_t oldest = Byte(a.history, 3);
    // A zero byte counts as an empty slot. With gdata 15, the magnitudes 20, 22, 30, 38 set
    // moving, as 38 - 20 = 18.
    for (int back = 1; back <= 3; ++back) {
        const int32_t older = Byte(a.history, back);
        if (older != 0 && std::abs(older - cur) >= c.gdata) a.moving = true;
    }
    if (!a.moving) return true;
    // The factor s turns magnitudes back into signed angles: a positive key is dropped once the
    // angle falls, say from 40 to 37, a negative one once it rises. Clearing the history means
    // that the next hold needs a fresh fast tilt.
    if ((a.lastKey == c.positiveKey && s * prev > s * cur) ||
        (a.lastKey == c.negativeKey && s * prev < s * cur)) {
        ReleaseHeld(a, keys);
        a.history = 0;
        a.moving = false;
        a.lastKey = 0;
        return false;
    }
    int32_t key = 0;
    // A growing magnitude leads away from level, a shrinking one back to it, so returning from 50
    // to 20 on the positive side takes the negative key.
    if (cur >= oldest) {
        key = angle > 0 ? c.positiveKey : c.negativeKey;
    } else {
        key = angle > 0 ? c.negativeKey : c.positiveKey;
    }
    a.lastKey = key;
    if (a.heldKey != key) {
        if (a.heldKey != 0) keys.Key(a.heldKey, true);
        keys.Key(key, false);
        a.heldKey = key;
    }
    return true;
}

StepLog StepAxisKeys(TiltAxisState& a, const AxisConfig& c, TiltKeys& keys, int& side) {
    side = 0;
    const double angle = a.angle;
    const int64_t e = static_cast<int64_t>(Magnitude(angle)) + 1;
    if (const TiltBand* band = FindBand(*c.bands, e)) {
        a.bandOn = band->onTicks;
        a.bandOff = band->offTicks;
    } else {
        a.bandOn = 1000;
        a.bandOff = 1;
    }
    // During a fast tilt the key belongs to SampleAxis; pulsing here would release it.
    if (a.moving) return StepLog::None;
    a.counter += 1;
    if (std::fabs(angle) <= c.zeroAngle) {
        if (a.heldKey != 0 && (a.heldKey == c.positiveKey || a.heldKey == c.negativeKey))
            keys.Key(a.heldKey, true);
        a.heldKey = 0;
        a.counter = 0;
        return StepLog::None;
    }
    // The tilted side's key, and the other side's.
    const bool positive = angle > 0;
    const int32_t key = positive ? c.positiveKey : c.negativeKey;
    const int32_t other = positive ? c.negativeKey : c.positiveKey;
    side = positive ? +1 : -1;
    if (a.heldKey == other) keys.Key(other, true);
    StepLog log;
    // With bandOn 3 and bandOff 1, ticks 1 to 3 keep the key down, and tick 4 releases it and
    // restarts the count.
    if (a.counter <= a.bandOn) {
        if (a.heldKey == key) {
            log = StepLog::DownSkip;
        } else {
            log = StepLog::Down;
            keys.Key(key, false);
        }
        a.heldKey = key;
    } else {
        if (a.heldKey != 0) {
            log = StepLog::Up;
            keys.Key(key, true);
        } else {
            log = StepLog::UpSkip;
        }
        a.heldKey = 0;
        if (a.counter >= a.bandOn + a.bandOff) a.counter = 0;
    }
    return log;
}

const char16_t* CheckJump(JumpState& j, double g, int second) {
    // Written so that a force that is not a number jumps nowhere.
    if (!(g >= kJumpForce)) return nullptr;
    if (j.state == 0) {
        j.second = second;
        j.state = 1;
        return kJumpDown;
    }
    // After a press at second 10, a jolt at 12 releases the key (difference 2), while one at 13
    // presses it again and leaves state at 1.
    if (std::abs(second - j.second) > 2) {
        j.second = second;
        return kJumpDown;
    }
    j.state = 0;
    return kJumpUp;
}

const char16_t* TapJump(double g) { return g >= kJumpForce ? kJumpTap : nullptr; }

}  // namespace modules::biaxo
