// The DNS-SD search on a scripted client: browse replies called directly,
// resolves and address queries answered through the references' sockets.
#include <tavi/phone/bonjourservicebrowser.h>
#include <tavi/phone/bonjourserviceresolver.h>
#include <tavi/phone/searchiphonetaviservice.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_dnssd.h"
#include "phonetest.h"

using phonetest::Spin;
using phonetest::SpinUntil;

namespace {

constexpr DNSServiceFlags kAdd = kDNSServiceFlagsAdd;
constexpr DNSServiceFlags kMore = kDNSServiceFlagsMoreComing;

void Browse(BonjourServiceBrowser* b, DNSServiceFlags flags, const char* name) {
    BonjourServiceBrowser::BrowseReply(nullptr, flags, 0, kDNSServiceErr_NoError, name, "_tavi._tcp.", "local.", b);
}

QStringList Names(const QList<BonjourRecord>& list) {
    QStringList names;
    for (const BonjourRecord& r : list) names << r.serviceName + "=" + r.addressText + ":" + r.portText;
    return names;
}

class BonjourTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeDnsSd>();
        timings.browseDelayMs = 0;
        timings.retryIntervalMs = 1;
        timings.resolveTimeoutMs = 5000;
        // A pass's list goes out once, at its end, unless a test asks for
        // the early publication.
        timings.publishDelayMs = 60000;
        timings.nowMs = [this] { return now; };
    }
    // The search with its browse running and every emission recorded.
    void Start() {
        search = std::make_unique<SearchiPhoneTAVIService>(fake, timings);
        link = QObject::connect(search.get(), &SearchiPhoneTAVIService::updateTAVIRecords,
                                   [this](const QList<BonjourRecord>& l) { emitted << Names(l).join(' '); });
        ASSERT_TRUE(SpinUntil([&] { return search->Browser()->IsBrowsing(); }, 2000));
    }
    void Serve(const std::string& name, const std::string& host, uint16_t port,
               std::initializer_list<uint8_t> address) {
        fake->services[name] = {kDNSServiceErr_NoError, host, port};
        FakeDnsSd::SetAddress(fake->hosts[host], address);
    }

    std::shared_ptr<FakeDnsSd> fake;
    BonjourTimings timings;
    qint64 now = 100000;
    std::unique_ptr<SearchiPhoneTAVIService> search;
    QMetaObject::Connection link;
    QStringList emitted;
};

}  // namespace

TEST_F(BonjourTest, BrowseRepliesKeepTheListAndEmitOncePerBurst) {
    Start();
    QSignalSpy changed(search->Browser(), &BonjourServiceBrowser::currentBonjourRecordsChanged);
    Serve("A", "a.local.", 1001, {10, 0, 0, 1});
    Serve("B", "b.local.", 1002, {10, 0, 0, 2});
    Serve("C", "c.local.", 1003, {10, 0, 0, 3});
    struct Step {
        DNSServiceFlags flags;
        const char* name;
        int emissions;
        const char* emitted;  // the search's list after the step
    } steps[] = {
        {kAdd | kMore, "A", 0, nullptr},
        {kAdd | kMore, "B", 0, nullptr},
        {kAdd, "C", 1, "A=10.0.0.1:1001 B=10.0.0.2:1002 C=10.0.0.3:1003"},
        {kAdd, "B", 2, "A=10.0.0.1:1001 B=10.0.0.2:1002 C=10.0.0.3:1003"},  // already listed
        {0, "X", 3, "A=10.0.0.1:1001 B=10.0.0.2:1002 C=10.0.0.3:1003"},     // never listed
        {kMore, "A", 3, nullptr},
        {kMore, "B", 3, nullptr},
        {0, "C", 4, ""},  // the last one gone: an empty list
    };
    for (const Step& s : steps) {
        emitted.clear();
        Browse(search->Browser(), s.flags, s.name);
        EXPECT_EQ(s.emissions, changed.count()) << s.name;
        if (s.emitted != nullptr) {
            ASSERT_TRUE(SpinUntil([&] { return !emitted.isEmpty(); })) << s.name;
            Spin(20);
            ASSERT_EQ(1, emitted.size()) << s.name;
            EXPECT_EQ(s.emitted, emitted[0].toStdString()) << s.name;
        } else {
            EXPECT_TRUE(emitted.isEmpty()) << s.name;  // no pass without a browse change
        }
    }
    // Resolved from the last record to the first; every reference released
    // but the browse's.
    EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), std::vector<std::string>(fake->resolves.begin(), fake->resolves.begin() + 3));
    EXPECT_EQ(1, fake->Live(FakeDnsSd::kBrowse));
    EXPECT_EQ(0, fake->Live(FakeDnsSd::kResolve) + fake->Live(FakeDnsSd::kQuery));
}

// The address reply: four bytes make the text; anything else is an error
// that ends the query with an empty address.
TEST_F(BonjourTest, AddressReplies) {
    struct Case {
        DNSServiceErrorType err;
        std::vector<uint8_t> data;
        bool nullData;
        const char* address;
        bool error;
    } cases[] = {
        {0, {0, 0, 0, 0}, false, "0.0.0.0", false},
        {0, {192, 168, 1, 20}, false, "192.168.1.20", false},
        {0, {1, 2, 3}, false, "", true},
        {0, {}, true, "", true},
        {0, {9, 9, 9, 9}, true, "", true},  // a length without data
        {kDNSServiceErr_Unknown, {1, 2, 3, 4}, false, "", true},
    };
    for (const Case& c : cases) {
        BonjourQueryServiceRecord query(fake);
        QSignalSpy done(&query, &BonjourQueryServiceRecord::finishServiceRecord);
        QSignalSpy error(&query, &BonjourQueryServiceRecord::error);
        ASSERT_EQ(DNSSD_STARTED, query.QueryServiceRecord("h.local."));
        BonjourQueryServiceRecord::QueryRecordReply(nullptr, 0, 0, c.err, "h.local.", 1, 1,
                                                    static_cast<uint16_t>(c.data.size()),
                                                    c.nullData ? nullptr : c.data.data(), 120, &query);
        ASSERT_EQ(1, done.count()) << c.address;
        EXPECT_EQ(c.address, done[0][0].toString().toStdString());
        EXPECT_EQ(c.error ? 1 : 0, error.count()) << c.address;
        EXPECT_FALSE(query.IsInProcess());
    }
    EXPECT_EQ(0, fake->Live(FakeDnsSd::kQuery));
}

TEST_F(BonjourTest, ResolveStartCodes) {
    BonjourServiceResolver resolver(fake);
    QSignalSpy error(&resolver, &BonjourServiceResolver::error);
    const BonjourRecord record("A", "_tavi._tcp.", "local.");
    EXPECT_EQ(DNSSD_STARTED, resolver.resolveBonjourRecord(record));
    EXPECT_EQ(DNSSD_IN_PROCESS, resolver.resolveBonjourRecord(record));
    resolver.Abort();
    fake->noSocket = true;
    EXPECT_EQ(DNSSD_NO_SOCKET, resolver.resolveBonjourRecord(record));
    ASSERT_EQ(1, error.count());
    EXPECT_EQ(kDNSServiceErr_Invalid, error[0][0].toInt());
    resolver.cleanupResolve();
    fake->noSocket = false;
    fake->resolveStart = kDNSServiceErr_Unknown;
    EXPECT_EQ(DNSSD_REFUSED, resolver.resolveBonjourRecord(record));
    EXPECT_EQ(kDNSServiceErr_Unknown, error[1][0].toInt());
    EXPECT_EQ(0, fake->Live(FakeDnsSd::kResolve));
}

// A list whose resolve cannot start is tried again as a whole, 20 times in
// a row at most; a failure more than 15 s after the last retry counts
// afresh.
TEST_F(BonjourTest, RetriesTheWholeListWithinTheLimit) {
    Start();
    fake->resolveStart = kDNSServiceErr_Unknown;
    Browse(search->Browser(), kAdd, "A");
    ASSERT_TRUE(SpinUntil([&] { return search->TryCount() == 21 && !search->IsRetryPending(); }));
    Spin(50);
    EXPECT_EQ(21u, fake->resolves.size());  // the pass and 20 retries
    EXPECT_TRUE(emitted.isEmpty());         // every record failed: nothing emitted

    now += 15001;
    Browse(search->Browser(), kAdd, "A");  // a new pass of the same list
    ASSERT_TRUE(SpinUntil([&] { return fake->resolves.size() == 42u && !search->IsRetryPending(); }));
    Spin(50);
    EXPECT_EQ(42u, fake->resolves.size());

    // Started again, the retry carries the whole list and succeeds.
    now += 15001;
    fake->resolveStart = kDNSServiceErr_NoError;
    Serve("A", "a.local.", 1001, {10, 0, 0, 1});
    search->On_TryAgain();
    ASSERT_TRUE(SpinUntil([&] { return !emitted.isEmpty(); }));
    EXPECT_EQ("A=10.0.0.1:1001", emitted.last().toStdString());
}

// One record failing to start: the others are emitted in their order, and
// the whole incoming list is kept for the retry.
TEST_F(BonjourTest, OneRecordFailingRetriesTheWholeList) {
    timings.retryIntervalMs = 60000;  // the test makes the retry itself
    Start();
    Serve("A", "a.local.", 1001, {10, 0, 0, 1});
    Serve("B", "b.local.", 1002, {10, 0, 0, 2});
    Serve("C", "c.local.", 1003, {10, 0, 0, 3});
    fake->refused = {"B"};
    Browse(search->Browser(), kAdd | kMore, "A");
    Browse(search->Browser(), kAdd | kMore, "B");
    Browse(search->Browser(), kAdd, "C");
    ASSERT_TRUE(SpinUntil([&] { return emitted.size() == 1; }));
    EXPECT_EQ("A=10.0.0.1:1001 C=10.0.0.3:1003", emitted[0].toStdString());
    EXPECT_TRUE(search->IsRetryPending());
    QStringList failed;
    for (const BonjourRecord& r : search->FailedList()) failed << r.serviceName;
    EXPECT_EQ((QStringList{"A", "B", "C"}), failed);

    fake->refused.clear();
    search->On_TryAgain();
    ASSERT_TRUE(SpinUntil([&] { return emitted.size() == 2; }));
    EXPECT_EQ("A=10.0.0.1:1001 B=10.0.0.2:1002 C=10.0.0.3:1003", emitted[1].toStdString());
    EXPECT_FALSE(search->IsRetryPending());
    EXPECT_EQ(1, search->TryCount());
}

// A browse change while a resolve waits: the waiting resolve goes on for
// the new pass (not started again) and the new service is resolved beside
// it and published at once, with the silent one still waiting.
TEST_F(BonjourTest, BrowseChangeDuringAWaitIsResolvedBesideIt) {
    timings.firstLookMs = 0;
    timings.resolveTimeoutMs = 60000;
    timings.publishDelayMs = 0;
    Start();
    fake->services["Silent"] = {kDNSServiceErr_NoError, "silent.local.", 1001};  // no address ever
    Serve("B", "b.local.", 1002, {10, 0, 0, 2});
    Browse(search->Browser(), kAdd, "Silent");
    ASSERT_TRUE(SpinUntil([&] { return fake->resolves.size() == 1; }));
    Browse(search->Browser(), kAdd, "B");
    ASSERT_TRUE(SpinUntil([&] { return emitted.size() == 1; }));
    EXPECT_EQ("Silent=: B=10.0.0.2:1002", emitted[0].toStdString());
    EXPECT_EQ((std::vector<std::string>{"Silent", "B"}), fake->resolves);
    EXPECT_EQ(1, fake->Live(FakeDnsSd::kResolve) + fake->Live(FakeDnsSd::kQuery));  // Silent's, still waiting
}

// Many services that never answer do not hold a phone back: at most
// parallelResolves lookups (a resolve or its address query) run at once,
// each silent service gives its place up after its first look, and the
// phone (first in the list, so looked at last) is published while the
// silent ones still wait for their long look; none of them is listed with
// an address. A phone that comes while they wait is published too.
TEST_F(BonjourTest, SilentServicesDoNotHoldAPhoneBack) {
    timings.parallelResolves = 4;
    timings.firstLookMs = 20;
    timings.resolveTimeoutMs = 60000;
    timings.publishDelayMs = 0;
    Start();
    Serve("Phone", "phone.local.", 9000, {10, 0, 0, 9});
    Browse(search->Browser(), kAdd | kMore, "Phone");
    constexpr int kSilent = 40;
    for (int i = 0; i < kSilent; ++i) {
        const std::string name = "Silent " + std::to_string(i);
        fake->services[name] = {kDNSServiceErr_NoError, "silent.local.", 1001};  // its address never comes
        Browse(search->Browser(), i + 1 < kSilent ? kAdd | kMore : kAdd, name.c_str());
    }
    ASSERT_TRUE(SpinUntil([&] { return !emitted.isEmpty(); }, 20000));
    EXPECT_TRUE(emitted.last().startsWith("Phone=10.0.0.9:9000 ")) << emitted.last().toStdString();
    for (const QString& list : emitted)
        EXPECT_FALSE(list.contains(QRegularExpression("Silent \\d+=\\d"))) << list.toStdString();
    EXPECT_LE(fake->maxLiveLookups, 4);
    // Every silent service had its first look before the phone's; those
    // whose first look is over wait in their long look now.
    EXPECT_EQ(static_cast<size_t>(kSilent + 1), std::set<std::string>(fake->resolves.begin(), fake->resolves.end()).size());
    EXPECT_EQ("Phone", fake->resolves[kSilent]);
    // Every place holds a long look now: a phone that comes takes one and
    // is published at once.
    ASSERT_TRUE(SpinUntil([&] { return fake->Live(FakeDnsSd::kResolve) + fake->Live(FakeDnsSd::kQuery) == 4; }));
    Serve("Late", "late.local.", 9001, {10, 0, 0, 10});
    Browse(search->Browser(), kAdd, "Late");
    ASSERT_TRUE(SpinUntil([&] { return emitted.last().contains("Late=10.0.0.10:9001"); }, 20000));
    EXPECT_TRUE(emitted.last().startsWith("Phone=10.0.0.9:9000 ")) << emitted.last().toStdString();
    EXPECT_LE(fake->maxLiveLookups, 4);
}

// A service that never answers ends its wait after the bound like a
// resolver error; its record goes on with empty texts and the next pass
// finds the resolver free.
TEST_F(BonjourTest, SilentServiceEndsItsWait) {
    timings.resolveTimeoutMs = 100;
    Start();
    Serve("A", "a.local.", 1001, {10, 0, 0, 1});
    fake->services["Silent"] = {kDNSServiceErr_NoError, "silent.local.", 1002};  // its address never comes
    Browse(search->Browser(), kAdd | kMore, "A");
    Browse(search->Browser(), kAdd, "Silent");
    ASSERT_TRUE(SpinUntil([&] { return emitted.size() == 1; }));
    EXPECT_EQ("A=10.0.0.1:1001 Silent=:", emitted[0].toStdString());
    EXPECT_EQ(0, fake->Live(FakeDnsSd::kResolve) + fake->Live(FakeDnsSd::kQuery));
    EXPECT_FALSE(search->IsRetryPending());

    fake->services["Silent"].err = kDNSServiceErr_NoSuchRecord;  // now a resolver error
    Browse(search->Browser(), kAdd, "A");
    ASSERT_TRUE(SpinUntil([&] { return emitted.size() == 2; }));
    EXPECT_EQ("A=10.0.0.1:1001 Silent=:", emitted[1].toStdString());
}

// Destroyed while a pass waits for an answer: nothing is emitted and
// every reference goes.
TEST_F(BonjourTest, DestroyedWhileWaiting) {
    Start();
    fake->services["Silent"] = {kDNSServiceErr_NoError, "silent.local.", 1002};
    QTimer::singleShot(50, [this] { search.reset(); });
    Browse(search->Browser(), kAdd, "Silent");
    ASSERT_TRUE(SpinUntil([&] { return search == nullptr; }));
    EXPECT_TRUE(emitted.isEmpty());
    Spin(20);
    EXPECT_EQ(0, fake->Live(FakeDnsSd::kBrowse) + fake->Live(FakeDnsSd::kResolve) + fake->Live(FakeDnsSd::kQuery));
}
