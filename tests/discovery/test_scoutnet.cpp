// The exported class as the main program uses it, with the real timings
// (probe every 10 s, expiry 5000 ms, retry 7000 ms), in a private network
// namespace (see scout_netns.sh).
#include <gtest/gtest.h>

#include <discovery/scoutnet.h>

#include <chrono>
#include <thread>

#include "scout_phone.h"
#include "test_main.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using namespace testscout;
namespace wire = scoutnet::wire;

namespace {

// They broadcast: only where loopback is the sole interface.
[[maybe_unused]] const bool kSuite = testmain::Register({.onlyLoopback = "scoutnet_test"});

constexpr uint16_t kPort = wire::kDefaultPort;

long Ms(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

TEST(Scoutnet, ResultCodes) {
    TaviScoutnet scout;
    EXPECT_EQ(TaviScoutnet::InitWinsock(), 0);

    TaviDevInfo stale{};
    TaviDevInfo* list = &stale;
    int count = -1;
    scout.GetDevList(&list, &count);  // before Start
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    scout.FreeDevList(nullptr);

    EventLog a, b;
    EXPECT_EQ(scout.RegisterEvent(&EventLog::Callback, &a), 0);
    EXPECT_EQ(scout.RegisterEvent(&EventLog::Callback, &a), -2);
    EXPECT_EQ(scout.RegisterEvent(&EventLog::Callback, &b), 0);
    scout.UnregisterEvent(&EventLog::Callback, &b);
    EXPECT_EQ(scout.RegisterEvent(&EventLog::Callback, &b), 0);

    EXPECT_EQ(scout.Start(5000, 7000, wire::kDefaultPortText), 0);
    EXPECT_EQ(scout.Start(5000, 7000, wire::kDefaultPortText), -2);
    scout.GetDevList(&list, &count);  // started, nothing heard yet
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(Scoutnet, RealTimings) {
    ProbeWatch watch(kPort);
    ASSERT_TRUE(watch.ok());
    EventLog events;
    auto scout = std::make_unique<TaviScoutnet>();
    ASSERT_EQ(scout->RegisterEvent(&EventLog::Callback, &events), 0);
    const auto started = Clock::now();
    ASSERT_EQ(scout->Start(5000, 7000, "48375"), 0);
    SeenProbe first, second;
    ASSERT_TRUE(watch.Next(&first, 5s));
    EXPECT_EQ(first.payload, std::vector<uint8_t>(10, 0));

    Phone phone("127.0.0.7", kPort);
    // Before the send: discovery may hear it before this thread goes on.
    const auto sent = Clock::now();
    ASSERT_TRUE(phone.Announce(Announcement{wire::kFormatFields, 0xBCF7, 1, "Tavi phone\tiPhone"}));
    ASSERT_TRUE(events.WaitCount(TaviDevAdded, 1, 5s));
    TaviDevInfo* list = nullptr;
    int count = 0;
    scout->GetDevList(&list, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0].ip, "127.0.0.7");
    EXPECT_STREQ(list[0].port, "48375");
    EXPECT_EQ(std::u16string(list[0].text[0]), u"Tavi phone");
    EXPECT_EQ(std::u16string(list[0].text[1]), u"iPhone");
    EXPECT_EQ(list[0].flag, 1);
    scout->FreeDevList(list);

    // Removed at the first quiet wait more than 5 s after the announcement:
    // never before (1 ms for rounding), and however late a loaded machine
    // runs the waits, the expiry ends the entry.
    ASSERT_TRUE(events.WaitCount(TaviDevRemoved, 1, 30s));
    const long removedAfter = Ms(events.Events().back().at - sent);
    EXPECT_GE(removedAfter, 5000 - 1);
    EXPECT_LT(removedAfter, 5 * (5000 + 300));

    // The next probe once more than 10 s have passed since the first, which
    // came after the start. Measured from the start: this thread may read
    // the first probe late.
    ASSERT_TRUE(watch.Next(&second, 30s));
    EXPECT_GE(Ms(second.at - started), 10000 - 1);

    const auto t0 = Clock::now();
    scout.reset();
    EXPECT_LT(Ms(Clock::now() - t0), 5 * 500);  // a stop ends the wait at once
}

TEST(Scoutnet, PortTextIsCutToNineCharacters) {
    ProbeWatch watch(4837);
    EventLog events;
    TaviScoutnet scout;
    ASSERT_EQ(scout.RegisterEvent(&EventLog::Callback, &events), 0);
    ASSERT_EQ(scout.Start(5000, 7000, "0000048375"), 0);  // "000004837"
    SeenProbe probe;
    ASSERT_TRUE(watch.Next(&probe, 5s));
    Phone phone("127.0.0.7", 4837);
    ASSERT_TRUE(phone.Announce(Announcement{wire::kFormatName, 1, 0, "p"}));
    EXPECT_TRUE(events.WaitCount(TaviDevAdded, 1, 5s));
}

TEST(Scoutnet, AssignedObjectsShareOneDiscovery) {
    EventLog events;
    TaviScoutnet survivor;
    {
        TaviScoutnet first;
        ASSERT_EQ(first.RegisterEvent(&EventLog::Callback, &events), 0);
        ASSERT_EQ(first.Start(5000, 7000, "48375"), 0);
        survivor = first;
        EXPECT_EQ(survivor.Start(5000, 7000, "48375"), -2);
        EXPECT_EQ(survivor.RegisterEvent(&EventLog::Callback, &events), -2);
    }
    // The first object is gone; discovery goes on for the one still sharing it.
    Phone phone("127.0.0.7", kPort);
    ASSERT_TRUE(testwait::Until(
        [&] {
            phone.Announce(Announcement{wire::kFormatName, 1, 0, "p"});
            return events.Count(TaviDevAdded) == 1;
        },
        5s, 100ms));
    TaviDevInfo* list = nullptr;
    int count = 0;
    survivor.GetDevList(&list, &count);
    EXPECT_EQ(count, 1);
    survivor.FreeDevList(list);

    TaviScoutnet fresh;
    survivor = fresh;  // lets go of (and stops) the shared discovery
    survivor.GetDevList(&list, &count);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

struct SelfDestruct {
    TaviScoutnet* scout = nullptr;
    std::atomic<bool> done{false};
};
void DestroyOwner(TaviDevEnumCBType, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                  const char16_t*, const char*, const char*, int, void* user) {
    auto* s = static_cast<SelfDestruct*>(user);
    delete s->scout;  // against the rules, but it must not hang or crash
    s->scout = nullptr;
    s->done.store(true);
}

TEST(Scoutnet, DestroyedFromItsOwnCallback) {
    static SelfDestruct target;
    target.scout = new TaviScoutnet;
    ASSERT_EQ(target.scout->RegisterEvent(&DestroyOwner, &target), 0);
    ASSERT_EQ(target.scout->Start(5000, 7000, "48375"), 0);
    Phone phone("127.0.0.7", kPort);
    ASSERT_TRUE(testwait::Until(
        [&] {
            phone.Announce(Announcement{wire::kFormatName, 1, 0, "p"});
            return target.done.load();
        },
        5s, 100ms));
    std::this_thread::sleep_for(200ms);  // the thread ends on its own
}

}  // namespace
