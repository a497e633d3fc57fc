// The two-axis plug-in Biaxo loaded as the host loads it, with the stub
// host, the recording input backend and the replay tool: the rhythm of a
// steady tilt, a quick tilt, the jump, the buttons with their repeat, the
// touch moves with the axes swapped, and what Mod_Exit releases.
#include <modules/runtime/mouse_output.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <platform/input.h>

#include "module_checks.h"
#include "module_events.h"
#include "module_session.h"
#include "replay.h"
#include "replay_run.h"
#include "testfiles.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using modtest::CompactEvents;
using modtest::CountOf;
using modtest::MakeTouch;
using modtest::ModuleSession;

std::string ModulePath() { return std::string(MODULE_DIR) + "/libBiaxo.so"; }

const std::string kLeftDown = "0x25 down", kLeftUp = "0x25 up";    // the positive key
const std::string kRightDown = "0x27 down", kRightUp = "0x27 up";  // the negative key
const std::string kSpaceDown = "0x20 down", kSpaceUp = "0x20 up";

std::vector<std::string> Keys(ModuleSession& s) { return CompactEvents(s.Events()); }
size_t Count(ModuleSession& s, const std::string& what) { return CountOf(Keys(s), what); }

// Whether the last event of each tilt key is its release.
bool BothUp(const std::vector<std::string>& events) {
    for (const char* key : {"0x25", "0x26"}) {
        const auto last = std::find_if(events.rbegin(), events.rend(),
                                       [key](const std::string& e) { return e.rfind(key, 0) == 0; });
        if (last != events.rend() && *last != std::string(key) + " up") return false;
    }
    return true;
}

// Samples whose gravity tilts the phone `h` degrees about one horizontal
// axis (the horizontal angle) and `v` about the other.
stubhost::Sample TiltSample(double h, double v, double timeMs = 0) {
    const double rh = h * M_PI / 180, rv = v * M_PI / 180;
    stubhost::Sample s;
    s.timeMs = timeMs;
    s.ax = std::sin(rv);
    s.ay = std::sin(rh) * std::cos(rv);
    s.az = -std::cos(rh) * std::cos(rv);
    return s;
}

void Tilt(ModuleSession& s, double h, double v = 0, int samples = 3) {
    const auto t = TiltSample(h, v);
    for (int i = 0; i < samples; ++i) s.Accelerometer(t.ax, t.ay, t.az);
}

TEST(BiaxoModule, RegistersVersionOne) {
    ModuleSession s(ModulePath());
    ASSERT_NO_FATAL_FAILURE(modtest::ExpectVersionAndNoHostRefusal(s, 1));
    ASSERT_EQ(s.Init(), 0);
    EXPECT_EQ(s.Host().Requests(), std::vector<std::string>{"register 1.0"});
    EXPECT_EQ(s.Callbacks().OnMotion, nullptr);
    EXPECT_EQ(s.Accelerometer(0, 0, -1), 1);
    EXPECT_EQ(s.Callbacks().Mod_OnTouch(0, nullptr), 1);
    EXPECT_EQ(s.Key(10, 1), 1);  // no such button
    EXPECT_EQ(s.Key(4, 1), 1);   // no code: not consumed
    EXPECT_EQ(s.Event(EVENT_CONNECTED, 0), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(s.Events().empty());
}

TEST(BiaxoModule, ASteadyTiltGivesItsBandsRhythm) {
    // 35 degrees: 4 ticks down, 1 up; the vertical axis at about 26 degrees:
    // 3 down, 1 up. Ticks of 20 ms.
    ModuleSession s(ModulePath());
    s.Host().SetParam(u"Interval", u"20");
    ASSERT_EQ(s.Init(), 0);
    Tilt(s, 35, 21.5);
    ASSERT_TRUE(testwait::Until([&] { return Count(s, kLeftDown) >= 6; }, 5s));
    const auto timed = s.TimedEvents();
    std::vector<std::string> horizontal, vertical;
    for (const auto& e : CompactEvents(s.Events())) {
        if (e.rfind("0x25", 0) == 0) horizontal.push_back(e);
        if (e.rfind("0x26", 0) == 0) vertical.push_back(e);
    }
    for (size_t i = 0; i < horizontal.size(); ++i) EXPECT_EQ(horizontal[i], i % 2 ? kLeftUp : kLeftDown) << i;
    for (size_t i = 0; i < vertical.size(); ++i) EXPECT_EQ(vertical[i], i % 2 ? "0x26 up" : "0x26 down") << i;
    const double hGap = modtest::MeanGapMs(timed, kLeftDown);
    const double vGap = modtest::MeanGapMs(timed, "0x26 down");
    // Never more often than the ticks allow (a late tick is skipped, not
    // made up); the presses go on however late a loaded machine runs them.
    EXPECT_GE(hGap, 90);  // 5 ticks
    EXPECT_GE(vGap, 70);  // 4 ticks
    EXPECT_LT(vGap, hGap);
    // Down four ticks, up one: the down time is most of the cycle.
    long long down = 0, up = 0, lastDown = -1, lastUp = -1;
    for (const auto& e : timed) {
        const std::string c = modtest::CompactEvent(e.text);
        if (c == kLeftDown) {
            if (lastUp >= 0) up += e.micros - lastUp;
            lastDown = e.micros;
        } else if (c == kLeftUp && lastDown >= 0) {
            down += e.micros - lastDown;
            lastUp = e.micros;
        }
    }
    EXPECT_GT(down, 2 * up);

    // Level again: the keys go up and the axes stay quiet.
    Tilt(s, 0, 0, 80);
    const auto level = modtest::EventsWhen(
        s, [](const std::vector<std::string>& events) { return BothUp(events); }, 150ms);
    EXPECT_TRUE(BothUp(level));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.EventCount(), level.size());
}

TEST(BiaxoModule, WithoutAConnectionTheTimersDoNothing) {
    ModuleSession s(ModulePath());
    s.Host().SetConnected(false);
    ASSERT_EQ(s.Init(), 0);
    Tilt(s, 35);
    s.Key(0, 1);  // played at once, not repeated
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(Keys(s), std::vector<std::string>{kLeftDown});
    s.Key(0, 0);
}

TEST(BiaxoModule, AQuickTiltHoldsTheKeyUntilItTurnsBack) {
    ModuleSession s(ModulePath());
    s.Host().SetConnected(false);  // the samples alone
    ASSERT_EQ(s.Init(), 0);
    Tilt(s, -25, 0, 1);
    Tilt(s, -32, 0, 3);  // the magnitude grows: toward the negative key
    EXPECT_EQ(Keys(s), std::vector<std::string>{kRightDown});
    Tilt(s, -38, 0, 2);
    Tilt(s, -20, 0, 1);  // the filtered angle turns back
    EXPECT_EQ(Keys(s), (std::vector<std::string>{kRightDown, kRightUp}));
}

// The seconds field of the local time, as the jump reads it.
int LocalSecond() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_sec;
}

// Gravity along the tilt `h` (settled over many samples), and a jolt of four
// times that along the same line: the angles stay, the motion is 2.8 g.
void Calm(ModuleSession& s, double h = 0, int samples = 1) { Tilt(s, h, 0, samples); }
void Jolt(ModuleSession& s, double h = 0) {
    const auto t = TiltSample(h, 0);
    s.Accelerometer(4 * t.ax, 4 * t.ay, 4 * t.az);
}

TEST(BiaxoModule, AJoltPressesSpaceAndTheNextReleasesIt) {
    // Both jolts within the same minute: the jump compares the seconds
    // fields as they are.
    while (LocalSecond() >= 55) std::this_thread::sleep_for(100ms);
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    Calm(s, 0, 60);
    Jolt(s);  // it stays until the next sample
    ASSERT_TRUE(testwait::Until([&] { return Count(s, kSpaceDown) == 1; }, 5s));
    Calm(s);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(Keys(s), std::vector<std::string>{kSpaceDown});
    Jolt(s);
    ASSERT_TRUE(testwait::Until([&] { return Count(s, kSpaceUp) == 1; }, 5s));
    Calm(s);
    EXPECT_EQ(modtest::FirstEvents(s, 2, 700ms), (std::vector<std::string>{kSpaceDown, kSpaceUp}));
}

TEST(BiaxoModule, InModeOneAJoltTapsSpace) {
    ModuleSession s(ModulePath());
    s.Host().SetParam(u"ModeFlag", u"1");
    ASSERT_EQ(s.Init(), 0);
    Calm(s, 0, 60);
    Jolt(s);
    ASSERT_TRUE(testwait::Until([&] { return Count(s, kSpaceUp) == 1; }, 5s));
    Calm(s);
    EXPECT_EQ(modtest::FirstEvents(s, 2, 700ms), (std::vector<std::string>{kSpaceDown, kSpaceUp}));
    const auto timed = s.TimedEvents();
    EXPECT_GE(timed[1].micros - timed[0].micros, 50'000);
}

TEST(BiaxoModule, ButtonsRepeatWhileHeld) {
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ModuleSession s(ModulePath());
        s.Host().SetParam(u"SendKeyMode", mode == 0 ? u"0" : u"1");
        s.Host().SetParam(u"Key4", u"109");
        s.Host().SetParam(u"Key5", u"77");
        ASSERT_EQ(s.Init(), 0);
        EXPECT_EQ(s.Key(5, 1), 1);  // upper-case M has no script: not consumed
        EXPECT_EQ(s.Key(4, 1), 0);
        EXPECT_EQ(Keys(s).front(), "0x4D down");
        ASSERT_TRUE(testwait::Until([&] { return Count(s, "0x4D down") >= 4; }, 5s));
        EXPECT_EQ(s.Key(4, 0), 0);
        // The releases that end each mode's run (below), then nothing more.
        const size_t ups = mode == 0 ? 2 : 3;
        const auto events = modtest::EventsWhen(
            s,
            [ups](const std::vector<std::string>& e) {
                return e.size() >= ups &&
                       std::all_of(e.end() - static_cast<std::ptrdiff_t>(ups), e.end(),
                                   [](const std::string& x) { return x == "0x4D up"; });
            },
            150ms);
        if (mode == 0) {
            // Presses every tick; the release at once and once more on the tick.
            for (size_t i = 0; i + 2 < events.size(); ++i) EXPECT_EQ(events[i], "0x4D down") << i;
            EXPECT_EQ(events[events.size() - 2], "0x4D up");
            EXPECT_EQ(events.back(), "0x4D up");
        } else {
            // A tap every tick; the release at once, then the tick's release twice.
            EXPECT_EQ(CountOf(events, "0x4D up"), CountOf(events, "0x4D down") + 2);
            EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
                      (std::vector<std::string>{"0x4D up", "0x4D up", "0x4D up"}));
        }
    }
}

TEST(BiaxoModule, ADisconnectStopsTheRepeatAndAConnectRestartsIt) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_DISCONNECTED, 0);
    s.Key(1, 1);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(Keys(s), std::vector<std::string>{"0x26 down"});
    s.Event(EVENT_CONNECTED, 0);
    EXPECT_TRUE(testwait::Until([&] { return Count(s, "0x26 down") >= 3; }, 5s));
    s.Key(1, 0);
}

TEST(BiaxoModule, AViewSwitchReleasesTheTiltKeys) {
    ModuleSession s(ModulePath());
    s.Host().SetParam(u"ZeroAngleH", u"95");  // no bands: the key stays down
    // Tilted past 90 the other axis reads 180 (upside down): kept neutral here.
    s.Host().SetParam(u"ZeroAngleV", u"255");
    ASSERT_EQ(s.Init(), 0);
    Tilt(s, 120);
    ASSERT_TRUE(testwait::Until([&] { return Count(s, kLeftDown) == 1; }, 5s));
    s.Event(EVENT_SWITCHVIEW, 1);
    EXPECT_EQ(Keys(s), (std::vector<std::string>{kLeftDown, kLeftUp}));
    // The angle is forgotten until the next sample.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.EventCount(), 2u);
}

// The recording backend's moves for these cursor steps, from the same start.
std::vector<std::string> ExpectedMoves(const std::vector<std::pair<int, int>>& steps) {
    platform::input::RecordingBackend input("");
    for (const auto& [dx, dy] : steps) modules::runtime::MouseMoveBy(input, dx, dy);
    return input.Events();
}

TEST(BiaxoModule, TouchMovesThePointerWithTheAxesSwapped) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    s.Touch(MakeTouch(0, 0.0, 100, 100));
    s.Touch(MakeTouch(1, 0.1, 100, 150));  // +50 on the phone's y: 150 right
    s.Touch(MakeTouch(1, 0.2, 90, 150));   // -10 on its x: 30 down
    s.Touch(MakeTouch(3, 1.0, 90, 150));   // a long touch ends without a click
    EXPECT_EQ(s.Events(), ExpectedMoves({{150, 0}, {0, 30}}));

    // A short touch clicks.
    const size_t before = s.EventCount();
    s.Touch(MakeTouch(0, 2.0, 10, 10));
    s.Touch(MakeTouch(3, 2.2, 10, 10));
    EXPECT_EQ(s.EventsSince(before),
              (std::vector<std::string>{"button left down t=0", "button left up t=0"}));
    const auto timed = s.TimedEvents();
    EXPECT_GE(timed.back().micros - timed[timed.size() - 2].micros, 20'000);

    // A double-tap drag holds the button and moves one-to-one.
    const size_t drag = s.EventCount();
    s.Touch(MakeTouch(0, 3.0, 10, 10, 2));
    s.Touch(MakeTouch(1, 3.1, 10, 14, 2));
    s.Touch(MakeTouch(3, 3.5, 10, 14, 2));
    const auto events = s.EventsSince(drag);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "button left down t=0");
    EXPECT_EQ(events[1], ExpectedMoves({{150, 0}, {0, 30}, {4, 0}}).back());
    EXPECT_EQ(events[2], "button left up t=0");
}

TEST(BiaxoModule, ExitReleasesWhatIsStillDown) {
    while (LocalSecond() >= 55) std::this_thread::sleep_for(100ms);
    ModuleSession s(ModulePath());
    s.Host().SetParam(u"ZeroAngleH", u"95");
    s.Host().SetParam(u"ZeroAngleV", u"255");
    ASSERT_EQ(s.Init(), 0);
    Calm(s, 120, 60);  // beyond the dead zone, no band: the key stays down
    s.Key(1, 1);
    Jolt(s, 120);
    ASSERT_TRUE(testwait::Until([&] { return Count(s, kSpaceDown) == 1 && Count(s, kLeftDown) == 1; }, 5s));
    Calm(s, 120);
    s.Touch(MakeTouch(0, 0, 10, 10, 2));
    s.Touch(MakeTouch(1, 0.1, 10, 12, 2));
    // Let the jump's wait pass, so the timer is idle.
    std::this_thread::sleep_for(400ms);
    const size_t before = s.EventCount();
    s.Exit();
    auto released = CompactEvents(s.EventsSince(before));
    // The held button's repeat tick may still come before Exit stops its
    // timer, however late the machine runs: only releases follow it.
    const auto repeats = std::find_if(released.begin(), released.end(),
                                      [](const std::string& e) { return e != "0x26 down"; }) -
                         released.begin();
    released.erase(released.begin(), released.begin() + repeats);
    EXPECT_EQ(released, (std::vector<std::string>{kLeftUp, "0x26 up", kSpaceUp, "button left up t=0"}));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.EventsSince(before).size(), 4u + static_cast<size_t>(repeats));
}

TEST(BiaxoModule, ReplayedSteadyTiltGivesTheRhythm) {
    testfiles::TempDir dir;
    std::string text = "# t_ms ax ay az: 35 degrees about the phone's x axis\n";
    for (int i = 0; i < 80; ++i) {
        const auto t = TiltSample(35, 0, i * 12.5);
        text += std::to_string(t.timeMs) + " " + std::to_string(t.ax) + " " + std::to_string(t.ay) + " " +
                std::to_string(t.az) + "\n";
    }
    const std::string samples = dir.Write("tilt.txt", text);
    const std::string record = dir.Path() + "/input.log";
    const auto run = replayrun::RunTool(
        REPLAY_TOOL, {"--record", record, "--linger", "200", ModulePath(), samples, "Interval=20"},
        dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(replayrun::Lines(run.out).back(), "fed 80 samples");
    const auto events = CompactEvents(replayrun::RecordedEvents(record));
    // About 1.2 s of 20 ms ticks, a press every 5: some 12 cycles, each
    // pressed and released; the last release by Mod_Exit at the latest.
    ASSERT_GE(CountOf(events, kLeftDown), 6u);
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], i % 2 ? kLeftUp : kLeftDown) << i;
    EXPECT_EQ(events.back(), kLeftUp);
}

}  // namespace
