// The penguin module: the jolt detector tick by tick in process, and the
// plug-in Floebird loaded as the host loads it (stub host, recording input
// backend, and the replay tool on a sample file).
#include <modules/penguin/floebird_jolt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "module_checks.h"
#include "module_session.h"
#include "replay.h"
#include "replay_run.h"
#include "testfiles.h"
#include "wait_until.h"

namespace {

using namespace modules::penguin;
using namespace std::chrono_literals;
using modtest::ModuleSession;

// What each tick does: "+" press, "-" release, "0" reset, "" nothing.
std::vector<std::string> Ticks(JoltDetector& d, const std::vector<double>& forces) {
    std::vector<std::string> out;
    for (double f : forces) {
        const JoltTick t = StepJolt(d, f);
        out.push_back(std::string(t.release ? "-" : "") + (t.press ? "+" : "") + (t.reset ? "0" : ""));
    }
    return out;
}

constexpr double kStrong = 2.0;
constexpr double kQuiet = 0.5;

TEST(FloebirdJolt, TheFirstStrongTickOnlyArms) {
    JoltDetector d;
    EXPECT_EQ(Ticks(d, {kStrong, kQuiet, kQuiet, kQuiet, kQuiet, kStrong, kQuiet, kQuiet}),
              (std::vector<std::string>{"", "", "", "", "", "+", "", "-"}));
    EXPECT_TRUE(d.released);
}

TEST(FloebirdJolt, ASustainedShakeClicksOnceUntilThreeQuietTicks) {
    JoltDetector d;
    EXPECT_EQ(Ticks(d, {kStrong, kStrong, kStrong, kStrong, kStrong, kStrong}),
              (std::vector<std::string>{"", "+", "", "-", "", ""}));
    // A strong tick restarts the quiet count.
    EXPECT_EQ(Ticks(d, {kQuiet, kQuiet, kStrong, kQuiet, kQuiet, kQuiet}),
              (std::vector<std::string>{"", "", "", "", "", "0"}));
    EXPECT_FALSE(d.armed);
    // Exactly the threshold is quiet; afterwards arming starts over.
    EXPECT_EQ(Ticks(d, {kJoltForce, kStrong, kStrong}), (std::vector<std::string>{"", "", "+"}));
}

TEST(FloebirdJolt, TheFilterIsTheRuntimesHighPass) {
    EXPECT_DOUBLE_EQ(kHighPassWeight, 16.0 / 17.0);
    JoltFilter f;
    FilterJoltSample(f, 0, 0, 1);
    EXPECT_DOUBLE_EQ(f.motion.linearZ, 16.0 / 17.0);
    EXPECT_DOUBLE_EQ(JoltForce(f), 16.0 / 17.0);
    FilterJoltSample(f, 0, 0, 1);
    EXPECT_DOUBLE_EQ(f.motion.linearZ, 16.0 / 17.0 * 16.0 / 17.0);
    FilterJoltSample(f, 3, 4, 1);
    EXPECT_NEAR(f.motion.linearX, 3 * 16.0 / 17.0, 1e-12);
}

// Module level.

std::string ModulePath() { return std::string(MODULE_DIR) + "/libFloebird.so"; }

const std::string kDown = "button left down t=0";
const std::string kUp = "button left up t=0";

size_t Count(const std::vector<std::string>& events, const std::string& text) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), text));
}

// At rest, a shake of 300 ms along z, rest again: 80 samples a second.
std::vector<stubhost::Sample> Jolt() {
    std::vector<stubhost::Sample> out;
    for (int i = 0; i < 80; ++i) {
        stubhost::Sample s;
        s.timeMs = i * 12.5;
        const bool shaking = s.timeMs >= 200 && s.timeMs < 500;
        s.az = shaking ? (i % 2 ? 4.0 : -2.0) : 1.0;
        out.push_back(s);
    }
    return out;
}

TEST(FloebirdModule, RegistersVersionTwo) {
    ModuleSession s(ModulePath());
    ASSERT_NO_FATAL_FAILURE(modtest::ExpectVersionAndNoHostRefusal(s, 2));
    ASSERT_EQ(s.Init(), 0);
    EXPECT_EQ(s.Host().Requests(), std::vector<std::string>{"register 2.0"});
    EXPECT_EQ(s.Callbacks().OnMotion, nullptr);
    EXPECT_EQ(s.Accelerometer(0, 0, 1), 1);
    EXPECT_EQ(s.Key(1, 1), 0);  // not consumed
    EXPECT_EQ(s.Touch(modtest::MakeTouch(0, 0, 1, 1)), 1);
    EXPECT_TRUE(s.Events().empty());
}

TEST(FloebirdModule, InTheGameViewAJoltClicksOnce) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_SWITCHVIEW, 2);
    std::string error;
    ASSERT_TRUE(stubhost::FeedSamples(s.Callbacks(), Jolt(), error)) << error;
    EXPECT_TRUE(testwait::Until([&] { return Count(s.Events(), kUp) >= 1; }, 5s));
    std::this_thread::sleep_for(300ms);  // ten more ticks at rest
    EXPECT_EQ(s.Events(), (std::vector<std::string>{kDown, kUp}));
    const auto times = s.TimedEvents();
    ASSERT_EQ(times.size(), 2u);
    // Released two 30 ms ticks after the press (the ticks keep their
    // schedule, so a late press tick shortens the gap, by less than a tick).
    EXPECT_GT(times[1].micros - times[0].micros, 25'000);
}

TEST(FloebirdModule, OutsideTheGameViewNoClick) {
    // Straight after loading (view 0), and after a switch to view 1, which
    // the module leaves alone.
    for (const bool viewOne : {false, true}) {
        ModuleSession s(ModulePath());
        ASSERT_EQ(s.Init(), 0);
        if (viewOne) s.Event(EVENT_SWITCHVIEW, 1);
        std::string error;
        ASSERT_TRUE(stubhost::FeedSamples(s.Callbacks(), Jolt(), error)) << error;
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(s.Events().empty());
    }
    // The replay tool's host shows no game view either.
    testfiles::TempDir dir;
    std::string text = "# t_ms ax ay az\n";
    for (const auto& sample : Jolt())
        text += std::to_string(sample.timeMs) + " 0 0 " + std::to_string(sample.az) + "\n";
    const std::string samples = dir.Write("jolt.txt", text);
    const std::string record = dir.Path() + "/input.log";
    const auto run = replayrun::RunTool(
        REPLAY_TOOL, {"--record", record, "--linger", "200", ModulePath(), samples}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(replayrun::Lines(run.out).back(), "fed 80 samples");
    EXPECT_TRUE(replayrun::RecordedEvents(record).empty());
}

// A strong motion that stays: with no further samples the high-passed
// value stays where it is.
void Shake(ModuleSession& s) {
    for (int i = 0; i < 4; ++i) s.Accelerometer(0, 0, i % 2 ? 4.0 : -2.0);
}

TEST(FloebirdModule, ALostConnectionPausesUntilTheNextKey) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    s.Event(EVENT_SWITCHVIEW, 2);
    Shake(s);
    s.Event(EVENT_DISCONNECTED, 0);
    std::this_thread::sleep_for(200ms);
    const auto paused = s.Events();
    // A tick may have armed before the pause, but none clicked after it.
    EXPECT_LE(Count(paused, kDown), 1u);
    EXPECT_EQ(s.Key(7, 0), 0);  // any key change resumes
    EXPECT_TRUE(testwait::Until([&] { return Count(s.Events(), kUp) == 1; }, 5s));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(s.Events(), (std::vector<std::string>{kDown, kUp}));
}

TEST(FloebirdModule, KeysFiveAndSixHoldTheButton) {
    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Key(5, 1), 0);
    EXPECT_EQ(s.Key(6, 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);  // 10 ms after each
    EXPECT_EQ(s.Key(4, 1), 0);
    EXPECT_EQ(s.Events(), (std::vector<std::string>{kDown, kUp}));
}

TEST(FloebirdModule, ExitReleasesAPendingClickOrAHeldKey) {
    // A click pressed by the timer, then the view left before its release
    // (two ticks later): nothing but Mod_Exit releases it any more. The
    // switch races the release, so a few tries.
    bool pending = false;
    for (int attempt = 0; attempt < 5 && !pending; ++attempt) {
        ModuleSession s(ModulePath());
        ASSERT_EQ(s.Init(), 0);
        s.Event(EVENT_SWITCHVIEW, 2);
        Shake(s);
        ASSERT_TRUE(testwait::Until([&] { return Count(s.Events(), kDown) == 1; }, 5s));
        s.Event(EVENT_SWITCHVIEW, 0);
        std::this_thread::sleep_for(100ms);
        pending = s.Events() == std::vector<std::string>{kDown};
        s.Exit();
        EXPECT_EQ(s.Events(), (std::vector<std::string>{kDown, kUp}));
        // Loaded again, the module starts outside the game view.
        ASSERT_EQ(s.Init(), 0);
        Shake(s);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(s.Events().size(), 2u);
    }
    EXPECT_TRUE(pending);

    ModuleSession s(ModulePath());
    ASSERT_EQ(s.Init(), 0);
    s.Key(6, 1);
    s.Exit();
    EXPECT_EQ(s.Events(), (std::vector<std::string>{kDown, kUp}));
}

}  // namespace
