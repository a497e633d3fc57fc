// The two-axis module's tilt keys, one axis at a time: the sample side holds
// the key of a fast movement's direction until the movement reverses; the
// tilt timer's side pulses the key of the tilted side, down for the band's
// on ticks and up for its off ticks. The caller keeps each axis's state
// under one lock; keys are played through a TiltKeys.
#pragma once

#include <cstdint>
#include <vector>

#include <modules/biaxo/biaxo_settings.h>

namespace modules::biaxo {

// Where the keys go: the code's press or release script.
class TiltKeys {
public:
    virtual ~TiltKeys() = default;
    virtual void Key(int32_t code, bool release) = 0;
};

// The two keys of an axis and its settings.
struct AxisConfig {
    int32_t positiveKey = 0;  // the movement toward larger angles and the positive side
    int32_t negativeKey = 0;
    int32_t zeroAngle = 0;
    int32_t gdata = 0;
    const std::vector<TiltBand>* bands = nullptr;
};

struct TiltAxisState {
    uint32_t history = 0;  // the integer magnitudes of the last four angles, newest in the low byte
    bool moving = false;
    int32_t lastKey = 0;  // the key of the movement's direction, 0 none
    int32_t heldKey = 0;  // the key down, 0 none
    int64_t counter = 0;  // tilt-timer ticks
    int64_t bandOn = 0;
    int64_t bandOff = 0;
    double angle = 0;  // the latest angle, 0 inside the dead zone
};

// Back to the neutral state: the key that is down goes up.
void ResetAxis(TiltAxisState& a, TiltKeys& keys);

// One sample's angle (signed degrees) on one axis. False when a movement
// reversed on this sample (its key released).
bool SampleAxis(TiltAxisState& a, double angle, const AxisConfig& c, TiltKeys& keys);

// What a timer tick did, as its log line says.
enum class StepLog : uint8_t { None, Down, DownSkip, Up, UpSkip };

// One tilt-timer tick on one axis. Sets the side the tick pressed for
// (+1 positive, -1 negative, 0 none) in side.
StepLog StepAxisKeys(TiltAxisState& a, const AxisConfig& c, TiltKeys& keys, int& side);

// The jolt that jumps.
inline constexpr double kJumpForce = 2.0;
inline constexpr char16_t kJumpDown[] = u"{SPE-DN}{WAIT=250}";
inline constexpr char16_t kJumpUp[] = u"{SPE-UP}{WAIT=500}";
inline constexpr char16_t kJumpTap[] = u"{SPE-DN}{WAIT=50}{SPE-UP}{WAIT=500}";

struct JumpState {
    int32_t state = 0;   // 1 while Space is down
    int32_t second = 0;  // the local time's seconds field at the last press
};

// The script a tick plays for a jolt of force g at the local time's
// seconds field (null: none). Space goes down on a jolt and up on the next
// within two seconds; a later one presses it again.
const char16_t* CheckJump(JumpState& j, double g, int second);
// Mode 1: a tap per jolt.
const char16_t* TapJump(double g);

}  // namespace modules::biaxo
