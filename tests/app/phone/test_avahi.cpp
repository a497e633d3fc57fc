// The DNS-SD search end to end against a private avahi daemon
// (avahi_netns.sh): a registered service is listed with its address and
// port and connects, also among a hundred services that never resolve; an
// Android phone from discovery survives a DNS-SD update. Without the
// harness these tests skip.
#include <tavi/phone/pairbooksetting.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "dnssd_publisher.h"
#include "phonetest.h"
#include "sim_phone.h"

using phonetest::Spin;
using phonetest::SpinUntil;

namespace {

class AvahiTest : public phonetest::ProxyFixture {
protected:
    void SetUp() override {
        if (std::getenv("TAVI_AVAHI_HARNESS") == nullptr)
            GTEST_SKIP() << "no private avahi daemon: run through tests/app/phone/avahi_netns.sh as root";
        ProxyFixture::SetUp();
        iPhoneProxy::Timings t;
        t.bonjour.browseDelayMs = 0;
        proxy->SetTimings(t);
    }
    void TearDown() override {
        if (proxy != nullptr) ProxyFixture::TearDown();
    }
    const DeviceRecord* Find(const QString& name) const { return proxy->FindDevice(name); }
};

}  // namespace

TEST_F(AvahiTest, RegisteredServiceIsListedAndConnects) {
    sim::SimPhone phone;
    PairbookSetting::GetInstance()->SetPin("Phone E", 1234, false);
    testdnssd::Publisher publisher;
    ASSERT_TRUE(publisher.Register("Phone E", phone.Port()));
    ASSERT_TRUE(publisher.Registered("Phone E"));
    proxy->StartSearch();
    ASSERT_TRUE(SpinUntil([&] { return Find("Phone E") != nullptr; }, 20000));
    EXPECT_EQ("127.0.0.1", Find("Phone E")->address);
    EXPECT_EQ(phone.Port(), Find("Phone E")->port);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_1P, 10000));
    EXPECT_EQ("Phone E", proxy->GetCurrentDevice()->name);
}

TEST_F(AvahiTest, AndroidPhoneSurvivesAnUpdate) {
    AppInfo::GetInstance()->m_AutoConnectDevice = false;
    proxy->StartSearch();
    iPhoneProxy::DevEnumCallback(TaviDevAdded, u"Droid", u"Pixel", u"", u"", u"", "127.0.0.3", "40002", 0, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return Find("Droid") != nullptr; }));
    testdnssd::Publisher publisher;
    ASSERT_TRUE(publisher.Register("Phone F", 40005));
    ASSERT_TRUE(SpinUntil([&] { return Find("Phone F") != nullptr; }, 20000));
    ASSERT_NE(nullptr, Find("Droid"));
    EXPECT_EQ(DEV_TYPE_ANDROID, Find("Droid")->dev_type);
    publisher.Unregister("Phone F");
    ASSERT_TRUE(SpinUntil([&] { return Find("Phone F") == nullptr; }, 20000));
    EXPECT_NE(nullptr, Find("Droid"));
}

// A hundred services whose host has no address (each resolve ends only
// with the daemon's own time-out) do not hold back a phone that comes
// while they are being resolved: it is listed before they are done, and
// none of them is.
TEST_F(AvahiTest, PhoneAmongSilentServicesIsListed) {
    AppInfo::GetInstance()->m_AutoConnectDevice = false;
    proxy->StartSearch();
    testdnssd::Publisher publisher;
    constexpr int kSilent = 100;
    for (int i = 0; i < kSilent; ++i) {
        const std::string name = "Silent " + std::to_string(i);
        const std::string host = "nohost-" + std::to_string(i) + ".local.";
        ASSERT_TRUE(publisher.Register(name, static_cast<uint16_t>(41000 + i), "_tavi._tcp.", host.c_str()));
    }
    for (int i = 0; i < kSilent; ++i) ASSERT_TRUE(publisher.Registered("Silent " + std::to_string(i)));
    sim::SimPhone phone;
    ASSERT_TRUE(publisher.Register("Phone G", phone.Port()));
    // Resolved one after another, the silent services would take minutes.
    ASSERT_TRUE(SpinUntil([&] { return Find("Phone G") != nullptr; }, 60000));
    EXPECT_EQ("127.0.0.1", Find("Phone G")->address);
    EXPECT_EQ(phone.Port(), Find("Phone G")->port);
    EXPECT_EQ(1, proxy->GetDeviceList().size());
}
