// File and text utilities.
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <palmhub/configutil.h>
#include "testfiles.h"

using testfiles::Fixture;
using testfiles::TempDir;
using testfiles::U16;
using palmhub::FileExists;
using palmhub::FormatText;
using palmhub::GetFileSize;
using palmhub::IsDigits;
using palmhub::ParseConfigNumber;

namespace {

// Pins down how the text and file helpers treat edge cases: digit checks, number parsing,
// printf-like formatting into UTF-16 text, and the existence and size of files. Parsing reports
// failure by its return value and leaves the output alone. The others have no separate error
// result, so an unknown conversion is copied as text and a missing file gives false or 0.
TEST(ConfigUtilDigits, IsDigits) {
    EXPECT_TRUE(IsDigits(u""));
    EXPECT_TRUE(IsDigits(u"0"));
    EXPECT_TRUE(IsDigits(u"0123456789"));
    EXPECT_FALSE(IsDigits(u" 1"));
    EXPECT_FALSE(IsDigits(u"1 "));
    EXPECT_FALSE(IsDigits(u"+1"));
    EXPECT_FALSE(IsDigits(u"-1"));
    EXPECT_FALSE(IsDigits(u"1a"));
    EXPECT_FALSE(IsDigits(u"\uFF11"));  // full-width one
    // The length of 3 keeps the zero character inside the string, so a check that stops there
    // would wrongly pass. The literal is split because "\02" would be read as one octal escape.
    EXPECT_FALSE(
        IsDigits(std::u16string(u"1\0"
                                u"2",
                                3)));
}

TEST(ConfigUtilDigits, ParseConfigNumber) {
    // Starts at neither 0 nor a parsed value, so the 0 below must have been written by the call
    // for empty text.
    int32_t v = -7;
    EXPECT_TRUE(ParseConfigNumber(u"", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(ParseConfigNumber(u"0042", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(ParseConfigNumber(u"2147483647", v));
    EXPECT_EQ(v, INT32_MAX);
    v = 5;
    EXPECT_FALSE(ParseConfigNumber(u"2147483648", v));
    EXPECT_EQ(v, 5);  // untouched
    EXPECT_FALSE(ParseConfigNumber(u"4294967295", v));
    // This is 2^64 + 1, which would wrap to 1 in 64 bits, so overflow has to be caught while the
    // digits are read.
    EXPECT_FALSE(ParseConfigNumber(u"18446744073709551617", v));
    EXPECT_FALSE(ParseConfigNumber(u"12x", v));
    EXPECT_FALSE(ParseConfigNumber(u"-1", v));
    EXPECT_EQ(v, 5);
    // The value is limited, not the number of digits: leading zeros do not count as overflow.
    EXPECT_TRUE(ParseConfigNumber(u"00000000000000000000000000000007", v));
    EXPECT_EQ(v, 7);
}

TEST(ConfigUtilFormat, Basics) {
    EXPECT_EQ(FormatText(nullptr), u"");
    EXPECT_EQ(FormatText(u"plain"), u"plain");
    EXPECT_EQ(FormatText(u"B%d_%d", 3, 11), u"B3_11");
    EXPECT_EQ(FormatText(u"V%d", -1), u"V-1");
    EXPECT_EQ(FormatText(u"100%%"), u"100%");
    EXPECT_EQ(FormatText(u"%s%s", u"/games/tennis/", u"libCourtly.so"), u"/games/tennis/libCourtly.so");
    // %ls takes UTF-16 text, while %S and %hs take narrow UTF-8: the bytes C3 A9 become the single
    // character U+00E9.
    EXPECT_EQ(FormatText(u"%ls|%S|%hs", u"w\u00E9", "n\xC3\xA9", "h"), u"w\u00E9|n\u00E9|h");
    EXPECT_EQ(FormatText(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    EXPECT_EQ(FormatText(u"[%5d][%-5d][%05d]", 42, 42, 42), u"[   42][42   ][00042]");
    // Each star takes its own argument ahead of the value: width 4 for 7, then precision 2, which
    // cuts the string to "ab".
    EXPECT_EQ(FormatText(u"[%*d][%.*s]", 4, 7, 2, u"abcdef"), u"[   7][ab]");
    EXPECT_EQ(FormatText(u"[%6s][%-6s]", u"ab", u"ab"), u"[    ab][ab    ]");
    EXPECT_EQ(FormatText(u"%x %X %o %u", 255u, 255u, 8u, 4000000000u), u"ff FF 10 4000000000");
    EXPECT_EQ(FormatText(u"%ld %lld %zu", -5L, -6LL, static_cast<size_t>(7)), u"-5 -6 7");
    EXPECT_EQ(FormatText(u"%.2f", 3.14159), u"3.14");
    EXPECT_EQ(FormatText(u"%c%c", u'\u4E2D', 'a'), u"\u4E2Da");
    EXPECT_EQ(FormatText(u"%q"), u"%q");  // unknown conversion copied
    EXPECT_EQ(FormatText(u"end%"), u"end%");
}

TEST(ConfigUtilFormat, LongOutput) {
    // Both long text and wide padding must come out whole, whatever buffer the formatting starts
    // with.
    const std::u16string longText(3000, u'x');
    EXPECT_EQ(FormatText(u"%s", longText.c_str()), longText);
    EXPECT_EQ(FormatText(u"%300d", 1).size(), 300u);
}

TEST(ConfigUtilFiles, FileExists) {
    TempDir dir;
    EXPECT_TRUE(FileExists(U16(Fixture("full.config")).c_str()));
    EXPECT_TRUE(FileExists(U16(dir.Path()).c_str()));  // a folder is an entry too
    EXPECT_FALSE(FileExists(U16(dir.Path() + "/missing").c_str()));
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(FileExists(u""));
}

TEST(ConfigUtilFiles, GetFileSize) {
    TempDir dir;
    EXPECT_EQ(GetFileSize(U16(dir.Write("five.png", "12345")).c_str()), 5);
    // An empty file and a missing one both give 0, so the size alone cannot tell them apart.
    EXPECT_EQ(GetFileSize(U16(dir.Write("empty.png", "")).c_str()), 0);
    EXPECT_EQ(GetFileSize(U16(dir.Path() + "/missing.png").c_str()), 0);
    EXPECT_EQ(GetFileSize(U16(dir.Path()).c_str()), 0);  // a folder cannot be read as bytes
    EXPECT_EQ(GetFileSize(nullptr), 0);
    // The name has characters outside ASCII, so the UTF-16 path must be turned back into the same
    // UTF-8 bytes to find the file.
    EXPECT_EQ(GetFileSize(U16(dir.Write("\xC3\xA9t\xC3\xA9.png", "abc")).c_str()), 3);
}

}  // namespace
