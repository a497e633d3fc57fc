// The sports-event module: its motion and settings in process, and the
// plug-in Medalrun loaded as the host loads it (stub host, recording input
// backend, and the replay tool on a sample file).
#include <modules/sportsevent/medalrun_motion.h>
#include <modules/sportsevent/medalrun_settings.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "module_checks.h"
#include "module_session.h"
#include "replay_run.h"
#include "testfiles.h"

namespace {

using namespace modules::sportsevent;
using modtest::MakeTouch;
using modtest::ModuleSession;

// Holds both the filtered motion given to the step function and, from RawFor on, raw accelerometer
// samples.
struct Linear {
    double x, y, z;
};

// The keys each sample changes, as texts: "z+", "z-", "x+", "x-".
std::vector<std::vector<std::string>> Steps(MedalrunMotion& m, const std::vector<Linear>& samples) {
    // The motion state is the caller's and carries over from one call to the next, while sample
    // numbers start again at 0. The order within a sample is fixed here, releases before presses
    // and z before x, so it says nothing about the order in which the module sends its keys.
    std::vector<std::vector<std::string>> out;
    for (const Linear& l : samples) {
        const MedalrunKeys k = StepMedalrun(m, l.x, l.y, l.z);
        std::vector<std::string> keys;
        if (k.zUp) keys.push_back("z-");
        if (k.xUp) keys.push_back("x-");
        if (k.zDown) keys.push_back("z+");
        if (k.xDown) keys.push_back("x+");
        out.push_back(keys);
    }
    return out;
}

std::vector<Linear> Times(int n, Linear l) { return std::vector<Linear>(n, l); }
// The left operand is taken by value and extended, so the sample lists passed in stay unchanged.
std::vector<Linear> operator+(std::vector<Linear> a, const std::vector<Linear>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The samples at which keys change: "<sample> <key>".
std::vector<std::string> Changes(const std::vector<std::vector<std::string>>& run) {
    // Counts from 0, so in runs that open with a start sample, sample n is the nth one after it.
    std::vector<std::string> out;
    for (size_t i = 0; i < run.size(); ++i)
        for (const auto& k : run[i]) out.push_back(std::to_string(i) + " " + k);
    return out;
}

// Each value sits well clear of the limits tested in Boundaries: 1.5 is above the 1.2 that starts
// a sequence, 1.0 is above the 0.9 of a swing sample, and 0.1 is below the 0.7 that counts as
// movement. Small rounding errors in the module tests therefore cannot change a result.
constexpr Linear kStart{0, 0, 1.5};
constexpr Linear kThrust{0, 0, 2.5};
constexpr Linear kSwing{1.0, 0, 0};
constexpr Linear kSwingBack{-1.0, 0, 0};
constexpr Linear kStill{0.1, 0, 0};

TEST(MedalrunMotion, AThrustPressesZOnItsThirdSampleForTwoSamples) {
    MedalrunMotion m;
    const auto run = Steps(m, Times(1, kStart) + Times(3, kThrust) + Times(3, kStill));
    // Sample 0 only starts the sequence; the thrusts are samples 1 to 3, and z goes up two samples
    // after its press.
    EXPECT_EQ(Changes(run), (std::vector<std::string>{"3 z+", "5 z-"}));
    EXPECT_EQ(m.rhythm, kRhythmAfterZ);
    // A second "z" needs the count cleared: more thrust presses nothing.
    EXPECT_EQ(Changes(Steps(m, Times(5, kThrust))), std::vector<std::string>{});
    // A sample below 0.9 with z below 0 clears it.
    EXPECT_EQ(Changes(Steps(m, Times(1, {0, 0, -0.5}) + Times(3, kThrust))),
              (std::vector<std::string>{"3 z+"}));
}

TEST(MedalrunMotion, ZWaitsForXToGoUp) {
    MedalrunMotion m;
    // Two thrusts, seven swing samples (x on the seventh), then the third
    // thrust while x is down: not pressed, the count falls back to 2.
    const auto run = Steps(m, Times(1, kStart) + Times(2, kThrust) + Times(7, kSwing) + Times(2, kThrust));
    // Sample 9 is the seventh swing and presses x. Sample 10 is the third thrust but finds x down.
    // At sample 11 x has been down for two samples and goes up, and z goes down in that same step,
    // so the release of x must count before z is tried.
    EXPECT_EQ(Changes(run), (std::vector<std::string>{"9 x+", "11 x-", "11 z+"}));
}

TEST(MedalrunMotion, RhythmPressesXEveryEightSwingSamples) {
    MedalrunMotion m;
    // The first x needs seven swing samples after the start, the later ones eight each: 7, 15, 23.
    // Holding x does not pause the count.
    EXPECT_EQ(Changes(Steps(m, Times(1, kStart) + Times(23, kSwing))),
              (std::vector<std::string>{"7 x+", "9 x-", "15 x+", "17 x-", "23 x+"}));
    // After a "z" the twelfth swing sample.
    MedalrunMotion z;
    // The thrusts are samples 1 to 3 and the swings begin at 4, so the twelfth is sample 15. The
    // rhythm value set by the z press is what makes this wait longer than the usual seven.
    EXPECT_EQ(Changes(Steps(z, Times(1, kStart) + Times(3, kThrust) + Times(12, kSwing))),
              (std::vector<std::string>{"3 z+", "5 z-", "15 x+"}));
}

TEST(MedalrunMotion, SwingReversalsAdvanceTheRhythm) {
    const struct {
        int32_t interval;
        std::string firstX;
    } cases[] = {{2, "6 x+"}, {3, "6 x+"}, {0, "7 x+"}};
    // A steady swing presses x at sample 7. Here x changes sign at every sample, and with an
    // interval of 2 or 3 the press comes one sample sooner; an interval of 0 gives the plain
    // rhythm back.
    for (const auto& c : cases) {
        MedalrunMotion m;
        m.keyInterval = c.interval;
        std::vector<Linear> samples = {{1.5, 0, 0}};
        for (int i = 0; i < 4; ++i) samples = samples + std::vector<Linear>{kSwingBack, kSwing};
        const auto changes = Changes(Steps(m, samples));
        // Stops the test before changes[0] is read from an empty list.
        ASSERT_FALSE(changes.empty()) << c.interval;
        EXPECT_EQ(changes[0], c.firstX) << c.interval;
    }
}

TEST(MedalrunMotion, Boundaries) {
    MedalrunMotion m;
    StepMedalrun(m, 1.2, 0, 0);  // exactly 1.2 does not start
    EXPECT_FALSE(m.active);
    StepMedalrun(m, 1.21, 0, 0);
    ASSERT_TRUE(m.active);
    StepMedalrun(m, 0.9, 0, 0);  // exactly 0.9 is a swing sample
    EXPECT_EQ(m.rhythm, 1);
    StepMedalrun(m, 0.89, 0, 0);
    EXPECT_EQ(m.rhythm, 1);
    // Thirty quiet samples end the sequence; a sample of exactly 0.7 counts
    // as movement.
    for (int i = 0; i < 29; ++i) StepMedalrun(m, 0.1, 0, 0);
    // Comes after 29 quiet samples: had it counted as quiet, it would have been the thirtieth and
    // ended the sequence.
    StepMedalrun(m, 0.7, 0, 0);
    EXPECT_EQ(m.quietCount, 0);
    for (int i = 0; i < 29; ++i) StepMedalrun(m, 0.1, 0, 0);
    EXPECT_TRUE(m.active);
    // The thirtieth quiet sample in a row; ending the sequence also sets the rhythm back to 0.
    StepMedalrun(m, 0.1, 0, 0);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.rhythm, 0);
}

// Empty items are skipped, but an item of one blank is not empty and reads as 0. Items go through
// the lenient number rule, so "abc" gives 0 and "4097x" gives 4097. Cutting an item to nine
// characters keeps its value within 32 bits. Codes beyond the fourth are dropped, and the return
// value says how many.
TEST(MedalrunSettings, KeyLists) {
    const struct {
        std::u16string text;
        std::vector<int32_t> codes;
        int ignored;
    } cases[] = {
        {u"65, 66,67", {65, 66, 67}, 0},
        {u"65,66,67,", {65, 66, 67}, 0},
        {u",,5", {5}, 0},
        {u"1,2,3,4,5,6", {1, 2, 3, 4}, 2},
        {u"12345678901234", {123456789}, 0},  // nine characters of an item
        {u"abc,4097x", {0, 4097}, 0},
        {u" -3", {-3}, 0},
        {u" ", {0}, 0},
    };
    for (const auto& c : cases) {
        KeyRecord record;
        EXPECT_EQ(ParseKeyList(c.text, 4, record), c.ignored);
        EXPECT_EQ(record.index, 4);
        // Must hold before the loop, which reads as many codes as the test expects.
        ASSERT_EQ(record.count, static_cast<int16_t>(c.codes.size()));
        for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(record.codes[i], c.codes[i]);
    }
}

TEST(MedalrunSettings, ReadThroughTheHost) {
    std::map<std::u16string, std::u16string> params = {
        {u"Key0", u"90"}, {u"Key9", u"88,32"}, {u"KeyXInterval", u"5"}};
    // Looks into params by reference, so the change made further down is seen by the second load.
    auto get = [&](const char16_t* name) {
        auto it = params.find(name);
        return it == params.end() ? std::u16string() : it->second;
    };
    MedalrunSettings s = LoadMedalrunSettings(get, 2);
    EXPECT_EQ(s.keyInterval, 5);
    EXPECT_EQ(s.keys[0].index, 0);
    EXPECT_EQ(s.keys[0].codes[0], 90);
    EXPECT_EQ(s.keys[9].count, 2);
    // A key without a setting is marked by its index and has no codes.
    for (int i = 1; i < 9; ++i) {
        EXPECT_EQ(s.keys[i].index, kNoKeyIndex);
        EXPECT_EQ(s.keys[i].count, 0);
    }
    params[u"KeyXInterval"] = u"5 ";
    // The trailing blank breaks the strict number rule, so the default passed in, 7, is used and
    // not the 5.
    EXPECT_EQ(LoadMedalrunSettings(get, 7).keyInterval, 7);
}

// Module level.

std::string ModulePath() { return std::string(MODULE_DIR) + "/libMedalrun.so"; }

// The texts as the recording backend writes them, with the virtual key codes of Z (0x5A) and X
// (0x58).
const std::string kZDown = "key 0x5A scan 44 down";
const std::string kZUp = "key 0x5A scan 44 up";
const std::string kXDown = "key 0x58 scan 45 down";
const std::string kXUp = "key 0x58 scan 45 up";

// Accelerometer samples whose high-pass output (16/17, from the reset
// filter's markers) is the given linear motion.
std::vector<Linear> RawFor(const std::vector<Linear>& linear) {
    // Solves the high-pass, linear = a * (previous linear + sample - previous sample), for the
    // sample. The markers cancel in the first one: 1.5 becomes 1.5 * 17/16 = 1.59375. A thrust of
    // 2.5 after it needs 2.65625 - 1.5 + 1.59375 = 2.75.
    const double a = 16.0 / 17.0;
    Linear prevL{-999, -999, -999}, prevS{-999, -999, -999};
    std::vector<Linear> out;
    for (const Linear& l : linear) {
        const Linear s{l.x / a - prevL.x + prevS.x, l.y / a - prevL.y + prevS.y, l.z / a - prevL.z + prevS.z};
        out.push_back(s);
        prevL = l;
        prevS = s;
    }
    return out;
}

// Feeds the samples; the events each one made.
std::vector<std::vector<std::string>> Feed(ModuleSession& s, const std::vector<Linear>& linear) {
    // RawFor begins from the reset state, so the samples give the wanted motion only in a module
    // that has had none since Init. A longer run has to go into one call.
    std::vector<std::vector<std::string>> out;
    for (const Linear& raw : RawFor(linear)) {
        // Events are read as soon as the call returns, so the module has to send a sample's keys
        // within that call.
        const size_t mark = s.EventCount();
        EXPECT_EQ(s.Accelerometer(raw.x, raw.y, raw.z), 1);
        out.push_back(s.EventsSince(mark));
    }
    return out;
}

TEST(MedalrunModule, RegistersVersionOne) {
    ModuleSession s(ModulePath());
    ASSERT_NO_FATAL_FAILURE(modtest::ExpectVersionAndNoHostRefusal(s, 1));
    ASSERT_EQ(s.Init(), 0);
    EXPECT_EQ(s.Host().Requests(), std::vector<std::string>{"register 1.0"});
    // The module leaves the motion callback unset and works from the accelerometer one.
    EXPECT_EQ(s.Callbacks().OnMotion, nullptr);
    // A button without an action is still answered with 1, and no event follows.
    EXPECT_EQ(s.Key(3, 1), 1);
    EXPECT_EQ(s.Event(EVENT_SWITCHVIEW, 2), 0);
    EXPECT_TRUE(s.Events().empty());
}

TEST(MedalrunModule, TheWorkedThrustPressesAndReleasesZ) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    const auto events = Feed(s, Times(1, kStart) + Times(3, kThrust) + Times(3, kStill));
    // The same samples give the same steps as in process: z down at sample 3 and up at 5.
    const std::vector<std::vector<std::string>> expected = {{}, {}, {}, {kZDown}, {}, {kZUp}, {}};
    EXPECT_EQ(events, expected);
}

TEST(MedalrunModule, RhythmGivesX) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    const auto events = Feed(s, Times(1, kStart) + Times(9, kSwing));
    std::vector<std::vector<std::string>> expected(10);
    expected[7] = {kXDown};
    expected[9] = {kXUp};
    EXPECT_EQ(events, expected);
}

// An empty value here means the parameter is not set at all. That case and the malformed "3a" both
// give the early x of the default interval, while 0 brings the plain rhythm and sample 7.
TEST(MedalrunModule, TheKeyIntervalComesFromTheSettings) {
    const struct {
        std::u16string value;
        size_t firstX;  // the sample
    } cases[] = {{u"", 6}, {u"3a", 6}, {u"0", 7}};
    for (const auto& c : cases) {
        ModuleSession s(ModulePath());
        if (!c.value.empty()) s.Host().SetParam(u"KeyXInterval", c.value);
        ASSERT_EQ(s.Init(), 0);
        std::vector<Linear> samples = {{1.5, 0, 0}};
        for (int i = 0; i < 4; ++i) samples = samples + std::vector<Linear>{kSwingBack, kSwing};
        const auto events = Feed(s, samples);
        size_t first = 0;
        while (first < events.size() && events[first].empty()) ++first;
        // Without any event first would equal the size, and events[first] would be out of range.
        ASSERT_LT(first, events.size());
        EXPECT_EQ(first, c.firstX);
        EXPECT_EQ(events[first], std::vector<std::string>{kXDown});
    }
}

TEST(MedalrunModule, ButtonZeroGivesSpaceForThirtyMilliseconds) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    // Letting the button go sends nothing, and neither does button 1; the press alone gives both
    // the down and the up.
    EXPECT_EQ(s.Key(0, 0), 1);
    EXPECT_EQ(s.Key(1, 1), 1);
    EXPECT_TRUE(s.Events().empty());
    EXPECT_EQ(s.Key(0, 1), 1);
    const auto times = s.TimedEvents();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].text, "key 0x20 scan 57 down");
    EXPECT_EQ(times[1].text, "key 0x20 scan 57 up");
    EXPECT_GE(times[1].micros - times[0].micros, 30'000);
}

// The touch lasts 0.1 s by its own time stamps, which makes it a click. The 20 ms are real time
// between the two recorded events.
TEST(MedalrunModule, AShortTouchClicksForTwentyMilliseconds) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    EXPECT_EQ(s.Touch(MakeTouch(0, 5.0, 40, 40)), 1);
    EXPECT_EQ(s.Touch(MakeTouch(3, 5.1, 40, 40)), 1);
    const auto times = s.TimedEvents();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].text, "button left down t=0");
    EXPECT_EQ(times[1].text, "button left up t=0");
    EXPECT_GE(times[1].micros - times[0].micros, 20'000);
}

TEST(MedalrunModule, ExitReleasesAHeldKeyAndADrag) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    // Ends on the sample that presses z, so the key is still down when Exit runs.
    Feed(s, Times(1, kStart) + Times(3, kThrust));
    s.Touch(MakeTouch(0, 1.0, 10, 10, 2));
    // The drag starts with this move, not with the double tap before it.
    s.Touch(MakeTouch(1, 1.1, 12, 10, 2));
    ASSERT_EQ(s.Events().size(), 3u);  // z down, left down, the move
    s.Exit();
    EXPECT_EQ(s.EventsSince(3), (std::vector<std::string>{kZUp, "button left up t=0"}));
    // Loaded again, the motion starts afresh: the same thrust presses again.
    ASSERT_EQ(s.Init(), 0);
    // These samples are again worked out from the reset markers, so z comes at the last one only
    // if the filter and the thrust count were both cleared.
    const auto events = Feed(s, Times(1, kStart) + Times(3, kThrust));
    EXPECT_EQ(events.back(), std::vector<std::string>{kZDown});
}

TEST(MedalrunModule, TheReplayToolPlaysTheThrust) {
    testfiles::TempDir dir;
    std::string text = "# t_ms ax ay az: the worked thrust, then still\n";
    const auto raw = RawFor(Times(1, kStart) + Times(3, kThrust) + Times(3, kStill));
    for (size_t i = 0; i < raw.size(); ++i) {
        char line[160];
        // 17 significant digits bring each double back unchanged when the tool reads the file. The
        // samples are 12.5 ms apart, which is 80 a second.
        std::snprintf(line, sizeof line, "%.1f %.17g %.17g %.17g\n", i * 12.5, raw[i].x, raw[i].y, raw[i].z);
        text += line;
    }
    const std::string samples = dir.Write("thrust.txt", text);
    const std::string record = dir.Path() + "/input.log";
    const auto run = replayrun::RunTool(
        REPLAY_TOOL, {"--record", record, ModulePath(), samples, "KeyXInterval=4"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = replayrun::Lines(run.out);
    ASSERT_EQ(out.size(), 2u) << run.out;
    // The first word of the line is cut off and not compared.
    EXPECT_EQ(out[0].substr(out[0].find(' ') + 1), "register 1.0");
    // The heading line that starts with # is not counted as a sample.
    EXPECT_EQ(out[1], "fed 7 samples");
    EXPECT_EQ(replayrun::RecordedEvents(record), (std::vector<std::string>{kZDown, kZUp}));
}

}  // namespace
