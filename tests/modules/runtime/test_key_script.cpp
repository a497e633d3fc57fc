// Key codes of the module settings as key scripts: the full table and the
// golf player's, without Period and Slash.
#include <modules/runtime/key_script.h>

#include <gtest/gtest.h>

namespace {

using namespace modules::runtime;

TEST(KeyScript, BuildKeyScriptTable) {
    const struct {
        int code;
        const char16_t* script;  // null: none
    } cases[] = {
        {'0', u"{KEYDOWN}0"},
        {'9' | kReleaseBit, u"{KEYUP}9"},
        {'a', u"{KEYDOWN}a"},
        {'z' | kReleaseBit, u"{KEYUP}z"},
        {65, nullptr},  // upper-case letters have no script
        {90, nullptr},
        {8, u"{BS-DN}"},
        {37, u"{LAR-DN}"},
        {37 | kReleaseBit, u"{LAR-UP}"},
        {165 | kReleaseBit, u"{RALT-UP}"},
        {190, u"{PRD-DN}"},
        {191 | kReleaseBit, u"{SLH-UP}"},
        {0, nullptr},
        {500, nullptr},  // low byte 244
        {256 + 'a', u"{KEYDOWN}a"},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const Script s = BuildKeyScript(c.code);
        if (c.script == nullptr) {
            EXPECT_FALSE(s);
        } else {
            ASSERT_TRUE(s);
            EXPECT_EQ(*s, c.script);
            EXPECT_LE(s->size(), 128u);
        }
    }
    // The golf player's table has no Period and Slash codes.
    EXPECT_FALSE(BuildKeyScript(190, KeyTable::NoPeriodSlash));
    EXPECT_FALSE(BuildKeyScript(191 | kReleaseBit, KeyTable::NoPeriodSlash));
    EXPECT_EQ(*BuildKeyScript(37, KeyTable::NoPeriodSlash), u"{LAR-DN}");
}

}  // namespace
