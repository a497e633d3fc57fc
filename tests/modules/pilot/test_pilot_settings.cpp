// The flight-simulator settings: every parameter's default, clamp and parse
// rule in one table, the key settings, the tempo and reversal entries, the
// voices and the gravity filter's weight.
#include <modules/pilot/pilot_settings.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace modules::pilot;

using Params = std::map<std::u16string, std::u16string>;

// Each byte becomes one UTF-16 unit without any decoding, so the parameter names and texts in the
// tables must stay plain ASCII.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs the loader over a map instead of a host. The lookup answers a missing name with an empty
// text, so to the loader an absent parameter and an empty one are the same. The folder goes into
// the settings before the load because the voice paths built there depend on it.
PilotSettings Load(Edition edition, const Params& params, std::optional<std::u16string> dataDir = {}) {
    PilotSettings s;
    s.dataDir = std::move(dataDir);
    LoadPilotSettings(s, edition, [&](const char16_t* name) {
        const auto it = params.find(name);
        return it == params.end() ? std::u16string() : it->second;
    });
    return s;
}

// One parameter: where its value lands, its default, and texts with what
// they give. An empty text is an absent parameter.
struct Row {
    std::string name;
    // Returns double so that integers, floating values and table sizes fit one table. A 32-bit
    // integer converts to double exactly, which lets the test compare with EXPECT_EQ.
    std::function<double(const PilotSettings&)> field;
    // Checked against a load without parameters, and also the expected result of every case when a
    // row limited to DornKeys runs under Skyvane.
    double defaultValue;
    std::vector<std::pair<std::string, double>> cases;
    // When set, Skyvane must keep the default whatever the text says.
    bool dornKeysOnly = false;
};

// Builds the rows from shared case lists, with the default filled in per row, then appends the
// same set of rows once for each of the two axes.
std::vector<Row> Rows() {
    using S = const PilotSettings&;
    constexpr double kIntMax = INT_MAX, kIntMin = INT_MIN;
    // Integer parameters without limits read as the C library reads them.
    const std::vector<std::pair<std::string, double>> plainInt = {
        {"", -1e300},  // placeholder, replaced per row: absent keeps the default
        {"7", 7},     {" \t-3", -3}, {"+12abc", 12},           {"abc", 0},
        {"- 4", 0},   {"0x10", 0},   {"99999999999", kIntMax}, {"-99999999999", kIntMin},
    };
    // Unlike the integer reader, this one accepts hexadecimal, so "0x10" gives 16 here and 0
    // there. A comma ends the number, NaN turns into 0, and infinities and overflow are held at
    // the largest finite values.
    const std::vector<std::pair<std::string, double>> plainDouble = {
        {"2.25", 2.25}, {" -1e2", -100}, {"0x10", 16},     {"3,5", 3},
        {"x1", 0},      {"nan", 0},      {"inf", DBL_MAX}, {"-1e999", -DBL_MAX},
    };
    // Values are held between 1 and 1000. A text without a number reads as 0 and is then raised to
    // 1; it does not fall back to the default of 10.
    const std::vector<std::pair<std::string, double>> cycle = {
        {"250", 250}, {"0", 1}, {"-8", 1}, {"ten", 1}, {"1000", 1000}, {"1001", 1000}, {"99999999999", 1000},
    };
    auto ints = [&](double def) {
        auto cases = plainInt;
        // The empty text must stay the first entry of plainInt. Were it moved, this line would
        // overwrite another expectation and leave the placeholder in force.
        cases[0].second = def;
        return cases;
    };
    auto doubles = [&](double def) {
        auto cases = plainDouble;
        cases.insert(cases.begin(), {"", def});
        return cases;
    };
    // Only an absent text keeps a default: START_ENGINE_BUTTON starts at -1, yet "abc" gives 0.
    // The key list rows read the size of the table, where a negative count gives an empty table
    // and anything above 256 gives 256 entries.
    std::vector<Row> rows = {
        {"KEY_CYCLE", [](S s) { return s.keyCycle; }, 10, cycle},
        {"DIR_CYCLE", [](S s) { return s.dirCycle; }, 10, cycle},
        {"LOWPASS_FREQ", [](S s) { return s.lowpassFreq; }, 40, doubles(40)},
        {"KEY_PRESS_MODE", [](S s) { return s.keyPressMode; }, 0, ints(0)},
        {"KEY_REPEAT_PERIOD", [](S s) { return s.keyRepeatPeriod; }, 0, ints(0)},
        {"KEY_FIRST_REPEAT_PERIOD", [](S s) { return s.keyFirstRepeatPeriod; }, 0, ints(0)},
        {"ENABLE_START_ENGINE", [](S s) { return s.enableStartEngine; }, 0, ints(0)},
        {"START_ENGINE_BUTTON", [](S s) { return s.startEngineButton; }, -1, ints(-1), true},
        {"ENABLE_SHAKE", [](S s) { return s.enableShake; }, 0, ints(0)},
        {"SHAKE_DOWN_CYCLE", [](S s) { return s.shakeDownCycle; }, 10, ints(10)},
        {"SHAKE_UP_CYCLE", [](S s) { return s.shakeUpCycle; }, 10, ints(10)},
        {"SHAKE_THRESHOLD", [](S s) { return s.shakeThreshold; }, 1.5, doubles(1.5)},
        {"MOUSE_ENABLED", [](S s) { return s.mouseEnabled; }, 0, ints(0)},
        {"ROTATE_MOUSE_AXIS", [](S s) { return s.rotateMouseAxis; }, 0, ints(0)},
        {"ROTATE_X", [](S s) { return s.rotateX; }, 0, doubles(0)},
        {"ROTATE_Y", [](S s) { return s.rotateY; }, 0, doubles(0)},
        {"ROTATE_Z", [](S s) { return s.rotateZ; }, 0, doubles(0)},
        {"KEY_LIST_SIZE",
         [](S s) { return static_cast<double>(s.keys.size()); },
         0,
         {{"", 0}, {"4", 4}, {"-3", 0}, {"x", 0}, {"256", 256}, {"257", 256}, {"99999999999", 256}}},
        {"KEY_LIST_SIZE2", [](S s) { return static_cast<double>(s.keys2.size()); }, 0, {{"3", 3}, {"-1", 0}}},
    };
    // The settings index axes from 0 while the parameter names count from 1, so a = 0 goes with
    // AXIS_1 and TEMPO_LIST_SIZE1.
    for (int a = 0; a < 2; ++a) {
        const std::string n = std::to_string(a + 1);
        // Turns a pointer to member into a field reader; the generic parameter takes int and
        // double members alike. Both values are captured by copy because the readers outlive this
        // pass of the loop.
        auto axis = [a](auto member) {
            return [a, member](S s) { return static_cast<double>(s.axis[a].*member); };
        };
        // REV_LIST_SIZE appears twice because a row reads a single field: "-2" must give a size of
        // 0 in one row and a flag of 1 in the other.
        const std::vector<Row> axisRows = {
            {"AXIS_" + n, axis(&AxisSettings::axis), 0, ints(0)},
            {"KEY_PRESS_MODE" + n, axis(&AxisSettings::keyPressMode), 0, ints(0)},
            {"DIR_CHANGE_MODE" + n, axis(&AxisSettings::dirChangeMode), 0, ints(0)},
            {"ALLOW_SAME_DIR_LOCK" + n, axis(&AxisSettings::allowSameDirLock), 0, ints(0)},
            {"DELAY_TRIGGER_ANGLE" + n, axis(&AxisSettings::delayTriggerAngle), 0, doubles(0)},
            {"REV_STOP_TH" + n, axis(&AxisSettings::revStopThreshold), 0, doubles(0)},
            {"REV_STOP_CHECK_CYCLE" + n,
             axis(&AxisSettings::revStopCheckCycle),
             1,
             {{"", 1}, {"10", 10}, {"0", 1}, {"-4", 1}, {"x", 1}, {"100", 100}, {"250", 100}}},
            {"TEMPO_LIST_SIZE" + n,
             [a](S s) { return static_cast<double>(s.axis[a].tempoBands.size()); },
             0,
             {{"", 0}, {"3", 3}, {"0", 0}, {"-2", 0}, {"300", 256}}},
            {"REV_LIST_SIZE" + n,
             [a](S s) { return static_cast<double>(s.axis[a].reversalRules.size()); },
             0,
             {{"", 0}, {"2", 2}, {"-2", 0}, {"99999999999", 256}}},
            // A count of 0 or less allocates nothing, yet any count but 0 says
            // the axis has rules.
            {"REV_LIST_SIZE" + n,
             [a](S s) { return static_cast<double>(s.axis[a].hasReversalRules); },
             0,
             {{"", 0}, {"2", 1}, {"-2", 1}, {"0", 0}}},
        };
        rows.insert(rows.end(), axisRows.begin(), axisRows.end());
    }
    return rows;
}

// Every case loads fresh settings with just one parameter set, so a result cannot depend on the
// cases before it.
TEST(PilotSettings, EveryParameterWithItsDefaultClampAndParseRule) {
    for (const Edition edition : {Edition::Skyvane, Edition::DornKeys}) {
        const bool dorn = edition == Edition::DornKeys;
        const PilotSettings defaults = Load(edition, {});
        for (const Row& row : Rows()) {
            SCOPED_TRACE(row.name + (dorn ? " (DornKeys)" : " (Skyvane)"));
            if (row.name == "KEY_LIST_SIZE" || row.name == "KEY_LIST_SIZE2") {
                // The partner edition's tables are always 16 entries.
                if (dorn) {
                    EXPECT_EQ(Load(edition, {{U(row.name), u"4"}}).keys.size(), 16u);
                    EXPECT_EQ(Load(edition, {{U(row.name), u"4"}}).keys2.size(), 16u);
                    // The remaining checks expect a default size of 0 and sizes that follow the
                    // text, which a fixed table of 16 would fail.
                    continue;
                }
            }
            EXPECT_EQ(row.field(defaults), row.defaultValue);
            for (const auto& [text, expected] : row.cases) {
                SCOPED_TRACE("\"" + text + "\"");
                const PilotSettings s = Load(edition, {{U(row.name), U(text)}});
                // For example, START_ENGINE_BUTTON with "7" must give 7 under DornKeys and stay at
                // -1 under Skyvane.
                const double want = (row.dornKeysOnly && !dorn) ? row.defaultValue : expected;
                EXPECT_EQ(row.field(s), want);
            }
        }
    }
}

TEST(PilotSettings, NoParametersGiveTheDefaults) {
    for (const Edition edition : {Edition::Skyvane, Edition::DornKeys}) {
        const PilotSettings s = Load(edition, {});
        EXPECT_EQ(s.keyCycle, 10);
        EXPECT_EQ(s.dirCycle, 10);
        // The default of 40 gives 0.0125 / (1/40 + 0.0125) = 0.0125 / 0.0375, a third.
        EXPECT_DOUBLE_EQ(LowPassWeightFor(s.lowpassFreq), 1.0 / 3.0);
        EXPECT_EQ(s.axis[0].axis, 0);
        EXPECT_EQ(s.axis[1].axis, 0);
        EXPECT_FALSE(s.shakePress);
        EXPECT_FALSE(s.startEngineVoice);
        // Skyvane's tables are empty without a list size, so the loop body runs for DornKeys
        // alone, over 16 entries in each table.
        for (const auto* table : {&s.keys, &s.keys2})
            for (const KeyEntry& e : *table) {
                EXPECT_FALSE(e.press);
                EXPECT_FALSE(e.release);
                EXPECT_EQ(e.state, 0);
            }
        EXPECT_EQ(s.keys.size(), edition == Edition::DornKeys ? 16u : 0u);
    }
}

// Scripts are joined in the order of the codes, for the release as well as the press. Only the
// first two non-empty fields count: "37:39:40" leaves 40 out.
TEST(PilotSettings, KeySettingsWithOneOrTwoCodes) {
    const struct {
        const char16_t* text;
        const char16_t* press;
        const char16_t* release;
    } cases[] = {
        {u"97:32", u"{KEYDOWN}a{SPE-DN}", u"{KEYUP}a{SPE-UP}"},
        {u"38", u"{UAR-DN}", u"{UAR-UP}"},
        {u"65:32", u"{SPE-DN}", u"{SPE-UP}"},  // 65 contributes nothing
        {u"65", u"", u""},                     // no code in the table: two empty scripts
        {u":", u"", u""},
        {u"::39", u"{RAR-DN}", u"{RAR-UP}"},  // empty fields are skipped
        {u"37:39:40", u"{LAR-DN}{RAR-DN}", u"{LAR-UP}{RAR-UP}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        KeyEntry e;
        ParseKeySetting(c.text, e);
        // Both scripts are set even when no code has one, as with "65" or ":". They are then empty
        // texts, which differs from the unset scripts of an absent parameter.
        ASSERT_TRUE(e.press && e.release);
        EXPECT_EQ(*e.press, c.press);
        EXPECT_EQ(*e.release, c.release);
    }
}

// Feeds the same parameters to both editions, so the differences come from the numbering, the
// table sizes and the mouse codes alone.
TEST(PilotSettings, KeyTablesOfEachEdition) {
    const Params params = {{u"KEY_0", u"500"},       {u"KEY_1", u"501"},        {u"KEY_2", u"97:32"},
                           {u"KEY_15", u"13"},       {u"KEY_16", u"13"},        {u"KEY2_0", u"501"},
                           {u"KEY_LIST_SIZE", u"2"}, {u"KEY_LIST_SIZE2", u"1"}, {u"KEY2_1", u"38"}};
    const PilotSettings dorn = Load(Edition::DornKeys, params);
    EXPECT_EQ(MouseEntryOf(dorn.keys[0]), MouseEntry::Left);
    EXPECT_EQ(*dorn.keys[0].release, kMouseLeft);
    EXPECT_EQ(MouseEntryOf(dorn.keys[1]), MouseEntry::Right);
    EXPECT_EQ(*dorn.keys[2].press, u"{KEYDOWN}a{SPE-DN}");
    EXPECT_EQ(*dorn.keys[15].press, u"{RTN-DN}");
    EXPECT_EQ(MouseEntryOf(dorn.keys2[0]), MouseEntry::Right);
    EXPECT_EQ(*dorn.keys2[1].press, u"{UAR-DN}");  // KEY2_1 is entry 1: the tables start at 0
    // The index works out at 14, the slot KEY_15 would take if counting began at 1. It is unset
    // because no KEY_14 was given.
    EXPECT_FALSE(dorn.keys[16 - 1 - 1].press);     // KEY_16 is beyond the table

    // The plain edition counts from 1 and has no mouse entries: 500 is a
    // code whose low byte has no script.
    const PilotSettings plain = Load(Edition::Skyvane, params);
    // The list size of 2 makes this edition read KEY_1 and KEY_2 only; the size is asserted first
    // because the next lines index the table.
    ASSERT_EQ(plain.keys.size(), 2u);
    // Entry 0 comes from KEY_1, so the code here is 501, whose low byte is 245. The script is set
    // but empty.
    EXPECT_EQ(*plain.keys[0].press, u"");
    EXPECT_EQ(MouseEntryOf(plain.keys[0]), MouseEntry::None);
    EXPECT_EQ(*plain.keys[1].press, u"{KEYDOWN}a{SPE-DN}");
    ASSERT_EQ(plain.keys2.size(), 1u);
    EXPECT_EQ(*plain.keys2[0].press, u"{UAR-DN}");
}

// In TEMPO1_2 the first digit names the axis and the second the entry, both counted from 1, so it
// lands in axis[0].tempoBands[1]. REV2_1 likewise lands in axis[1].reversalRules[0].
TEST(PilotSettings, AxisKeysShakeKeyAndEntries) {
    const PilotSettings s = Load(Edition::Skyvane, {{u"SHAKE_KEY", u"32"},
                                                    {u"RIGHT_KEY1", u"39"},
                                                    {u"LEFT_KEY1", u"65"},
                                                    {u"RIGHT_KEY2", u"40"},
                                                    {u"TEMPO_LIST_SIZE1", u"4"},
                                                    {u"TEMPO1_1", u"0:20:3:2"},
                                                    {u"TEMPO1_2", u"20:45:5:1:99"},
                                                    {u"TEMPO1_3", u"45:90:7"},
                                                    {u"REV_LIST_SIZE2", u"3"},
                                                    {u"REV2_1", u"2.5:0:3:4"},
                                                    {u"REV2_2", u"3:250:1:1"},
                                                    {u"REV2_3", u"1:2:3"}});
    EXPECT_EQ(*s.shakePress, u"{SPE-DN}");
    EXPECT_EQ(*s.shakeRelease, u"{SPE-UP}");
    EXPECT_EQ(*s.axis[0].rightPress, u"{RAR-DN}");
    EXPECT_EQ(*s.axis[0].rightRelease, u"{RAR-UP}");
    // An axis key without a script stays unset, whereas a key entry with the same code holds two
    // empty scripts.
    EXPECT_FALSE(s.axis[0].leftPress);  // code 65: no script
    EXPECT_EQ(*s.axis[1].rightRelease, u"{DAR-UP}");

    const auto& bands = s.axis[0].tempoBands;
    // The list size alone decides how many slots exist; TEMPO1_4 is never given, yet its slot is
    // there.
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_EQ(bands[0].lo, 0);
    EXPECT_EQ(bands[0].hi, 20);
    EXPECT_EQ(bands[0].onTicks, 3);
    EXPECT_EQ(bands[0].offTicks, 2);
    EXPECT_EQ(bands[1].onTicks, 5);  // fields after the fourth are ignored
    EXPECT_EQ(bands[2].hi, 0);       // three fields: the slot stays zero
    EXPECT_EQ(bands[3].hi, 0);       // absent

    const auto& rules = s.axis[1].reversalRules;
    ASSERT_EQ(rules.size(), 3u);
    // The fields are speed, window, ticks on and ticks off. The window is held between 1 and 100,
    // so 0 becomes 1 and 250 becomes 100.
    EXPECT_EQ(rules[0].speed, 2.5);
    EXPECT_EQ(rules[0].window, 1);  // raised to 1
    EXPECT_EQ(rules[0].onTicks, 3);
    EXPECT_EQ(rules[0].offTicks, 4);
    EXPECT_EQ(rules[1].window, 100);
    // A stored rule has a window of at least 1, so 0 shows that the limits were not applied to a
    // setting that was dropped.
    EXPECT_EQ(rules[2].window, 0);  // three fields: nothing stored
    // The flag is 1 for a count of 3: it records that there are rules, not how many.
    EXPECT_EQ(s.axis[1].hasReversalRules, 1);
}

TEST(PilotSettings, EngineVoicesJoinTheModuleFolder) {
    const Params voices = {{u"START_ENGINE_VOICE", u"start.wav"}, {u"STOP_ENGINE_VOICE", u"sub/stop.wav"}};
    const PilotSettings withDir = Load(Edition::DornKeys, voices, u"C:\\m\\");
    // The join puts a slash between folder and file even when the folder already ends in a
    // separator, here a backslash.
    EXPECT_EQ(*withDir.startEngineVoice, u"C:\\m\\/start.wav");
    EXPECT_EQ(*withDir.stopEngineVoice, u"C:\\m\\/sub/stop.wav");
    const PilotSettings withoutDir = Load(Edition::DornKeys, voices);
    // Without a folder the file name stands alone, with no slash in front.
    EXPECT_EQ(*withoutDir.startEngineVoice, u"start.wav");
    // The plain edition has no voices.
    EXPECT_FALSE(Load(Edition::Skyvane, voices, u"/m/").startEngineVoice);
}

TEST(PilotSettings, LowPassWeightIsAlwaysAUsableWeight) {
    EXPECT_DOUBLE_EQ(LowPassWeightFor(40), 1.0 / 3.0);
    // At 80 both terms of the divisor are 0.0125, hence one half.
    EXPECT_DOUBLE_EQ(LowPassWeightFor(80), 0.5);
    // Single precision first, as the configuration's value was taken.
    const float f = static_cast<float>(0.1);
    // The float nearest to 0.1 differs from the double by far more than EXPECT_DOUBLE_EQ
    // tolerates, so a calculation purely in double precision would fail here.
    EXPECT_DOUBLE_EQ(LowPassWeightFor(0.1), 0.0125 / (1.0 / static_cast<double>(f) + 0.0125));
    // No frequency: the estimate stands still; a negative one cannot make
    // the filter grow; nothing gives NaN.
    EXPECT_EQ(LowPassWeightFor(0), 0.0);
    // At -80 the divisor 1/-80 + 0.0125 comes to zero, and the weight must still be the upper
    // limit of 1.
    EXPECT_EQ(LowPassWeightFor(-80), 1.0);
    // The values on either side of -80 make the bare quotient leave the range in both directions:
    // about -79 for -79 and about 81 for -81. The others try very large and very small magnitudes,
    // with 1e-45 at the bottom of what single precision can hold.
    for (double freq : {-1e-30, -1.0, -79.0, -81.0, -1e30, DBL_MAX, -DBL_MAX, 1e-45}) {
        SCOPED_TRACE(freq);
        const double w = LowPassWeightFor(freq);
        // A comparison with NaN is false, so this pair of checks also fails for NaN.
        EXPECT_GE(w, 0.0);
        EXPECT_LE(w, 1.0);
    }
}

// An empty piece does not hold a place: "0::20" would give two fields, with 20 as the second. The
// results are views into the text passed in, which is fine here because string literals last for
// the whole program.
TEST(PilotSettings, FieldsAreTheNonEmptyPiecesBetweenColons) {
    EXPECT_EQ(SplitFields(u"a:b"), (std::vector<std::u16string_view>{u"a", u"b"}));
    EXPECT_EQ(SplitFields(u"::a::b:"), (std::vector<std::u16string_view>{u"a", u"b"}));
    EXPECT_TRUE(SplitFields(u"").empty());
    EXPECT_TRUE(SplitFields(u":::").empty());
}

}  // namespace
