// The flight-simulator module's key output, one tick at a time: the axis
// drivers that turn the trackers' decisions into a key-down phase and a
// key-up phase in turn, the shake key, and the button keys with their
// auto-repeat and mouse-button entries. Everything is played through a
// KeyOutput, so the timers' callbacks and the tests share one logic.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <modules/pilot/pilot_settings.h>
#include <modules/pilot/pilot_tracking.h>

namespace modules::pilot {

// Where the keys go.
class KeyOutput {
public:
    virtual ~KeyOutput() = default;
    // Plays a key script; null or absent plays nothing.
    virtual void Play(const Script* script) = 0;
    virtual void MouseButton(bool left, bool down) = 0;
    // The pause after a mouse-button event.
    virtual void Wait(int ms) = 0;
};

inline constexpr int kMouseButtonPauseMs = 10;

// A copy of a tracker's decision as the driver runs it. Counters are 64-bit:
// a tick count from the settings may be anything an int holds, and they
// count down from it without end.
struct AxisDriver {
    int32_t onTicks = 0;
    int32_t offTicks = 0;
    int32_t mode = 0;
    const Script* press = nullptr;
    const Script* release = nullptr;
    int32_t changed = 0;
    AxisOutput* output = nullptr;
    const AxisSettings* settings = nullptr;
    int32_t phase = -1;  // -1 idle, 0 key-down phase, 1 key-up phase
    int64_t counter = 0;
};

void InitAxisDriver(AxisDriver& d, AxisOutput& output, const AxisSettings& settings);

// One axis-timer tick of one driver. suspended: the input is paused, the
// engine is off while it is switched, or the phone is not in game view.
void DriveAxisKeys(AxisDriver& d, bool suspended, std::mutex& keyLock, KeyOutput& out);

// The driver's key goes up when it is in a phase (Mod_Exit: nothing will
// drive it any more).
void ReleaseAxisKey(AxisDriver& d, KeyOutput& out);

struct ShakeKey {
    int32_t down = 0;
    int64_t countdown = 0;
};

// One axis-timer tick of the shake key, once it is not suspended and shake
// detection is on.
void StepShakeKey(ShakeKey& k, bool shakeActive, const PilotSettings& s, KeyOutput& out);

// Per key-table entry: whether its key (or button) is down and the
// auto-repeat's count.
struct KeyRepeat {
    int32_t held = 0;
    int32_t repeating = 0;
    int64_t countdown = -1;  // -1: the first press has not been played
};

// Both key tables with their repeat records. The entries' states and the
// records are guarded by the key lock; the tables' sizes and scripts never
// change after the settings are read.
struct KeyTables {
    std::vector<KeyEntry>* keys = nullptr;
    std::vector<KeyEntry>* keys2 = nullptr;
    std::vector<KeyRepeat> repeats;   // one per entry of keys
    std::vector<KeyRepeat> repeats2;  // one per entry of keys2
};

void InitKeyTables(KeyTables& t, std::vector<KeyEntry>& keys, std::vector<KeyEntry>& keys2);

// One key-timer tick (takes keyLock). suspended: the input is paused or the
// phone is not in game view.
void KeyTimerTick(KeyTables& t, const PilotSettings& s, bool suspended, std::mutex& keyLock, KeyOutput& out);

// The release of every entry that has one, held or not (takes keyLock).
void ReleaseAllKeys(KeyTables& t, std::mutex& keyLock, KeyOutput& out);

// The release of every entry that is down (Mod_Exit; takes keyLock).
void ReleaseHeldKeys(KeyTables& t, std::mutex& keyLock, KeyOutput& out);

}  // namespace modules::pilot
