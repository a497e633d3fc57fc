/*
 * Plays a key script by walking its text one UTF-16 unit at a time. PlayKeyScript presses prefix
 * modifiers at once, hands braced tokens to PlayToken and sends other characters through the
 * keyboard layout in PlayCharacter. Ordinary keys go on through SendKeyWithModifiers to
 * SendVirtualKey, where delays and the hold mode take effect just before the input backend is
 * called. The steps talk to each other through KeyScriptState: one token stores a delay or mode
 * and a later key uses it. Code that plays a key after a prefix has to call ReleaseHeldModifiers,
 * or the modifier stays down for what follows.
 */
#include <palmhub/keyscript.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <thread>

#include <platform/input.h>
#include <platform/sound.h>

namespace palmhub::keyscript {
namespace {

namespace in = platform::input;

constexpr uint8_t kVkShift = 0x10;
constexpr uint8_t kVkControl = 0x11;
constexpr uint8_t kVkMenu = 0x12;
constexpr uint8_t kVkLWin = 0x5B;
constexpr uint8_t kVkReturn = 0x0D;
constexpr uint8_t kVkNumLock = 0x90;
constexpr uint8_t kNumLockScan = 0x45;

// A braced name: a virtual key, or (ch != 0) a character typed through the
// current keyboard layout.
struct KeyName {
    std::string_view name;
    uint8_t vk;
    // When this is non-zero vk is ignored: LookupKeyName asks the layout for the key, so the
    // result can carry modifier bits as well.
    char16_t ch;
};

// Sorted by name without regard to case: searched by halving. A build with
// KEYSCRIPT_NO_PERIOD_SLASH has no PERIOD and no SLASH.
constexpr auto kKeyNames = std::to_array<KeyName>({
    {"ADD", 0x6B, 0},       {"APPS", 0x5D, 0},       {"AT", 0, u'@'},         {"BACKSPACE", 0x08, 0},
    {"BKSP", 0x08, 0},      {"BREAK", 0x03, 0},      {"BS", 0x08, 0},         {"CAPSLOCK", 0x14, 0},
    {"CARET", 0, u'^'},     {"CLEAR", 0x0C, 0},      {"DECIMAL", 0x6E, 0},    {"DEL", 0x2E, 0},
    {"DELETE", 0x2E, 0},    {"DIVIDE", 0x6F, 0},     {"DOWN", 0x28, 0},       {"END", 0x23, 0},
    {"ENTER", 0x0D, 0},     {"ESC", 0x1B, 0},        {"ESCAPE", 0x1B, 0},     {"F1", 0x70, 0},
    {"F10", 0x79, 0},       {"F11", 0x7A, 0},        {"F12", 0x7B, 0},        {"F13", 0x7C, 0},
    {"F14", 0x7D, 0},       {"F15", 0x7E, 0},        {"F16", 0x7F, 0},        {"F2", 0x71, 0},
    {"F3", 0x72, 0},        {"F4", 0x73, 0},         {"F5", 0x74, 0},         {"F6", 0x75, 0},
    {"F7", 0x76, 0},        {"F8", 0x77, 0},         {"F9", 0x78, 0},         {"HELP", 0x2F, 0},
    {"HOME", 0x24, 0},      {"INS", 0x2D, 0},        {"LEFT", 0x25, 0},       {"LEFTBRACE", 0, u'{'},
    {"LEFTPAREN", 0, u'('}, {"LWIN", 0x5B, 0},       {"MULTIPLY", 0x6A, 0},   {"NUMLOCK", 0x90, 0},
    {"NUMPAD0", 0x60, 0},   {"NUMPAD1", 0x61, 0},    {"NUMPAD2", 0x62, 0},    {"NUMPAD3", 0x63, 0},
    {"NUMPAD4", 0x64, 0},   {"NUMPAD5", 0x65, 0},    {"NUMPAD6", 0x66, 0},    {"NUMPAD7", 0x67, 0},
    {"NUMPAD8", 0x68, 0},   {"NUMPAD9", 0x69, 0},    {"PERCENT", 0, u'%'},
#ifndef KEYSCRIPT_NO_PERIOD_SLASH
    {"PERIOD", 0xBE, 0},
#endif
    {"PGDN", 0x22, 0},      {"PGUP", 0x21, 0},       {"PLUS", 0, u'+'},       {"PRTSC", 0x2A, 0},
    {"RIGHT", 0x27, 0},     {"RIGHTBRACE", 0, u'}'}, {"RIGHTPAREN", 0, u')'}, {"RWIN", 0x5C, 0},
    {"SCROLL", 0x91, 0},    {"SEPARATOR", 0x6C, 0},
#ifndef KEYSCRIPT_NO_PERIOD_SLASH
    {"SLASH", 0xBF, 0},
#endif
    {"SNAPSHOT", 0x2C, 0},  {"SUBTRACT", 0x6D, 0},   {"TAB", 0x09, 0},        {"TILDE", 0, u'~'},
    {"UP", 0x26, 0},        {"WIN", 0x5B, 0},
});

// Codes pressed with "<code>-DN" and released with "<code>-UP".
struct KeyCode {
    std::string_view code;
    uint8_t vk;
};

// The game modules' builds have no KF10 (KEYSCRIPT_NO_KF10); some have no
// PRD and no SLH either (KEYSCRIPT_NO_PERIOD_SLASH).
constexpr auto kKeyCodes = std::to_array<KeyCode>({
    {"SPE", 0x20},  {"TAB", 0x09},  {"LCTRL", 0xA2}, {"RCTRL", 0xA3}, {"LALT", 0xA4}, {"RALT", 0xA5},
    {"LSHT", 0xA0}, {"RSHT", 0xA1}, {"UAR", 0x26},   {"DAR", 0x28},   {"LAR", 0x25},  {"RAR", 0x27},
    {"KP0", 0x60},  {"KP1", 0x61},  {"KP2", 0x62},   {"KP3", 0x63},   {"KP4", 0x64},  {"KP5", 0x65},
    {"KP6", 0x66},  {"KP7", 0x67},  {"KP8", 0x68},   {"KP9", 0x69},   {"KPA", 0x6B},  {"KPS", 0x6D},
    {"KPM", 0x6A},  {"KPD", 0x6F},  {"KPDE", 0x6E},  {"KPSE", 0x6C},  {"RTN", 0x0D},  {"BS", 0x08},
    {"PAU", 0x03},  {"CAP", 0x14},  {"ESC", 0x1B},   {"PRI", 0x21},   {"NEX", 0x22},  {"END", 0x23},
    {"HOM", 0x24},  {"INS", 0x2D},  {"DEL", 0x2E},   {"KF5", 0x74},
#ifndef KEYSCRIPT_NO_KF10
    {"KF10", 0x79},
#endif
#ifndef KEYSCRIPT_NO_PERIOD_SLASH
    {"PRD", 0xBE},  {"SLH", 0xBF},
#endif
});

#ifdef KEYSCRIPT_NO_PERIOD_SLASH
// Each table loses two entries under this switch (PERIOD and SLASH, PRD and SLH), so one constant
// serves both size checks below.
constexpr size_t kPeriodSlashEntries = 2;
#else
constexpr size_t kPeriodSlashEntries = 0;
#endif
#ifdef KEYSCRIPT_NO_KF10
constexpr size_t kKf10Entries = 1;
#else
constexpr size_t kKf10Entries = 0;
#endif
// to_array takes its size from the list itself, so an entry lost in an edit would compile
// unnoticed without these counts. Change them together with the tables.
static_assert(kKeyNames.size() == 73 - kPeriodSlashEntries, "73 names, 71 without PERIOD and SLASH");
static_assert(kKeyCodes.size() == 43 - kKf10Entries - kPeriodSlashEntries, "a code left out or doubled");

constexpr bool KeyCodesComplete() {
    for (const auto& k : kKeyCodes)
        if (k.code.empty()) return false;
    return true;
}
static_assert(KeyCodesComplete(), "an empty code would match every token");

// Folds ASCII letters only. Other characters keep their value, so an accented letter matches no
// table name.
constexpr char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c; }

// Compares the token's text with an ASCII name without regard to case.
constexpr int CompareNoCase(std::u16string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = Upper(a[i]);
        const char16_t y = Upper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When the texts agree up to here the shorter one sorts first, which puts F1 before F10. F10
    // in turn comes before F2, because the digit 1 is less than 2.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The returned view points into buf, which must outlive it and have room for s.size() units.
constexpr std::u16string_view Widen(std::string_view s, char16_t* buf) {
    for (size_t i = 0; i < s.size(); ++i) buf[i] = static_cast<unsigned char>(s[i]);
    return {buf, s.size()};
}

constexpr bool KeyNamesSorted() {
    for (size_t i = 1; i < kKeyNames.size(); ++i) {
        char16_t buf[16] = {};
        // Equality is refused too, because the search could reach just one of two equal names.
        // Sixteen units are enough for the longest names, such as RIGHTBRACE with ten letters.
        if (CompareNoCase(Widen(kKeyNames[i - 1].name, buf), kKeyNames[i].name) >= 0) return false;
    }
    return true;
}
static_assert(KeyNamesSorted(), "key names must stay sorted for the binary search");

// Bounds the lengths LookupKeyName tries, so a long token costs no more searches than the longest
// name has letters.
constexpr size_t LongestKeyName() {
    size_t n = 0;
    for (const auto& k : kKeyNames) n = k.name.size() > n ? k.name.size() : n;
    return n;
}

// Tests a prefix only. Callers read what follows the name themselves, and must test a longer name
// before a shorter one that it begins with.
bool StartsWithNoCase(std::u16string_view token, std::string_view name) {
    return token.size() >= name.size() && CompareNoCase(token.substr(0, name.size()), name) == 0;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Decimal conversion as the classic C one: leading blanks, an optional sign,
// digits up to the first non-digit; 0 when there are none. Saturates.
int32_t ParseDecimal(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    // Either sign is consumed, but only the minus is remembered.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        // Testing after each digit keeps value far below the 64-bit limit however many digits
        // follow. The size is clamped before the sign is applied, so -99999999999 gives
        // -2147483647.
        if (value > std::numeric_limits<int32_t>::max()) {
            value = std::numeric_limits<int32_t>::max();
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// For unsigned times and frequencies: a negative number becomes 0 instead of wrapping to a huge
// one.
uint32_t NonNegative(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

// "<NAME>=n" or "<NAME>n": the number after the name, skipping one "=".
int32_t NumberAfter(std::u16string_view token, size_t nameLength, bool* hadEquals = nullptr) {
    // nameLength must not exceed the token's length, which holds because callers match the name
    // first. "DELAY=50" gives 50 with hadEquals true; "DELAY 50" gives 50 with it false, as
    // ParseDecimal skips the blank.
    std::u16string_view rest = token.substr(nameLength);
    const bool equals = !rest.empty() && rest.front() == u'=';
    if (hadEquals) *hadEquals = equals;
    return ParseDecimal(equals ? rest.substr(1) : rest);
}

void SleepMs(int32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t ExtendedFlag(uint8_t key) { return IsExtendedKey(key) ? in::kKeyExtended : 0; }

// Leaves the key down. It goes past SendVirtualKey, so neither the delays nor the hold mode apply.
void PressKey(uint8_t key) {
    auto& input = in::Input();
    input.KeyEvent(key, input.ScanCodeOf(key), ExtendedFlag(key));
}

// The flag records that a prefix pressed this key, and ReleaseHeldModifiers goes by it. Keys
// pressed with a "-DN" code set no flag, so that method does not release them.
void PressModifier(uint8_t key, uint8_t& heldFlag, KeyScriptState& state) {
    SendVirtualKey(1, key, state, false, false);
    heldFlag = 1;
}

// The one-shot delay replaces the standing one for a single press; the two are not added. In
// "{DELAY=50}{DELAY 200}ab" the a waits 200 ms and the b 50 ms.
void DelayedWait(KeyScriptState& state) {
    if (state.oneShotDelay != 0)
        SleepMs(state.oneShotDelay);
    else if (state.standingDelay != 0)
        SleepMs(state.standingDelay);
    state.oneShotDelay = 0;
}

// Key-and-shift of a character in the current layout; empty without a key.
std::optional<uint16_t> LayoutKey(char16_t ch) {
    // A negative result means no key. Otherwise the cast keeps both bytes, so the modifiers the
    // character needs travel with its key.
    const int16_t scan = in::Input().KeyScan(ch);
    if (scan < 0) return std::nullopt;
    return static_cast<uint16_t>(scan);
}

// Press and release codes; true when the token was one.
bool PlayKeyCode(std::u16string_view token, KeyScriptState& state) {
    for (const auto& code : kKeyCodes) {
        if (!StartsWithNoCase(token, code.code)) continue;
        // A code without a known suffix does not end the search. For "KPDE-DN" the entry KPD
        // leaves "E-DN", so the loop goes on until KPDE leaves "-DN".
        const std::u16string_view suffix = token.substr(code.code.size());
        if (StartsWithNoCase(suffix, "-DN")) {
            SendVirtualKey(1, code.vk, state, false, false);
            return true;
        }
        if (StartsWithNoCase(suffix, "-UP")) {
            ReleaseVirtualKey(code.vk, state);
            return true;
        }
    }
    return false;
}

void PlayMouseClick(in::MouseButton button, std::u16string_view token, size_t nameLength) {
    // The number goes with the press; the release that follows is sent with 0.
    const uint32_t time = NonNegative(NumberAfter(token, nameLength));
    auto& input = in::Input();
    input.Button(button, true, time);
    input.Button(button, false, 0);
}

// One braced token (without its braces).
void PlayToken(std::u16string_view token, KeyScriptState& state) {
    // The first matching prefix wins, so the order of these tests matters. DELAY has to come
    // before the key names, where it would match DEL, and KEYDOWNDELAY before KEYDOWN.
    if (StartsWithNoCase(token, "VKEY")) {
        // The number is a whole key-and-shift value in decimal: "VKEY 321" is 0x141, the A key
        // with kWithShift.
        const auto keyAndShift = static_cast<uint16_t>(ParseDecimal(token.substr(4)));
        SendKeyWithModifiers(keyAndShift, 1, true, state);
        ReleaseHeldModifiers(state);
        return;
    }
    if (StartsWithNoCase(token, "BEEP")) {
        // "BEEP f d": frequency and duration from the sixth character on.
        const std::u16string_view args = token.size() > 5 ? token.substr(5) : std::u16string_view{};
        // The first blank in args parts the two numbers: "BEEP 440 200" gives 440 and 200. With
        // one number there is no blank, and nothing sounds.
        const size_t blank = args.find(u' ');
        if (blank != std::u16string_view::npos)
            platform::sound::Beep(NonNegative(ParseDecimal(args.substr(0, blank))),
                                  NonNegative(ParseDecimal(args.substr(blank + 1))));
        return;
    }
    if (StartsWithNoCase(token, "APPACTIVATE")) {
        // The name, one separating character, then the title.
        const std::u16string title(token.size() > 12 ? token.substr(12) : std::u16string_view{});
        // The title was copied because a view into the script has no terminating zero at its end.
        // A missing title is refused by ActivateWindow, and the script goes on whatever the
        // result.
        ActivateWindow(title.c_str());
        return;
    }
    if (StartsWithNoCase(token, "DELAY")) {
        bool equals = false;
        // The equals sign picks the field: "DELAY=50" changes the standing delay, "DELAY 50" the
        // one-shot delay. Nothing sleeps yet; DelayedWait does that before a later press.
        const int32_t n = NumberAfter(token, 5, &equals);
        (equals ? state.standingDelay : state.oneShotDelay) = n;
        return;
    }
    if (StartsWithNoCase(token, "KEYDOWNDELAY")) {
        bool equals = false;
        const int32_t n = NumberAfter(token, 12, &equals);
        // Used up by the next SendVirtualKey. After "{KEYDOWNDELAY=500}" a plain a is held for 500
        // ms, and the 500 remains as the standing delay for later presses.
        state.holdMode = 1;
        (equals ? state.standingDelay : state.oneShotDelay) = n;
        return;
    }
    if (StartsWithNoCase(token, "KEYDOWN")) {
        // Read by PlayCharacter alone, so it waits for a plain character; braced key names in
        // between leave it set.
        state.keyDownMode = 1;
        return;
    }
    if (StartsWithNoCase(token, "KEYUP")) {
        state.keyUpMode = 1;
        return;
    }
    // Has to run before the key names: "TAB-DN" would otherwise match TAB there, with "-DN" read
    // as a repeat count of 0.
    if (PlayKeyCode(token, state)) return;
    if (StartsWithNoCase(token, "MOUSECLICK")) {
        PlayMouseClick(in::MouseButton::Left, token, 10);
        return;
    }
    if (StartsWithNoCase(token, "MOUSERCLICK")) {
        PlayMouseClick(in::MouseButton::Right, token, 11);
        return;
    }
    if (StartsWithNoCase(token, "WAIT")) {
        // Sleeps at once, unlike DELAY, which only stores its number.
        SleepMs(NumberAfter(token, 4));
        return;
    }
    // A token that matches nothing is dropped without an error, and the script continues.
    if (const auto match = LookupKeyName(token)) {
        SendKeyWithModifiers(match->keyAndShift, match->count, true, state);
        ReleaseHeldModifiers(state);
    }
}

void PlayCharacter(char16_t ch, KeyScriptState& state) {
    const auto keyAndShift = LayoutKey(ch);
    // A character without a key is skipped before the modes are looked at, so a pending KEYDOWN or
    // KEYUP applies to the next one that has a key.
    if (!keyAndShift) return;
    const auto key = static_cast<uint8_t>(*keyAndShift & 0xFF);
    if (state.keyDownMode) {
        PressKey(key);
        state.keyDownMode = 0;
    } else if (state.keyUpMode) {
        ReleaseVirtualKey(key, state);
        state.keyUpMode = 0;
    } else {
        SendKeyWithModifiers(*keyAndShift, 1, true, state);
        ReleaseHeldModifiers(state);
    }
}

void EndScript(KeyScriptState& state) {
    // Must come first, because ReleaseHeldModifiers does nothing while a group is open. This is
    // how a "(" that was not closed still lets go of its modifiers.
    state.group = 0;
    ReleaseHeldModifiers(state);
}

}  // namespace

// These keys share scan codes with keys of the numeric pad; the extended flag is what tells the
// two apart.
bool IsExtendedKey(uint8_t key) {
    switch (key) {
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:  // Page Up/Down, End, Home
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x28:  // arrows
    case 0x2D:
    case 0x2E:  // Insert, Delete
        return true;
    default: return false;
    }
}

void ReleaseVirtualKey(uint8_t key, KeyScriptState& /*state*/) {
    auto& input = in::Input();
    // Carries the same scan code and extended flag as a normal press, so that the two events
    // belong to the same key.
    input.KeyEvent(key, input.ScanCodeOf(key), in::kKeyUp | ExtendedFlag(key));
}

void SendVirtualKey(uint16_t count, uint8_t key, KeyScriptState& state, bool releaseEach, bool delayed) {
    auto& input = in::Input();
    // Hold mode overrides the arguments: one press and one release whatever count, releaseEach and
    // delayed say. A one-shot delay is not used up here.
    if (state.holdMode) {
        const uint8_t scan = input.ScanCodeOf(key);
        input.KeyEvent(key, scan, 0);
        SleepMs(state.standingDelay);
        input.KeyEvent(key, scan, in::kKeyUp);
        state.holdMode = 0;
        return;
    }
    if (key == kVkNumLock) {
        // One toggle: press and release with the fixed scan code and the
        // extended flag (the only way on Linux; no per-version variants).
        for (uint16_t i = 0; i < count; ++i) {
            if (delayed) DelayedWait(state);
            input.KeyEvent(key, kNumLockScan, in::kKeyExtended);
            input.KeyEvent(key, kNumLockScan, in::kKeyExtended | in::kKeyUp);
        }
        return;
    }
    const uint8_t scan = input.ScanCodeOf(key);
    // Worked out once, so the press and release of each repeat match. A count of 0 sends nothing,
    // and without releaseEach the caller has to release the key itself.
    const uint32_t extended = ExtendedFlag(key);
    for (uint16_t i = 0; i < count; ++i) {
        if (delayed) DelayedWait(state);
        input.KeyEvent(key, scan, extended);
        if (releaseEach) input.KeyEvent(key, scan, extended | in::kKeyUp);
    }
}

void SendKeyWithModifiers(uint16_t keyAndShift, uint16_t count, bool releaseEach, KeyScriptState& state) {
    const auto key = static_cast<uint8_t>(keyAndShift & 0xFF);
    // The modifiers go down without delay and the wait comes before the key itself, so they are
    // already down during it. For 0x141 the order is Shift down, A down, A up, Shift up.
    if (keyAndShift & kWithShift) SendVirtualKey(1, kVkShift, state, false, false);
    if (keyAndShift & kWithCtrl) SendVirtualKey(1, kVkControl, state, false, false);
    if (keyAndShift & kWithAlt) SendVirtualKey(1, kVkMenu, state, false, false);
    SendVirtualKey(count, key, state, releaseEach, true);
    if (keyAndShift & kWithShift) ReleaseVirtualKey(kVkShift, state);
    if (keyAndShift & kWithCtrl) ReleaseVirtualKey(kVkControl, state);
    if (keyAndShift & kWithAlt) ReleaseVirtualKey(kVkMenu, state);
#ifndef KEYSCRIPT_NO_EXTRA_RELEASE
    ReleaseVirtualKey(key, state);
#endif
}

void ReleaseHeldModifiers(KeyScriptState& state) {
    // In "+(ab)c" this keeps Shift down after a and after b. The ")" then clears the group and
    // releases it, so c is typed without Shift.
    if (state.group) return;
    if (state.shiftHeld) ReleaseVirtualKey(kVkShift, state);
    if (state.ctrlHeld) ReleaseVirtualKey(kVkControl, state);
    if (state.altHeld) ReleaseVirtualKey(kVkMenu, state);
    if (state.winHeld) ReleaseVirtualKey(kVkLWin, state);
    // Clearing the flags makes a second call send nothing.
    state.shiftHeld = state.ctrlHeld = state.altHeld = state.winHeld = 0;
}

std::optional<KeyNameMatch> LookupKeyName(std::u16string_view token) {
    // Longest name first: one binary search per candidate length.
    const size_t longest = std::min(token.size(), LongestKeyName());
    // Going from long to short makes "F12" the F12 key instead of F1 with a count of 2. For "F1 2"
    // the longer heads fail, F1 matches, and the key is sent twice. An empty token skips the loop.
    for (size_t length = longest; length > 0; --length) {
        const std::u16string_view head = token.substr(0, length);
        size_t lo = 0;
        size_t hi = kKeyNames.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            const int c = CompareNoCase(head, kKeyNames[mid].name);
            if (c == 0) {
                const KeyName& entry = kKeyNames[mid];
                std::u16string_view rest = token.substr(length);
                while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
                int32_t count = 1;
                if (!rest.empty()) count = ParseDecimal(rest);
                // Clamped so that the cast below cannot wrap: "TAB 70000" gives 65535, not 4464.
                // Text that is not a number counts as 0.
                if (count < 0) count = 0;
                if (count > 0xFFFF) count = 0xFFFF;
                uint16_t keyAndShift = entry.vk;
                if (entry.ch != 0) {
                    const auto layoutKey = LayoutKey(entry.ch);
                    // The name did match, so a missing key ends the lookup; shorter names are not
                    // tried.
                    if (!layoutKey) return std::nullopt;
                    keyAndShift = *layoutKey;
                }
                return KeyNameMatch{keyAndShift, static_cast<uint16_t>(count)};
            }
            if (c > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    return std::nullopt;
}

bool ActivateWindow(const char16_t* title) {
    // An empty title would match any window by substring.
    if (title == nullptr || title[0] == 0) return false;
    return in::Input().ActivateWindow(std::u16string(title));
}

bool PlayKeyScript(KeyScriptState& state, const char16_t* script) {
    // Only the fields are reset; no key is released here. The two delays are left alone, so they
    // carry over from one script to the next.
    state.group = 0;
    state.shiftHeld = state.altHeld = state.ctrlHeld = state.winHeld = 0;
    state.holdMode = 0;
    state.keyDownMode = 0;
    if (script == nullptr) return true;

    const std::u16string_view text(script);
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        switch (c) {
        // A prefix presses its key now and leaves it down until a following key has been played,
        // so prefixes add up: "^+a" has Ctrl and Shift down for the a.
        case u'+': PressModifier(kVkShift, state.shiftHeld, state); break;
        case u'^': PressModifier(kVkControl, state.ctrlHeld, state); break;
        case u'%': PressModifier(kVkMenu, state.altHeld, state); break;
        case u'@': PressModifier(kVkLWin, state.winHeld, state); break;
        // A flag, not a depth: groups do not nest, and the first ")" closes whatever is open.
        case u'(': state.group = 1; break;
        case u')':
            state.group = 0;
            ReleaseHeldModifiers(state);
            break;
        case u'~':
            SendVirtualKey(1, kVkReturn, state, true, true);
            ReleaseHeldModifiers(state);
            break;
        case u'{': {
            const size_t start = i + 1;
            size_t end = text.find(u'}', start);
            // Without a closing brace the rest of the text is the token. The first "}" ends a
            // token, so that character has to be written as RIGHTBRACE.
            if (end == std::u16string_view::npos) end = text.size();
            const std::u16string_view token = text.substr(start, end - start);
            // Keys before this token have already been played, so false does not mean that nothing
            // was sent.
            if (token.size() >= kMaxTokenLength) {
                // Leave no modifier stuck down.
                EndScript(state);
                return false;
            }
            PlayToken(token, state);
            i = end;  // the "}" (or the end); skipped below
            break;
        }
        default: PlayCharacter(c, state); break;
        }
        // After an unclosed token i becomes one more than the text's length, which the loop
        // condition still handles.
        ++i;
    }
    EndScript(state);
    return true;
}

}  // namespace palmhub::keyscript
