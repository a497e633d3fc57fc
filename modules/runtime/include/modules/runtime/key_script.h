// Key codes of the module settings as key scripts: a virtual-key code, or
// the character code of a digit or lower-case letter, with bit 0x1000
// asking for the release, as the flight-simulator and two-axis modules
// configure their keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace modules::runtime {

// The release bit of a key code.
inline constexpr int32_t kReleaseBit = 0x1000;

// Absent means "no script": playing it does nothing. Present but empty is a
// script that plays nothing too, yet counts as configured.
using Script = std::optional<std::u16string>;

enum class KeyTable : uint8_t {
    // Every code of the table, Period (190) and Slash (191) among them.
    Full,
    // Without 190 and 191: for the player built without PERIOD and SLASH.
    NoPeriodSlash,
};

// The press (or, with kReleaseBit, the release) script of the low byte of
// code; absent for a code the table does not hold (upper-case letter codes
// 65 to 90 among them).
Script BuildKeyScript(int32_t code, KeyTable table = KeyTable::Full);

}  // namespace modules::runtime
