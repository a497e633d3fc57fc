// Discovery over real sockets in a private network namespace (only lo and
// a broadcast route, see scout_netns.sh): simulated phones on 127.0.0.N
// announce, a raw socket sees the probes. Internal objects with shortened
// probe interval, expiry and retry times where the real ones would make a
// test slow; test_scoutnet.cpp runs the exported class with the real ones.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "scout.h"
#include "scout_phone.h"
#include "test_main.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using namespace testscout;
using scoutnet::Scout;
using scoutnet::ScoutSettings;
namespace wire = scoutnet::wire;

namespace {

// They broadcast: only where loopback is the sole interface.
[[maybe_unused]] const bool kSuite = testmain::Register({.onlyLoopback = "scoutnet_netns_test"});

// The namespace is this test's alone: the fixed port is free.
constexpr uint16_t kPort = wire::kDefaultPort;
constexpr const char* kPortText = wire::kDefaultPortText;

Announcement Named(const std::string& text, uint8_t format = wire::kFormatName, uint16_t port = kPort,
                   uint8_t flag = 0) {
    return Announcement{format, port, flag, text};
}

long Ms(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class ScoutTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (scout_) scout_->Stop();
    }
    // Starts discovery and waits for its first probe: it listens from then on.
    void Begin(int expiryMs = 5000, int retryMs = 7000, ScoutSettings settings = {}) {
        scout_ = Scout::Create(settings);
        ASSERT_TRUE(scout_);
        ASSERT_EQ(scout_->RegisterEvent(&EventLog::Callback, &events_), 0);
        started_ = Clock::now();
        ASSERT_EQ(scout_->Start(expiryMs, retryMs, kPortText), 0);
        ASSERT_TRUE(watch_.Next(&firstProbe_, 5s)) << "no probe";
    }
    std::vector<Event> Of(const std::string& ip) const {
        std::vector<Event> mine;
        for (const Event& e : events_.Events())
            if (e.ip == ip) mine.push_back(e);
        return mine;
    }
    // Sends the sentinel phone's next name and waits for its event: the
    // datagrams sent before it on the same path have been handled by then.
    // Sent again while no event comes, in case a receive buffer overrun by
    // a test's burst dropped it (the same name again raises nothing more).
    void Settle() {
        const size_t before = Of(sentinel_.address()).size();
        const Announcement next = Named("sentinel " + std::to_string(++sentinelName_));
        bool seen = false;
        for (int i = 0; i < 10 && !seen; ++i) {
            ASSERT_TRUE(sentinel_.Announce(next));
            seen = testwait::Until([&] { return Of(sentinel_.address()).size() > before; }, 1s);
        }
        ASSERT_TRUE(seen);
        ASSERT_EQ(Of(sentinel_.address()).size(), before + 1);
    }
    std::vector<std::string> DeviceAddresses() {
        TaviDevInfo* list = nullptr;
        int count = -1;
        scout_->GetDevList(&list, &count);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.emplace_back(list[i].ip);
        Scout::FreeDevList(list);
        return out;
    }

    ProbeWatch watch_{kPort};
    EventLog events_;
    std::shared_ptr<Scout> scout_;
    Clock::time_point started_;
    SeenProbe firstProbe_;
    Phone sentinel_{"127.0.0.250", kPort};
    int sentinelName_ = 0;
};


// Sends this process's stderr to a temporary file until destroyed, so a test
// can wait for a line a worker thread prints instead of sleeping.
class StderrFile {
public:
    StderrFile() {
        char name[] = "/tmp/scout-stderr.XXXXXX";
        fd_ = ::mkstemp(name);
        ::unlink(name);
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(fd_, 2);
    }
    ~StderrFile() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(fd_);
    }
    std::string Text() const {
        std::string out;
        char buf[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return out;
    }
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Text().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    int fd_ = -1;
    int saved_ = -1;
};

// A phone bound to port 0 before Begin could otherwise get the discovery
// port; the scout's IPv4 bind then fails and it hears only IPv6.
TEST(ScoutNamespace, KeepsTheDiscoveryPortFromPortZeroBinds) { EXPECT_TRUE(testnet::PortReserved(kPort)); }

TEST_F(ScoutTest, ProbeBytesAndTiming) {
    ASSERT_TRUE(watch_.ok()) << "raw socket";
    constexpr int kInterval = 2000;
    ScoutSettings settings;
    settings.probeIntervalMs = kInterval;
    Begin(5000, 7000, settings);
    // The first probe as soon as the sockets are bound, long before the
    // interval: ten zero bytes to the limited-broadcast address, from a port
    // of its own.
    EXPECT_LT(Ms(firstProbe_.at - started_), kInterval);
    EXPECT_EQ(firstProbe_.payload, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(firstProbe_.destination, "255.255.255.255");
    EXPECT_EQ(firstProbe_.destinationPort, kPort);
    EXPECT_NE(firstProbe_.sourcePort, kPort);
    // Then one whenever more than the interval has passed, checked before
    // each wait of at most 300 ms. A probe is seen when this thread reads
    // it, late at times, so the gaps are measured from the start: the k-th
    // probe after the first is sent more than k intervals after it, which
    // itself comes after the start (1 ms for rounding).
    for (int i = 1; i <= 3; ++i) {
        SeenProbe next;
        ASSERT_TRUE(watch_.Next(&next, std::chrono::milliseconds(5 * kInterval)));
        EXPECT_EQ(next.payload, std::vector<uint8_t>(10, 0));
        EXPECT_GE(Ms(next.at - started_), i * kInterval - 1) << "probe " << i + 1;
    }
}

TEST_F(ScoutTest, AddedCarriesTextsAddressPortAndFlag) {
    Begin();
    struct Case {
        const char* phone;
        const char* to;  // the phone's destination at the discovery port
        Announcement announcement;
        const char* port;
        int flag;
        std::u16string texts[5];
    } cases[] = {
        {"127.0.0.7",
         "255.255.255.255",
         Named("Pixel\tandroid\tb\tc\td", wire::kFormatFields, 0xBCF7, 1),
         "48375",
         1,
         {u"Pixel", u"android", u"b", u"c", u"d"}},
        {"127.0.0.8",
         "127.0.0.1",
         Named("My\tPhone", wire::kFormatName, 54321, 0),
         "54321",
         0,
         {u"My\tPhone"}},
        {"127.0.0.9",
         "255.255.255.255",
         Named("Zo\xC3\xAB \xF0\x9F\x93\xB1"),
         "48375",
         0,
         {u"Zo\u00EB \U0001F4F1"}},
        {"::1", "::1", Named("six", wire::kFormatFields, 7, 1), "7", 1, {u"six"}},
    };
    for (const Case& c : cases) {
        Phone phone(c.phone, kPort);
        ASSERT_TRUE(phone.ok()) << c.phone;
        ASSERT_TRUE(phone.Announce(c.announcement, c.to)) << c.phone;
        ASSERT_TRUE(testwait::Until([&] { return !Of(c.phone).empty(); }, 5s)) << c.phone;
        const std::vector<Event> mine = Of(c.phone);
        ASSERT_EQ(mine.size(), 1u) << c.phone;
        EXPECT_EQ(mine[0].kind, TaviDevAdded);
        EXPECT_EQ(mine[0].port, c.port) << c.phone;
        EXPECT_EQ(mine[0].flag, c.flag) << c.phone;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(mine[0].text[k], c.texts[k]) << c.phone << " text " << k + 1;
    }
    EXPECT_EQ(DeviceAddresses(), (std::vector<std::string>{"127.0.0.7", "127.0.0.8", "127.0.0.9", "::1"}));
}

TEST_F(ScoutTest, PhonesAnswerTheProbe) {
    // Phones that only answer probes are found through the first one.
    std::vector<std::pair<std::string, Announcement>> phones;
    for (int i = 0; i < 5; ++i)
        phones.emplace_back(PhoneAddress(10 + i), Named("phone " + std::to_string(i)));
    Fleet fleet(kPort, phones);
    ASSERT_TRUE(fleet.ok());
    fleet.AnswerProbes();
    Begin();
    ASSERT_TRUE(events_.WaitCount(TaviDevAdded, 5, 5s));
    fleet.Stop();
    EXPECT_EQ(DeviceAddresses(), (std::vector<std::string>{"127.0.0.12", "127.0.0.13", "127.0.0.14",
                                                           "127.0.0.15", "127.0.0.16"}));
    for (const Event& e : events_.Events())
        EXPECT_EQ(e.text[0], u"phone " + std::u16string(1, char16_t(u'0' + (e.ip.back() - '2')))) << e.ip;
}

TEST_F(ScoutTest, ChangedOnlyForNameOrPortOrFlag) {
    Begin();
    Phone phone("127.0.0.5", kPort);
    struct Step {
        Announcement announcement;
        bool changed;  // else nothing is raised
        std::u16string name, second;
        const char* port;
        int flag;
    } steps[] = {
        {Named("one\tx", wire::kFormatFields), false, u"one", u"x", "48375", 0},  // the Added
        {Named("one\tx", wire::kFormatFields), false, u"", u"", "", 0},
        {Named("one\ty", wire::kFormatFields), false, u"", u"", "", 0},  // second text alone
        {Named("two\ty", wire::kFormatFields), true, u"two", u"x", "48375", 0},
        {Named("two\ty", wire::kFormatFields, 1234), true, u"two", u"x", "1234", 0},
        {Named("two\ty", wire::kFormatFields, 1234, 1), true, u"two", u"x", "1234", 1},
    };
    size_t seen = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        ASSERT_TRUE(phone.Announce(s.announcement));
        Settle();
        const std::vector<Event> mine = Of(phone.address());
        const bool raised = mine.size() > seen;
        EXPECT_EQ(raised, i == 0 || s.changed) << "step " << i;
        if (!raised) continue;
        ASSERT_EQ(mine.size(), seen + 1) << "step " << i;
        const Event& e = mine.back();
        EXPECT_EQ(e.kind, i == 0 ? TaviDevAdded : TaviDevChanged) << "step " << i;
        EXPECT_EQ(e.text[0], s.name) << "step " << i;
        EXPECT_EQ(e.text[1], s.second) << "step " << i;  // the first-heard second text stays
        EXPECT_EQ(e.port, s.port) << "step " << i;
        EXPECT_EQ(e.flag, s.flag) << "step " << i;
        seen = mine.size();
    }
    // Another sender port of the same address is the same device.
    Phone twin("127.0.0.5", kPort);
    ASSERT_TRUE(twin.Announce(Named("three", wire::kFormatName, 1234, 1)));
    Settle();
    ASSERT_EQ(Of("127.0.0.5").size(), seen + 1);
    EXPECT_EQ(Of("127.0.0.5").back().kind, TaviDevChanged);
}

TEST_F(ScoutTest, MalformedAnnouncementsAreIgnored) {
    Begin();
    auto bytes = [](const Announcement& a) { return a.Encode(); };
    std::vector<uint8_t> unterminated = bytes(Named("abc"));
    unterminated.back() = 'x';
    std::vector<uint8_t> wrongTag = bytes(Named("abc"));
    wrongTag[3] = 0x3B;
    struct Case {
        const char* what;
        const char* phone;
        const char* to;
        std::vector<uint8_t> datagram;
    } cases[] = {
        {"wrong tag", "127.0.0.20", "255.255.255.255", wrongTag},
        {"format 3", "127.0.0.21", "255.255.255.255", bytes(Named("abc", 3))},
        {"format 0", "127.0.0.22", "127.0.0.1", bytes(Named("abc", 0))},
        {"flag 2", "127.0.0.23", "255.255.255.255", bytes(Named("abc", 1, kPort, 2))},
        {"no terminator", "127.0.0.24", "255.255.255.255", unterminated},
        {"eight bytes", "127.0.0.25", "255.255.255.255", {0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 0}},
        {"invalid UTF-8", "127.0.0.26", "255.255.255.255", bytes(Named("caf\xE9"))},
        {"surrogate in UTF-8", "127.0.0.27", "255.255.255.255", bytes(Named("\xED\xA0\x80"))},
        {"a probe", "127.0.0.28", "255.255.255.255", std::vector<uint8_t>(10, 0)},
        // The address text would not fit the record's 29 characters.
        {"long address", "2001:db8:1111:2222:3333:4444:5555:6666", "::1", bytes(Named("abc"))},
    };
    for (const Case& c : cases) {
        Phone phone(c.phone, kPort);
        ASSERT_TRUE(phone.ok()) << c.what;
        ASSERT_TRUE(phone.SendBytes(c.datagram, c.to)) << c.what;
    }
    Phone v6("::1", kPort);  // the IPv6 path's own sentinel
    ASSERT_TRUE(v6.Announce(Named("ok"), "::1"));
    ASSERT_TRUE(testwait::Until([&] { return !Of("::1").empty(); }, 5s));
    Settle();
    for (const Case& c : cases) EXPECT_TRUE(Of(c.phone).empty()) << c.what;
    EXPECT_EQ(DeviceAddresses(), (std::vector<std::string>{"127.0.0.250", "::1"}));
}

TEST_F(ScoutTest, OversizedDatagramIsDroppedWithoutWipingTheTable) {
    // A stalled cycle would show as a 60 s gap and the device added again.
    Begin(5000, 60000);
    Phone phone("127.0.0.5", kPort);
    ASSERT_TRUE(phone.Announce(Named("before")));
    ASSERT_TRUE(events_.WaitCount(TaviDevAdded, 1, 5s));

    Phone noisy("127.0.0.6", kPort);
    std::vector<uint8_t> big = Named(std::string(wire::kMaxTextBytes + 1, 'n')).Encode();  // 129 bytes
    ASSERT_EQ(big.size(), wire::kMaxDatagram + 1);
    ASSERT_TRUE(noisy.SendBytes(big));
    ASSERT_TRUE(noisy.SendBytes(std::vector<uint8_t>(60000, 0)));

    ASSERT_TRUE(phone.Announce(Named("after")));
    ASSERT_TRUE(events_.WaitCount(TaviDevChanged, 1, 2s)) << "discovery stalled";
    EXPECT_EQ(Of("127.0.0.5").back().text[0], u"after");
    EXPECT_EQ(events_.Count(TaviDevAdded), 1u);
    EXPECT_TRUE(Of("127.0.0.6").empty());
    EXPECT_EQ(DeviceAddresses(), std::vector<std::string>{"127.0.0.5"});
}

TEST_F(ScoutTest, SilentDeviceIsRemovedAfterTheExpiry) {
    Begin(600);
    Phone quiet("127.0.0.5", kPort), chatty("127.0.0.6", kPort);
    // Before the send: discovery may hear it before this thread goes on.
    const auto sent = Clock::now();
    ASSERT_TRUE(quiet.Announce(Named("quiet")));
    // The chatty phone speaks every 400 ms: it stays, and the waits between
    // its datagrams still time out.
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        while (!stop.load()) {
            chatty.Announce(Named("chatty"));
            std::this_thread::sleep_for(400ms);
        }
    });
    const bool removed = events_.WaitCount(TaviDevRemoved, 1, 10s);
    const auto at = Clock::now();
    std::this_thread::sleep_for(1000ms);
    stop.store(true);
    talker.join();
    ASSERT_TRUE(removed);
    std::vector<Event> gone = Of("127.0.0.5");
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[1].kind, TaviDevRemoved);
    EXPECT_EQ(gone[1].text[0], u"quiet");  // with the entry's data
    // Never before the expiry (1 ms for rounding); the expiry ends the
    // entry however late a loaded machine runs the waits.
    EXPECT_GE(Ms(at - sent), 600 - 1);
    EXPECT_LT(Ms(at - sent), 5 * (600 + 300));
    EXPECT_EQ(Of("127.0.0.6").size(), 1u);  // Added only
    EXPECT_EQ(DeviceAddresses(), std::vector<std::string>{"127.0.0.6"});
}

TEST_F(ScoutTest, DevicesExpireWhileTrafficNeverLetsTheWaitTimeOut) {
    // An expiry twenty times the busy phone's period, so that a loaded
    // machine never lets the busy one expire too.
    Begin(1000);
    Phone quiet("127.0.0.5", kPort), busy("127.0.0.6", kPort);
    const auto sent = Clock::now();
    ASSERT_TRUE(quiet.Announce(Named("quiet")));
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        while (!stop.load()) {
            busy.Announce(Named("busy"));
            std::this_thread::sleep_for(50ms);
        }
    });
    const bool removed = events_.WaitCount(TaviDevRemoved, 1, 15s);
    const auto at = Clock::now();
    stop.store(true);
    talker.join();
    ASSERT_TRUE(removed);
    EXPECT_EQ(Of("127.0.0.5").back().kind, TaviDevRemoved);
    EXPECT_GE(Ms(at - sent), 1000 - 1);
    EXPECT_LT(Ms(at - sent), 5 * (1000 + 300));
    EXPECT_EQ(Of("127.0.0.6").size(), 1u);
}

TEST_F(ScoutTest, TableHoldsAtMost4096Devices) {
    static_assert(wire::kMaxDevices == 4096);
    // Nothing may expire while a loaded machine fills the table.
    Begin(600000);
    // The sentinel is listed first: its renames still settle the full table.
    Settle();
    Crowd crowd(kPort, wire::kMaxDevices + 100, Named("p"));
    ASSERT_TRUE(crowd.ok());
    // Rounds from every sender not yet listed until the table is full: what
    // an overrun receive buffer dropped is sent again.
    std::set<std::string> listed;
    for (int round = 0; listed.size() + 1 < wire::kMaxDevices; ++round) {
        ASSERT_LT(round, 50) << listed.size() << " listed";
        size_t expected = events_.Count(TaviDevAdded);
        for (size_t i = 0; i < crowd.size(); ++i) {
            if (listed.count(crowd.address(i)) != 0) continue;
            ASSERT_TRUE(crowd.Send(i));
            // Keeps pace with discovery (each new address is one Added
            // while there is room), so the receive buffer seldom overruns;
            // whatever it drops goes again next round.
            if (++expected % 64 == 0)
                (void)events_.WaitCount(TaviDevAdded, std::min(expected, wire::kMaxDevices), 200ms);
        }
        Settle();
        for (const Event& e : events_.Events())
            if (e.kind == TaviDevAdded && e.ip != sentinel_.address()) listed.insert(e.ip);
    }
    // A device already in the full table still changes; new ones stay out.
    Phone late("127.0.0.9", kPort);
    ASSERT_TRUE(late.Announce(Named("late")));
    for (size_t i = 0; i < crowd.size(); ++i) {
        if (listed.count(crowd.address(i)) != 0) continue;
        ASSERT_TRUE(crowd.Send(i));
    }
    const size_t changed = events_.Count(TaviDevChanged);
    Settle();
    EXPECT_EQ(events_.Count(TaviDevChanged), changed + 1);
    EXPECT_EQ(events_.Count(TaviDevAdded), wire::kMaxDevices);
    EXPECT_TRUE(Of("127.0.0.9").empty());
    EXPECT_EQ(DeviceAddresses().size(), wire::kMaxDevices);
}

TEST_F(ScoutTest, PhoneIsFoundThroughAFloodFromAThousandAddresses) {
    // The real expiry and probe interval: the flood's senders stay listed
    // for as long as it lasts.
    Begin();
    Crowd crowd(kPort, 1000, Named("flood\tAndroid\t14", wire::kFormatFields));
    ASSERT_TRUE(crowd.ok());
    crowd.Flood(5000);
    // Every sender has spoken twice before the phone starts: whatever room
    // the table has, the flood has taken it.
    ASSERT_TRUE(testwait::Until([&] { return crowd.sent() >= 2 * crowd.size(); }, 10s));
    const size_t floodAdded = events_.Count(TaviDevAdded);
    EXPECT_GT(floodAdded, 0u);

    // A real phone announcing once a second is listed like any other.
    Fleet phone(kPort, {{"127.0.0.5", Named("real phone\tiPhone", wire::kFormatFields)}});
    ASSERT_TRUE(phone.ok());
    phone.AnnounceEvery(1000ms);
    ASSERT_TRUE(testwait::Until([&] { return !Of("127.0.0.5").empty(); }, 10s))
        << "phone not listed under the flood; " << floodAdded << " flood senders were";
    EXPECT_EQ(Of("127.0.0.5")[0].kind, TaviDevAdded);
    EXPECT_EQ(Of("127.0.0.5")[0].text[0], u"real phone");
    // Every sender of the flood is listed as well, each once.
    ASSERT_TRUE(events_.WaitCount(TaviDevAdded, crowd.size() + 1, 10s));
    EXPECT_EQ(events_.Count(TaviDevAdded), crowd.size() + 1);
    EXPECT_EQ(DeviceAddresses().size(), crowd.size() + 1);

    // Changes still come through the flood (sent again should the flood
    // have overrun the receive buffer just then).
    Phone twin("127.0.0.5", kPort);
    auto renamed = [&] {
        for (const Event& e : Of("127.0.0.5"))
            if (e.kind == TaviDevChanged && e.text[0] == u"renamed") return true;
        return false;
    };
    for (int i = 0; i < 10 && !renamed(); ++i) {
        ASSERT_TRUE(twin.Announce(Named("renamed")));
        (void)testwait::Until(renamed, 1s);
    }
    ASSERT_TRUE(renamed());

    // Once the flood ends its senders expire, each with one Removed; the
    // phone, still announcing, stays.
    crowd.Stop();
    ASSERT_TRUE(events_.WaitCount(TaviDevRemoved, crowd.size(), 30s));
    EXPECT_EQ(DeviceAddresses(), std::vector<std::string>{"127.0.0.5"});
    phone.Stop();
    EXPECT_EQ(events_.Count(TaviDevRemoved), crowd.size());
    for (const Event& e : Of("127.0.0.5")) EXPECT_NE(e.kind, TaviDevRemoved);
    EXPECT_EQ(Of(crowd.address(0)).size(), 2u);  // Added, Removed
    EXPECT_EQ(Of(crowd.address(999)).size(), 2u);
}

struct Tagged {
    std::mutex* mu;
    std::vector<int>* order;
    int tag;
};
void Ordered(TaviDevEnumCBType, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
             const char16_t*, const char*, const char*, int, void* user) {
    auto* t = static_cast<Tagged*>(user);
    std::lock_guard<std::mutex> g(*t->mu);
    t->order->push_back(t->tag);
}

TEST_F(ScoutTest, CallbacksRunInRegistrationOrder) {
    std::mutex mu;
    std::vector<int> order;
    Tagged first{&mu, &order, 1}, second{&mu, &order, 2};
    scout_ = Scout::Create();
    EXPECT_EQ(scout_->RegisterEvent(&Ordered, &second), 0);
    EXPECT_EQ(scout_->RegisterEvent(&Ordered, &first), 0);  // same callback, another user
    EXPECT_EQ(scout_->RegisterEvent(&Ordered, &second), -2);
    EXPECT_EQ(scout_->RegisterEvent(&EventLog::Callback, &events_), 0);
    ASSERT_EQ(scout_->Start(5000, 7000, kPortText), 0);
    ASSERT_TRUE(watch_.Next(&firstProbe_, 5s));

    Phone phone("127.0.0.5", kPort);
    ASSERT_TRUE(phone.Announce(Named("a")));
    ASSERT_TRUE(events_.WaitCount(TaviDevAdded, 1, 5s));
    scout_->UnregisterEvent(&Ordered, &second);
    ASSERT_TRUE(phone.Announce(Named("b")));
    ASSERT_TRUE(events_.WaitCount(TaviDevChanged, 1, 5s));
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 1}));
}

struct Reader {
    Scout* scout;
    std::atomic<int> seen{-1};
};
void ReadList(TaviDevEnumCBType, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
              const char16_t*, const char*, const char*, int, void* user) {
    auto* r = static_cast<Reader*>(user);
    TaviDevInfo* list = nullptr;
    int count = 0;
    r->scout->GetDevList(&list, &count);  // the lock is re-entrant
    Scout::FreeDevList(list);
    r->seen.store(count);
}

TEST_F(ScoutTest, CallbackMayReadTheDeviceList) {
    scout_ = Scout::Create();
    Reader reader{scout_.get()};
    ASSERT_EQ(scout_->RegisterEvent(&ReadList, &reader), 0);
    ASSERT_EQ(scout_->Start(5000, 7000, kPortText), 0);
    ASSERT_TRUE(watch_.Next(&firstProbe_, 5s));
    Phone phone("127.0.0.5", kPort);
    ASSERT_TRUE(phone.Announce(Named("a")));
    ASSERT_TRUE(testwait::Until([&] { return reader.seen.load() >= 0; }, 5s));
    EXPECT_EQ(reader.seen.load(), 1);
}

// Holds the discovery port on both families, so every bind fails.
struct PortTaken {
    int v4 = socket(AF_INET, SOCK_DGRAM, 0);
    int v6 = socket(AF_INET6, SOCK_DGRAM, 0);
    PortTaken() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        EXPECT_EQ(bind(v4, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        int on = 1;
        setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_port = htons(kPort);
        EXPECT_EQ(bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    }
    ~PortTaken() { Release(); }
    void Release() {
        if (v4 >= 0) close(v4);
        if (v6 >= 0) close(v6);
        v4 = v6 = -1;
    }
};

TEST_F(ScoutTest, FailedCycleIsRetriedAfterTheRetryTime) {
    PortTaken taken;
    scout_ = Scout::Create();
    ASSERT_EQ(scout_->RegisterEvent(&EventLog::Callback, &events_), 0);
    {
        // The first cycle has failed once it says so, however late a
        // loaded machine runs it.
        StderrFile err;
        ASSERT_EQ(scout_->Start(5000, 400, kPortText), 0);
        EXPECT_TRUE(err.WaitFor("ERROR: 98\n", 10s)) << err.Text();  // EADDRINUSE
    }
    taken.Release();
    ASSERT_TRUE(watch_.Next(&firstProbe_, 5s)) << "no later cycle";
    Phone phone("127.0.0.5", kPort);
    ASSERT_TRUE(phone.Announce(Named("back")));
    EXPECT_TRUE(events_.WaitCount(TaviDevAdded, 1, 5s));
}

TEST_F(ScoutTest, UnresolvablePortIsReported) {
    scout_ = Scout::Create();
    std::string errors;
    {
        StderrFile err;
        ASSERT_EQ(scout_->Start(5000, 60000, "no-such"), 0);
        EXPECT_TRUE(err.WaitFor("\n", 5s));
        errors = err.Text();
    }
    EXPECT_EQ(errors.rfind("ERROR: getaddrinfo: ", 0), 0u) << errors;
    SeenProbe none;
    EXPECT_FALSE(watch_.Next(&none, 200ms)) << "no probe without sockets";
}

TEST_F(ScoutTest, StopIsPromptDuringTheRetryWait) {
    PortTaken taken;
    scout_ = Scout::Create();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(scout_->Start(5000, 60000, kPortText), 0);
    std::this_thread::sleep_for(200ms);
    ::testing::internal::GetCapturedStderr();
    const auto t0 = Clock::now();
    scout_->Stop();
    EXPECT_LT(Ms(Clock::now() - t0), 5 * 500);  // far from the 60 s wait
}

TEST_F(ScoutTest, StopIsPromptWhileListening) {
    // A wait for datagrams far longer than Stop may take.
    ScoutSettings settings;
    settings.waitMs = 60000;
    Begin(5000, 7000, settings);
    const auto t0 = Clock::now();
    scout_->Stop();
    EXPECT_LT(Ms(Clock::now() - t0), 5 * 500);  // no need to wait out the wait
    EXPECT_TRUE(scout_->Started());
    EXPECT_EQ(scout_->Start(5000, 7000, kPortText), -2);  // an object starts once
}

// A callback that outlasts Stop's bounded wait: Stop returns, and the
// thread left behind ends later without touching freed memory. The callback
// returns only once the test lets it (or after a minute, so that a failed
// test cannot hold the thread for ever).
struct Blocker {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> left{false};
};
void Block(TaviDevEnumCBType, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
           const char16_t*, const char*, const char*, int, void* user) {
    auto* b = static_cast<Blocker*>(user);
    b->entered.store(true);
    (void)testwait::Until([&] { return b->release.load(); }, 60s);
    b->left.store(true);
}

TEST_F(ScoutTest, CallbackOutlastingStopLeavesNothingBehind) {
    static Blocker blocker;  // outlives the thread left behind
    ScoutSettings settings;
    settings.stopWaitMs = 200;
    scout_ = Scout::Create(settings);
    ASSERT_EQ(scout_->RegisterEvent(&Block, &blocker), 0);
    ASSERT_EQ(scout_->RegisterEvent(&EventLog::Callback, &events_), 0);
    ASSERT_EQ(scout_->Start(5000, 7000, kPortText), 0);
    ASSERT_TRUE(watch_.Next(&firstProbe_, 5s));
    Phone phone("127.0.0.5", kPort);
    ASSERT_TRUE(phone.Announce(Named("a")));
    ASSERT_TRUE(testwait::Until([&] { return blocker.entered.load(); }, 5s));
    ::testing::internal::CaptureStderr();
    const auto t0 = Clock::now();
    scout_->Stop();
    const long took = Ms(Clock::now() - t0);
    ::testing::internal::GetCapturedStderr();
    // Stop waited its bound (never less; 1 ms for rounding), and no more
    // than a loaded machine adds to it.
    EXPECT_GE(took, 200 - 1);
    EXPECT_LT(took, 5 * 200);
    EXPECT_FALSE(blocker.left.load());
    std::weak_ptr<Scout> gone = scout_;
    scout_.reset();
    EXPECT_FALSE(gone.expired());  // the thread still holds it
    blocker.release.store(true);
    ASSERT_TRUE(testwait::Until([&] { return gone.expired(); }, 10s));
    EXPECT_TRUE(blocker.left.load());
    // No callback started once stopping: the log never saw the device.
    EXPECT_EQ(events_.Count(TaviDevAdded), 0u);
}

}  // namespace
