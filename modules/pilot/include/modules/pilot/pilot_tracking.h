// The flight-simulator module's motion tracking: each sample is rotated,
// low-passed into a gravity estimate and turned into three angles; the angle
// of each tilt axis goes to that axis's tracker, which decides which side of
// 90 degrees the tilt is on, how far (a tempo band) and whether a fast swing
// locked the axis, and publishes its decision in an AxisOutput record for
// the key drivers. The filter and the trackers belong to the accelerometer
// callback; only the outputs are shared, under the module's key lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include <modules/pilot/pilot_settings.h>
#include <platform/log.h>

namespace modules::pilot {

// An empty slot of the angle histories.
inline constexpr double kEmptyAngle = 999.0;
inline constexpr int kHistorySize = 100;
// The host's default sample period (80 samples a second), in seconds.
inline constexpr double kSamplePeriod = 0.0125;
inline constexpr double kHighPassWeight = 16.0 / 17.0;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct PilotFilter {
    Vec3 highPassed;
    double highPassedMagnitude = 0;
    Vec3 gravity;
    Vec3 savedGravity;  // the last gravity that was not exactly zero
    Vec3 angles;        // degrees between gravity and each axis; a level axis reads 90
    Vec3 raw;           // the current rotated sample
    Vec3 previousRaw;
    double lowPassWeight = 0;
    double highPassWeight = 0;
};

// A tracker's decision, read by the axis's key driver. Guarded by the key lock.
struct AxisOutput {
    int32_t onTicks = 0;
    int32_t offTicks = 0;
    int32_t mode = 0;  // -1 no key, 0 start with the key-down phase, 1 with the key-up phase
    // The axis's right or left scripts (owned by the settings).
    const Script* press = nullptr;
    const Script* release = nullptr;
    int32_t changed = 0;
};

struct AxisTracker {
    std::array<double, kHistorySize> history{};
    std::array<double, kHistorySize> lockHistory{};
    int historyPos = 0;
    int lockHistoryPos = -1;  // -1 while not locked
    int lockDirection = 0;    // 0 not locked, -1 toward the right key, +1 toward the left key
    int lockRule = -1;
    int bandDirection = -1;
    int bandIndex = -1;
    int axisIndex = 0;
    const AxisSettings* settings = nullptr;
    AxisOutput* output = nullptr;
};

// Results of DetectAxisMotion.
enum AxisMotion : int { kLock = 0, kUnlock = 1, kHoldLock = 2, kNoLockDecision = 3 };

// Rotation of a sample by the configured angles (degrees), about x, then y,
// then z; an angle of exactly 0 is skipped.
void RotateSample(double& x, double& y, double& z, double rotateX, double rotateY, double rotateZ);
void LowPassPilot(PilotFilter& f);
// False, leaving the angles as they were, while the gravity estimate has no
// direction (exactly zero) or no finite length.
bool ComputeGravityAngles(PilotFilter& f);
void HighPassPilot(PilotFilter& f);
// As a freshly loaded module, with the two weights.
void ResetPilotFilter(PilotFilter& f, double lowPassWeight);
// False when a value of the filter is no longer a finite number.
bool PilotFilterFinite(const PilotFilter& f);

void InitAxisTracker(AxisTracker& t, const AxisSettings& settings, AxisOutput& output, int axisIndex);
void PushAxisAngle(AxisTracker& t, double angle);
void ResetAxisHistory(AxisTracker& t);
int DetectAxisMotion(AxisTracker& t, int& direction, int& rule);
// +1 a band at or above the last matched one, -1 below it, 0 none.
int MatchTempoBand(AxisTracker& t, double angle, int& band, int& direction);
// One sample of one axis; writes the output under keyLock. Logs go to log
// (may be null) at debug level.
void UpdateAxisLock(AxisTracker& t, double angle, std::mutex& keyLock, const platform::log::Channel* log);

}  // namespace modules::pilot
