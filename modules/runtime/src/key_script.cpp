/*
 * Turns a numeric key code into the script text for one press or one release of that key. The low
 * byte picks the key and a separate bit picks the direction. Digits and lower-case letters are
 * written as their own character, while the other known keys go through a fixed table of token
 * pairs.
 */
#include <modules/runtime/key_script.h>

#include <array>

namespace modules::runtime {

namespace {

struct NamedKey {
    uint8_t code;
    const char16_t* press;
    const char16_t* release;
};

// The size is written out, so it has to change together with the rows: a count too high leaves a
// zeroed entry with null texts that code 0 would match.
constexpr std::array<NamedKey, 25> kNamedKeys = {{
    {8, u"{BS-DN}", u"{BS-UP}"},         {9, u"{TAB-DN}", u"{TAB-UP}"},
    {13, u"{RTN-DN}", u"{RTN-UP}"},      {19, u"{PAU-DN}", u"{PAU-UP}"},
    {20, u"{CAP-DN}", u"{CAP-UP}"},      {27, u"{ESC-DN}", u"{ESC-UP}"},
    {32, u"{SPE-DN}", u"{SPE-UP}"},      {33, u"{PRI-DN}", u"{PRI-UP}"},
    {34, u"{NEX-DN}", u"{NEX-UP}"},      {35, u"{END-DN}", u"{END-UP}"},
    {36, u"{HOM-DN}", u"{HOM-UP}"},      {37, u"{LAR-DN}", u"{LAR-UP}"},
    {38, u"{UAR-DN}", u"{UAR-UP}"},      {39, u"{RAR-DN}", u"{RAR-UP}"},
    {40, u"{DAR-DN}", u"{DAR-UP}"},      {45, u"{INS-DN}", u"{INS-UP}"},
    {46, u"{DEL-DN}", u"{DEL-UP}"},      {160, u"{LSHT-DN}", u"{LSHT-UP}"},
    {161, u"{RSHT-DN}", u"{RSHT-UP}"},   {162, u"{LCTRL-DN}", u"{LCTRL-UP}"},
    {163, u"{RCTRL-DN}", u"{RCTRL-UP}"}, {164, u"{LALT-DN}", u"{LALT-UP}"},
    {165, u"{RALT-DN}", u"{RALT-UP}"},   {190, u"{PRD-DN}", u"{PRD-UP}"},
    {191, u"{SLH-DN}", u"{SLH-UP}"},
}};

}  // namespace

Script BuildKeyScript(int32_t code, KeyTable table) {
    const auto key = static_cast<uint8_t>(code & 0xFF);
    const bool release = (code & kReleaseBit) != 0;
    // Here the code is the character itself: 97 gives {KEYDOWN}a, or {KEYUP}a with the release
    // bit. Codes 65 to 90 match neither these ranges nor the table and end in nullopt.
    if ((key >= u'0' && key <= u'9') || (key >= u'a' && key <= u'z'))
        return std::u16string(release ? u"{KEYUP}" : u"{KEYDOWN}") + static_cast<char16_t>(key);
    // Must come before the search, since the table holds both codes and would find them.
    if (table == KeyTable::NoPeriodSlash && (key == 190 || key == 191)) return std::nullopt;
    for (const NamedKey& named : kNamedKeys)
        if (named.code == key) return std::u16string(release ? named.release : named.press);
    return std::nullopt;
}

}  // namespace modules::runtime
