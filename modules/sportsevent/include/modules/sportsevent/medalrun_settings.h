// The sports-event module's settings, read once in Mod_Init from its module
// configuration: the key lists "Key0" to "Key9" (decimal codes separated by
// commas; read and kept, though no action of the module uses them) and
// "KeyXInterval", the swing reversals that advance the "x" rhythm by one
// extra step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <modules/runtime/settings.h>
#include <platform/log.h>

namespace modules::sportsevent {

inline constexpr int kKeyRecords = 10;
// A record keeps at most this many codes; further items are ignored.
inline constexpr int kMaxKeyCodes = 4;
// An item keeps at most this many characters; the rest of it is ignored.
inline constexpr size_t kMaxItemLength = 9;
inline constexpr uint16_t kNoKeyIndex = 0xFFFF;

struct KeyRecord {
    uint16_t index = kNoKeyIndex;
    int16_t count = 0;
    int32_t codes[kMaxKeyCodes] = {};
};

struct MedalrunSettings {
    KeyRecord keys[kKeyRecords];
    int32_t keyInterval;
};

// Parses a key list into record `index`. Items end at commas; an empty item
// is skipped; each item (its first kMaxItemLength characters) is read by
// runtime::ParseInt (leading blanks skipped, an optional sign, up to the
// first character that is not a digit; no digits give 0). Returns the items
// ignored beyond kMaxKeyCodes.
int ParseKeyList(std::u16string_view text, uint16_t index, KeyRecord& record);

// Reads every setting through getParam (the host's GetParam; an empty text
// is an absent setting). "KeyXInterval" is read by runtime::ParseDecimal;
// keyInterval is the interval kept when the setting is absent or not valid.
// What is ignored is logged on log (may be null).
MedalrunSettings LoadMedalrunSettings(const runtime::ParamReader& getParam, int32_t keyInterval,
                                      const platform::log::Channel* log = nullptr);

}  // namespace modules::sportsevent
