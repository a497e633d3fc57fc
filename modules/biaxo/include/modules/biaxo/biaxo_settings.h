// The two-axis module's settings, read once in Mod_Init from the module
// configuration: the keys of the phone's buttons, the dead zones, the tilt
// timer's period, the movement threshold, the four axis keys, the band
// lengths and their overrides, the jump and button-repeat styles. Every
// value is read by runtime::ParseDecimal: a plain string of decimal digits;
// anything else (and a value beyond the int range) keeps the default.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <modules/runtime/settings.h>
#include <platform/log.h>

namespace modules::biaxo {

inline constexpr int kButtons = 10;
// Bands cover the tilt from the dead zone up to 90 degrees, 10 degrees each.
inline constexpr int32_t kBandTop = 90;
inline constexpr int32_t kBandWidth = 10;
inline constexpr int kOverrides = 9;

// One band of tilt (lo, hi] in degrees and the key's down and up ticks.
// 64-bit lengths: a length and an addend may each be anything an int holds.
struct TiltBand {
    int32_t lo = 0;
    int32_t hi = 0;
    int64_t onTicks = 0;
    int64_t offTicks = 0;
};

struct BiaxoSettings {
    int32_t keyCodes[kButtons] = {37, 38, 39, 40, 0, 0, 0, 0, 0, 0};
    int32_t zeroAngleH = 20;
    int32_t zeroAngleV = 20;
    int32_t interval = 30;
    int32_t gdata = 5;
    int32_t positiveKey = 37;
    int32_t negativeKey = 39;
    int32_t upKey = 38;
    int32_t downKey = 40;
    int32_t jumpKey = 32;  // read and kept; the jump always plays Space
    int32_t divBaseH = 10;
    int32_t divBaseV = 10;
    int32_t plusBaseH = 0;
    int32_t plusBaseV = 0;
    int32_t modeFlag = 0;     // 0 jump down and up on two jolts, 1 a tap per jolt
    int32_t sendKeyMode = 0;  // 0 a held button repeats its press, 1 a tap
    // Highest band first, as the lookups walk them.
    std::vector<TiltBand> bandsH;
    std::vector<TiltBand> bandsV;
    // The buttons with a key code, highest first: the repeat timer's order.
    std::vector<uint16_t> repeatButtons;
};

// The bands from the dead zone up: each 10 degrees wide, key down
// hi / divisor + addend ticks, up 1 tick. A dead zone of 90 or more has no
// bands; a divisor of 0 is not used (the caller keeps the default).
std::vector<TiltBand> BuildBands(int32_t zeroAngle, int32_t divisor, int32_t addend);

// "A%d"/"B%d" for band k (1 to 9, counted from the dead zone): two fields
// of digits, "on:off". False, changing nothing, for any other value or
// when there is no such band.
bool ApplyBandOverride(std::vector<TiltBand>& bands, int32_t zeroAngle, int k, std::u16string_view text);

// The first band with lo < e <= hi; null when none.
const TiltBand* FindBand(const std::vector<TiltBand>& bands, int64_t e);

// Reads every setting in the configuration's order; getParam is the host's
// GetParam (an empty text is an absent setting). What is ignored is logged
// on log (may be null).
BiaxoSettings LoadBiaxoSettings(const runtime::ParamReader& getParam,
                                const platform::log::Channel* log = nullptr);

}  // namespace modules::biaxo
