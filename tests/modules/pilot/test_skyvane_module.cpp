// The flight-simulator plug-ins Skyvane and SkyvaneDornKeys loaded as the
// host loads them, with the stub host and the recording input backend:
// tilt keys with their rhythm, the lock on a fast swing and its stop check,
// button keys, mouse entries, the engine, the touch mouse, and what
// Mod_Exit releases; the replay tool outside the game view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "module_checks.h"
#include "module_events.h"
#include "module_session.h"
#include "replay.h"
#include "replay_run.h"
#include "testfiles.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using modtest::MakeTouch;
using modtest::ModuleSession;

struct Edition {
    const char* name;
    int major;
};
constexpr Edition kSkyvane{"Skyvane", 1};
constexpr Edition kDornKeys{"SkyvaneDornKeys", 2};
constexpr Edition kEditions[] = {kSkyvane, kDornKeys};

std::string PathOf(const Edition& e) { return std::string(MODULE_DIR) + "/lib" + e.name + ".so"; }

std::vector<std::string> Compact(const std::vector<std::string>& events) {
    return modtest::CompactEvents(events);
}
std::string Compact(const std::string& event) { return modtest::CompactEvent(event); }
size_t Count(const std::vector<std::string>& events, const std::string& what) {
    return modtest::CountOf(events, what);
}

const std::string kRightDown = "0x27 down", kRightUp = "0x27 up";
const std::string kLeftDown = "0x25 down", kLeftUp = "0x25 up";

// A sample whose gravity makes `angle` degrees with the phone's x axis.
void Tilt(ModuleSession& s, double angle, int samples = 5) {
    const double r = angle * M_PI / 180;
    for (int i = 0; i < samples; ++i) s.Accelerometer(std::cos(r), 0, -std::sin(r));
}

void Params(ModuleSession& s, const std::vector<std::pair<std::u16string, std::u16string>>& params) {
    for (const auto& [name, value] : params) s.Host().SetParam(name, value);
}

// A button pressed until the key timer has played `vk`'s press, then
// released until it has played the release.
void Tap(ModuleSession& s, uint16_t index, const std::string& vk) {
    const size_t downs = Count(Compact(s.Events()), vk + " down");
    const size_t ups = Count(Compact(s.Events()), vk + " up");
    s.Key(index, 1);
    ASSERT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), vk + " down") > downs; }, 5s));
    s.Key(index, 0);
    ASSERT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), vk + " up") > ups; }, 5s));
}

// The compact events once there are n of them.
std::vector<std::string> First(ModuleSession& s, size_t n) { return modtest::FirstEvents(s, n); }
// The compact events once the axis has settled on `last`: a key in the middle
// of its rhythm may still be pressed again before the axis reads the new
// tilt, so the last event must stay last for a while.
std::vector<std::string> SettledOn(ModuleSession& s, const std::string& last,
                                   std::chrono::milliseconds settle = 150ms) {
    return modtest::EventsEndingWith(s, last, settle);
}

TEST(SkyvaneModule, EachEditionRegistersItsVersion) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_NO_FATAL_FAILURE(modtest::ExpectVersionAndNoHostRefusal(s, e.major));
        // Only the partner edition takes the module folder.
        EXPECT_EQ(s.Library().Symbol("Mod_SetDataInfo") != nullptr, e.major == 2);
        ASSERT_EQ(s.Init(), 0);
        EXPECT_EQ(s.Host().Requests(),
                  std::vector<std::string>{"register " + std::to_string(e.major) + ".0"});
        EXPECT_EQ(s.Callbacks().OnMotion, nullptr);
    }
}

TEST(SkyvaneModule, WithoutParametersNothingProducesInput) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_EQ(s.Init(), 0);
        EXPECT_EQ(s.Event(EVENT_SWITCHVIEW, 2), 0);
        Tilt(s, 150, 20);
        EXPECT_EQ(s.Accelerometer(0, 0, 1), 1);
        for (uint16_t i = 0; i < 20; ++i) {
            EXPECT_EQ(s.Key(i, 1), 1);
            EXPECT_EQ(s.Key(i, 0), 1);
        }
        EXPECT_EQ(s.Touch(MakeTouch(0, 0, 1, 1)), 1);
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(s.Events().empty());
    }
}

// One band from 10 to 90 degrees past level: right arrow above 90, left
// arrow at or below; down 3 ticks, up 2.
const std::vector<std::pair<std::u16string, std::u16string>> kBandAxis = {
    {u"AXIS_1", u"1"},      {u"TEMPO_LIST_SIZE1", u"1"}, {u"TEMPO1_1", u"10:90:3:2"},
    {u"RIGHT_KEY1", u"39"}, {u"LEFT_KEY1", u"37"},       {u"DIR_CYCLE", u"20"},
};

TEST(SkyvaneModule, ASteadyTiltPressesTheAxisKeyInTheBandsRhythm) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        Params(s, kBandAxis);
        ASSERT_EQ(s.Init(), 0);
        // Outside the game view the tilt is ignored.
        Tilt(s, 120);
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(s.Events().empty());

        s.Event(EVENT_SWITCHVIEW, 2);
        // A sample that is not a number is dropped, not kept in the filter.
        s.Accelerometer(NAN, 0, 0);
        s.Accelerometer(INFINITY, 0, 1);
        Tilt(s, 120);  // 30 past level on the right
        ASSERT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), kRightDown) >= 5; }, 5s));
        const auto events = Compact(s.Events());
        // Down, up, down, up... starting with the press.
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i], i % 2 == 0 ? kRightDown : kRightUp) << i;
        // A press every 3 + 2 ticks of 20 ms: never more often (the ticks
        // lie on a grid; a late one is skipped), and the presses go on
        // however late a loaded machine runs the ticks.
        const double gap = modtest::MeanGapMs(s.TimedEvents(), kRightDown);
        EXPECT_GE(gap, 90);

        // To the left side: the right key goes up before the left one goes down.
        Tilt(s, 60);
        ASSERT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), kLeftDown) >= 2; }, 5s));
        const auto after = Compact(s.Events());
        const auto firstLeft = std::find(after.begin(), after.end(), kLeftDown);
        const auto lastRight = std::find_if(std::make_reverse_iterator(firstLeft), after.rend(),
                                            [](const std::string& t) { return t.rfind("0x27", 0) == 0; });
        ASSERT_NE(lastRight, after.rend());
        EXPECT_EQ(*lastRight, kRightUp);
        EXPECT_EQ(Count(std::vector<std::string>(firstLeft, after.end()), kRightDown), 0u);

        // Level: no band; the key in its phase goes up and the axis is quiet.
        Tilt(s, 90);
        const auto level = SettledOn(s, kLeftUp);
        EXPECT_EQ(level.back(), kLeftUp);
    }
}

TEST(SkyvaneModule, AFastSwingLocksAndTheStopCheckUnlocks) {
    ModuleSession s(PathOf(kDornKeys));
    Params(s, {{u"AXIS_1", u"1"},
               {u"RIGHT_KEY1", u"39"},
               {u"LEFT_KEY1", u"37"},
               {u"REV_LIST_SIZE1", u"1"},
               {u"REV1_1", u"2:5:2:2"},
               {u"REV_STOP_CHECK_CYCLE1", u"10"},
               {u"REV_STOP_TH1", u"0.5"}});
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_SWITCHVIEW, 2);
    // Held at 60 degrees, then swung up to 88 in steps of 4 and held: the
    // filtered angle rises fast enough below 90 to lock toward the right
    // key, then settles, and the stop check unlocks.
    std::vector<stubhost::Sample> samples;
    std::vector<double> angles(30, 60.0);
    for (int a = 64; a <= 88; a += 4) angles.push_back(a);
    angles.insert(angles.end(), 40, 88.0);
    for (size_t i = 0; i < angles.size(); ++i) {
        const double r = angles[i] * M_PI / 180;
        samples.push_back({i * 12.5, std::cos(r), 0, -std::sin(r)});
    }
    std::string error;
    ASSERT_TRUE(stubhost::FeedSamples(s.Callbacks(), samples, error)) << error;
    const auto events = SettledOn(s, kRightUp, 200ms);
    // The lock's rhythm on the right key (2 ticks down, 2 up) while it lasted,
    // and the key up once it ended (once more when it was up already); no
    // tempo band, so nothing afterwards.
    ASSERT_GE(Count(events, kRightDown), 2u);
    const size_t n = events.size();
    ASSERT_GE(n, 4u);
    for (size_t i = 0; i + 1 < n; ++i) EXPECT_EQ(events[i], i % 2 == 0 ? kRightDown : kRightUp) << i;
    EXPECT_EQ(events.back(), kRightUp);
    EXPECT_EQ(Count(events, kLeftDown), 0u);
}

TEST(SkyvaneModule, AKeyEntryWithTwoCodesPressesAndReleasesBothInOrder) {
    // Button 0 in both editions: KEY_0 in the partner edition's table from
    // 0, KEY_1 (entry 0) in the plain one's.
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        if (e.major == 2) {
            Params(s, {{u"KEY_0", u"97:32"}});
        } else {
            Params(s, {{u"KEY_LIST_SIZE", u"1"}, {u"KEY_1", u"97:32"}});
        }
        ASSERT_EQ(s.Init(), 0);
        s.Event(EVENT_SWITCHVIEW, 2);
        EXPECT_EQ(s.Key(0, 1), 1);
        EXPECT_EQ(First(s, 2), (std::vector<std::string>{"0x41 down", "0x20 down"}));
        s.Key(0, 0);
        EXPECT_EQ(First(s, 4), (std::vector<std::string>{"0x41 down", "0x20 down", "0x41 up", "0x20 up"}));
    }
}

TEST(SkyvaneModule, AButtonAutoRepeatsAfterItsFirstPeriod) {
    ModuleSession s(PathOf(kDornKeys));
    Params(s, {{u"KEY_2", u"38"},
               {u"KEY_PRESS_MODE", u"1"},
               {u"KEY_FIRST_REPEAT_PERIOD", u"30"},
               {u"KEY_REPEAT_PERIOD", u"5"}});
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_SWITCHVIEW, 2);
    s.Key(2, 1);
    ASSERT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), "0x26 down") >= 3; }, 5s));
    s.Key(2, 0);
    const auto timed = s.TimedEvents();
    std::vector<long long> presses;
    for (const auto& t : timed)
        if (Compact(t.text) == "0x26 down") presses.push_back(t.micros);
    // About 310 ms to the first repeat, then 60 ms apart.
    EXPECT_GE(presses[1] - presses[0], 280'000);
    EXPECT_GE(presses[2] - presses[1], 40'000);
    EXPECT_EQ(SettledOn(s, "0x26 up").back(), "0x26 up");
}

TEST(SkyvaneModule, MouseEntriesAndTheCursorAnswer) {
    ModuleSession s(PathOf(kDornKeys));
    Params(s,
           {{u"KEY_1", u"500"}, {u"KEY2_1", u"501"}, {u"MOUSE_ENABLED", u"1"}, {u"ROTATE_MOUSE_AXIS", u"1"}});
    ASSERT_EQ(s.Init(), 0);
    EXPECT_EQ(s.Key(1, 1), 1);  // outside the game view: nothing, consumed
    s.Event(EVENT_SWITCHVIEW, 2);
    EXPECT_EQ(s.Key(1, 1), 2);  // the host steers its cursor in the rotated order
    EXPECT_EQ(First(s, 1), std::vector<std::string>{"button left down t=0"});
    EXPECT_EQ(s.Key(1, 0), 2);
    EXPECT_EQ(First(s, 2), (std::vector<std::string>{"button left down t=0", "button left up t=0"}));
    EXPECT_EQ(s.Key(16, 1), 1);  // beyond the table
}

TEST(SkyvaneModule, ADisconnectOrADesktopViewReleasesEveryKey) {
    for (const int how : {0, 1}) {
        SCOPED_TRACE(how == 0 ? "disconnect" : "view 1");
        ModuleSession s(PathOf(kDornKeys));
        auto params = kBandAxis;
        params.push_back({u"TEMPO1_1", u"10:90:1000:1"});  // the axis key stays down
        params.push_back({u"KEY_0", u"38"});
        params.push_back({u"KEY_3", u"501"});
        Params(s, params);
        ASSERT_EQ(s.Init(), 0);
        s.Event(EVENT_SWITCHVIEW, 2);
        Tilt(s, 120);
        ASSERT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), kRightDown) == 1; }, 5s));
        const size_t before = s.EventCount();
        if (how == 0) {
            s.Event(EVENT_DISCONNECTED, 0);
        } else {
            s.Event(EVENT_SWITCHVIEW, 1);
        }
        // Every entry's release at once, held or not; the axis key on the
        // next tick.
        // (The axis timer may release its key in between.)
        std::vector<std::string> released;
        for (const auto& ev : Compact(s.EventsSince(before)))
            if (ev.rfind("0x27", 0) != 0) released.push_back(ev);
        EXPECT_EQ(released, (std::vector<std::string>{"0x26 up", "button right up t=0"}));
        ASSERT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), kRightUp) == 1; }, 5s));
        // Samples end the pause (a disconnect), yet the decision stands until
        // it changes; a switch back to the game view likewise.
        if (how == 1) s.Event(EVENT_SWITCHVIEW, 2);
        Tilt(s, 121);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Count(Compact(s.Events()), kRightDown), 1u);
        Tilt(s, 60);
        EXPECT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), kLeftDown) == 1; }, 5s));
    }
}

TEST(SkyvaneModule, ThePartnerEditionsEngineButton) {
    ModuleSession s(PathOf(kDornKeys));
    auto params = kBandAxis;
    params.push_back({u"ENABLE_START_ENGINE", u"1"});
    params.push_back({u"START_ENGINE_BUTTON", u"3"});
    params.push_back({u"KEY_0", u"38"});
    params.push_back({u"KEY2_0", u"40"});
    Params(s, params);
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_SWITCHVIEW, 2);
    // Engine off: motion is ignored, the first table serves.
    Tilt(s, 120);
    Tap(s, 0, "0x26");
    EXPECT_EQ(First(s, 2), (std::vector<std::string>{"0x26 down", "0x26 up"}));
    EXPECT_EQ(s.Key(3, 1), 1);
    EXPECT_EQ(s.Host().VibrationCount(), 1);
    s.Key(3, 0);
    Tap(s, 0, "0x28");
    Tilt(s, 120);
    EXPECT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), kRightDown) >= 1; }, 5s));
    const auto events = Compact(s.Events());
    EXPECT_EQ(Count(events, "0x28 down"), 1u);
    EXPECT_EQ(Count(events, "0x28 up"), 1u);
    // Stopped again: the axis goes quiet.
    s.Key(3, 1);
    EXPECT_EQ(s.Host().VibrationCount(), 2);
    const auto stopped = SettledOn(s, kRightUp);
    EXPECT_EQ(stopped.back(), kRightUp);
}

TEST(SkyvaneModule, WithoutAnEngineButtonTheEngineNeverRuns) {
    ModuleSession s(PathOf(kDornKeys));
    auto params = kBandAxis;
    params.push_back({u"ENABLE_START_ENGINE", u"1"});
    Params(s, params);
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_SWITCHVIEW, 2);
    for (uint16_t i = 0; i < 16; ++i) s.Key(i, 1);
    Tilt(s, 120);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(s.Events().empty());
    EXPECT_EQ(s.Host().VibrationCount(), 0);
}

TEST(SkyvaneModule, ThePlainEditionsEngineSwitchesTheView) {
    ModuleSession s(PathOf(kSkyvane));
    auto params = kBandAxis;
    params.insert(params.end(), {{u"ENABLE_START_ENGINE", u"1"},
                                 {u"KEY_LIST_SIZE", u"1"},
                                 {u"KEY_1", u"38"},
                                 {u"KEY_LIST_SIZE2", u"1"},
                                 {u"KEY2_1", u"40"}});
    Params(s, params);
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_SWITCHVIEW, 2);
    Tap(s, 1, "0x26");  // button 1 acts on entry 0
    EXPECT_EQ(First(s, 2), (std::vector<std::string>{"0x26 down", "0x26 up"}));
    s.Key(0, 1);
    s.Key(0, 0);
    EXPECT_EQ(s.Host().Requests().back(), "switch_view 1");
    // Until the phone confirms a view, everything waits.
    s.Key(1, 1);
    Tilt(s, 120);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.EventCount(), 2u);
    s.Event(EVENT_SWITCHVIEW, 2);
    EXPECT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), "0x28 down") == 1; }, 5s));
    Tilt(s, 121);
    EXPECT_TRUE(testwait::Until([&] { return Count(Compact(s.Events()), kRightDown) == 1; }, 5s));
    s.Key(0, 1);
    EXPECT_EQ(s.Host().Requests().back(), "switch_view 0");
}

TEST(SkyvaneModule, ThePlainEditionsTouchMouse) {
    ModuleSession s(PathOf(kSkyvane));
    Params(s, {{u"MOUSE_ENABLED", u"1"}});
    ASSERT_EQ(s.Init(), 0);
    // A short touch clicks; a move moves by the finger's step.
    s.Touch(MakeTouch(0, 0, 10, 10));
    s.Touch(MakeTouch(1, 0, 15, 10));
    s.Touch(MakeTouch(3, 0, 15, 10));
    const auto times = s.TimedEvents();
    ASSERT_EQ(s.Events(),
              (std::vector<std::string>{"move_rel 5 0", "button left down t=0", "button left up t=0"}));
    EXPECT_GE(times[2].micros - times[1].micros, 20'000);
    // A double tap followed by a move drags until the touch ends (later than
    // a click would).
    const size_t before = s.EventCount();
    s.Touch(MakeTouch(0, 0, 15, 10, 2));
    s.Touch(MakeTouch(1, 0, 15, 20, 2));
    std::this_thread::sleep_for(300ms);
    s.Touch(MakeTouch(3, 0, 15, 20, 2));
    EXPECT_EQ(s.EventsSince(before),
              (std::vector<std::string>{"button left down t=0", "move_rel 0 10", "button left up t=0"}));
}

TEST(SkyvaneModule, TheRotatedTouchMouse) {
    ModuleSession s(PathOf(kSkyvane));
    Params(s, {{u"MOUSE_ENABLED", u"1"}, {u"ROTATE_MOUSE_AXIS", u"1"}});
    ASSERT_EQ(s.Init(), 0);
    s.Touch(MakeTouch(0, 0, 10, 10));
    s.Touch(MakeTouch(1, 0, 15, 10));  // (+5, 0) becomes (0, -5)
    EXPECT_EQ(s.Events(), std::vector<std::string>{"move_rel 0 -5"});
}

TEST(SkyvaneModule, ExitReleasesTheAxisKeyTheButtonsAndADrag) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        auto params = kBandAxis;
        params.push_back({u"TEMPO1_1", u"10:90:100000:1"});
        params.push_back({u"MOUSE_ENABLED", u"1"});
        if (e.major == 2) {
            params.push_back({u"KEY_4", u"32"});
        } else {
            params.push_back({u"KEY_LIST_SIZE", u"5"});
            params.push_back({u"KEY_5", u"32"});
        }
        Params(s, params);
        ASSERT_EQ(s.Init(), 0);
        s.Event(EVENT_SWITCHVIEW, 2);
        Tilt(s, 120);
        s.Key(4, 1);
        if (e.major == 1) {
            s.Touch(MakeTouch(0, 0, 10, 10, 2));
            s.Touch(MakeTouch(1, 0, 12, 10, 2));
        }
        ASSERT_TRUE(testwait::Until(
            [&] {
                const auto ev = Compact(s.Events());
                return Count(ev, kRightDown) == 1 && Count(ev, "0x20 down") == 1;
            },
            5s));
        const size_t before = s.EventCount();
        const auto start = std::chrono::steady_clock::now();
        s.Exit();
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
        auto released = Compact(s.EventsSince(before));
        std::vector<std::string> expected = {kRightUp, "0x20 up"};
        if (e.major == 1) expected.push_back("button left up t=0");
        EXPECT_EQ(released, expected);
        // Stopped: nothing more.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(s.EventCount(), before + expected.size());
    }
}

TEST(SkyvaneModule, ReplayedMotionOutsideTheGameViewPressesNothing) {
    testfiles::TempDir dir;
    std::string text = "# t_ms ax ay az\n";
    for (int i = 0; i < 40; ++i) text += std::to_string(i * 12.5) + " -0.5 0 -0.866\n";
    const std::string samples = dir.Write("tilt.txt", text);
    const std::string record = dir.Path() + "/input.log";
    const auto run =
        replayrun::RunTool(REPLAY_TOOL,
                           {"--record", record, "--linger", "100", PathOf(kSkyvane), samples, "AXIS_1=1",
                            "TEMPO_LIST_SIZE1=1", "TEMPO1_1=10:90:3:2", "RIGHT_KEY1=39"},
                           dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = replayrun::Lines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("register 1.0"), std::string::npos);
    EXPECT_EQ(lines.back(), "fed 40 samples");
    EXPECT_TRUE(replayrun::RecordedEvents(record).empty());
}

}  // namespace
