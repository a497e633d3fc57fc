// The version list: the lookup's edge cases as a table, the version order,
// the digit reader and the day counts.
#include <updater/versionlist.h>

#include <tavi/core/versiontext.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "updaterenv.h"

using namespace updatertest;

namespace {

// One list file and one lookup. earliestIn and earliestOut are the value of the in-out argument
// before and after the call, in days from kReferenceDate; where nothing is found, both are the
// same.
struct LookupCase {
    const char* name;
    QStringList lines;
    QString key;
    QString current;
    bool useDates;
    QString filter1;
    QString filter2;
    int earliestIn;
    QString result;
    int earliestOut;
};

}  // namespace

// A line applies when its key and filters fit and the installed version is at or after FROM and
// before TO. With dates on it must also be earlier than the earliest day passed in. A hit returns
// TO and, if dated, stores its day count.
TEST(VersionListTest, FindVersionEntryTable) {
    // The reference date is 2012/01/01, so this line lies 50 days after it. With 1.0.0.6091
    // installed, between FROM and TO, the lookup gives 1.0.0.6092 and lowers the earliest day from
    // 999999 to 50.
    const QString app = QStringLiteral("APP=1.0.0.6090,1.0.0.6092,2012/02/20");
    // The first line that applies settles the result even when its date loses. With 10 as the
    // earliest day, a line of 2012/03/01 (day 60) gives nothing, although the next line (day 4)
    // would have won. A line that does not apply, or is malformed, is passed over and the search
    // goes on.
    const LookupCase cases[] = {
        {"applies, earliest becomes 50", {app}, "APP", "1.0.0.6091", true, "", "", 999999, "1.0.0.6092", 50},
        {"installed is TO", {app}, "APP", "1.0.0.6092", true, "", "", 999999, "", 999999},
        {"installed is FROM", {app}, "APP", "1.0.0.6090", true, "", "", 999999, "1.0.0.6092", 50},
        {"installed before FROM", {app}, "APP", "1.0.0.6089", true, "", "", 999999, "", 999999},
        {"three parts against four", {app}, "APP", "1.0.6091", true, "", "", 999999, "", 999999},
        {"lower-case key, blanks around =",
         {"  app = 1.0.0.6090,1.0.0.6092  "},
         "APP",
         "1.0.0.6091",
         true,
         "",
         "",
         999999,
         "1.0.0.6092",
         999999},
        {"key looked up in any case", {app}, "app", "1.0.0.6091", true, "", "", 999999, "1.0.0.6092", 50},
        {"other key", {app}, "APPX", "1.0.0.6091", true, "", "", 999999, "", 999999},
        {"filter 2 misses",
         {"LANG_EN=1.0.0.1,1.0.0.2,2012/01/10,P1"},
         "LANG_EN",
         "1.0.0.1",
         true,
         "",
         "P2",
         999999,
         "",
         999999},
        {"filter 2 hits",
         {"LANG_EN=1.0.0.1,1.0.0.2,2012/01/10,P1"},
         "LANG_EN",
         "1.0.0.1",
         true,
         "",
         "P1",
         999999,
         "1.0.0.2",
         9},
        {"no fourth field: any partner",
         {"LANG_EN=1.0.0.1,1.0.0.2,2012/01/10"},
         "LANG_EN",
         "1.0.0.1",
         true,
         "",
         "P2",
         999999,
         "1.0.0.2",
         9},
        {"empty fourth field: any",
         {"OEM_025=1.0.0.1,1.0.0.2,2012/01/10,"},
         "OEM_025",
         "1.0.0.1",
         true,
         "enu",
         "",
         999999,
         "1.0.0.2",
         9},
        {"filter 1 is case-sensitive",
         {"OEM_025=1.0.0.1,1.0.0.2,2012/01/10,ENU"},
         "OEM_025",
         "1.0.0.1",
         true,
         "enu",
         "",
         999999,
         "",
         999999},
        {"first applicable line decides",
         {"APP=1.0.0.1,1.0.0.3,2012/03/01", "APP=1.0.0.1,1.0.0.2,2012/01/05"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         10,
         "",
         10},
        {"a line that does not apply is passed",
         {"APP=1.0.0.5,1.0.0.9", "APP=1.0.0.1,1.0.0.2,2012/01/05"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         999999,
         "1.0.0.2",
         4},
        {"same day as earliest: not taken", {app}, "APP", "1.0.0.6091", true, "", "", 50, "", 50},
        {"date before the reference wins",
         {"APP=1.0.0.1,1.0.0.2,2011/12/22"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         3,
         "1.0.0.2",
         -10},
        {"undated entry taken whatever the dates",
         {"APP=1.0.0.1,1.0.0.2"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         -500,
         "1.0.0.2",
         -500},
        {"dates off", {app}, "APP", "1.0.0.6091", false, "", "", 3, "1.0.0.6092", 3},
        {"one field", {"APP=1.0.0.1"}, "APP", "1.0.0.0", true, "", "", 999999, "", 999999},
        {"no =", {"APP 1.0.0.1,1.0.0.2"}, "APP", "1.0.0.1", true, "", "", 999999, "", 999999},
        {"empty lines around",
         {"", "  ", app, ""},
         "APP",
         "1.0.0.6091",
         true,
         "",
         "",
         999999,
         "1.0.0.6092",
         50},
        // FROM and TO must be dotted numbers (the program's own V form too):
        // anything else skips its line, which no longer counts as later than
        // every installed version. A TO of another number of parts still does.
        {"a path as TO",
         {"APP=1.0.0.6090,../../../../tmp/x,2012/01/02", app},
         "APP",
         "1.0.0.6091",
         true,
         "",
         "",
         999999,
         "1.0.0.6092",
         50},
        {"an empty TO", {"APP=1.0.0.6090,,2012/01/02"}, "APP", "1.0.0.6091", true, "", "", 999999, "", 999999},
        {"a blank after the comma",
         {"APP=1.0.0.6090, 1.0.0.6092"},
         "APP",
         "1.0.0.6091",
         false,
         "",
         "",
         999999,
         "",
         999999},
        {"a FROM that is no version", {"APP=1.0.0.x,1.0.0.6092"}, "APP", "1.0.0.6091", false, "", "", 7, "", 7},
        {"the V form", {"APP=V1.0.0.6090,V1.0.0.6092"}, "APP", "V1.0.0.6091", false, "", "", 7, "V1.0.0.6092", 7},
        {"a TO of other parts", {"APP=1.0.0.6090,1.0.6092"}, "APP", "1.0.0.6091", false, "", "", 7, "1.0.6092", 7},
        // Dates that are no valid day skip their line, dates on or off.
        {"month 13 skipped",
         {"APP=1.0.0.1,1.0.0.3,2012/13/01", "APP=1.0.0.1,1.0.0.2,2012/01/03"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         999999,
         "1.0.0.2",
         2},
        {"30 February skipped",
         {"APP=1.0.0.1,1.0.0.3,2012/02/30"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         999999,
         "",
         999999},
        {"unreadable date skipped",
         {"APP=1.0.0.1,1.0.0.3,soon"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         999999,
         "",
         999999},
        {"year before 1900 skipped",
         {"APP=1.0.0.1,1.0.0.3,1899/12/31"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         999999,
         "",
         999999},
        {"empty date skipped",
         {"APP=1.0.0.1,1.0.0.3,,P1"},
         "APP",
         "1.0.0.1",
         true,
         "",
         "",
         999999,
         "",
         999999},
        // Dates off (the re-check after an install): the date is not looked
        // at, so no form of it keeps a line from applying.
        {"dates off: empty date applies",
         {"APP=1.0.0.1,1.0.0.3,,P1"},
         "APP",
         "1.0.0.1",
         false,
         "",
         "",
         999999,
         "1.0.0.3",
         999999},
        {"dates off: unreadable date applies",
         {"APP=1.0.0.1,1.0.0.3,soon"},
         "APP",
         "1.0.0.1",
         false,
         "",
         "",
         999999,
         "1.0.0.3",
         999999},
        {"dates off: no valid day applies",
         {"APP=1.0.0.1,1.0.0.3,2012/02/30"},
         "APP",
         "1.0.0.1",
         false,
         "",
         "",
         7,
         "1.0.0.3",
         7},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VersionLog.txt"));
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(path, c.lines.join(QStringLiteral("\r\n")).toLatin1()));
        // A copy, because the call may change it and the table is constant.
        int earliest = c.earliestIn;
        EXPECT_EQ(FindVersionEntry(path, c.key, c.current, kReferenceDate, c.useDates, c.filter1, c.filter2,
                                   earliest),
                  c.result);
        EXPECT_EQ(earliest, c.earliestOut);
    }
}

TEST(VersionListTest, AnyEncodingAndMissingFile) {
    QTemporaryDir dir;
    // The first line ends with a lone carriage return and the second with a line feed, so both
    // have to count as line ends.
    const QString text =
        QStringLiteral("LANG_ENU=1.0.0.1,1.0.0.2,2012/01/10\rAPP=1.0.0.6090,1.0.0.6092,2012/02/20\n");
    // The same text as Latin-1, as UTF-8 with a byte order mark, and as UTF-16 in both byte
    // orders.
    const QByteArray forms[] = {text.toLatin1(), QByteArray("\xEF\xBB\xBF") + text.toUtf8(), Utf16Le(text),
                                Utf16Be(text)};
    for (const QByteArray& bytes : forms) {
        const QString path = dir.filePath(QStringLiteral("VersionLog.txt"));
        ASSERT_TRUE(WriteBytes(path, bytes));
        // Both lookups share this value, as lookups for several keys do when the earliest patch is
        // wanted. APP sets it to 50, then LANG_ENU with 9 is earlier and lowers it. The other way
        // round APP would find nothing, since 50 is not below 9.
        int earliest = 999999;
        EXPECT_EQ(FindVersionEntry(path, "APP", "1.0.0.6091", kReferenceDate, true, "", "", earliest),
                  "1.0.0.6092");
        EXPECT_EQ(FindVersionEntry(path, "LANG_enu", "1.0.0.1", kReferenceDate, true, "", "", earliest),
                  "1.0.0.2");
        EXPECT_EQ(earliest, 9);
    }
    int earliest = 999999;
    for (const char* key : {"APP", "LANG_ENU", "OEM_025", "MOD_x64"})
        EXPECT_EQ(FindVersionEntry(dir.filePath(QStringLiteral("none.txt")), key, "1.0.0.1", kReferenceDate,
                                   true, "", "", earliest),
                  QString());
    // A missing file counts as a list without entries, so the earliest day stays as it was.
    EXPECT_EQ(earliest, 999999);
}

// The result is 1 when the second version is later, -1 when the first is, and 0 when they are
// equal. Versions with different numbers of parts give 1 whichever comes first, so this is no true
// ordering and must not be used for sorting.
TEST(VersionListTest, CompareVersionsAndDigits) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts are compared as numbers, so 10.0 is later than 2.0. Characters that are no digits are
    // dropped from a part, a dot at the end adds no part, and 4294967296 wraps to 0 and equals it.
    const Case cases[] = {
        {"1.0.0.6091", "1.0.0.6091", 0},
        {"1.0.0.6092", "1.0.0.6091", -1},
        {"1.0.0.6090", "1.0.0.6091", 1},
        {"1.0.6091", "1.0.0.6091", 1},
        {"1.0.0.6091", "1.0.6091", 1},
        {"", "", 0},
        {"2.0", "10.0", 1},
        {"1.a2", "1.2", 0},
        {"1.0.", "1.0", 0},
        {"4294967296.0", "0.0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " " << c.b;

    // Digits are collected and everything else is skipped, so "6a91" reads as 691 and the dots of
    // a whole version vanish: "V1.0.0.6091" becomes 1006091.
    EXPECT_EQ(DigitsToNumber(QStringLiteral("6a91")), 691u);
    EXPECT_EQ(DigitsToNumber(QString()), 0u);
    EXPECT_EQ(DigitsToNumber(QStringLiteral("V1.0.0.6091")), 1006091u);
    EXPECT_EQ(DigitsToNumber(QStringLiteral("4294967295")), 4294967295u);
    EXPECT_EQ(DigitsToNumber(QStringLiteral("4294967296")), 0u);  // wraps at 32 bits
    // 99999999999 less 23 times 4294967296 leaves 1215752191: the value wraps as often as needed
    // and is not capped.
    EXPECT_EQ(DigitsToNumber(QStringLiteral("99999999999")), 1215752191u);
}

// The form is an optional single V or v, then groups of the digits 0 to 9 with one dot between
// them. Blanks, signs, slashes and empty groups are refused, which keeps a path from passing as a
// version.
TEST(VersionListTest, WhatCountsAsAVersion) {
    for (const char* v : {"1.0.0.6092", "7", "0.0", "V1.0.0.6091", "v2.1", "0012.3"})
        EXPECT_TRUE(IsDottedVersion(QString::fromLatin1(v))) << v;
    for (const char* v : {"", "V", ".", "1.", ".1", "1..2", " 1.2", "1.2 ", "1.-2", "+1", "1.2a", "VV1",
                          "../x", "1/2", "1\\2", "1.\t2", "\xb2"})
        EXPECT_FALSE(IsDottedVersion(QString::fromLatin1(v))) << v;
    EXPECT_FALSE(IsDottedVersion(QStringLiteral("1.\u0663")));  // a digit of another script
}

TEST(VersionListTest, DatesAndDayCounts) {
    // 30 days remain in January after the 1st, and 20 more in February make 50. Swapping the dates
    // changes the sign, and 2012, a leap year, counts 366.
    EXPECT_EQ(DaysBetween(kReferenceDate, QStringLiteral("2012/02/20")), 50);
    EXPECT_EQ(DaysBetween(QStringLiteral("2012/02/20"), kReferenceDate), -50);
    EXPECT_EQ(DaysBetween(kReferenceDate, QStringLiteral("2013/01/01")), 366);
    // A date that does not exist gives no value at all, since 0 would mean the same day.
    EXPECT_EQ(DaysBetween(kReferenceDate, QStringLiteral("2012/02/30")), std::nullopt);

    struct Case {
        const char* text;
        bool valid;
    };
    // Reading is lenient before and after the numbers: leading blanks, a plus sign and trailing
    // text are accepted, but a blank before a slash is not. The day must exist, so 29 February
    // passes in 2012 and fails in 2011, and years before 1900 are refused.
    const Case cases[] = {
        {"2012/02/20", true},  {" 2012/ 2/ 5x", true},     {"+2012/01/01", true},  {"2012/02/29", true},
        {"2011/02/29", false}, {"2012/13/01", false},      {"2012/00/10", false},  {"2012/01/32", false},
        {"1899/12/31", false}, {"2012-01-01", false},      {"2012 /01/01", false}, {"2012/01", false},
        {"", false},           {"99999999999/1/1", false},
    };
    for (const Case& c : cases) {
        const QDateTime t = ParseDate(QString::fromLatin1(c.text));
        EXPECT_EQ(t.isValid(), c.valid) << c.text;
        if (c.valid) {
            // Valid dates are local midnights, so any hour found between two of them beyond whole
            // days comes from a clock change.
            EXPECT_EQ(t.time(), QTime(0, 0)) << c.text;
        }
    }
}

TEST(VersionListTest, DaylightSavingDayCountsAsOne) {
    // Local midnights around a change to summer time lie 47 hours apart.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library has to be told to read TZ again; changing the variable alone may leave the old
    // zone in use.
    tzset();
    // The clocks went forward on 25 March, so two days last 48 - 1 = 47 hours. Dividing the hours
    // by 24 and dropping the rest would give one day where DaysBetween must give two.
    EXPECT_EQ(ParseDate(QStringLiteral("2012/03/24")).secsTo(ParseDate(QStringLiteral("2012/03/26"))),
              47 * 3600);
    EXPECT_EQ(DaysBetween(QStringLiteral("2012/03/24"), QStringLiteral("2012/03/26")), 2);
    // The opposite change, on 28 October: the two days last 49 hours and still count as two.
    EXPECT_EQ(DaysBetween(QStringLiteral("2012/10/27"), QStringLiteral("2012/10/29")), 2);
    // A null result from qgetenv means that the variable was not set, so it is removed again. The
    // checks above are EXPECTs, so this part runs even when one of them fails.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    // Puts the old zone into effect again for the tests that follow in the same process.
    tzset();
}
