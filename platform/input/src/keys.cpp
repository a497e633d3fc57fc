/*
 * Turns Windows-style virtual key codes into X keysyms and US scan codes, and characters back into
 * keys. One 256-entry table, built on first use and constant afterwards, answers lookups by
 * virtual key and is searched in reverse to name a key from its unshifted symbol. VkOfBaseKeysym
 * and CharOfKeysym let a backend describe a live keyboard map as LayoutKey entries, while UsLayout
 * supplies a fixed set; KeyScanIn searches either. Key lookups report a miss as 0, the character
 * search as -1.
 */
#include "keys.h"
#include <platform/utf.h>

#include <X11/keysym.h>

#include <array>

namespace platform::input::detail {
namespace {

struct VkInfo {
    unsigned long keysym = 0;
    uint8_t scan = 0;
};

using VkTable = std::array<VkInfo, 256>;

// Entries that are not set stay zero, which the lookups pass on as unknown. With 256 entries, a
// uint8_t index cannot run past the end.
VkTable BuildVkTable() {
    VkTable t{};
    auto set = [&t](unsigned vk, unsigned long keysym, uint8_t scan) { t[vk] = {keysym, scan}; };

    set(0x03, XK_Break, 0x46);
    set(0x08, XK_BackSpace, 0x0E);
    set(0x09, XK_Tab, 0x0F);
    set(0x0C, XK_Clear, 0x4C);
    set(0x0D, XK_Return, 0x1C);
    set(0x10, XK_Shift_L, 0x2A);
    set(0x11, XK_Control_L, 0x1D);
    set(0x12, XK_Alt_L, 0x38);
    set(0x13, XK_Pause, 0x45);
    set(0x14, XK_Caps_Lock, 0x3A);
    set(0x1B, XK_Escape, 0x01);
    set(0x20, XK_space, 0x39);
    set(0x21, XK_Prior, 0x49);
    set(0x22, XK_Next, 0x51);
    set(0x23, XK_End, 0x4F);
    set(0x24, XK_Home, 0x47);
    set(0x25, XK_Left, 0x4B);
    set(0x26, XK_Up, 0x48);
    set(0x27, XK_Right, 0x4D);
    set(0x28, XK_Down, 0x50);
    set(0x2A, XK_Print, 0x00);  // VK_PRINT: no scan code of its own
    set(0x2C, XK_Print, 0x54);
    set(0x2D, XK_Insert, 0x52);
    set(0x2E, XK_Delete, 0x53);
    set(0x2F, XK_Help, 0x00);

    static constexpr uint8_t kDigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    for (unsigned i = 0; i < 10; ++i) set(0x30 + i, XK_0 + i, kDigitScan[i]);

    static constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Letters are stored as lowercase keysyms because that is what an unshifted key carries.
    // VkOfBaseKeysym compares against them, so uppercase entries here would make it miss the
    // letters.
    for (unsigned i = 0; i < 26; ++i) set(0x41 + i, XK_a + i, kLetterScan[i]);

    set(0x5B, XK_Super_L, 0x5B);
    set(0x5C, XK_Super_R, 0x5C);
    set(0x5D, XK_Menu, 0x5D);

    static constexpr uint8_t kPadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (unsigned i = 0; i < 10; ++i) set(0x60 + i, XK_KP_0 + i, kPadScan[i]);
    set(0x6A, XK_KP_Multiply, 0x37);
    set(0x6B, XK_KP_Add, 0x4E);
    set(0x6C, XK_KP_Separator, 0x00);
    set(0x6D, XK_KP_Subtract, 0x4A);
    set(0x6E, XK_KP_Decimal, 0x53);
    set(0x6F, XK_KP_Divide, 0x35);

    // F1-F10, F11-F12, F13-F23 and F24 sit in separate scan code runs.
    for (unsigned i = 0; i < 24; ++i) {
        // i = 9 gives 0x44, i = 10 gives 0x57, i = 12 gives 0x64, i = 22 gives 0x6E and i = 23
        // gives 0x76.
        uint8_t scan = i < 10 ? 0x3B + i : i < 12 ? 0x57 + (i - 10) : i < 23 ? 0x64 + (i - 12) : 0x76;
        set(0x70 + i, XK_F1 + i, scan);
    }

    set(0x90, XK_Num_Lock, 0x45);
    set(0x91, XK_Scroll_Lock, 0x46);
    set(0xA0, XK_Shift_L, 0x2A);
    set(0xA1, XK_Shift_R, 0x36);
    set(0xA2, XK_Control_L, 0x1D);
    set(0xA3, XK_Control_R, 0x1D);
    set(0xA4, XK_Alt_L, 0x38);
    set(0xA5, XK_Alt_R, 0x38);

    set(0xBA, XK_semicolon, 0x27);
    set(0xBB, XK_equal, 0x0D);
    set(0xBC, XK_comma, 0x33);
    set(0xBD, XK_minus, 0x0C);
    set(0xBE, XK_period, 0x34);
    set(0xBF, XK_slash, 0x35);
    set(0xC0, XK_grave, 0x29);
    set(0xDB, XK_bracketleft, 0x1A);
    set(0xDC, XK_backslash, 0x2B);
    set(0xDD, XK_bracketright, 0x1B);
    set(0xDE, XK_apostrophe, 0x28);
    return t;
}

const VkTable& Table() {
    // Initialised once even when several threads arrive together, then read without a lock.
    static const VkTable table = BuildVkTable();
    return table;
}

// Limits the reverse search to character keys. The table holds a nonzero keysym at each code
// accepted here, so searching for keysym 0 cannot match an unset entry.
bool TypesCharacter(uint8_t vk) {
    return vk == 0x20 || (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) ||
           (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDE);
}

}  // namespace

// Shift is told apart by its scan code, the other generic keys by the extended flag: 0x10 with
// scan 0x36 is the right Shift, 0x11 with flag 0x1 the right Control. Codes that already name a
// side, 0xA0 to 0xA5, go straight to the table.
unsigned long KeysymOfVk(uint8_t vk, uint8_t scan, uint32_t flags) {
    const bool extended = (flags & 0x1) != 0;
    switch (vk) {
    case 0x0D: return extended ? XK_KP_Enter : XK_Return;
    case 0x10: return scan == 0x36 ? XK_Shift_R : XK_Shift_L;
    case 0x11: return extended ? XK_Control_R : XK_Control_L;
    case 0x12: return extended ? XK_Alt_R : XK_Alt_L;
    default: return Table()[vk].keysym;
    }
}

// Both Controls give 0x1D and both Alts 0x38, so the side cannot be recovered from the scan code
// alone.
uint8_t ScanCodeOfVk(uint8_t vk) { return Table()[vk].scan; }

uint8_t VkOfBaseKeysym(unsigned long keysym) {
    for (unsigned vk = 0; vk < 256; ++vk) {
        if (TypesCharacter(static_cast<uint8_t>(vk)) && Table()[vk].keysym == keysym) {
            return static_cast<uint8_t>(vk);
        }
    }
    return 0;
}

char32_t CharOfKeysym(unsigned long keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return static_cast<char32_t>(keysym);
    }
    // The low 24 bits are the code point: 0x010020AC gives U+20AC. Values above 0x10FFFF lie
    // outside Unicode and give 0.
    if ((keysym & 0xFF000000UL) == 0x01000000UL && (keysym & 0x00FFFFFFUL) <= 0x10FFFF) {
        return static_cast<char32_t>(keysym & 0x00FFFFFFUL);
    }
    return 0;
}

const std::vector<LayoutKey>& UsLayout() {
    static const std::vector<LayoutKey> layout = [] {
        std::vector<LayoutKey> keys;
        keys.push_back({0x20, U' ', U' '});
        static constexpr char32_t kDigitShift[10] = {U')', U'!', U'@', U'#', U'$',
                                                     U'%', U'^', U'&', U'*', U'('};
        for (unsigned i = 0; i < 10; ++i) {
            keys.push_back({static_cast<uint8_t>(0x30 + i), U'0' + i, kDigitShift[i]});
        }
        for (unsigned i = 0; i < 26; ++i) {
            keys.push_back({static_cast<uint8_t>(0x41 + i), U'a' + i, U'A' + i});
        }
        keys.push_back({0xBA, U';', U':'});
        keys.push_back({0xBB, U'=', U'+'});
        keys.push_back({0xBC, U',', U'<'});
        keys.push_back({0xBD, U'-', U'_'});
        keys.push_back({0xBE, U'.', U'>'});
        keys.push_back({0xBF, U'/', U'?'});
        keys.push_back({0xC0, U'`', U'~'});
        keys.push_back({0xDB, U'[', U'{'});
        keys.push_back({0xDC, U'\\', U'|'});
        keys.push_back({0xDD, U']', U'}'});
        keys.push_back({0xDE, U'\'', U'"'});
        return keys;
    }();
    return layout;
}

int16_t KeyScanIn(const std::vector<LayoutKey>& layout, char16_t ch) {
    constexpr int16_t kShift = 0x100;
    constexpr int16_t kCtrl = 0x200;
    switch (ch) {
    case u'\b': return 0x08;
    case u'\t': return 0x09;
    case u'\r': return 0x0D;
    case u'\n': return kCtrl | 0x0D;
    case 0x1B: return 0x1B;
    default: break;
    }
    // Must come after the switch, since Backspace, Tab, line feed and Return also lie in this
    // range. 0x03 gives 0x200 | 0x43, which is Ctrl+C.
    if (ch >= 0x01 && ch <= 0x1A) return static_cast<int16_t>(kCtrl | (0x40 + ch));
    // A surrogate is half a character, so no single key types it. Rejecting 0 here also keeps it
    // from matching a level marked as none.
    if (ch < 0x20 || (ch >= 0xD800 && ch <= 0xDFFF)) return -1;
    for (const LayoutKey& key : layout) {
        if (key.plain == ch) return key.vk;
    }
    // A separate pass, so that an unshifted key anywhere in the layout wins over a shifted one
    // listed earlier. On the US layout 'A' gives 0x141.
    for (const LayoutKey& key : layout) {
        if (key.shifted == ch) return static_cast<int16_t>(kShift | key.vk);
    }
    return -1;
}

int ScaleAbsolute(int normalised, int size) {
    if (size <= 1) return 0;
    // Clamped first, then widened, because the product can exceed a 32-bit int on a large size.
    // Adding 32767, half the divisor, rounds to nearest: for size 1920, 32768 maps to 960 and
    // 65535 to 1919.
    const long long n = normalised < 0 ? 0 : normalised > 65535 ? 65535 : normalised;
    return static_cast<int>((n * (size - 1) + 32767) / 65535);
}

// The qualified name matters: a plain ToUtf8 would find this function again and recurse without
// end.
std::string ToUtf8(const std::u16string& text) { return platform::ToUtf8(text); }

}  // namespace platform::input::detail
