/*
 * Exercises a periodic timer in real time: a test hands a plain function to the constructor,
 * starts the timer and watches what the callback leaves in the shared atomics. The callback's
 * return value steers the timer, false to go on and true to end after this tick. Waiting on a
 * condition shows that ticks come, and 50 ms without a change stands for their end. The globals
 * outlive a single test, so SetUp resets them, and two tests call it again between their own
 * cases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <palmhub/mmtimer.h>
#include "timer_test_util.h"

using namespace timer_test;

namespace {

// Callbacks take no argument, so they share these.
std::atomic<int> g_ticks{0};
std::atomic<bool> g_inside{false};
// A successful Start reports 0, so ~0u here means that no Start inside a callback has reported
// yet.
std::atomic<uint32_t> g_innerError{~0u};
// Must be set before Start, as the callbacks that use it do not check for null.
CMultimediaTimer* g_timer = nullptr;

bool CountTick() {
    ++g_ticks;
    return false;
}

bool StopAfterFirst() {
    ++g_ticks;
    return true;
}

// These count last, so that a counted tick means the callback's work is done.
bool StopFromInside() {
    // A Stop that waited for the running callback would wait for itself here, and the tick below
    // would never be counted.
    g_timer->Stop();
    ++g_ticks;
    return false;
}

bool RestartFromInside() {
    uint32_t error = ~0u;
    // A period of 1000 s keeps the restarted timer silent for the rest of the test, so the count
    // stays at one.
    g_timer->Start(1'000'000, error);
    g_innerError = error;
    ++g_ticks;
    return false;
}

bool SlowTick() {
    g_inside = true;
    std::this_thread::sleep_for(30ms);
    // Counted before g_inside falls, so a test that sees the callback finished also finds its tick
    // in the count.
    ++g_ticks;
    g_inside = false;
    return false;
}

class MultimediaTimer : public ::testing::Test {
protected:
    void SetUp() override {
        g_ticks = 0;
        g_inside = false;
        g_innerError = ~0u;
        g_timer = nullptr;
    }
    // The count must not move once the timer is stopped.
    static void ExpectNoMoreTicks() {
        const int now = g_ticks;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(g_ticks, now);
    }
};

}  // namespace

TEST_F(MultimediaTimer, PeriodIsKeptWithinTheDeviceRange) {
    const struct {
        uint32_t asked;
        uint32_t used;
    } cases[] = {
        {0, 1},
        {1, 1},
        {10, 10},
        {50, 50},
        {1000, 1000},
        {1'000'000, 1'000'000},
        {1'000'001, 1'000'000},
        {0xFFFFFFFFu, 1'000'000},
    };
    CMultimediaTimer timer(&CountTick);
    // One timer goes through all the cases, which also covers starting again after Stop. A period
    // out of range is clamped, not refused: 0 runs as 1 and 1'000'001 as 1'000'000.
    for (const auto& c : cases) {
        uint32_t error = ~0u;
        ASSERT_TRUE(timer.Start(c.asked, error)) << c.asked;
        EXPECT_EQ(error, 0u);
        EXPECT_TRUE(timer.IsRunning());
        EXPECT_EQ(timer.Period(), c.used) << c.asked;
        EXPECT_EQ(timer.Resolution(), 1u);
        timer.Stop();
        EXPECT_FALSE(timer.IsRunning());
        EXPECT_EQ(timer.Period(), 0u);
        EXPECT_EQ(timer.Resolution(), 0u);
    }
    timer.Stop();  // harmless when stopped
}

TEST_F(MultimediaTimer, LibraryStartRunsAtTenMilliseconds) {
    CMultimediaTimer timer(&CountTick);
    uint32_t error = ~0u;
    ASSERT_TRUE(timer.Start(error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(timer.Period(), 10u);
    EXPECT_TRUE(WaitFor([] { return g_ticks >= 3; }));
}

TEST_F(MultimediaTimer, CallbackReturningTrueTicksOnceUntilStartedAgain) {
    CMultimediaTimer timer(&StopAfterFirst);
    for (int round = 1; round <= 2; ++round) {
        uint32_t error = ~0u;
        ASSERT_TRUE(timer.Start(1, error));
        // Waits for the timer's state and not for the count, since the tick is counted before the
        // callback returns the true that ends the timer.
        ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
        // The count is not reset between rounds, so 2 after the second round means one tick for
        // each Start.
        EXPECT_EQ(g_ticks, round);
        EXPECT_EQ(timer.Period(), 0u);
        EXPECT_EQ(timer.Resolution(), 0u);
        ExpectNoMoreTicks();
    }
}

TEST_F(MultimediaTimer, StartOnARunningTimerReplacesIt) {
    CMultimediaTimer timer(&CountTick);
    uint32_t error = ~0u;
    ASSERT_TRUE(timer.Start(1, error));
    ASSERT_TRUE(timer.Start(1, error));
    ASSERT_TRUE(WaitFor([] { return g_ticks >= 5; }));
    // A 1 ms event left behind would keep counting.
    ASSERT_TRUE(timer.Start(1'000'000, error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(timer.Period(), 1'000'000u);
    EXPECT_TRUE(timer.IsRunning());
    ExpectNoMoreTicks();
}

TEST_F(MultimediaTimer, CallbackCanStopOrRestartItsOwnTimer) {
    const struct {
        const char* name;
        CMultimediaTimer::Callback cb;
        bool running;
        uint32_t period;
    } cases[] = {
        {"stop", &StopFromInside, false, 0},
        {"restart", &RestartFromInside, true, 1'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest runs SetUp once per test, not per case. Without this call the second case would
        // begin with a count of 1 and its wait for a tick would pass at once.
        SetUp();
        CMultimediaTimer timer(c.cb);
        g_timer = &timer;
        uint32_t error = ~0u;
        ASSERT_TRUE(timer.Start(1, error));
        ASSERT_TRUE(WaitFor([] { return g_ticks >= 1; }));
        ExpectNoMoreTicks();
        EXPECT_EQ(g_ticks, 1);
        EXPECT_EQ(timer.IsRunning(), c.running);
        EXPECT_EQ(timer.Period(), c.period);
        if (c.running) {
            EXPECT_EQ(g_innerError, 0u);
        }
    }
}

TEST_F(MultimediaTimer, StopAndDestructionWaitForARunningCallback) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        SetUp();
        auto timer = std::make_unique<CMultimediaTimer>(&SlowTick);
        uint32_t error = ~0u;
        ASSERT_TRUE(timer->Start(1, error));
        // Makes sure that Stop or the destructor meets a callback in the middle of its 30 ms
        // sleep.
        ASSERT_TRUE(WaitFor([] { return g_inside.load(); }));
        if (destroy) {
            timer.reset();
        } else {
            timer->Stop();
            EXPECT_FALSE(timer->IsRunning());
        }
        // Had the call returned early, the callback would still be asleep and the flag still true.
        EXPECT_FALSE(g_inside);
        ExpectNoMoreTicks();
    }
}

TEST_F(MultimediaTimer, StopAndDestructionArePromptWithALongPeriod) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        auto timer = std::make_unique<CMultimediaTimer>(&CountTick);
        uint32_t error = ~0u;
        ASSERT_TRUE(timer->Start(1'000'000, error));
        std::this_thread::sleep_for(20ms);  // let the timer thread reach its wait
        const auto t0 = Clock::now();
        if (destroy) {
            timer.reset();
        } else {
            timer->Stop();
        }
        // Waiting out the period would take 1000 s, so the generous limit still tells a woken
        // timer thread from one that sleeps on.
        EXPECT_LT(Clock::now() - t0, 2s);
    }
    EXPECT_EQ(g_ticks, 0);
}

TEST_F(MultimediaTimer, ConcurrentStartsAndStopsLeaveAConsistentTimer) {
    CMultimediaTimer timer(&CountTick);
    std::atomic<bool> go{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Threads 0 and 2 start the timer with periods of 1 and 3 ms while threads 1 and 3 stop
        // it, with no lock of their own around the calls.
        threads.emplace_back([&, t] {
            uint32_t error = 0;
            while (go) {
                if (t % 2 == 0)
                    timer.Start(1 + t, error);
                else
                    timer.Stop();
            }
        });
    }
    std::this_thread::sleep_for(200ms);
    go = false;
    for (auto& th : threads) th.join();
    uint32_t error = ~0u;
    ASSERT_TRUE(timer.Start(1, error));
    // Read after Start and compared with >, because the count already holds ticks from the
    // threads' starts.
    const int before = g_ticks;
    EXPECT_TRUE(WaitFor([&] { return g_ticks > before; }));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    ExpectNoMoreTicks();
}

TEST_F(MultimediaTimer, EventWithoutTimerObjectIsIgnored) {
    // Zeros in place of the user data lead to no timer object, so the call must return without
    // running a callback.
    CMultimediaTimer::TimerProc(1, 0, 0, 0, 0);
    EXPECT_EQ(g_ticks, 0);
}
