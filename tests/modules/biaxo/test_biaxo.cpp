// The two-axis module in process: every setting's default and parse rule,
// the bands and their overrides, the tilt keys sample by sample and tick by
// tick, and the jump.
#include <modules/biaxo/biaxo_settings.h>
#include <modules/biaxo/biaxo_tilt.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace modules::biaxo;

using Params = std::map<std::u16string, std::u16string>;

// Widens byte by byte, one char16_t for one char, so it is right for ASCII text alone; the names
// and values in these tests are ASCII.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs the loader on a map in place of the host's parameters. A name missing from the map reads as
// an empty string, so Load({}) gives the defaults and a test lists just the settings it changes.
BiaxoSettings Load(const Params& params) {
    return LoadBiaxoSettings([&](const char16_t* name) {
        const auto it = params.find(name);
        return it == params.end() ? std::u16string() : it->second;
    });
}

TEST(BiaxoSettings, EverySettingWithItsDefaultAndParseRule) {
    struct Row {
        std::string name;
        // Null in the KeyN rows, which are read from keyCodes[index]; the other rows name their
        // field here and leave index at 0.
        int32_t BiaxoSettings::*field;
        int index;  // for the key codes
        int32_t defaultValue;
    };
    std::vector<Row> rows;
    const int32_t keyDefaults[kButtons] = {37, 38, 39, 40, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kButtons; ++i)
        rows.push_back({"Key" + std::to_string(i), nullptr, i, keyDefaults[i]});
    const std::vector<Row> others = {
        {"ZeroAngleH", &BiaxoSettings::zeroAngleH, 0, 20},
        {"ZeroAngleV", &BiaxoSettings::zeroAngleV, 0, 20},
        {"Interval", &BiaxoSettings::interval, 0, 30},
        {"Gdata", &BiaxoSettings::gdata, 0, 5},
        {"Positive", &BiaxoSettings::positiveKey, 0, 37},
        {"Negative", &BiaxoSettings::negativeKey, 0, 39},
        {"Up", &BiaxoSettings::upKey, 0, 38},
        {"Down", &BiaxoSettings::downKey, 0, 40},
        {"Jump", &BiaxoSettings::jumpKey, 0, 32},
        {"DivBaseH", &BiaxoSettings::divBaseH, 0, 10},
        {"DivBaseV", &BiaxoSettings::divBaseV, 0, 10},
        {"PlusBaseH", &BiaxoSettings::plusBaseH, 0, 0},
        {"PlusBaseV", &BiaxoSettings::plusBaseV, 0, 0},
        {"ModeFlag", &BiaxoSettings::modeFlag, 0, 0},
        {"SendKeyMode", &BiaxoSettings::sendKeyMode, 0, 0},
    };
    rows.insert(rows.end(), others.begin(), others.end());
    auto get = [](const BiaxoSettings& s, const Row& r) {
        return r.field ? s.*r.field : s.keyCodes[r.index];
    };
    const BiaxoSettings defaults = Load({});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(get(defaults, r), r.defaultValue);
        // Plain decimal digits only, within the int range; anything else keeps
        // the default. A divisor of 0 keeps it too.
        const bool divisor = r.name.rfind("DivBase", 0) == 0;
        // Built anew for each row because the fallback is the row's own default: "0" is stored as
        // 0 for Interval but leaves DivBaseH at 10. "2147483648" is one above INT_MAX and must
        // fall back, not wrap to a negative number.
        const std::vector<std::pair<std::string, int32_t>> cases = {
            {"12", 12},
            {"007", 7},
            {"0", divisor ? r.defaultValue : 0},
            {"2147483647", INT_MAX},
            {"2147483648", r.defaultValue},
            {"99999999999", r.defaultValue},
            {"+3", r.defaultValue},
            {"-3", r.defaultValue},
            {" 3", r.defaultValue},
            {"3 ", r.defaultValue},
            {"3a", r.defaultValue},
            {"x", r.defaultValue},
            {"1.5", r.defaultValue},
        };
        for (const auto& [text, expected] : cases) {
            SCOPED_TRACE(text);
            EXPECT_EQ(get(Load({{U(r.name), U(text)}}), r), expected);
        }
    }
}

// A button is listed when its code is not 0. Key0 set to 0 drops button 0, Key7 set to 109 adds 7,
// and Key9 set to "x" keeps its default 0 and stays out, which leaves 7, 3, 2, 1.
TEST(BiaxoSettings, ButtonsWithACodeRepeatHighestFirst) {
    EXPECT_EQ(Load({}).repeatButtons, (std::vector<uint16_t>{3, 2, 1, 0}));
    EXPECT_EQ(Load({{u"Key0", u"0"}, {u"Key7", u"109"}, {u"Key9", u"x"}}).repeatButtons,
              (std::vector<uint16_t>{7, 3, 2, 1}));
}

// Turns bands into plain number lists that gtest can compare and print. The elements are int64_t
// because onTicks can pass INT_MAX.
std::vector<std::vector<int64_t>> Bands(const std::vector<TiltBand>& bands) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& b : bands) out.push_back({b.lo, b.hi, b.onTicks, b.offTicks});
    return out;
}

// Bands are 10 degrees wide, begin at the edge of the dead zone, go on while their start is below
// 90, and are listed highest first. The on time is the band's upper end divided by the divisor,
// rounded down, plus the addend: 30 / 10 + 0 = 3 for the lowest default band.
TEST(BiaxoSettings, BandsFromTheDeadZoneUp) {
    const BiaxoSettings d = Load({});
    EXPECT_EQ(Bands(d.bandsH), (std::vector<std::vector<int64_t>>{{80, 90, 9, 1},
                                                                  {70, 80, 8, 1},
                                                                  {60, 70, 7, 1},
                                                                  {50, 60, 6, 1},
                                                                  {40, 50, 5, 1},
                                                                  {30, 40, 4, 1},
                                                                  {20, 30, 3, 1}}));
    EXPECT_EQ(Bands(d.bandsV), Bands(d.bandsH));
    const BiaxoSettings s = Load({{u"ZeroAngleV", u"75"}, {u"DivBaseV", u"4"}, {u"PlusBaseV", u"2"}});
    // The starts 75 and 85 are both below 90, so the top band runs on to 95. On times: 85 / 4 =
    // 21, plus 2 is 23; 95 / 4 = 23, plus 2 is 25.
    EXPECT_EQ(Bands(s.bandsV), (std::vector<std::vector<int64_t>>{{85, 95, 25, 1}, {75, 85, 23, 1}}));
    EXPECT_TRUE(Load({{u"ZeroAngleH", u"95"}}).bandsH.empty());
    EXPECT_TRUE(Load({{u"ZeroAngleH", u"90"}}).bandsH.empty());
    // A divisor of 0 is not used; a huge addend does not overflow.
    EXPECT_EQ(Bands(Load({{u"DivBaseH", u"0"}}).bandsH), Bands(d.bandsH));
    // back() is the lowest band, 20 to 30. Its 30 / 10 = 3 is added to INT_MAX, so the sum needs
    // more than 32 bits.
    EXPECT_EQ(Load({{u"PlusBaseH", u"2147483647"}}).bandsH.back().onTicks, int64_t{INT_MAX} + 3);
    // Called directly, without the loader's fallback to 10, a divisor of 0 gives no bands instead
    // of a division by zero.
    EXPECT_TRUE(BuildBands(20, 0, 0).empty());
}

// An override "on:off" replaces both tick counts of one band. It must be exactly two plain numbers
// around one colon; otherwise the computed 3 and 1 stay. Numbering starts at 1 with the band next
// to the dead zone, so A9 has no band among the default seven.
TEST(BiaxoSettings, OverridesOfBandK) {
    const struct {
        const char16_t* name;
        const char16_t* value;
        bool applies;
    } cases[] = {
        {u"A1", u"6:2", true},    {u"A1", u"6", false},    {u"A1", u"6:x", false},
        {u"A1", u"6:2:1", false}, {u"A1", u"-6:2", false}, {u"A1", u":2", false},
        {u"A1", u"6:", false},    {u"A9", u"6:2", false},  {u"B1", u"6:2", false},  // the vertical list's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.name) + u"=" + c.value));
        const BiaxoSettings s = Load({{c.name, c.value}});
        // 25 lies in the band from 20 to 30, the one A1 addresses, although it is the last entry
        // of the list.
        const TiltBand* band = FindBand(s.bandsH, 25);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->onTicks, c.applies ? 6 : 3);
        EXPECT_EQ(band->offTicks, c.applies ? 2 : 1);
    }
    // B1 on the vertical list; A7 on the last band.
    const BiaxoSettings s = Load({{u"B1", u"6:2"}, {u"A7", u"11:0"}});
    EXPECT_EQ(FindBand(s.bandsV, 25)->onTicks, 6);
    // A band includes its upper end, so 90 still finds the band from 80 to 90. That is the seventh
    // up from the dead zone, hence A7, and an off time of 0 is accepted.
    EXPECT_EQ(FindBand(s.bandsH, 90)->onTicks, 11);
    EXPECT_EQ(FindBand(s.bandsH, 90)->offTicks, 0);
}

// Records the keys: "37 down", "39 up".
class Recorder final : public TiltKeys {
public:
    void Key(int32_t code, bool release) override {
        events.push_back(std::to_string(code) + (release ? " up" : " down"));
    }
    // Hands over the keys recorded since the last call, so each check sees just its own step. The
    // clear() is needed because a moved-from vector has no guaranteed content.
    std::vector<std::string> Take() {
        auto out = std::move(events);
        events.clear();
        return out;
    }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// One horizontal axis with its settings and recorder, driven by hand: Sample plays the sensor and
// Ticks plays the timer, so no test here depends on real time.
struct AxisRig {
    explicit AxisRig(const Params& params = {}) : settings(Load(params)) {
        config.positiveKey = settings.positiveKey;
        config.negativeKey = settings.negativeKey;
        config.zeroAngle = settings.zeroAngleH;
        config.gdata = settings.gdata;
        // Points into this same rig. A copied rig would still point at the bands of the one it was
        // copied from.
        config.bands = &settings.bandsH;
    }
    void Sample(double angle) { SampleAxis(axis, angle, config, rec); }
    // What each tick's log says, and the keys it played.
    std::vector<StepLog> Ticks(int n) {
        std::vector<StepLog> out;
        int side = 0;
        for (int i = 0; i < n; ++i) out.push_back(StepAxisKeys(axis, config, rec, side));
        return out;
    }

    BiaxoSettings settings;
    AxisConfig config;
    TiltAxisState axis;
    Recorder rec;
};

TEST(BiaxoTilt, ASteadyTiltPulsesItsSideInTheBandsRhythm) {
    AxisRig r;
    r.Sample(35);
    r.Sample(35.9);
    // A change of 0.9 is too small to count as a movement, so the ticks, not the samples, play the
    // key.
    EXPECT_FALSE(r.axis.moving);
    using L = StepLog;
    // e = 36: band (30, 40], 4 down and 1 up.
    EXPECT_EQ(r.Ticks(10), (std::vector<L>{L::Down, L::DownSkip, L::DownSkip, L::DownSkip, L::Up, L::Down,
                                           L::DownSkip, L::DownSkip, L::DownSkip, L::Up}));
    EXPECT_EQ(r.axis.bandOn, 4);
    EXPECT_EQ(r.rec.Take(), (Events{"37 down", "37 up", "37 down", "37 up"}));
    // Just past the dead zone: 3 down, 1 up; the other side's key.
    AxisRig n;
    n.Sample(-20.5);
    n.Ticks(8);
    EXPECT_EQ(n.rec.Take(), (Events{"39 down", "39 up", "39 down", "39 up"}));
    // Past 80: 9 down, 1 up.
    AxisRig far;
    far.Sample(85);
    // Index 9 is the tenth tick, the first one up after nine down.
    EXPECT_EQ(far.Ticks(10)[9], L::Up);
}

TEST(BiaxoTilt, InsideTheDeadZoneNoKeyAndAHeldKeyGoesUp) {
    AxisRig r;
    r.Sample(35);
    r.Ticks(2);
    EXPECT_EQ(r.rec.Take(), Events{"37 down"});
    // 15 is inside the dead zone of 20. The sample itself stores the angle as 0 and releases the
    // key, without waiting for a tick.
    r.Sample(15);
    EXPECT_EQ(r.axis.angle, 0.0);
    EXPECT_EQ(r.rec.Take(), Events{"37 up"});
    EXPECT_EQ(r.Ticks(5), std::vector<StepLog>(5, StepLog::None));
    EXPECT_TRUE(r.rec.Take().empty());
}

// With a dead zone of 95 there are no bands, and an angle beyond it gets an on time of 1000 ticks.
// The 50 ticks here stay far below that, so one press and no release is seen.
TEST(BiaxoTilt, BeyondTheBandsTheKeyStaysDown) {
    AxisRig r(Params{{u"ZeroAngleH", u"95"}});
    r.Sample(120);
    r.Ticks(50);
    EXPECT_EQ(r.axis.bandOn, 1000);
    EXPECT_EQ(r.rec.Take(), Events{"37 down"});
}

TEST(BiaxoTilt, ASideChangeReleasesTheOtherKeyFirst) {
    AxisRig r;
    r.Sample(35);
    r.Ticks(1);
    r.Sample(-35);
    r.Ticks(1);
    // The order matters: 37 goes up before 39 goes down, so the two opposite keys are not held
    // together.
    EXPECT_EQ(r.rec.Take(), (Events{"37 down", "37 up", "39 down"}));
}

TEST(BiaxoTilt, AQuickTiltHoldsItsKeyUntilItReverses) {
    AxisRig r;
    r.Sample(25);
    r.Sample(30);  // 5 more than the sample before: a movement
    EXPECT_TRUE(r.axis.moving);
    EXPECT_EQ(r.rec.Take(), Events{"37 down"});
    // Neither a further rise nor an equal sample ends the movement, and the key already down is
    // not pressed again.
    r.Sample(40);
    r.Sample(40);
    EXPECT_TRUE(r.rec.Take().empty());
    // The timer leaves a moving axis to the samples.
    EXPECT_EQ(r.Ticks(3), std::vector<StepLog>(3, StepLog::None));
    r.Sample(39);  // smaller: the movement reversed
    EXPECT_EQ(r.rec.Take(), Events{"37 up"});
    EXPECT_FALSE(r.axis.moving);
    EXPECT_EQ(r.axis.history, 0u);
    // A quick tilt back toward level on the negative side presses the
    // positive key: it follows a growing signed angle.
    AxisRig n;
    // Three equal samples fill the history without starting a movement; the next one is then
    // compared with them.
    for (int i = 0; i < 3; ++i) n.Sample(-50);
    n.Sample(-40);  // 10 smaller than three samples before
    EXPECT_EQ(n.rec.Take(), Events{"37 down"});
}

// A jolt counts from 2.0 up; NaN does not. After a press, a jolt at most two seconds later
// releases, and a later one presses again and renews the stored second: 13 to 16 is three, so
// down, and 16 is kept.
TEST(BiaxoJump, TwoJoltsPressAndReleaseSpace) {
    JumpState j;
    EXPECT_EQ(CheckJump(j, 1.99, 10), nullptr);
    EXPECT_EQ(CheckJump(j, NAN, 10), nullptr);
    EXPECT_EQ(CheckJump(j, 2.0, 10), kJumpDown);
    EXPECT_EQ(CheckJump(j, 2.5, 12), kJumpUp);  // within two seconds: up
    EXPECT_EQ(CheckJump(j, 2.5, 13), kJumpDown);
    EXPECT_EQ(CheckJump(j, 2.5, 16), kJumpDown);  // three seconds later: down again
    EXPECT_EQ(j.second, 16);
    EXPECT_EQ(CheckJump(j, 2.5, 58), kJumpDown);
    // 1 - 58 is -57, which does not count as within two seconds, so this is a press. The next
    // call, 2 - 1 = 1, releases and sets the state back to 0.
    EXPECT_EQ(CheckJump(j, 2.5, 1), kJumpDown);  // the plain difference of the fields
    EXPECT_EQ(CheckJump(j, 2.5, 2), kJumpUp);
    EXPECT_EQ(j.state, 0);
    // TapJump takes no state: a single jolt at the same limit gives the whole tap.
    EXPECT_EQ(TapJump(2.0), kJumpTap);
    EXPECT_EQ(TapJump(1.9), nullptr);
    EXPECT_EQ(TapJump(NAN), nullptr);
}

}  // namespace
