// Layout knowledge shared by the backends: virtual key -> X keysym, the
// scan codes Windows reports for virtual keys, and the character -> key
// search behind KeyScan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::input::detail {

// X keysym for a virtual key; 0 when the key has none. The extended flag
// and the scan code tell the right-hand twins of the generic keys apart.
unsigned long KeysymOfVk(uint8_t vk, uint8_t scan, uint32_t flags);

// Set-1 scan code of a virtual key on a US keyboard (MapVirtualKey); 0 when
// unknown.
uint8_t ScanCodeOfVk(uint8_t vk);

// Virtual key of a key whose unshifted keysym is given, for the keys that
// type characters (letters, digits, space, punctuation); 0 for other keys.
uint8_t VkOfBaseKeysym(unsigned long keysym);

// Unicode code point of a keysym that types one (Latin-1 and the 0x01xxxxxx
// range); 0 otherwise.
char32_t CharOfKeysym(unsigned long keysym);

// One key of a layout: its virtual key and the characters of its unshifted
// and shifted level (0 = none).
struct LayoutKey {
    uint8_t vk;
    char32_t plain;
    char32_t shifted;
};

// The keys of a US layout.
const std::vector<LayoutKey>& UsLayout();

// VkKeyScanW over a layout: control characters take their fixed keys
// (Backspace, Tab, Return, Escape; line feed Ctrl+Return; 0x01-0x1A
// Ctrl+letter); other characters the first key typing them unshifted, else
// shifted (0x100). -1 when none.
int16_t KeyScanIn(const std::vector<LayoutKey>& layout, char16_t ch);

// The absolute-move mapping of 0..65535 onto 0..size-1, rounded.
int ScaleAbsolute(int normalised, int size);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(const std::u16string& text);

}  // namespace platform::input::detail
