// The builds of the periodic timer that game modules carry: the phone link
// library's own (with a period asked by the caller) and the builds whose
// Start without a period ticks at 5 ms. Compiled once per build
// (TIMER_START_MS: the period that build's Start(error) asks for), each
// binary linked with that build alone.
#include <palmhub/mmtimer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "timer_test_util.h"

#ifndef TIMER_START_MS
#error "TIMER_START_MS must give the period of the build under test"
#endif

namespace {

using namespace timer_test;

std::atomic<int> g_ticks{0};
std::atomic<int64_t> g_tickAt[32];

bool CountTick() {
    const int n = g_ticks++;
    if (n < 32) g_tickAt[n] = Clock::now().time_since_epoch().count();
    return false;
}

bool OneShot() {
    ++g_ticks;
    return true;
}

class TimerBuild : public ::testing::Test {
protected:
    void SetUp() override { g_ticks = 0; }
};

TEST_F(TimerBuild, StartWithoutPeriodUsesTheBuildsPeriod) {
    EXPECT_EQ(CMultimediaTimer::StartPeriodMs(), uint32_t{TIMER_START_MS});
    CMultimediaTimer timer(&CountTick);
    uint32_t error = ~0u;
    const auto started = Clock::now().time_since_epoch().count();
    ASSERT_TRUE(timer.Start(error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(timer.Period(), uint32_t{TIMER_START_MS});  // the device's least period is 1 ms
    EXPECT_EQ(timer.Resolution(), 1u);
    ASSERT_TRUE(WaitFor([] { return g_ticks >= 21; }));
    timer.Stop();
    // Deadlines are absolute from the start: the twentieth tick never comes
    // before twenty periods have passed (a late first tick cannot shorten
    // the count, as a span between two ticks could seem to).
    const auto span = Clock::duration(g_tickAt[19] - started);
    EXPECT_GE(span, std::chrono::milliseconds(20 * TIMER_START_MS));
}

TEST_F(TimerBuild, PeriodIsRaisedToTheLeastAndLoweredToTheGreatest) {
    const struct {
        uint32_t asked, least, greatest, used;
    } cases[] = {
        {TIMER_START_MS, 1, 1'000'000, TIMER_START_MS},
        {TIMER_START_MS, 10, 1'000'000, 10},  // a device whose least period is 10 ms
        {5, 10, 1'000'000, 10},
        {5, 1, 1'000'000, 5},
        {0, 1, 1'000'000, 1},
        {1000, 1, 500, 500},  // a device whose greatest period is below 1000
        {10, 15, 1'000'000, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMultimediaTimer::PeriodWithin(c.asked, c.least, c.greatest), c.used)
            << c.asked << " on " << c.least << ".." << c.greatest;
}

TEST_F(TimerBuild, AskedPeriodsOnThisDevice) {
    CMultimediaTimer timer(&CountTick);
    for (const auto& [asked, used] :
         {std::pair{0u, 1u}, {50u, 50u}, {1000u, 1000u}, {2'000'000u, 1'000'000u}}) {
        uint32_t error = ~0u;
        ASSERT_TRUE(timer.Start(asked, error));
        EXPECT_EQ(timer.Period(), used) << asked;
        timer.Stop();
    }
}

TEST_F(TimerBuild, AOneShotTicksOnceUntilStartedAgain) {
    CMultimediaTimer timer(&OneShot);
    for (int round = 1; round <= 2; ++round) {
        uint32_t error = ~0u;
        ASSERT_TRUE(timer.Start(error));
        ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
        EXPECT_EQ(g_ticks, round);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(g_ticks, round);
    }
}

}  // namespace
