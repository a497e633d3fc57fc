// Key-script player: plays short UTF-16 texts of characters, modifier
// prefixes, groups and braced commands as synthesised key and mouse events
// through the process-wide input backend (platform/input.h).
//
// No lock: a state must not be played on by two threads at once. Waits
// ("WAIT", the delays, the hold mode) sleep on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace palmhub::keyscript {

// Carried by the caller from one script to the next. A new state is all zero.
struct KeyScriptState {
    uint8_t group = 0;  // 1 while a "(" group is open
    uint8_t shiftHeld = 0;
    uint8_t altHeld = 0;
    uint8_t ctrlHeld = 0;
    uint8_t winHeld = 0;
    int32_t standingDelay = 0;  // ms before every delayed press; hold time
    int32_t oneShotDelay = 0;   // ms before the next delayed press only
    uint8_t holdMode = 0;       // next key: press, hold standingDelay, release
    uint8_t keyDownMode = 0;    // next plain character: press only
    uint8_t keyUpMode = 0;      // next plain character: release only
};

// Modifier bits of the high byte of a key-and-shift value.
constexpr uint16_t kWithShift = 0x100;
constexpr uint16_t kWithCtrl = 0x200;
constexpr uint16_t kWithAlt = 0x400;

// A braced token of this many characters or more ends the script with false.
constexpr size_t kMaxTokenLength = 300;

// Plays the script (null counts as empty). False when a braced token is too
// long; the held modifiers are released before returning.
bool PlayKeyScript(KeyScriptState& state, const char16_t* script);

// Low byte: virtual key; high byte: kWithShift/kWithCtrl/kWithAlt. Presses
// the modifiers, sends the key count times (delayed), releases the
// modifiers, then releases the key once more (not in a build with
// KEYSCRIPT_NO_EXTRA_RELEASE).
void SendKeyWithModifiers(uint16_t keyAndShift, uint16_t count, bool releaseEach, KeyScriptState& state);

void SendVirtualKey(uint16_t count, uint8_t key, KeyScriptState& state, bool releaseEach, bool delayed);
void ReleaseVirtualKey(uint8_t key, KeyScriptState& state);
// Nothing while a group is open.
void ReleaseHeldModifiers(KeyScriptState& state);
// Up, Down, Left, Right, Home, End, Page Up, Page Down, Insert, Delete.
bool IsExtendedKey(uint8_t key);

struct KeyNameMatch {
    uint16_t keyAndShift;  // as for SendKeyWithModifiers
    uint16_t count;        // repeat count
};
// The longest key name the token begins with (letters without regard to
// case) and the repeat count after it. Empty when no name matches, or when
// the name stands for a character the current layout has no key for.
std::optional<KeyNameMatch> LookupKeyName(std::u16string_view token);

// Brings the top-level window with this title (else the first whose title
// contains it) to the front. False for a null or empty title or no window.
bool ActivateWindow(const char16_t* title);

}  // namespace palmhub::keyscript
