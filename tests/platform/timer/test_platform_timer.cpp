/*
 * Exercises the platform timer from device limits and refused arguments to tick timing and
 * killing. The event tests pass the address of a Probe as the user value of SetPeriodicEvent;
 * OnTick turns it back into a Probe on the timer's thread and records what happened, while the
 * test thread polls the atomics through WaitFor. A Probe lives on the test's stack, so an event
 * has to be ended before its test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <platform/mmtimer_api.h>
#include "timer_test_util.h"

namespace pt = platform::timer;
using namespace timer_test;

namespace {

struct Probe {
    std::atomic<int> ticks{0};
    std::atomic<bool> inside{false};
    std::atomic<uint32_t> killResult{~0u};
    std::chrono::milliseconds work{0};
    bool killSelf = false;
    std::vector<Clock::time_point> times;  // only the timer thread writes
    // Cap on the recorded times: with 20, later ticks add nothing and the size can be checked
    // exactly.
    size_t maxTimes = 0;
};

void OnTick(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t r1, uintptr_t r2) {
    auto* p = reinterpret_cast<Probe*>(user);
    EXPECT_EQ(msg, 0u);
    EXPECT_EQ(r1, 0u);
    EXPECT_EQ(r2, 0u);
    p->inside = true;
    if (p->times.size() < p->maxTimes) p->times.push_back(Clock::now());
    if (p->work.count() > 0) std::this_thread::sleep_for(p->work);
    // Stored before ticks rises, so a test that has seen the tick reads the final result.
    if (p->killSelf) p->killResult = pt::KillEvent(id);
    p->inside = false;
    ++p->ticks;  // last: a test that sees the count may end the probe's life
}

uintptr_t User(Probe& p) { return reinterpret_cast<uintptr_t>(&p); }

}  // namespace

TEST(PlatformTimer, DeviceCapsCoverOneMillisecondToOneMillionMilliseconds) {
    pt::TimeCaps caps{};
    ASSERT_EQ(pt::GetDevCaps(&caps), pt::kNoError);
    EXPECT_EQ(caps.periodMin, 1u);
    EXPECT_EQ(caps.periodMax, 1'000'000u);
    EXPECT_EQ(pt::GetDevCaps(nullptr), pt::kBadStruct);
}

TEST(PlatformTimer, PeriodRequestsOutsideTheRangeCannotBeDone) {
    const struct {
        uint32_t ms;
        uint32_t result;
    } cases[] = {
        {0, pt::kNoCanDo},         {1, pt::kNoError},         {10, pt::kNoError},
        {1'000'000, pt::kNoError}, {1'000'001, pt::kNoCanDo},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pt::BeginPeriod(c.ms), c.result) << c.ms;
        EXPECT_EQ(pt::EndPeriod(c.ms), c.result) << c.ms;
    }
}

TEST(PlatformTimer, EventsOutsideTheRangeOrWithoutCallbackAreRefused) {
    const struct {
        uint32_t ms;
        pt::TimerCallback cb;
    } cases[] = {
        {0, &OnTick},
        {1'000'001, &OnTick},
        {0xFFFFFFFFu, &OnTick},
        {10, nullptr},
    };
    Probe p;
    for (const auto& c : cases) EXPECT_EQ(pt::SetPeriodicEvent(c.ms, 1, c.cb, User(p)), 0u) << c.ms;
    EXPECT_EQ(pt::KillEvent(0), pt::kInvalidParam);
    EXPECT_EQ(pt::KillEvent(123456), pt::kInvalidParam);
}

TEST(PlatformTimer, TicksFollowAbsoluteDeadlines) {
    constexpr int kTicks = 20;
    Probe p;
    p.maxTimes = kTicks;
    p.times.reserve(kTicks);
    // Taken before the event exists, so it is no later than the creation time the deadlines count
    // from. The first tick must come at least 10 ms after it, the twentieth at least 200 ms.
    const auto start = Clock::now();
    const uint32_t id = pt::SetPeriodicEvent(10, 1, &OnTick, User(p));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return p.ticks >= kTicks; }));
    ASSERT_EQ(pt::KillEvent(id), pt::kNoError);
    EXPECT_EQ(pt::KillEvent(id), pt::kInvalidParam);
    ASSERT_EQ(p.times.size(), size_t(kTicks));
    for (int k = 0; k < kTicks; ++k) {
        // Never early: tick k is due at creation + (k + 1) periods.
        EXPECT_GE(p.times[k] - start, std::chrono::milliseconds(10 * (k + 1))) << k;
    }
}

TEST(PlatformTimer, KillWakesALongPeriodAtOnce) {
    Probe p;
    const uint32_t id = pt::SetPeriodicEvent(pt::kPeriodMax, 1, &OnTick, User(p));
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(20ms);  // let the thread reach its wait
    const auto t0 = Clock::now();
    EXPECT_EQ(pt::KillEvent(id), pt::kNoError);
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_EQ(p.ticks, 0);
}

TEST(PlatformTimer, KillFromItsOwnCallbackEndsTheEvent) {
    Probe p;
    p.killSelf = true;
    const uint32_t id = pt::SetPeriodicEvent(1, 1, &OnTick, User(p));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return p.ticks >= 1; }));
    // With a 1 ms period, 50 ms leaves room for dozens of further ticks if the kill from inside
    // the callback had not ended the event.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p.ticks, 1);
    EXPECT_EQ(p.killResult, pt::kNoError);
    EXPECT_EQ(pt::KillEvent(id), pt::kInvalidParam);
}

TEST(PlatformTimer, KillWaitsForARunningCallback) {
    Probe p;
    p.work = 50ms;
    const uint32_t id = pt::SetPeriodicEvent(1, 1, &OnTick, User(p));
    ASSERT_NE(id, 0u);
    // Waits for a callback in progress, so that KillEvent arrives during its 50 ms of work.
    ASSERT_TRUE(WaitFor([&] { return p.inside.load(); }));
    EXPECT_EQ(pt::KillEvent(id), pt::kNoError);
    EXPECT_FALSE(p.inside);
    const int after = p.ticks;
    // Longer than the 50 ms of work, so a callback that was still running or started late would
    // have been counted by now.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(p.ticks, after);
}
