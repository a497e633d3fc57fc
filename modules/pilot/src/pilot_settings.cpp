/*
 * Reads the module's parameters by name and turns their text into the numbers, key scripts and
 * lists that the timers and the tracking work from. LoadPilotSettings drives it all through one
 * Reader, whose calls leave a field untouched when its parameter is absent, so the settings must
 * hold their defaults beforehand. List entries are first reset and then parsed one by one from
 * colon-separated text. Sizes, cycles and windows are bounded here, because later code uses them
 * without checking the upper limit again.
 */
#include <modules/pilot/pilot_settings.h>

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <platform/utf.h>

namespace modules::pilot {

namespace {

using platform::log::Level;
using runtime::BuildKeyScript;
using runtime::kReleaseBit;
using runtime::ParamReader;
using runtime::ParseInt;

// The "C" locale for the conversions: the host program may have set the
// user's, whose decimal separator may not be a point.
locale_t CLocale() {
    // Made on the first call and shared by later ones; it is not freed.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Widens char by char, which is right only for ASCII, as the parameter names are.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "KEY_%d" and the like.
std::u16string Name(const char* prefix, int number) { return Ascii(prefix + std::to_string(number)); }

void Debug(const platform::log::Channel* log, const char* fmt, int value) {
    if (log != nullptr) log->Write(Level::Debug, fmt, value);
}

// The list size a count asks for: nothing for 0 or less, at most kMaxListSize.
size_t ListSize(int32_t count, const char* name, const platform::log::Channel* log) {
    if (count <= 0) return 0;
    if (count > kMaxListSize) {
        if (log != nullptr)
            log->Write(Level::Warn, "%s: %d entries asked, the first %d read\n", name, count, kMaxListSize);
        return kMaxListSize;
    }
    return static_cast<size_t>(count);
}

// Keeps a reference to the callback, which must outlive the reader.
class Reader {
public:
    Reader(const ParamReader& getParam) : getParam_(getParam) {}

    // The parameter's text; empty when absent.
    std::u16string Text(const std::u16string& name) const { return getParam_(name.c_str()); }
    void Int(const std::u16string& name, int32_t& field) const {
        const std::u16string text = Text(name);
        if (!text.empty()) field = ParseInt(text);
    }
    void Double(const std::u16string& name, double& field) const {
        const std::u16string text = Text(name);
        if (!text.empty()) field = ParseDouble(text);
    }
    // A key code's press and release scripts.
    void KeyCode(const std::u16string& name, Script& press, Script& release) const {
        const std::u16string text = Text(name);
        if (text.empty()) return;
        const int32_t code = ParseInt(text);
        press = BuildKeyScript(code);
        release = BuildKeyScript(code | kReleaseBit);
    }

private:
    const ParamReader& getParam_;
};

// The table has a fixed size and the entry's index is the button's index. The two mouse codes
// store a marker text instead of a key script. It goes into both fields: MouseEntryOf looks at
// press, while ReleaseAllKeys passes over an entry without a release.
void LoadDornKeysTable(const Reader& read, const char* prefix, std::vector<KeyEntry>& table,
                       const platform::log::Channel* log) {
    table.assign(kDornKeysTableSize, KeyEntry{});
    const std::string leftLog = std::string(prefix) + "%d: MOUSE_LEFT\n";
    const std::string rightLog = std::string(prefix) + "%d: MOUSE_RIGHT\n";
    for (int i = 0; i < kDornKeysTableSize; ++i) {
        const std::u16string text = read.Text(Name(prefix, i));
        if (text.empty()) continue;
        KeyEntry& entry = table[static_cast<size_t>(i)];
        const int32_t code = ParseInt(text);
        if (code == kMouseLeftCode) {
            entry.press = entry.release = std::u16string(kMouseLeft);
            Debug(log, leftLog.c_str(), i);
        } else if (code == kMouseRightCode) {
            entry.press = entry.release = std::u16string(kMouseRight);
            Debug(log, rightLog.c_str(), i);
        } else {
            ParseKeySetting(text, entry, log);
        }
    }
}

// The plain edition's table: its size, then entries 1 to size.
void LoadSizedTable(const Reader& read, const char* sizeName, const char* prefix,
                    std::vector<KeyEntry>& table, const platform::log::Channel* log) {
    // Without a size parameter the table keeps its present length, but its entries are still
    // cleared. Names count from 1 and the table from 0, so KEY_1 fills table[0].
    int32_t count = static_cast<int32_t>(table.size());
    read.Int(Ascii(sizeName), count);
    table.assign(ListSize(count, sizeName, log), KeyEntry{});
    for (size_t k = 1; k <= table.size(); ++k) {
        const std::u16string text = read.Text(Name(prefix, static_cast<int>(k)));
        if (!text.empty()) ParseKeySetting(text, table[k - 1], log);
    }
}

void LoadAxisSettings(const Reader& read, int index, AxisSettings& axis, const platform::log::Channel* log) {
    // Index 0 reads the names ending in 1, such as AXIS_1 and TEMPO1_3; the latter fills
    // tempoBands[2].
    const std::string n = std::to_string(index + 1);
    auto name = [&](const char* base) { return Ascii(base + n); };
    read.Int(name("AXIS_"), axis.axis);
    read.Int(name("KEY_PRESS_MODE"), axis.keyPressMode);
    read.Int(name("DIR_CHANGE_MODE"), axis.dirChangeMode);
    read.Int(name("ALLOW_SAME_DIR_LOCK"), axis.allowSameDirLock);
    read.Double(name("DELAY_TRIGGER_ANGLE"), axis.delayTriggerAngle);
    read.Double(name("REV_STOP_TH"), axis.revStopThreshold);
    read.Int(name("REV_STOP_CHECK_CYCLE"), axis.revStopCheckCycle);
    // The stop check steps back through a ring of samples by this count, so it is bounded even
    // when the parameter is absent.
    axis.revStopCheckCycle = std::clamp(axis.revStopCheckCycle, kMinRevWindow, kMaxRevWindow);
    read.KeyCode(name("RIGHT_KEY"), axis.rightPress, axis.rightRelease);
    read.KeyCode(name("LEFT_KEY"), axis.leftPress, axis.leftRelease);

    const std::string tempoSize = "TEMPO_LIST_SIZE" + n;
    int32_t tempoCount = static_cast<int32_t>(axis.tempoBands.size());
    read.Int(Ascii(tempoSize), tempoCount);
    axis.tempoBands.assign(ListSize(tempoCount, tempoSize.c_str(), log), TempoBand{});
    const std::string tempoPrefix = "TEMPO" + n + "_";
    for (size_t k = 1; k <= axis.tempoBands.size(); ++k) {
        // An entry that does not parse keeps its place as a default band. Closing the gap would
        // shift the indexes of the later ones, which tell a step up from a step down.
        if (auto band = ParseTempoBand(read.Text(Name(tempoPrefix.c_str(), static_cast<int>(k)))))
            axis.tempoBands[k - 1] = *band;
    }

    const std::string revSize = "REV_LIST_SIZE" + n;
    int32_t revCount = static_cast<int32_t>(axis.reversalRules.size());
    read.Int(Ascii(revSize), revCount);
    // The flag follows the count as given, before it is bounded: -1 sets it although the list ends
    // up empty. The tracking therefore tests both.
    axis.hasReversalRules = revCount != 0 ? 1 : 0;
    axis.reversalRules.assign(ListSize(revCount, revSize.c_str(), log), ReversalRule{});
    const std::string revPrefix = "REV" + n + "_";
    for (size_t k = 1; k <= axis.reversalRules.size(); ++k) {
        if (auto rule = ParseReversalRule(read.Text(Name(revPrefix.c_str(), static_cast<int>(k)))))
            axis.reversalRules[k - 1] = *rule;
    }
}

}  // namespace

MouseEntry MouseEntryOf(const KeyEntry& entry) {
    if (!entry.press) return MouseEntry::None;
    if (*entry.press == kMouseLeft) return MouseEntry::Left;
    if (*entry.press == kMouseRight) return MouseEntry::Right;
    return MouseEntry::None;
}

// Reads the longest leading number: "1.5x" gives 1.5, and text with no number gives 0. The result
// is always finite, as NaN becomes 0 and an overflow such as "1e999" becomes the largest double
// with its sign.
double ParseDouble(std::u16string_view text) {
    // The conversion reads only ASCII: the text ends at the first other unit.
    std::string ascii;
    for (char16_t c : text) {
        if (c == 0 || c > 0x7F) break;
        ascii += static_cast<char>(c);
    }
    char* end = nullptr;
    const double value = strtod_l(ascii.c_str(), &end, CLocale());
    if (std::isnan(value)) return 0.0;
    if (std::isinf(value)) return std::copysign(std::numeric_limits<double>::max(), value);
    return value;
}

// Empty fields are dropped, so "5::7" gives two fields, 5 and 7, and later fields move up. The
// views point into the caller's text and are valid only as long as it is.
std::vector<std::u16string_view> SplitFields(std::u16string_view text) {
    std::vector<std::u16string_view> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t colon = text.find(u':', start);
        if (colon == std::u16string_view::npos) colon = text.size();
        if (colon > start) fields.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    return fields;
}

// Up to two codes make a combination: "17:67" joins the press scripts of 17 and 67, and then their
// release scripts in the same order. Further fields are ignored, and a code without a script adds
// nothing. Both fields of the entry are set afterwards, even if to empty text, which is why the
// log may dereference them.
void ParseKeySetting(std::u16string_view text, KeyEntry& entry, const platform::log::Channel* log) {
    const auto fields = SplitFields(text);
    std::u16string press, release;
    for (size_t f = 0; f < fields.size() && f < 2; ++f) {
        const int32_t code = ParseInt(fields[f]);
        if (const Script p = BuildKeyScript(code)) press += *p;
        if (const Script r = BuildKeyScript(code | kReleaseBit)) release += *r;
    }
    entry.press = std::move(press);
    entry.release = std::move(release);
    if (log != nullptr)
        log->Write(Level::Debug, "KEY: %s, %s\n", platform::ToUtf8(*entry.press).c_str(),
                   platform::ToUtf8(*entry.release).c_str());
}

std::optional<TempoBand> ParseTempoBand(std::u16string_view text) {
    const auto f = SplitFields(text);
    if (f.size() < 4) return std::nullopt;
    return TempoBand{ParseDouble(f[0]), ParseDouble(f[1]), ParseInt(f[2]), ParseInt(f[3])};
}

// Needs four non-empty fields and ignores extra ones. The second is held to the same range as the
// stop check's cycle count.
std::optional<ReversalRule> ParseReversalRule(std::u16string_view text) {
    const auto f = SplitFields(text);
    if (f.size() < 4) return std::nullopt;
    return ReversalRule{ParseDouble(f[0]), std::clamp(ParseInt(f[1]), kMinRevWindow, kMaxRevWindow),
                        ParseInt(f[2]), ParseInt(f[3])};
}

// With a folder set, the value is always appended to it, even when it starts with a slash.
std::u16string VoicePath(const std::optional<std::u16string>& dataDir, const std::u16string& value) {
    if (!dataDir) return value;
    return *dataDir + u"/" + value;
}

// The weight of a first-order low-pass filter with a step of 0.0125: a frequency of 20 gives
// 0.0125 / (0.05 + 0.0125) = 0.2, and 80 gives 0.5. Negative frequencies can fall outside 0..1,
// hence the clamp.
double LowPassWeightFor(double lowpassFreq) {
    const auto f = static_cast<float>(lowpassFreq);
    // 1/f grows without bound as f goes to 0: the weight's limit is 0.
    if (f == 0.0f) return 0.0;
    const double weight = 0.0125 / (1.0 / static_cast<double>(f) + 0.0125);
    if (std::isnan(weight)) return 0.0;
    return std::clamp(weight, 0.0, 1.0);
}

// The data folder must already be in the settings, as the voice paths are built from it. No timer
// or callback may use the settings meanwhile, since the lists are reallocated.
void LoadPilotSettings(PilotSettings& s, Edition edition, const ParamReader& getParam,
                       const platform::log::Channel* log) {
    const Reader read(getParam);
    const bool dorn = edition == Edition::DornKeys;
    read.Int(u"KEY_CYCLE", s.keyCycle);
    s.keyCycle = std::clamp(s.keyCycle, kMinCycleMs, kMaxCycleMs);
    read.Int(u"DIR_CYCLE", s.dirCycle);
    s.dirCycle = std::clamp(s.dirCycle, kMinCycleMs, kMaxCycleMs);
    read.Double(u"LOWPASS_FREQ", s.lowpassFreq);
    // This mode and the two periods serve the buttons, counted in key timer ticks. Each axis reads
    // its own mode under a numbered name.
    read.Int(u"KEY_PRESS_MODE", s.keyPressMode);
    read.Int(u"KEY_REPEAT_PERIOD", s.keyRepeatPeriod);
    read.Int(u"KEY_FIRST_REPEAT_PERIOD", s.keyFirstRepeatPeriod);
    read.Int(u"ENABLE_START_ENGINE", s.enableStartEngine);
    if (dorn) {
        read.Int(u"START_ENGINE_BUTTON", s.startEngineButton);
        for (auto [name, voice] : {std::pair{u"START_ENGINE_VOICE", &s.startEngineVoice},
                                   std::pair{u"STOP_ENGINE_VOICE", &s.stopEngineVoice}}) {
            const std::u16string text = read.Text(name);
            if (!text.empty()) *voice = VoicePath(s.dataDir, text);
        }
    }
    read.Int(u"ENABLE_SHAKE", s.enableShake);
    read.Int(u"SHAKE_DOWN_CYCLE", s.shakeDownCycle);
    read.Int(u"SHAKE_UP_CYCLE", s.shakeUpCycle);
    read.Double(u"SHAKE_THRESHOLD", s.shakeThreshold);
    read.KeyCode(u"SHAKE_KEY", s.shakePress, s.shakeRelease);
    read.Int(u"MOUSE_ENABLED", s.mouseEnabled);
    read.Int(u"ROTATE_MOUSE_AXIS", s.rotateMouseAxis);
    read.Double(u"ROTATE_X", s.rotateX);
    read.Double(u"ROTATE_Y", s.rotateY);
    read.Double(u"ROTATE_Z", s.rotateZ);
    if (dorn) {
        // The second table takes over from the first while the engine switch is enabled and the
        // engine runs.
        LoadDornKeysTable(read, "KEY_", s.keys, log);
        LoadDornKeysTable(read, "KEY2_", s.keys2, log);
    } else {
        LoadSizedTable(read, "KEY_LIST_SIZE", "KEY_", s.keys, log);
        LoadSizedTable(read, "KEY_LIST_SIZE2", "KEY2_", s.keys2, log);
    }
    LoadAxisSettings(read, 0, s.axis[0], log);
    LoadAxisSettings(read, 1, s.axis[1], log);
}

}  // namespace modules::pilot
