// Module configuration: tables, number rules, defaults, lookups.
#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <palmhub/moduleconfig.h>
#include "testfiles.h"

using testfiles::Fixture;
using testfiles::TempDir;
using testfiles::U16;
using palmhub::ButtonRecord;
using palmhub::FormatText;
using palmhub::MakeButtonKey;
using palmhub::MakeViewKey;
using palmhub::ModuleConfig;
using palmhub::ViewRecord;

namespace {

// The temporary UTF-16 string lives until the end of this full expression, so the pointer is valid
// for the whole load but must not be kept after it.
bool LoadPath(ModuleConfig& cfg, const std::string& path) { return cfg.LoadModuleConfig(U16(path).c_str()); }

// Writes <configuration>body</configuration> into dir and loads it.
bool LoadBody(ModuleConfig& cfg, const TempDir& dir, const std::string& body,
              const std::string& name = "setting.config") {
    // The body goes in unescaped, so callers must pass well-formed XML. It may hold several
    // siblings directly under the root. Calls that keep the default name write to the same path
    // again, which lets one test load a series of contents.
    const std::string path =
        dir.Write(name, "<?xml version=\"1.0\"?>\n<configuration>" + body + "</configuration>\n");
    return LoadPath(cfg, path);
}

// Leaves the module date out on purpose: a reset keeps the date, so each test states the value it
// expects. The EXPECT forms let one run report every field that was not cleared.
void ExpectResetState(const ModuleConfig& cfg) {
    EXPECT_EQ(cfg.GetModuleName(), u"");
    EXPECT_EQ(cfg.GetModuleFile(), u"");
    EXPECT_EQ(cfg.GetAccleFreq(), 80);
    EXPECT_FALSE(cfg.GetForceUpdate());
    EXPECT_EQ(cfg.GetMergeMotion(), 0);
    EXPECT_EQ(cfg.GetMotionAccOnly(), 0);
    EXPECT_EQ(cfg.GetViewCount(), 0);
    // Twelve positions cover more than the four that full.config uses. The unchecked lookup
    // matters here: with one leftover view at position 3, the checked one would refuse index 3 as
    // not below 1 and hide it.
    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(cfg.FindViewByIndexUnchecked(i).has_value()) << i;
        for (int j = 0; j < 12; ++j)
            EXPECT_FALSE(cfg.FindButton(MakeButtonKey(i, j)).has_value()) << i << "," << j;
    }
    // 0 is a real id that can be stored, as at position 2 of full.config, so this lookup would
    // find such a leftover.
    EXPECT_FALSE(cfg.FindViewById(0).has_value());
    EXPECT_FALSE(cfg.FindParam(u"Sensitivity").has_value());
}

// ---------------------------------------------------------------------------
// Keys

TEST(ModuleConfigKeys, Formats) {
    // Numbers are written in plain decimal without padding. That is why text order and numeric
    // order of the keys differ from position 10 on.
    EXPECT_EQ(MakeViewKey(0), u"V0");
    EXPECT_EQ(MakeViewKey(12), u"V12");
    EXPECT_EQ(MakeButtonKey(2, 10), u"B2_10");
    // Pins the format text itself, because callers may build the key by hand instead of calling
    // MakeButtonKey.
    EXPECT_EQ(MakeButtonKey(2, 10), FormatText(u"B%d_%d", 2, 10));
}

// ---------------------------------------------------------------------------
// Reset state and defaults

TEST(ModuleConfigDefaults, NewObjectIsInResetState) {
    ModuleConfig cfg;
    ExpectResetState(cfg);
    // Checked apart from the reset state, since only a new object, not a reset one, is sure to
    // have date 0.
    EXPECT_EQ(cfg.GetModuleDate(), 0);
}

// An empty configuration element is a successful load, not an error. An absent accle_freq gives
// 80, while one that is present but empty gives 0, as the number cases below show.
TEST(ModuleConfigDefaults, AbsentElementsGiveDefaults) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(cfg, dir, ""));
    ExpectResetState(cfg);
    EXPECT_EQ(cfg.GetAccleFreq(), 80);
    EXPECT_EQ(cfg.GetModuleDate(), 0);
}

// The full file is loaded first so that the reset has non-default values, views, buttons and
// parameters to clear.
TEST(ModuleConfigDefaults, ResetRestoresDefaultsButKeepsModuleDate) {
    ModuleConfig cfg;
    ASSERT_TRUE(LoadPath(cfg, Fixture("full.config")));
    cfg.ResetModuleConfig();
    ExpectResetState(cfg);
    EXPECT_EQ(cfg.GetModuleDate(), 20110523);
}

// ---------------------------------------------------------------------------
// The full example

class FullConfig : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so the tests of this
    // fixture run only with a loaded configuration.
    void SetUp() override { ASSERT_TRUE(LoadPath(m_cfg, Fixture("full.config"))); }
    // Each test gets its own fixture object and so its own freshly loaded tables.
    ModuleConfig m_cfg;
};

// Every value here differs from its reset value, for example 60 against 80, so a setting that was
// never read makes the test fail.
TEST_F(FullConfig, Scalars) {
    EXPECT_EQ(m_cfg.GetModuleName(), u"Courtly Tennis");
    EXPECT_EQ(m_cfg.GetModuleFile(), u"libCourtly.so");
    EXPECT_EQ(m_cfg.GetModuleDate(), 20110523);
    EXPECT_TRUE(m_cfg.GetForceUpdate());
    EXPECT_EQ(m_cfg.GetMergeMotion(), 3);
    EXPECT_EQ(m_cfg.GetMotionAccOnly(), 1);
    EXPECT_EQ(m_cfg.GetAccleFreq(), 60);
    // This is the number declared in the file, not the number of stored views, which is 3 because
    // one view is dropped.
    EXPECT_EQ(m_cfg.GetViewCount(), 4);
}

// A view with a non-zero id and no name is dropped, while a view with id 0 is kept even without a
// name. Dropped views still use up their position, so the following ones keep their index:
// position 1 is empty and position 2 is not moved up. The last field counts the buttons.
TEST_F(FullConfig, ViewsStoredAndDropped) {
    EXPECT_EQ(m_cfg.FindViewByIndexUnchecked(0), (ViewRecord{5, u"court.png", 5}));
    EXPECT_FALSE(m_cfg.FindViewByIndexUnchecked(1).has_value());            // id 6 without a name
    EXPECT_EQ(m_cfg.FindViewByIndexUnchecked(2), (ViewRecord{0, u"", 0}));  // id 0 kept
    EXPECT_EQ(m_cfg.FindViewByIndexUnchecked(3), (ViewRecord{7, u"menu.png", 1}));
    EXPECT_FALSE(m_cfg.FindViewByIndexUnchecked(4).has_value());
    EXPECT_FALSE(m_cfg.FindViewByIndexUnchecked(-1).has_value());
}

// The checked lookup compares the index with the number of stored records, not with
// GetViewCount(). That is 4 here, and with it as the limit position 3 would be found.
TEST_F(FullConfig, ViewLookupWithCountCheck) {
    // Three views in the table (positions 0, 2 and 3).
    EXPECT_EQ(m_cfg.FindViewByIndex(0), (ViewRecord{5, u"court.png", 5}));
    EXPECT_FALSE(m_cfg.FindViewByIndex(1).has_value());  // dropped
    EXPECT_EQ(m_cfg.FindViewByIndex(2), (ViewRecord{0, u"", 0}));
    EXPECT_FALSE(m_cfg.FindViewByIndex(3).has_value());  // 3 is not below 3 views
    EXPECT_TRUE(m_cfg.FindViewByIndexUnchecked(3).has_value());
    // A negative index is below any count, so it must fail for want of a record and not slip
    // through the upper limit.
    EXPECT_FALSE(m_cfg.FindViewByIndex(-1).has_value());
}

// The search goes by the stored id, so the dropped view's id 6 is as unknown as 99, and id 0 can
// be found like any other.
TEST_F(FullConfig, ViewLookupById) {
    EXPECT_EQ(m_cfg.FindViewById(5), (ViewRecord{5, u"court.png", 5}));
    EXPECT_EQ(m_cfg.FindViewById(7), (ViewRecord{7, u"menu.png", 1}));
    EXPECT_EQ(m_cfg.FindViewById(0), (ViewRecord{0, u"", 0}));
    EXPECT_FALSE(m_cfg.FindViewById(6).has_value());
    EXPECT_FALSE(m_cfg.FindViewById(99).has_value());
}

// Fields are id, x, y, type and the two image names. Unlike a view, a button with id 0 is dropped,
// and so is one without any image name. One name is enough, as B3_0 shows with only the second
// one. A type outside the accepted ones becomes 0 and does not cost the button.
TEST_F(FullConfig, Buttons) {
    EXPECT_EQ(m_cfg.FindButton(u"B0_0"), (ButtonRecord{11, 10, 20, 0, u"serve.png", u""}));
    EXPECT_FALSE(m_cfg.FindButton(u"B0_1").has_value());  // id 0: dropped
    EXPECT_EQ(m_cfg.FindButton(u"B0_2"), (ButtonRecord{13, 50, 60, 2, u"lob_up.png", u"lob_down.png"}));
    EXPECT_EQ(m_cfg.FindButton(u"B0_3"), (ButtonRecord{14, 70, 80, 0, u"type3.png", u""}));  // type 3 -> 0
    EXPECT_FALSE(m_cfg.FindButton(u"B0_4").has_value());  // no image names: dropped
    EXPECT_FALSE(m_cfg.FindButton(u"B0_5").has_value());
    // The dropped view's button stays in the button table.
    EXPECT_EQ(m_cfg.FindButton(u"B1_0"), (ButtonRecord{21, 5, 6, 0, u"orphan.png", u""}));
    // Signed coordinates are not numbers: 0.
    EXPECT_EQ(m_cfg.FindButton(u"B3_0"), (ButtonRecord{31, 0, 0, 1, u"", u"menu_b.png"}));
    // Keys are compared exactly, so a lower-case prefix finds nothing.
    EXPECT_FALSE(m_cfg.FindButton(u"b0_0").has_value());
    EXPECT_FALSE(m_cfg.FindButton(u"").has_value());
}

// The host's view configuration: the view at the
// index without the count check gives the button count; each slot k looks up
// "B%d_%d" of (index, k); a missing button leaves its slot empty.
TEST_F(FullConfig, HostViewStyleLookups) {
    const int viewIndex = 0;
    const std::optional<ViewRecord> view = m_cfg.FindViewByIndexUnchecked(viewIndex);
    // Must be fatal, because the loop below dereferences the optional.
    ASSERT_TRUE(view.has_value());
    std::vector<int> slotIds;
    // Two limits apply: the view's button count, 5 here, and the twelve slots available. The count
    // includes dropped buttons, so k runs from 0 to 4 and reaches the gaps.
    for (int k = 0; k < view->buttonCount && k < 12; ++k) {
        const auto b = m_cfg.FindButton(FormatText(u"B%d_%d", viewIndex, k));
        // 0 can stand for an empty slot because a button with id 0 is never stored.
        slotIds.push_back(b ? b->id : 0);
    }
    // Slot 1 is empty because its button has id 0, slot 4 because its button has no image name.
    EXPECT_EQ(slotIds, (std::vector<int>{11, 0, 13, 14, 0}));

    // The host's view request: view by id, its image path.
    const auto byId = m_cfg.FindViewById(5);
    ASSERT_TRUE(byId.has_value());
    // The stored name is only the file part; the folder is put in front by the caller.
    EXPECT_EQ(FormatText(u"%s%s", u"/games/tennis/", byId->name.c_str()), u"/games/tennis/court.png");
}

// Values stay text: "0x26" comes back as written and is not turned into a number. Ignored
// parameters leave no entry, so a lookup gives no value rather than empty text.
TEST_F(FullConfig, Params) {
    EXPECT_EQ(m_cfg.FindParam(u"Sensitivity"), u"12");  // first value wins
    EXPECT_EQ(m_cfg.FindParam(u"KeyUp"), u"0x26");
    EXPECT_EQ(m_cfg.FindParam(u"sensitivity"), u"lower");  // case-sensitive
    EXPECT_FALSE(m_cfg.FindParam(u"Empty").has_value());   // empty value ignored
    EXPECT_FALSE(m_cfg.FindParam(u"NoValue").has_value());
    EXPECT_FALSE(m_cfg.FindParam(u"").has_value());  // empty name ignored
    EXPECT_FALSE(m_cfg.FindParam(u"Missing").has_value());
    // GetParam of the host: the value or empty text.
    EXPECT_EQ(m_cfg.FindParam(u"Missing").value_or(u""), u"");
}

// ---------------------------------------------------------------------------
// Files that do not load

TEST(ModuleConfigFiles, MissingFile) {
    ModuleConfig cfg;
    // A good load comes first, so the test shows that a failed load clears the old tables instead
    // of leaving the earlier configuration in force.
    ASSERT_TRUE(LoadPath(cfg, Fixture("full.config")));
    EXPECT_FALSE(LoadPath(cfg, Fixture("no_such.config")));
    ExpectResetState(cfg);
    EXPECT_EQ(cfg.GetModuleDate(), 20110523);  // the load never reached the date
}

// A null path counts as a failed load and leaves the object in its reset state.
TEST(ModuleConfigFiles, NullPath) {
    ModuleConfig cfg;
    EXPECT_FALSE(cfg.LoadModuleConfig(nullptr));
    ExpectResetState(cfg);
}

// A parse error has the same effect as a missing file: false is returned and nothing of the
// earlier load remains in the tables.
TEST(ModuleConfigFiles, MalformedXml) {
    ModuleConfig cfg;
    ASSERT_TRUE(LoadPath(cfg, Fixture("full.config")));
    EXPECT_FALSE(LoadPath(cfg, Fixture("malformed.config")));
    ExpectResetState(cfg);
}

// An empty file is not well-formed XML, since a document needs a root element, so this is a
// failure and not a load with defaults.
TEST(ModuleConfigFiles, EmptyFile) {
    TempDir dir;
    ModuleConfig cfg;
    EXPECT_FALSE(LoadPath(cfg, dir.Write("setting.config", "")));
    ExpectResetState(cfg);
}

// The file is well-formed, so the load succeeds although none of the expected elements is found.
// Success therefore does not prove that a configuration was present.
TEST(ModuleConfigFiles, OtherRootLoadsWithDefaults) {
    ModuleConfig cfg;
    ASSERT_TRUE(LoadPath(cfg, Fixture("full.config")));
    EXPECT_TRUE(LoadPath(cfg, Fixture("other_root.config")));
    ExpectResetState(cfg);
    // Here the date falls to 0, while after a failed load it keeps its earlier value: only a load
    // that gets as far as reading settings touches it.
    EXPECT_EQ(cfg.GetModuleDate(), 0);  // absent under /configuration
}

// A load replaces the tables and does not merge into them. The second file has no views or
// buttons, so anything still found under the old keys would be a leftover.
TEST(ModuleConfigFiles, LoadReplacesEarlierTables) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadPath(cfg, Fixture("full.config")));
    ASSERT_TRUE(LoadBody(cfg, dir, "<module_file>libOther.so</module_file><param name=\"A\" value=\"1\"/>"));
    EXPECT_EQ(cfg.GetModuleFile(), u"libOther.so");
    // The first file set 60; without an element in the second one the value goes back to the
    // default.
    EXPECT_EQ(cfg.GetAccleFreq(), 80);
    EXPECT_FALSE(cfg.GetForceUpdate());
    EXPECT_FALSE(cfg.FindViewByIndexUnchecked(0).has_value());
    EXPECT_FALSE(cfg.FindButton(u"B0_0").has_value());
    EXPECT_FALSE(cfg.FindParam(u"Sensitivity").has_value());
    EXPECT_EQ(cfg.FindParam(u"A"), u"1");
}

TEST(ModuleConfigFiles, Utf16File) {
    TempDir dir;
    // The leading U+FEFF is the byte order mark that tells a parser how to read the 16-bit units.
    // The accented letters and the CJK character would be damaged by a path that goes through
    // plain ASCII.
    const std::u16string text =
        u"\uFEFF<?xml version=\"1.0\" "
        u"encoding=\"UTF-16\"?><configuration><module_file>lib\u00C9t\u00E9.so</module_file>"
        u"<view_style><accle_freq>50</accle_freq></view_style><param name=\"Key\" "
        u"value=\"\u4E2D\"/></configuration>";
    std::string bytes;
    // Low byte first gives little-endian text on every host. The mark U+FEFF comes out as FF FE,
    // and "<" as 3C 00.
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    ModuleConfig cfg;
    // The bytes contain zeros, so they have to travel as a std::string with its length, not as a C
    // string.
    ASSERT_TRUE(LoadPath(cfg, dir.Write("setting.config", bytes)));
    EXPECT_EQ(cfg.GetModuleFile(), u"lib\u00C9t\u00E9.so");
    EXPECT_EQ(cfg.GetAccleFreq(), 50);
    EXPECT_EQ(cfg.FindParam(u"Key"), u"\u4E2D");
}

// ---------------------------------------------------------------------------
// Number rules

struct NumberCase {
    const char* element;  // the accle_freq element as written, or "" for none
    int32_t expected;
};

// The test framework finds this by argument-dependent lookup, so it must stay in the namespace of
// NumberCase. A failing case then prints its XML instead of raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << "'" << c.element << "' -> " << c.expected; }

class AccleFreqNumbers : public ::testing::TestWithParam<NumberCase> {};

// There are three outcomes: digits give their value, empty text gives 0, and anything else gives
// the default 80. No valid case in the table expects 80, so a result of 80 shows that the default
// was taken.
TEST_P(AccleFreqNumbers, DigitsOnly) {
    TempDir dir;
    ModuleConfig cfg;
    // The element must sit inside view_style, because that is where the setting is read from.
    ASSERT_TRUE(LoadBody(cfg, dir, std::string("<view_style>") + GetParam().element + "</view_style>"));
    EXPECT_EQ(cfg.GetAccleFreq(), GetParam().expected) << GetParam().element;
}

// The limit is on the value, not on the length: 2147483647 is 2^31 - 1 and passes, one more is
// refused, and a long run of zeros before 42 does no harm. 4294967296 is 2^32 and would become 0
// if it were cut to 32 bits. Test names may hold only letters, digits and underscores, so the
// cases are named by index and not by their XML.
INSTANTIATE_TEST_SUITE_P(
    ModuleConfigNumbers, AccleFreqNumbers,
    ::testing::Values(
        NumberCase{"<accle_freq>60</accle_freq>", 60}, NumberCase{"", 80},  // absent
        NumberCase{"<accle_freq>6a</accle_freq>", 80},                      // a letter
        NumberCase{"<accle_freq>+60</accle_freq>", 80},                     // a sign
        NumberCase{"<accle_freq>-60</accle_freq>", 80},
        NumberCase{"<accle_freq>6 0</accle_freq>", 80},  // a blank inside
        NumberCase{"<accle_freq>6\t0</accle_freq>", 80}, NumberCase{"<accle_freq>0x3C</accle_freq>", 80},
        NumberCase{"<accle_freq>60.0</accle_freq>", 80}, NumberCase{"<accle_freq>1e2</accle_freq>", 80},
        NumberCase{"<accle_freq>\xEF\xBC\x96\xEF\xBC\x90</accle_freq>", 80},  // full-width digits
        NumberCase{"<accle_freq>\xD9\xA6\xD9\xA0</accle_freq>", 80},          // Arabic-Indic digits
        NumberCase{"<accle_freq> 60 </accle_freq>", 60},  // outer blanks trimmed by the DOM text
        NumberCase{"<accle_freq>0060</accle_freq>", 60},  // leading zeros
        NumberCase{"<accle_freq>0</accle_freq>", 0},
        NumberCase{"<accle_freq></accle_freq>", 0},  // the empty text is 0
        NumberCase{"<accle_freq/>", 0}, NumberCase{"<accle_freq>2147483647</accle_freq>", 2147483647},
        NumberCase{"<accle_freq>2147483648</accle_freq>", 80},  // too large for 32 bits
        NumberCase{"<accle_freq>4294967296</accle_freq>", 80},
        NumberCase{"<accle_freq>99999999999999999999999</accle_freq>", 80},
        NumberCase{"<accle_freq>000000000000000000000000042</accle_freq>", 42},
        NumberCase{"<accle_freq>50</accle_freq><accle_freq>70</accle_freq>", 50}  // the first element
        ),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return "case" + std::to_string(info.index); });

// The steps share one object and build on each other, so their order matters. Bad text leaves the
// date alone, while an absent or empty element sets it to 0; this differs from accle_freq, where
// bad text brings back the default.
TEST(ModuleConfigNumbers, ModuleDateKeepsPreviousWhenNotANumber) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(cfg, dir, "<module_date>42</module_date>"));
    EXPECT_EQ(cfg.GetModuleDate(), 42);
    ASSERT_TRUE(LoadBody(cfg, dir, "<module_date>4x</module_date>"));
    EXPECT_EQ(cfg.GetModuleDate(), 42);  // not a number: previous value stays
    ASSERT_TRUE(LoadBody(cfg, dir, "<module_date>99999999999</module_date>"));
    EXPECT_EQ(cfg.GetModuleDate(), 42);  // too large for 32 bits: previous value stays
    cfg.ResetModuleConfig();
    EXPECT_EQ(cfg.GetModuleDate(), 42);  // reset keeps it
    ASSERT_TRUE(LoadBody(cfg, dir, "<module_date>2147483647</module_date>"));
    EXPECT_EQ(cfg.GetModuleDate(), 2147483647);
    // The date before this load is the largest 32-bit value, so the 0 that follows can only come
    // from the load itself.
    ASSERT_TRUE(LoadBody(cfg, dir, ""));
    EXPECT_EQ(cfg.GetModuleDate(), 0);  // absent: 0
    ASSERT_TRUE(LoadBody(cfg, dir, "<module_date></module_date>"));
    EXPECT_EQ(cfg.GetModuleDate(), 0);
}

TEST(ModuleConfigNumbers, ForceUpdate) {
    TempDir dir;
    ModuleConfig cfg;
    // Only the number 1 turns the flag on, and "01" parses to 1. 4294967297 is 2^32 + 1 and would
    // turn into 1 if cut to 32 bits, so its false shows that the range is checked first. The first
    // two cases set the flag, so the third also shows that a load clears it.
    const struct {
        const char* body;
        bool expected;
    } cases[] = {
        {"<view_style><force_update>1</force_update></view_style>", true},
        {"<view_style><force_update>01</force_update></view_style>", true},
        {"<view_style><force_update>2</force_update></view_style>", false},
        {"<view_style><force_update>0</force_update></view_style>", false},
        {"<view_style><force_update>true</force_update></view_style>", false},
        {"<view_style><force_update>4294967297</force_update></view_style>", false},
        {"<view_style/>", false},
        {"<force_update>1</force_update>", false},  // not under view_style
    };
    for (const auto& c : cases) {
        // The XML is added to the message because all cases fail on the same source line.
        ASSERT_TRUE(LoadBody(cfg, dir, c.body)) << c.body;
        EXPECT_EQ(cfg.GetForceUpdate(), c.expected) << c.body;
    }
}

// Both settings are kept as numbers and not reduced to 0 or 1, as the 5 and the 2 show.
TEST(ModuleConfigNumbers, MotionSettings) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(
        cfg, dir,
        "<view_style><merge_motion>5</merge_motion><motion_acc_only>2</motion_acc_only></view_style>"));
    EXPECT_EQ(cfg.GetMergeMotion(), 5);
    EXPECT_EQ(cfg.GetMotionAccOnly(), 2);
    // The object still holds 5 and 2 here. Refused text must replace them with 0, unlike the
    // module date, which would keep its value.
    ASSERT_TRUE(LoadBody(
        cfg, dir,
        "<view_style><merge_motion>-1</merge_motion><motion_acc_only>yes</motion_acc_only></view_style>"));
    EXPECT_EQ(cfg.GetMergeMotion(), 0);
    EXPECT_EQ(cfg.GetMotionAccOnly(), 0);
    ASSERT_TRUE(LoadBody(cfg, dir, "<view_style/>"));
    EXPECT_EQ(cfg.GetMergeMotion(), 0);  // absent: the game view uses SetMotion2 (1, false)
    EXPECT_EQ(cfg.GetMotionAccOnly(), 0);
}

// In attributes a refused number becomes 0, and the drop rules work on that 0. The first button is
// lost because its id is too large, while a view with a bad id stays as a view with id 0. Outer
// blanks are trimmed, so " 7 " is 7, and missing coordinates are 0.
TEST(ModuleConfigNumbers, ViewAndButtonAttributes) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(
        cfg, dir,
        "<view_style><view_list value=\"x\">"
        "<view id=\"3\" name=\"v.png\"><button_list>"
        "<button id=\"99999999999\" x=\"1\" y=\"1\" type=\"0\" name1=\"a.png\"/>"  // id too large: 0, dropped
        "<button id=\"2\" x=\"2147483648\" y=\" 7 \" type=\"1x\" name1=\"b.png\"/>"
        "<button id=\"3\" type=\"2\" name2=\"c.png\"/>"
        "</button_list></view>"
        "<view id=\"-4\" name=\"w.png\"/>"     // id not a number: 0, kept
        "<view id=\"4294967296\" name=\"\"/>"  // too large: id 0, kept
        "</view_list></view_style>"));
    // The declared count is 0 although three views are stored. The checked lookups below still
    // succeed because they use the table's own size.
    EXPECT_EQ(cfg.GetViewCount(), 0);  // "value" not a number
    // The button count is 3 although only two of the buttons are stored.
    EXPECT_EQ(cfg.FindViewByIndex(0), (ViewRecord{3, u"v.png", 3}));
    EXPECT_FALSE(cfg.FindButton(u"B0_0").has_value());
    EXPECT_EQ(cfg.FindButton(u"B0_1"), (ButtonRecord{2, 0, 7, 0, u"b.png", u""}));
    EXPECT_EQ(cfg.FindButton(u"B0_2"), (ButtonRecord{3, 0, 0, 2, u"", u"c.png"}));
    EXPECT_EQ(cfg.FindViewByIndex(1), (ViewRecord{0, u"w.png", 0}));
    EXPECT_EQ(cfg.FindViewByIndex(2), (ViewRecord{0, u"", 0}));
}

// ---------------------------------------------------------------------------
// Views and buttons

TEST(ModuleConfigViews, MiddleViewDroppedMakesLastUnreachableWithCheck) {
    // Positions 0 and 2 are stored, so the table size is 2 and index 2 fails the check. The record
    // itself is intact and can be reached without the check or by its id.
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(cfg, dir,
                         "<view_style><view_list value=\"3\">"
                         "<view id=\"2\" name=\"a.png\"/>"
                         "<view id=\"3\" name=\"\"/>"
                         "<view id=\"4\" name=\"c.png\"/>"
                         "</view_list></view_style>"));
    EXPECT_EQ(cfg.GetViewCount(), 3);
    EXPECT_TRUE(cfg.FindViewByIndex(0).has_value());
    EXPECT_FALSE(cfg.FindViewByIndex(1).has_value());
    EXPECT_FALSE(cfg.FindViewByIndex(2).has_value());  // 2 views in the table
    EXPECT_EQ(cfg.FindViewByIndexUnchecked(2), (ViewRecord{4, u"c.png", 0}));
    EXPECT_EQ(cfg.FindViewById(4), (ViewRecord{4, u"c.png", 0}));
}

// A view placed directly under view_style is ignored, because views are taken only from a
// view_list.
TEST(ModuleConfigViews, WithoutViewListNoViews) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(cfg, dir, "<view_style><view id=\"2\" name=\"a.png\"/></view_style>"));
    EXPECT_FALSE(cfg.FindViewByIndexUnchecked(0).has_value());
    EXPECT_EQ(cfg.GetViewCount(), 0);
}

TEST(ModuleConfigViews, FindViewByIdWalksInKeyOrder) {
    // Twelve views; positions 2 and 10 share id 9. Keys sort by code units,
    // so "V10" comes before "V2" and the view at position 10 is found.
    std::string body = "<view_style><view_list value=\"12\">";
    for (int i = 0; i < 12; ++i) {
        // The other ids are 100 + i and therefore unique, so id 9 is the only one that occurs
        // twice.
        const int id = (i == 2 || i == 10) ? 9 : 100 + i;
        body += "<view id=\"" + std::to_string(id) + "\" name=\"v" + std::to_string(i) + ".png\"/>";
    }
    body += "</view_list></view_style>";
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(cfg, dir, body));
    // The keys are walked as V0, V1, V10, V11, V2 and so on. The image name tells which of the two
    // views was returned: "v10.png" belongs to position 10.
    EXPECT_EQ(cfg.FindViewById(9), (ViewRecord{9, u"v10.png", 0}));
    // Nothing was dropped, so the size is 12 and the check lets every position up to 11 through.
    EXPECT_EQ(cfg.FindViewByIndex(11), (ViewRecord{111, u"v11.png", 0}));
    EXPECT_FALSE(cfg.FindViewByIndex(12).has_value());
}

TEST(ModuleConfigViews, ButtonCountIncludesDroppedButtons) {
    TempDir dir;
    ModuleConfig cfg;
    // The documented example: view at position 2 with three buttons of
    // which (2, 1) is dropped: slots 0 and 2 filled, slot 1 empty.
    ASSERT_TRUE(LoadBody(cfg, dir,
                         "<view_style><view_list>"
                         "<view id=\"0\"/><view id=\"1\"/>"
                         "<view id=\"5\" name=\"game.png\"><button_list>"
                         "<button id=\"1\" x=\"10\" y=\"10\" type=\"0\" name1=\"b0.png\"/>"
                         "<button id=\"0\" x=\"20\" y=\"20\" type=\"0\" name1=\"b1.png\"/>"
                         "<button id=\"3\" x=\"30\" y=\"30\" type=\"2\" name1=\"b2a.png\" name2=\"b2b.png\"/>"
                         "</button_list></view>"
                         "</view_list></view_style>"));
    // The two views with id 0 have no names but are kept, and they put the game view at position
    // 2.
    const auto view = cfg.FindViewByIndexUnchecked(2);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->id, 5);
    EXPECT_EQ(view->buttonCount, 3);
    // The second number of the key is the button's position in the file, not a running number of
    // stored buttons. The button with id 3 is therefore at (2, 2), and the gap at (2, 1) is not
    // closed up.
    EXPECT_TRUE(cfg.FindButton(MakeButtonKey(2, 0)).has_value());
    EXPECT_FALSE(cfg.FindButton(MakeButtonKey(2, 1)).has_value());
    EXPECT_TRUE(cfg.FindButton(MakeButtonKey(2, 2)).has_value());
}

// Button positions run on across the lists of one view. If the second list started again at 0,
// both buttons would claim the key B0_0.
TEST(ModuleConfigViews, ButtonsFromSeveralButtonLists) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(cfg, dir,
                         "<view_style><view_list><view id=\"5\" name=\"g.png\">"
                         "<button_list><button id=\"1\" name1=\"a.png\"/></button_list>"
                         "<button id=\"9\" name1=\"direct.png\"/>"  // not under button_list: ignored
                         "<button_list><button id=\"2\" name1=\"b.png\"/></button_list>"
                         "</view></view_list></view_style>"));
    // The button outside a list is not counted either, and it takes no position: the count is 2
    // and the next button gets position 1.
    EXPECT_EQ(cfg.FindViewByIndex(0)->buttonCount, 2);
    EXPECT_EQ(cfg.FindButton(u"B0_0")->id, 1);
    EXPECT_EQ(cfg.FindButton(u"B0_1")->id, 2);
}

// ---------------------------------------------------------------------------
// Parameters

TEST(ModuleConfigParams, EmptyAndDuplicate) {
    TempDir dir;
    ModuleConfig cfg;
    ASSERT_TRUE(LoadBody(
        cfg, dir,
        "<param name=\"A\" value=\"\"/>"       // empty value: ignored
        "<param name=\"A\" value=\"first\"/>"  // so this one is the first
        "<param name=\"A\" value=\"second\"/>"
        "<param name=\"\" value=\"x\"/>"
        "<param value=\"y\"/>"
        "<param name=\"B\" value=\"   \"/>"  // blank value trims to empty: ignored
        "<param name=\"C\" value=\"a b\"/>"
        "<param name=\"D\" value=\"1\">text</param>"
        "<view_style><param name=\"E\" value=\"nested\"/></view_style>"));  // not /configuration/param
    // The entry with the empty value does not reserve the name, so a later one with text can still
    // take it.
    EXPECT_EQ(cfg.FindParam(u"A"), u"first");
    EXPECT_FALSE(cfg.FindParam(u"").has_value());
    EXPECT_FALSE(cfg.FindParam(u"B").has_value());
    // Only outer blanks are trimmed; the one between the letters stays.
    EXPECT_EQ(cfg.FindParam(u"C"), u"a b");
    // The value comes from the attribute, and the element's text is ignored.
    EXPECT_EQ(cfg.FindParam(u"D"), u"1");
    EXPECT_FALSE(cfg.FindParam(u"E").has_value());
    EXPECT_FALSE(cfg.FindParam(u"a").has_value());
}

// ---------------------------------------------------------------------------
// Concurrency: lookups from other threads while the tables are reloaded and
// reset (the host's reader threads against Load_Module / Unload_Module).

TEST(ModuleConfigThreads, LookupsDuringReload) {
    ModuleConfig cfg;
    const std::u16string full = U16(Fixture("full.config"));
    // The readers use this flag and the configuration by reference, so they must be joined before
    // the test function ends.
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // A missing record is accepted, since a reload or reset may have emptied the
                // tables at that moment. A record that is found must be complete, and that is what
                // each check in this loop looks at.
                const auto v = cfg.FindViewById(5);
                if (v) {
                    EXPECT_EQ(v->name, u"court.png");
                }
                // B0_2 has both image names, so its last field would reveal a half-filled record.
                const auto b = cfg.FindButton(u"B0_2");
                if (b) {
                    EXPECT_EQ(b->name2, u"lob_down.png");
                }
                const auto p = cfg.FindParam(u"Sensitivity");
                if (p) {
                    EXPECT_EQ(*p, u"12");
                }
                const int f = cfg.GetAccleFreq();
                // 60 is the loaded value and 80 the reset one; any other number would be a state
                // that neither operation leaves behind.
                EXPECT_TRUE(f == 60 || f == 80) << f;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // EXPECT and not ASSERT: a fatal failure would return from the test with the threads still
        // joinable, and destroying them in that state ends the program.
        EXPECT_TRUE(cfg.LoadModuleConfig(full.c_str()));
        // The reset follows i = 0, 3, 6 and so on, so the readers meet reloads over full tables as
        // well as loads into empty ones.
        if (i % 3 == 0) cfg.ResetModuleConfig();
    }
    // Must come before the joins, because the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
}

}  // namespace
