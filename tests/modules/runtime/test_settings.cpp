// Reading a module's settings: the two number rules, and the texts read
// through a host before the module has registered (and without one).
#include <modules/runtime/settings.h>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "stub_host.h"

namespace {

using namespace modules::runtime;

// The whole text must be digits, and anything else gives no value instead of 0, so a caller can
// tell a bad setting from a real zero and use its default. Leading zeros are fine; the limit is on
// the value, with 2147483647 the last one accepted.
TEST(Settings, ParseDecimalTakesPlainDigitsWithinTheIntRange) {
    const struct {
        std::u16string text;
        std::optional<int32_t> value;
    } cases[] = {
        {u"3", 3},
        {u"0", 0},
        {u"12", 12},
        {u"007", 7},
        {u"2147483647", INT_MAX},
        {u"2147483648", std::nullopt},
        {u"99999999999", std::nullopt},
        {u"99999999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"+3", std::nullopt},
        {u"-1", std::nullopt},
        {u"-3", std::nullopt},
        {u" 3", std::nullopt},
        {u"3 ", std::nullopt},
        {u"3a", std::nullopt},
        {u"x", std::nullopt},
        {u"1.5", std::nullopt},
        {u"\uFF13", std::nullopt},  // a full-width digit is no digit
    };
    // The narrowed copy is for the failure message alone.
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimal(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

// The lenient rule: skip white space, take at most one sign, read digits up to the first other
// character, and give 0 when there are none. Values out of range stop at the nearest int limit,
// and leading zeros do not count towards overflow.
TEST(Settings, ParseIntReadsAsTheCLibraryDoes) {
    const struct {
        std::u16string text;
        int32_t value;
    } cases[] = {
        {u"42", 42},
        {u"007", 7},
        {u" \t\n\v\f\r42", 42},
        {u"+42", 42},
        {u"-42", -42},
        {u"42abc", 42},
        {u"4 2", 4},
        {u"1.9", 1},
        {u"", 0},
        {u"abc", 0},
        {u"-", 0},
        {u"- 4", 0},
        {u"+-4", 0},
        {u"2147483647", INT_MAX},
        {u"2147483648", INT_MAX},
        {u"99999999999999999999999", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"-2147483649", INT_MIN},
        {u"-99999999999999999999999", INT_MIN},
        {u"000000000000000000000012", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(Settings, ReadThroughTheHostOrNone) {
    stubhost::StubHost host;
    host.SetParam(u"Interval", u"25");
    EXPECT_EQ(GetParam(&host, u"Interval"), u"25");
    // A missing parameter, a null host and a null name all read as empty text, so callers need no
    // checks of their own but cannot tell these cases apart.
    EXPECT_EQ(GetParam(&host, u"Missing"), u"");
    EXPECT_EQ(GetParam(nullptr, u"Interval"), u"");
    EXPECT_EQ(GetParam(&host, nullptr), u"");
    const ParamReader read = ParamsOf(&host);
    EXPECT_EQ(read(u"Interval"), u"25");
    EXPECT_EQ(read(u"Missing"), u"");
    EXPECT_EQ(ParamsOf(nullptr)(u"Interval"), u"");
    // Nothing registered: a module reads before it registers.
    EXPECT_EQ(host.RegisterCount(), 0);
}

}  // namespace
