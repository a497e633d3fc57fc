// The flight-simulator module's settings, read once in Mod_Init from the
// module configuration's parameters: the timers, the gravity filter, the
// button keys (with mouse-button entries in the partner edition), the
// engine switch, the shake key, the sample rotation and the two tilt axes.
// An absent or empty parameter keeps the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <modules/runtime/key_script.h>
#include <modules/runtime/settings.h>
#include <platform/log.h>

namespace modules::pilot {

// Key scripts of key codes, as the runtime builds them.
using runtime::Script;

enum class Edition : uint8_t {
    Skyvane,   // the plain edition: key tables sized by KEY_LIST_SIZE and KEY_LIST_SIZE2
    DornKeys,  // SkyvaneDornKeys: 16 keys per table, mouse entries, engine button and voices
};

// Bounds of the settings.
inline constexpr int32_t kMinCycleMs = 1;
inline constexpr int32_t kMaxCycleMs = 1000;
inline constexpr int32_t kMinRevWindow = 1;
inline constexpr int32_t kMaxRevWindow = 100;
// Longest key table, tempo band list and reversal rule list a configuration
// may ask for; larger counts are cut to this (every entry is one parameter).
inline constexpr int32_t kMaxListSize = 256;
// The partner edition's fixed tables.
inline constexpr int32_t kDornKeysTableSize = 16;
// Key-table values that make mouse-button entries (partner edition).
inline constexpr int32_t kMouseLeftCode = 500;
inline constexpr int32_t kMouseRightCode = 501;
// The scripts of a mouse-button entry: markers, never played.
inline constexpr char16_t kMouseLeft[] = u"MOUSE_LEFT";
inline constexpr char16_t kMouseRight[] = u"MOUSE_RIGHT";

// One phone button's keys.
struct KeyEntry {
    Script press;
    Script release;
    // 0 idle, 1 a press is pending or held, 2 a release is pending; written
    // by the button callback and taken by the key timer under the key lock.
    int32_t state = 0;
};

// The button of a mouse-button entry, or none for a key entry.
enum class MouseEntry : uint8_t { None, Left, Right };
MouseEntry MouseEntryOf(const KeyEntry& entry);

struct TempoBand {
    double lo = 0;  // degrees away from 90, exclusive
    double hi = 0;  // inclusive
    int32_t onTicks = 0;
    int32_t offTicks = 0;
};

struct ReversalRule {
    double speed = 0;    // degrees per sample
    int32_t window = 0;  // samples, 1..100 once parsed; 0 in a slot left empty
    int32_t onTicks = 0;
    int32_t offTicks = 0;
};

struct AxisSettings {
    int32_t axis = 0;  // 1 angle to x, 2 to y, 3 to z; anything else off
    int32_t dirChangeMode = 0;
    int32_t allowSameDirLock = 0;
    int32_t keyPressMode = 0;
    double delayTriggerAngle = 0;
    std::vector<TempoBand> tempoBands;
    int32_t hasReversalRules = 0;
    std::vector<ReversalRule> reversalRules;
    double revStopThreshold = 0;
    int32_t revStopCheckCycle = 1;
    Script rightPress, rightRelease, leftPress, leftRelease;
};

struct PilotSettings {
    int32_t keyCycle = 10;
    int32_t dirCycle = 10;
    double lowpassFreq = 40.0;
    int32_t keyPressMode = 0;
    int32_t keyRepeatPeriod = 0;
    int32_t keyFirstRepeatPeriod = 0;
    int32_t enableStartEngine = 0;
    int32_t startEngineButton = -1;
    std::optional<std::u16string> startEngineVoice;
    std::optional<std::u16string> stopEngineVoice;
    int32_t enableShake = 0;
    int32_t shakeDownCycle = 10;
    int32_t shakeUpCycle = 10;
    double shakeThreshold = 1.5;
    Script shakePress, shakeRelease;
    int32_t mouseEnabled = 0;
    int32_t rotateMouseAxis = 0;
    double rotateX = 0, rotateY = 0, rotateZ = 0;
    std::vector<KeyEntry> keys;
    std::vector<KeyEntry> keys2;
    // The module folder given to Mod_SetDataInfo.
    std::optional<std::u16string> dataDir;
    AxisSettings axis[2];
};

// Integers are read by runtime::ParseInt (the C library's rule, not
// runtime::ParseDecimal's: leading blanks, a sign and trailing text are
// allowed, and values saturate at the ends of the int range).

// A double as the C library's text-to-double conversion reads it (decimal
// or hexadecimal, with exponent; infinity and NaN words); 0 when the text
// does not begin with a number. Always finite: NaN reads as 0 and an
// infinity or an overflow as the largest double of its sign.
double ParseDouble(std::u16string_view text);

// The non-empty fields between ':' separators, as the C library's tokenizer
// finds them (empty fields are skipped).
std::vector<std::u16string_view> SplitFields(std::u16string_view text);

// A key setting, one code "a" or two "a:b": press = press of a then press
// of b, release = release of a then release of b. Codes outside the table
// contribute nothing; no first field gives two empty scripts.
void ParseKeySetting(std::u16string_view text, KeyEntry& entry, const platform::log::Channel* log = nullptr);

// "TEMPO1_k" and "REV1_k" entries: four fields, or nothing (empty).
std::optional<TempoBand> ParseTempoBand(std::u16string_view text);
std::optional<ReversalRule> ParseReversalRule(std::u16string_view text);

// The engine voice's file: the value itself without a module folder, else
// the folder, "/" and the value.
std::u16string VoicePath(const std::optional<std::u16string>& dataDir, const std::u16string& value);

// The gravity low-pass weight 0.0125 / (1/f + 0.0125) of LOWPASS_FREQ f
// (taken in single precision), kept within 0..1: f = 0 gives 0 (the
// gravity estimate stands still) and a negative f can no longer make the
// filter grow without bound.
double LowPassWeightFor(double lowpassFreq);

// Reads every setting in the configuration's order into settings, whose
// values on entry are the defaults (dataDir is kept). getParam is the
// host's GetParam; an empty text is an absent setting. Logs go to log (may
// be null).
void LoadPilotSettings(PilotSettings& settings, Edition edition, const runtime::ParamReader& getParam,
                       const platform::log::Channel* log = nullptr);

}  // namespace modules::pilot
