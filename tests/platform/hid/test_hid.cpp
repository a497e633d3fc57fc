// The HID layer: which nodes count as the controller's collection, the
// fake backend's scripted answers, streams, unplugging and records, and
// the hidapi backend's enumeration on this machine.
#include <platform/hid.h>
#include <platform/hid_fake.h>

#include <gtest/gtest.h>

#include <thread>

namespace ph = platform::hid;

namespace {

constexpr uint16_t kVid = 0x1234;
constexpr uint16_t kPid = 0xABCD;

ph::FakeController Node(const std::string& path, int iface, uint16_t page, uint16_t usage, bool perCollection,
                        uint16_t vid = kVid, uint16_t pid = kPid) {
    ph::FakeController c;
    c.path = path;
    c.vendor = vid;
    c.product = pid;
    c.interfaceNumber = iface;
    c.usagePage = page;
    c.usage = usage;
    c.perCollection = perCollection;
    return c;
}

std::vector<std::string> Paths(const std::vector<ph::DeviceInfo>& infos) {
    std::vector<std::string> out;
    for (const auto& i : infos) out.push_back(i.path);
    return out;
}

}  // namespace

TEST(HidCollections, MatchByIdsInterfaceAndCollection) {
    ph::FakeBackend hid;
    // One node per collection: only the controller's collection counts.
    hid.Plug(Node("col01", 0, 0x0001, 0x0002, true));
    hid.Plug(Node("col04", 0, 0x0001, 0xFFF0, true));
    // One node per interface (hidraw): its first collection's usage says
    // nothing, so interface 0 counts and the probe decides.
    hid.Plug(Node("hidraw-if0", 0, 0x0001, 0x0002, false));
    hid.Plug(Node("hidraw-if1", 1, 0x0001, 0xFFF0, false));
    // Other ids.
    hid.Plug(Node("other-product", 0, 0x0001, 0xFFF0, false, kVid, 0x0001));
    hid.Plug(Node("other-vendor", 0, 0x0001, 0xFFF0, false, 0x0001, kPid));
    EXPECT_EQ((std::vector<std::string>{"col04", "hidraw-if0"}), Paths(ph::FindCollections(hid, kVid, kPid)));
}

TEST(HidFake, AnswersProbeAndIdentityAndRecordsEveryReport) {
    ph::ManualClock clock(5000);
    ph::FakeBackend hid(clock);
    auto c = Node("dev", 0, 1, 0xFFF0, true);
    for (int i = 0; i < 20; ++i) c.identity[i] = static_cast<uint8_t>(0xA0 + i);
    c.probeAnswer = 0x80;
    hid.Plug(c);

    auto dev = hid.Open("dev");
    ASSERT_NE(nullptr, dev);
    const uint8_t probe[8] = {7, 0, 0, 0, 2, 3, 0, 0};
    ASSERT_TRUE(dev->SendFeature(probe, 8));
    uint8_t answer[8] = {7};
    ASSERT_TRUE(dev->GetFeature(answer, 8));
    EXPECT_EQ(0x80, answer[0]);

    clock.SleepMs(100);
    const uint8_t step3[8] = {7, 0, 0, 0, 4, 1, 3, 0};
    ASSERT_TRUE(dev->SendFeature(step3, 8));
    ASSERT_TRUE(dev->GetFeature(answer, 8));
    EXPECT_EQ((std::vector<uint8_t>{0xA8, 0xA9, 0xAA, 0xAB, 0, 0, 0, 0}), std::vector<uint8_t>(answer, answer + 8));

    const auto records = hid.Features();
    ASSERT_EQ(4u, records.size());
    EXPECT_FALSE(records[0].get);
    EXPECT_EQ(std::vector<uint8_t>(probe, probe + 8), records[0].bytes);
    EXPECT_EQ(5000, records[0].timeMs);
    EXPECT_TRUE(records[1].get);
    EXPECT_EQ(0x80, records[1].bytes.at(0));
    EXPECT_EQ(5100, records[2].timeMs);
    EXPECT_EQ("dev", records[3].path);

    // A failing controller: transfers fail and are still recorded.
    hid.SetFailTransfers("dev", true);
    EXPECT_FALSE(dev->SendFeature(probe, 8));
    EXPECT_FALSE(dev->GetFeature(answer, 8));
    EXPECT_EQ(6u, hid.Features().size());
}

TEST(HidFake, StreamsOnAManualClockAndEndsReadsWhenUnplugged) {
    ph::ManualClock clock(1000);
    ph::FakeBackend hid(clock);
    hid.Plug(Node("dev", 0, 1, 0xFFF0, true));
    auto dev = hid.Open("dev");
    ASSERT_NE(nullptr, dev);
    uint8_t buf[64];
    EXPECT_EQ(ph::kReadTimeout, dev->Read(buf, sizeof buf, 0));

    // 250 reports a second from t = 2000: each read moves the clock to the
    // report's due time.
    std::vector<std::vector<uint8_t>> reports;
    for (int i = 0; i < 250; ++i) reports.push_back({1, static_cast<uint8_t>(i), 0, 0, 0, 0});
    hid.Stream("dev", reports, 250, 2000);
    EXPECT_EQ(250u, hid.Pending("dev"));
    ASSERT_EQ(6, dev->Read(buf, sizeof buf, 0));
    EXPECT_EQ(2000, clock.NowMs());
    ASSERT_EQ(6, dev->Read(buf, sizeof buf, 0));
    EXPECT_EQ(1, buf[1]);
    EXPECT_EQ(2004, clock.NowMs());
    EXPECT_EQ(2u, hid.Delivered("dev"));

    // A short read buffer takes the report's first bytes.
    ASSERT_EQ(3, dev->Read(buf, 3, 0));

    // Unplugged: no longer listed, opens fail, the open handle's reads end,
    // also one that is waiting.
    std::thread waiter;
    int waited = 1;
    {
        auto second = hid.Open("dev");
        ASSERT_NE(nullptr, second);
        hid.Unplug("dev");
        EXPECT_EQ(ph::kReadError, second->Read(buf, sizeof buf, 1000));
    }
    EXPECT_EQ(ph::kReadError, dev->Read(buf, sizeof buf, 0));
    EXPECT_EQ(nullptr, hid.Open("dev"));
    EXPECT_TRUE(hid.Enumerate(kVid, kPid).empty());

    // Plugged again: a new device on the same path; the old handle stays gone.
    hid.Plug(Node("dev", 0, 1, 0xFFF0, true));
    EXPECT_EQ(ph::kReadError, dev->Read(buf, sizeof buf, 0));
    auto again = hid.Open("dev");
    ASSERT_NE(nullptr, again);
    waiter = std::thread([&] { waited = again->Read(buf, sizeof buf, 5000); });
    hid.Unplug("dev");
    waiter.join();
    EXPECT_EQ(ph::kReadError, waited);
}

TEST(HidFake, WaitsForDueReportsOnTheSteadyClock) {
    ph::FakeBackend hid;  // steady clock
    hid.Plug(Node("dev", 0, 1, 0xFFF0, true));
    auto dev = hid.Open("dev");
    ASSERT_NE(nullptr, dev);
    uint8_t buf[8];
    const int64_t now = ph::SteadyClock().NowMs();
    hid.Stream("dev", {{1, 2, 3, 4, 5, 6}}, 1, now + 60000);
    // Not due: a zero wait returns at once without it.
    EXPECT_EQ(ph::kReadTimeout, dev->Read(buf, sizeof buf, 0));
    hid.Push("dev", {9, 9, 9, 9, 9, 9});  // queued behind the later one
    EXPECT_EQ(1u + 1u, hid.Pending("dev"));
}

TEST(HidManualClock, MovesOnlyForward) {
    ph::ManualClock clock(10);
    EXPECT_TRUE(clock.IsManual());
    clock.SleepMs(5);
    EXPECT_EQ(15, clock.NowMs());
    clock.AdvanceTo(12);
    EXPECT_EQ(15, clock.NowMs());
    clock.AdvanceTo(40);
    EXPECT_EQ(40, clock.NowMs());
    EXPECT_FALSE(ph::SteadyClock().IsManual());
    EXPECT_GT(ph::SteadyClock().NowMs(), 0);
}

// No controller is plugged here: the hidapi backend starts, lists what the
// machine has without failing, finds no controller for ids nobody uses and
// refuses a path that is no device.
TEST(HidHidapi, EnumerationSmoke) {
    auto hid = ph::MakeHidapiBackend();
    ASSERT_NE(nullptr, hid);
    const auto all = hid->Enumerate(0, 0);
    for (const auto& info : all) EXPECT_FALSE(info.path.empty());
    EXPECT_TRUE(ph::FindCollections(*hid, 0xFFFE, 0xFFFE).empty());
    EXPECT_EQ(nullptr, hid->Open("/nonexistent/hidraw-for-test"));
}
