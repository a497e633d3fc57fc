// The device list: phones announced through the real discovery library
// (broadcast on lo), discovery events and DNS-SD lists handed in directly,
// automatic connection of paired phones, and controllers listed through
// the Zeb link's seam.
#include <tavi/phone/bonjourservicebrowser.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/zeb_proxy.h>

#include <discovery/scout_wire.h>

#include <QSignalSpy>

#include <net/if.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "fake_dnssd.h"
#include "phonetest.h"
#include "raw_peer.h"
#include "scout_phone.h"
#include "sim_phone.h"

using phonetest::Spin;
using phonetest::SpinUntil;

namespace {

// A phone app on its own loopback address: the simulated phone listens
// there, and its announcements come from there.
struct LanPhone {
    LanPhone(int index, const std::string& name, int pin, const std::string& kind = "Apple iPhone")
        : address(testscout::PhoneAddress(index)),
          phone(Options(address, pin)),
          scout(address, scoutnet::wire::kDefaultPort) {
        announcement.format = scoutnet::wire::kFormatFields;
        announcement.port = phone.Port();
        announcement.text = name + "\t" + kind;
    }
    static sim::SimPhone::Options Options(const std::string& address, int pin) {
        sim::SimPhone::Options o;
        o.listenAddress = address;
        o.expectedPin = pin;
        return o;
    }
    void Announce() { scout.Announce(announcement); }
    QString Address() const { return QString::fromStdString(address); }

    std::string address;
    sim::SimPhone phone;
    testscout::Phone scout;
    scoutnet::wire::Announcement announcement;
};

// One discovery event as the library raises it.
void Enumerate(TaviDevEnumCBType kind, const char16_t* name, const char16_t* second, const char* ip,
               const char* port) {
    iPhoneProxy::DevEnumCallback(kind, name, second, u"", u"", u"", ip, port, 0, nullptr);
}

class DeviceListTest : public phonetest::ProxyFixture {
protected:
    void SetUp() override {
        ProxyFixture::SetUp();
        fake = std::make_shared<FakeDnsSd>();
        proxy->SetDnsSdApi(fake);
        changed = std::make_unique<QSignalSpy>(proxy, &iPhoneProxy::DeviceChangedEvent);
    }
    void TearDown() override {
        changed.reset();
        ProxyFixture::TearDown();
    }
    // Announces until the phone is listed (the library's socket may not be
    // bound yet when the first announcement goes out).
    bool Listed(LanPhone& p) {
        return SpinUntil([&] {
            if (proxy->FindDevice(QString::fromStdString(p.announcement.text.substr(0, p.announcement.text.find('\t')))))
                return true;
            p.Announce();
            Spin(20);
            return false;
        });
    }
    QStringList List() const {
        QStringList rows;
        for (const DeviceRecord* r : proxy->GetDeviceList())
            rows << QStringLiteral("%1@%2:%3 k%4 s%5").arg(r->name, r->address).arg(r->port).arg(r->dev_type).arg(r->status);
        return rows;
    }

    std::shared_ptr<FakeDnsSd> fake;
    std::unique_ptr<QSignalSpy> changed;
};

}  // namespace

// Paired phones found by discovery connect by themselves, the first as
// player 1 with its stored PIN (the phone checks it), the second as player 2.
TEST_F(DeviceListTest, DiscoveredPairedPhonesConnect) {
    struct Case {
        const char* what;
        bool autoConnect;
        bool wizard;
        int status1;
        int status2;
    } cases[] = {
        {"automatic", true, false, ICS_CONNECTED, ICS_CONNECTED},
        {"automatic connection off: listed only", false, false, ICS_DISCONNECTED, ICS_DISCONNECTED},
        {"wizard open: listed only", true, true, ICS_DISCONNECTED, ICS_DISCONNECTED},
    };
    for (const Case& c : cases) {
        Restart();
        AppInfo::GetInstance()->m_AutoConnectDevice = c.autoConnect;
        if (c.wizard) proxy->ShowWizardPage(true, 0, 0);
        PairbookSetting::GetInstance()->SetPin("Phone A", 4321, false);
        PairbookSetting::GetInstance()->SetPin("Phone B", 8765, false);
        ASSERT_EQ(0, proxy->StartSearch()) << c.what;
        LanPhone a(0, "Phone A", 4321);
        LanPhone b(1, "Phone B", 8765);
        ASSERT_TRUE(Listed(a)) << c.what;
        if (c.status1 == ICS_CONNECTED) {
            ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_1P)) << c.what;
        }
        ASSERT_TRUE(Listed(b)) << c.what;
        if (c.status2 == ICS_CONNECTED) {
            ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_2P)) << c.what;
        }
        Spin(100);
        EXPECT_EQ(c.status1, proxy->GetStatus()) << c.what;
        EXPECT_EQ(c.status2, proxy->GetStatus_2P()) << c.what;
        EXPECT_GE(changed->count(), 2) << c.what;
        ASSERT_EQ(2, proxy->GetDeviceList().size()) << c.what;
        if (c.status1 == ICS_CONNECTED) {
            EXPECT_EQ("Phone A", proxy->GetCurrentDevice()->name);
            EXPECT_EQ(a.Address(), proxy->GetCurrentDevice()->address);
            EXPECT_EQ("Phone B", proxy->GetCurrentDevice_2P()->name);
        }
        proxy->CloseWizard();
    }
}

// Discovery events handed in directly: which change the list and which
// are dropped, and the Android kind from the second text.
TEST_F(DeviceListTest, DiscoveryEvents) {
    struct Step {
        const char* what;
        TaviDevEnumCBType kind;
        const char16_t* name;
        const char16_t* second;
        const char* ip;
        const char* port;
        QStringList list;  // after the step
        bool emitted;
    } steps[] = {
        {"added", TaviDevAdded, u"Phone A", u"Apple iPhone", "127.0.0.2", "40001",
         {"Phone A@127.0.0.2:40001 k0 s0"}, true},
        {"no apple: Android", TaviDevAdded, u"Droid", u"Pixel", "127.0.0.3", "40002",
         {"Phone A@127.0.0.2:40001 k0 s0", "Droid@127.0.0.3:40002 k2 s0"}, true},
        {"changed: inert", TaviDevChanged, u"Other", u"Apple", "127.0.0.2", "40001",
         {"Phone A@127.0.0.2:40001 k0 s0", "Droid@127.0.0.3:40002 k2 s0"}, false},
        {"port 0", TaviDevAdded, u"Bad", u"Apple", "127.0.0.4", "0", {}, false},
        {"port too big", TaviDevAdded, u"Bad", u"Apple", "127.0.0.4", "65536", {}, false},
        {"port not a number", TaviDevAdded, u"Bad", u"Apple", "127.0.0.4", "12ab", {}, false},
        {"IPv6", TaviDevAdded, u"Bad", u"Apple", "::1", "40003", {}, false},
        {"host name", TaviDevAdded, u"Bad", u"Apple", "phone.local", "40003", {}, false},
        {"no address", TaviDevAdded, u"Bad", u"Apple", "", "40003", {}, false},
        {"removal of an unknown phone", TaviDevRemoved, u"X", u"", "127.0.0.9", "1",
         {"Phone A@127.0.0.2:40001 k0 s0", "Droid@127.0.0.3:40002 k2 s0"}, true},
        {"removed", TaviDevRemoved, u"Phone A", u"", "127.0.0.2", "40001", {"Droid@127.0.0.3:40002 k2 s0"}, true},
    };
    QStringList before;
    for (const Step& s : steps) {
        changed->clear();
        Enumerate(s.kind, s.name, s.second, s.ip, s.port);
        Spin(30);
        const QStringList want = s.emitted ? s.list : before;
        EXPECT_EQ(want, List()) << s.what;
        EXPECT_EQ(s.emitted ? 1 : 0, changed->count()) << s.what;
        before = List();
    }
    // A DNS-SD update keeps the Android phone and skips what it cannot
    // connect (a failed resolve leaves empty texts).
    proxy->On_UpdateiPhoneService({BonjourRecord("Phone D", "_tavi._tcp.", "local.", "127.0.0.5", "40004"),
                                   BonjourRecord("Failed", "_tavi._tcp.", "local.", "", ""),
                                   BonjourRecord("Port", "_tavi._tcp.", "local.", "127.0.0.6", "-1")});
    EXPECT_EQ((QStringList{"Droid@127.0.0.3:40002 k2 s0", "Phone D@127.0.0.5:40004 k0 s0"}), List());
    proxy->On_UpdateiPhoneService({});
    EXPECT_EQ((QStringList{"Droid@127.0.0.3:40002 k2 s0"}), List());
}

// Queued discovery events for a proxy that is gone are dropped.
TEST_F(DeviceListTest, LateDiscoveryEventIsDropped) {
    Enumerate(TaviDevAdded, u"Phone A", u"Apple", "127.0.0.2", "40001");
    qttest::ResetProgramState();
    proxy = iPhoneProxy::GetInstance();
    Spin(50);
    EXPECT_TRUE(proxy->GetDeviceList().isEmpty());
}

// Player 1 does not take a paired phone that player 2 is recovering; a
// connected phone missing from an update stays listed, at the front.
TEST_F(DeviceListTest, PlayersKeepTheirPhones) {
    iPhoneProxy::Timings t;
    t.recoverIntervalMs = 60000;  // no recovery attempt during the test
    proxy->SetTimings(t);
    LanPhone x(2, "Phone X", 1111);
    DeviceRecord dev = phonetest::PhoneRecord(x.phone.Port(), "Phone X", x.Address());
    proxy->ConnectDevice_2P(&dev, 1111);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_2P));
    LanPhone y(3, "Phone Y", 2222);
    DeviceRecord dev1 = phonetest::PhoneRecord(y.phone.Port(), "Phone Y", y.Address());
    proxy->ConnectDevice(&dev1, 2222);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_1P));

    const std::string xPort = std::to_string(x.phone.Port());
    proxy->On_UpdateiPhoneService({BonjourRecord("Phone X", "", "", x.Address(), QString::fromStdString(xPort))});
    ASSERT_EQ(2, proxy->GetDeviceList().size());
    EXPECT_EQ("Phone Y", proxy->GetDeviceList()[0]->name);  // inserted at the front
    EXPECT_EQ(ICS_CONNECTED, proxy->GetDeviceList()[0]->status);
    EXPECT_EQ(PLAYER_2P, proxy->GetDeviceList()[1]->player);

    proxy->Disconnect();
    ASSERT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
    PairbookSetting::GetInstance()->RemoveiPhonePair("Phone Y", false);  // only Phone X is paired now
    x.phone.CloseConnection();
    ASSERT_TRUE(WaitStatus(ICS_RECOVERING, PLAYER_2P));
    changed->clear();
    Enumerate(TaviDevAdded, u"Phone X", u"Apple", x.address.c_str(), xPort.c_str());
    ASSERT_TRUE(SpinUntil([&] { return changed->count() == 1; }));
    Spin(100);
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
    EXPECT_TRUE(proxy->GetCurrentDevice()->IsNull());
    EXPECT_EQ(ICS_RECOVERING, proxy->GetStatus_2P());
}

// A paired device that announces itself and then never answers holds
// player 1 only for the attempt's time; then the link is ended and the
// player is free.
TEST_F(DeviceListTest, SilentAnnouncedDeviceLetsPlayerOneGo) {
    iPhoneProxy::Timings t;
    t.attemptTimeoutMs = 800;
    proxy->SetTimings(t);
    PairbookSetting::GetInstance()->SetPin("Mute", 4321, false);
    ASSERT_EQ(0, proxy->StartSearch());
    testpeer::RawPeer::Options o;
    o.address = testscout::PhoneAddress(4);
    testpeer::RawPeer peer(o);
    testscout::Phone scout(o.address, scoutnet::wire::kDefaultPort);
    scoutnet::wire::Announcement announcement;
    announcement.format = scoutnet::wire::kFormatFields;
    announcement.port = peer.Port();
    announcement.text = "Mute\tApple iPhone";
    ASSERT_TRUE(SpinUntil([&] {
        if (proxy->FindDevice("Mute")) return true;
        scout.Announce(announcement);
        Spin(20);
        return false;
    }));
    ASSERT_TRUE(peer.WaitAccepted(1, 5000));
    ASSERT_TRUE(SpinUntil([&] { return rec->Only("S1:").size() == 2; }, 10000));
    EXPECT_EQ((QStringList{"S1:2", "S1:0"}), rec->Only("S1:"));
    EXPECT_TRUE(peer.WaitEndedByOther(1, 5000));
    EXPECT_TRUE(proxy->GetCurrentDevice()->IsNull());
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
}

// One phone listed twice (an Android phone found by discovery and the
// same phone's DNS-SD record, or two DNS-SD services naming one address
// and port) is listed once and is one player's only, also while that
// player's attempt still waits for the phone (here a peer that never
// answers); asked for by name, the other player is refused.
TEST_F(DeviceListTest, OnePhoneListedTwiceIsOnePlayers) {
    enum class Way { DiscoveryAndDnsSd, DnsSdTwice };
    for (Way way : {Way::DiscoveryAndDnsSd, Way::DnsSdTwice}) {
        SCOPED_TRACE(way == Way::DiscoveryAndDnsSd ? "discovery and DNS-SD" : "DNS-SD twice");
        Restart();
        PairbookSetting::GetInstance()->SetPin("Twin", 1234, false);
        PairbookSetting::GetInstance()->SetPin("Twin Again", 1234, false);
        testpeer::RawPeer::Options o;
        o.address = "127.0.0.7";
        testpeer::RawPeer peer(o);
        const QString port = QString::number(peer.Port());
        const BonjourRecord twin("Twin", "_tavi._tcp.", "local.", "127.0.0.7", port);
        const BonjourRecord again("Twin Again", "_tavi._tcp.", "local.", "127.0.0.7", port);
        if (way == Way::DiscoveryAndDnsSd) {
            const std::string portText = port.toStdString();
            Enumerate(TaviDevAdded, u"Twin", u"Pixel", "127.0.0.7", portText.c_str());
            ASSERT_TRUE(SpinUntil([&] { return peer.Accepted() == 1; }));
            proxy->On_UpdateiPhoneService({twin});
        } else {
            proxy->On_UpdateiPhoneService({twin, again});
        }
        ASSERT_TRUE(peer.WaitAccepted(1, 5000));
        Spin(200);
        EXPECT_EQ(1, peer.Accepted());
        EXPECT_EQ(ICS_CONNECTING, proxy->GetStatus());
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
        EXPECT_TRUE(proxy->GetCurrentDevice_2P()->IsNull());
        ASSERT_EQ(1, proxy->GetDeviceList().size());
        EXPECT_EQ("Twin", proxy->GetDeviceList()[0]->name);

        DeviceRecord dev = phonetest::PhoneRecord(peer.Port(), "Twin Again", "127.0.0.7");
        EXPECT_EQ(1, proxy->ConnectDevice_2P(&dev, 1234));
        EXPECT_EQ(1, proxy->Connect_2P("127.0.0.7", peer.Port(), 1234));
        Spin(200);
        EXPECT_EQ(1, peer.Accepted());
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
        EXPECT_TRUE(proxy->GetCurrentDevice_2P()->IsNull());
        EXPECT_EQ(ICS_CONNECTING, proxy->GetStatus());
    }
}

// A player's phone listed under the plain form of the address the player
// was given in another form ("127.0.0.07") is that player's row, and the
// other player does not take it by its pairing.
TEST_F(DeviceListTest, PlayersPhoneListedByAnotherFormOfItsAddress) {
    PairbookSetting::GetInstance()->SetPin("Typed", 1234, false);
    testpeer::RawPeer::Options o;
    o.address = "127.0.0.7";
    testpeer::RawPeer peer(o);
    DeviceRecord dev = phonetest::PhoneRecord(peer.Port(), "Typed", "127.0.0.07");
    ASSERT_EQ(0, proxy->ConnectDevice(&dev, 1234));
    ASSERT_TRUE(peer.WaitAccepted(1, 5000));
    proxy->On_UpdateiPhoneService({BonjourRecord("Typed", "_tavi._tcp.", "local.", "127.0.0.7",
                                                 QString::number(peer.Port()))});
    Spin(200);
    EXPECT_EQ(1, peer.Accepted());
    EXPECT_EQ(ICS_CONNECTING, proxy->GetStatus());
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
    ASSERT_EQ(1, proxy->GetDeviceList().size());
    EXPECT_EQ(ICS_CONNECTING, proxy->GetDeviceList()[0]->status);
    EXPECT_EQ(PLAYER_1P, proxy->GetDeviceList()[0]->player);
    proxy->Disconnect();
}

// IsNeedAutoConnect's answers.
TEST_F(DeviceListTest, IsNeedAutoConnectAnswers) {
    PairbookSetting::GetInstance()->SetPin("Paired", 1357, false);
    PairbookSetting::GetInstance()->SetPin("Gone", 1, false);
    proxy->On_UpdateiPhoneService({BonjourRecord("Paired", "", "", "127.0.0.2", "40001"),
                                   BonjourRecord("Stranger", "", "", "127.0.0.3", "40002")});
    proxy->GetDeviceList()[0]->status = ICS_CONNECTED;
    struct Case {
        const char* name;
        bool checkConnected;
        bool autoConnect;
        int answer;
    } cases[] = {
        {"Stranger", false, true, -1}, {"Stranger", false, false, -1}, {"Gone", false, true, -2},
        {"Paired", true, true, -3},    {"Paired", false, false, -4},   {"Paired", false, true, 0},
    };
    for (const Case& c : cases) {
        AppInfo::GetInstance()->m_AutoConnectDevice = c.autoConnect;
        int pin = 0;
        QString paired;
        EXPECT_EQ(c.answer, proxy->IsNeedAutoConnect(c.name, pin, paired, c.checkConnected)) << c.name;
        if (c.answer == 0) {
            EXPECT_EQ(1357, pin);
            EXPECT_EQ("Paired", paired);
        }
    }
    EXPECT_EQ(nullptr, proxy->FindDevice("paired"));
}

// The proxy reads the settings it was made with, as they are at each ask,
// and not the process's.
TEST_F(DeviceListTest, AutomaticConnectionFollowsTheSettingsGiven) {
    AppInfo own;
    own.m_AutoConnectDevice = false;
    iPhoneProxy::ProvideSettings(own);
    Restart();
    iPhoneProxy::ProvideSettings(*AppInfo::GetInstance());
    AppInfo::GetInstance()->m_AutoConnectDevice = true;
    PairbookSetting::GetInstance()->SetPin("Paired", 1357, false);
    proxy->On_UpdateiPhoneService({BonjourRecord("Paired", "", "", "127.0.0.2", "40001")});
    int pin = 0;
    QString paired;
    EXPECT_EQ(-4, proxy->IsNeedAutoConnect("Paired", pin, paired, false));
    own.m_AutoConnectDevice = true;
    EXPECT_EQ(0, proxy->IsNeedAutoConnect("Paired", pin, paired, false));
    // The proxy goes while the settings it reads are still there.
    Restart();
}

// A DNS-SD service found through the search (scripted client) is listed
// with its address and port and, paired, connects.
TEST_F(DeviceListTest, DnsSdServiceListedAndConnected) {
    sim::SimPhone phone;
    PairbookSetting::GetInstance()->SetPin("Phone D", 1234, false);
    fake->services["Phone D"] = {kDNSServiceErr_NoError, "phone-d.local.", phone.Port()};
    FakeDnsSd::SetAddress(fake->hosts["phone-d.local."], {127, 0, 0, 1});
    iPhoneProxy::Timings t;
    t.bonjour.browseDelayMs = 0;
    proxy->SetTimings(t);
    EXPECT_EQ(0, proxy->StartSearch());
    EXPECT_EQ(1, proxy->StartSearch());  // the search exists already
    ASSERT_TRUE(SpinUntil([&] { return proxy->GetSearch()->Browser()->IsBrowsing(); }));
    BonjourServiceBrowser::BrowseReply(nullptr, kDNSServiceFlagsAdd, 0, 0, "Phone D", "_tavi._tcp.", "local.",
                                       proxy->GetSearch()->Browser());
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    ASSERT_EQ(1, proxy->GetDeviceList().size());
    EXPECT_EQ("127.0.0.1", proxy->GetDeviceList()[0]->address);
    EXPECT_EQ(phone.Port(), proxy->GetDeviceList()[0]->port);
    EXPECT_EQ("Phone D", proxy->GetCurrentDevice()->name);
}

// DNS-SD records whose address is no single host out there, or a loopback
// address that came in from the network, are not listed and nothing
// connects to them (they would lead to a port of this machine); a
// loopback record seen on the loopback interface is.
TEST_F(DeviceListTest, DnsSdRecordsThatAreNoPhonesAreSkipped) {
    testpeer::RawPeer peer;  // on 127.0.0.1: what 0.0.0.0 would reach
    const uint32_t lo = if_nametoindex("lo");
    struct Service {
        const char* name;
        std::initializer_list<uint8_t> address;
        uint32_t interfaceIndex;
    } services[] = {
        {"Unspecified", {0, 0, 0, 0}, lo},
        {"Broadcast", {255, 255, 255, 255}, lo},
        {"Multicast", {224, 0, 0, 251}, lo},
        {"Loopback from the network", {127, 0, 0, 1}, lo + 100},
        {"Here", {127, 0, 0, 1}, lo},
    };
    for (const Service& sv : services) {
        const std::string host = std::string(sv.name) + ".local.";
        fake->services[sv.name] = {kDNSServiceErr_NoError, host, peer.Port()};
        FakeDnsSd::SetAddress(fake->hosts[host], sv.address);
        fake->hosts[host].interfaceIndex = sv.interfaceIndex;
        PairbookSetting::GetInstance()->SetPin(sv.name, 1234, false);
    }
    iPhoneProxy::Timings t;
    t.bonjour.browseDelayMs = 0;
    proxy->SetTimings(t);
    ASSERT_EQ(0, proxy->StartSearch());
    ASSERT_TRUE(SpinUntil([&] { return proxy->GetSearch()->Browser()->IsBrowsing(); }));
    for (size_t i = 0; i < std::size(services); ++i)
        BonjourServiceBrowser::BrowseReply(nullptr, i + 1 < std::size(services) ? kDNSServiceFlagsAdd | kDNSServiceFlagsMoreComing
                                                                             : kDNSServiceFlagsAdd,
                                           0, 0, services[i].name, "_tavi._tcp.", "local.",
                                           proxy->GetSearch()->Browser());
    ASSERT_TRUE(SpinUntil([&] { return !proxy->GetDeviceList().isEmpty(); }));
    ASSERT_TRUE(SpinUntil([&] { return peer.Accepted() == 1; }));
    Spin(200);
    EXPECT_EQ((QStringList{QStringLiteral("Here@127.0.0.1:%1 k0 s2").arg(peer.Port())}), List());
    EXPECT_EQ("Here", proxy->GetCurrentDevice()->name);
    EXPECT_EQ(1, peer.Accepted());
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
}

// Controllers through the Zeb link's seam: a plugged controller becomes
// player 1 at status 8 (or is only listed), unplugging gives 9.
TEST_F(DeviceListTest, ControllersPluggedAndUnplugged) {
    for (bool autoConnect : {true, false}) {
        Restart();
        AppInfo::GetInstance()->m_AutoConnectDevice = autoConnect;
        zeb_proxy* zeb = proxy->GetZebProxy();
        zeb->InjectDevice("Joystick0");
        ASSERT_TRUE(SpinUntil([&] { return proxy->GetDeviceList().size() == 1; })) << autoConnect;
        EXPECT_EQ("TAVI", proxy->GetDeviceList()[0]->name);
        EXPECT_EQ(DEV_TYPE_ZEB, proxy->GetDeviceList()[0]->dev_type);
        if (!autoConnect) {
            Spin(100);
            EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
            continue;
        }
        ASSERT_TRUE(WaitStatus(ICS_JOYSTICK_CONNECTED));
        EXPECT_EQ("Joystick0", proxy->GetCurrentDevice()->address);
        // A second controller goes to player 2.
        zeb->InjectDevice("Joystick1");
        ASSERT_TRUE(WaitStatus(ICS_JOYSTICK_CONNECTED, PLAYER_2P));
        rec->lines.clear();
        zeb->EjectDevice("Joystick0");
        ASSERT_TRUE(WaitStatus(ICS_JOYSTICK_DISCONNECTED));
        EXPECT_EQ(ICS_JOYSTICK_CONNECTED, proxy->GetStatus_2P());
        EXPECT_EQ((QStringList{"S1:9"}), rec->Only("S1"));
        ASSERT_EQ(1, proxy->GetDeviceList().size());
    }
}
