// The phone proxy over both real phone link libraries with simulated phones
// on loopback: connecting, PIN errors, lost links, disconnecting, failed and
// superseded connects, the edge cases of its operations, and its end while
// a phone still streams.
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>

#include <palmhub/wire.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "phonetest.h"
#include "raw_peer.h"
#include "sim_phone.h"

using phonetest::Recorder;
using phonetest::Spin;
using phonetest::SpinUntil;
namespace wire = palmhub::wire;

namespace {

DeviceRecord PhoneRecord(const sim::SimPhone& phone, const QString& name) {
    return phonetest::PhoneRecord(phone.Port(), name);
}

using ProxyTest = phonetest::ProxyFixture;

// A phone that expects another PIN than the 1234 the tests offer.
sim::SimPhone::Options RefusingPhone() {
    sim::SimPhone::Options o;
    o.expectedPin = 4321;
    return o;
}

}  // namespace

TEST_F(ProxyTest, Player1ConnectsInOrderAndIsPaired) {
    sim::SimPhone phone;
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    EXPECT_EQ(0, proxy->ConnectDevice(&dev, 1234));
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    EXPECT_EQ((QStringList{"S1:2", "P0:Phone A:2", "S1:3", "P0:Phone A:3"}), rec->lines);
    const PairEntry* entry = PairbookSetting::GetInstance()->FindPin("Phone A");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(1234, entry->pin);
    // Connected through an address: the device joins the list.
    ASSERT_EQ(1, proxy->GetDeviceList().size());
    EXPECT_EQ(ICS_CONNECTED, proxy->GetDeviceList()[0]->status);
    EXPECT_EQ(PLAYER_1P, proxy->GetDeviceList()[0]->player);
    EXPECT_EQ(PLAYER_1P, proxy->GetCurrentDevice()->player);
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
}

TEST_F(ProxyTest, TwoPlayersConnectAtOnce) {
    sim::SimPhone phone1;
    sim::SimPhone::Options o;
    o.udid = "SIMPHONE-0002";
    o.expectedPin = 5678;
    sim::SimPhone phone2(o);
    DeviceRecord d1 = PhoneRecord(phone1, "Phone A");
    DeviceRecord d2 = PhoneRecord(phone2, "Phone B");
    proxy->ConnectDevice(&d1, 1234);
    proxy->ConnectDevice_2P(&d2, 5678);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_1P));
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_2P));
    EXPECT_EQ((QStringList{"S2:2", "S2:3"}), rec->Only("S2"));
    EXPECT_EQ((QStringList{"P1:Phone B:2", "P1:Phone B:3"}), rec->Only("P1"));
    // Player 2's library asks the phone for its own UDP port.
    ASSERT_TRUE(phone2.WaitForMessages(wire::MESSAGE_TYPE_UDPCHANGEPORT, 1, 2000));
    const sim::Message m = phone2.MessagesOfType(wire::MESSAGE_TYPE_UDPCHANGEPORT)[0];
    EXPECT_EQ(wire::kPlayer2UdpPort, wire::RdU16(m.payload()));
    EXPECT_EQ(5678, PairbookSetting::GetInstance()->FindPin("Phone B")->pin);
    EXPECT_EQ(1234, PairbookSetting::GetInstance()->FindPin("Phone A")->pin);
    char udid[64] = {};
    EXPECT_EQ(0, proxy->GetUdid_2P(udid, sizeof udid));
    EXPECT_STREQ("SIMPHONE-0002", udid);
}

TEST_F(ProxyTest, WrongPinThenPhoneClosesKeepsConnectingAndDevice) {
    sim::SimPhone phone(RefusingPhone());
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_PINCODE_ERROR));
    ASSERT_TRUE(SpinUntil([&] { return rec->lines.contains("PIN1"); }, 1000));
    EXPECT_EQ((QStringList{"S1:2", "P0:Phone A:2", "S1:15", "P0:Phone A:15", "PIN1"}), rec->lines);
    rec->lines.clear();
    phone.CloseConnection();
    ASSERT_TRUE(WaitStatus(ICS_CONNECTING));
    Spin(200);
    EXPECT_EQ((QStringList{"S1:2", "P0:Phone A:2"}), rec->lines);
    EXPECT_EQ("Phone A", proxy->GetCurrentDevice()->name);
    EXPECT_EQ(phone.Port(), proxy->GetCurrentDevice()->port);
    EXPECT_EQ(nullptr, PairbookSetting::GetInstance()->FindPin("Phone A"));
}

TEST_F(ProxyTest, LostLinkWhileConnectedStartsRecovery) {
    sim::SimPhone phone;
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    rec->lines.clear();
    phone.CloseConnection();  // the library raises 0, then -2
    ASSERT_TRUE(WaitStatus(ICS_RECOVERING));
    Spin(200);
    EXPECT_EQ((QStringList{"S1:5", "P0:Phone A:5"}), rec->lines);
    EXPECT_TRUE(proxy->IsRecoverTimerActive(PLAYER_1P));
    EXPECT_FALSE(proxy->IsRecoverTimerActive(PLAYER_2P));
}

// Link events straight into the status slot, from a set stored status.
TEST_F(ProxyTest, LinkEventsByStoredStatus) {
    struct Case {
        int stored;
        int event;
        int kind;
        bool module;
        int expected;
        bool recovery;
    } cases[] = {
        {ICS_CONNECTED, -2, DEV_TYPE_IOS, false, ICS_RECOVERING, true},
        {ICS_CONNECTING, -2, DEV_TYPE_IOS, false, ICS_DISCONNECTED, false},
        {ICS_PINCODE_ERROR, -2, DEV_TYPE_IOS, false, ICS_CONNECTING, false},
        {ICS_RECOVERING, -2, DEV_TYPE_IOS, false, ICS_RECOVERING, false},
        {ICS_CONNECTED, 16, DEV_TYPE_IOS, false, ICS_UDPACKFAILED, false},
        {ICS_CONNECTED, 16, DEV_TYPE_ANDROID, false, ICS_UDPACKFAILED, false},
        {ICS_CONNECTED, 16, DEV_TYPE_IOS, true, ICS_CONNECTED, false},
        {ICS_CONNECTED, 16, DEV_TYPE_ZEB, false, ICS_CONNECTED, false},
        {ICS_CONNECTED, 0, DEV_TYPE_IOS, false, ICS_CONNECTED, false},
        {ICS_CONNECTED, -1, DEV_TYPE_IOS, false, ICS_CONNECTED, false},
        {ICS_CONNECTING, 15, DEV_TYPE_IOS, false, ICS_PINCODE_ERROR, false},
    };
    for (const Case& c : cases) {
        Restart();
        DeviceRecord* cur = proxy->GetCurrentDevice();
        cur->name = "Phone A";
        cur->address = "127.0.0.1";
        cur->port = 40000;
        cur->dev_type = c.kind;
        proxy->UpdateStatusByPlayer(c.stored, PLAYER_1P);
        cur->dev_type = c.kind;  // 3 makes a kind below 0 a phone; keep the case's kind
        proxy->m_bHaveLoadModule = c.module;
        rec->lines.clear();
        proxy->On_HandleConnectionStatus(c.event, PLAYER_1P);
        const QString what = QStringLiteral("stored %1 event %2 kind %3 module %4")
                                 .arg(c.stored)
                                 .arg(c.event)
                                 .arg(c.kind)
                                 .arg(c.module);
        EXPECT_EQ(c.expected, proxy->GetStatus()) << what.toStdString();
        EXPECT_EQ(c.recovery, proxy->IsRecoverTimerActive(PLAYER_1P)) << what.toStdString();
        if (c.expected == c.stored) {
            EXPECT_TRUE(rec->Only("S1").isEmpty()) << what.toStdString();
        }
        EXPECT_EQ(c.event == 15, rec->lines.contains("PIN1")) << what.toStdString();
        proxy->m_bHaveLoadModule = false;
    }
}

// Each player starts with its own record, and every twin reads only its
// own player's: the retry limits, the controller callbacks, the status and
// records, and the module flag the status machine consults.
TEST_F(ProxyTest, TwinsReadTheirOwnPlayersRecord) {
    EXPECT_EQ(600, proxy->GetRetryLimit(PLAYER_1P));
    EXPECT_EQ(60, proxy->GetRetryLimit(PLAYER_2P));
    EXPECT_NE(nullptr, proxy->GetJoystickOps(PLAYER_1P).SetAcclerometerFreq);
    EXPECT_EQ(nullptr, proxy->GetJoystickOps(PLAYER_2P).SetAcclerometerFreq);
    EXPECT_NE(proxy->GetCurrentDevice(), proxy->GetCurrentDevice_2P());
    EXPECT_NE(proxy->GetPrevDevice(), proxy->GetPrevDevice_2P());

    // Player 2 connected with a phone; only its own module flag keeps a
    // "no sensor data" event from changing its status.
    struct Case {
        bool module1;
        bool module2;
        int expected;
    } cases[] = {{true, false, ICS_UDPACKFAILED}, {false, true, ICS_CONNECTED}};
    for (const Case& c : cases) {
        Restart();
        DeviceRecord* cur = proxy->GetCurrentDevice_2P();
        cur->name = "Phone B";
        cur->address = "127.0.0.1";
        cur->port = 40000;
        cur->dev_type = DEV_TYPE_IOS;
        proxy->UpdateStatusByPlayer(ICS_CONNECTED, PLAYER_2P);
        EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus_2P());
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
        EXPECT_TRUE(proxy->GetCurrentDevice()->IsNull());
        proxy->m_bHaveLoadModule = c.module1;
        proxy->m_bHaveLoadModule_2P = c.module2;
        proxy->On_HandleConnectionStatus(ICS_UDPACKFAILED, PLAYER_2P);
        EXPECT_EQ(c.expected, proxy->GetStatus_2P()) << c.module1 << c.module2;
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
        proxy->m_bHaveLoadModule = false;
        proxy->m_bHaveLoadModule_2P = false;
    }
}

TEST_F(ProxyTest, CallbacksPassOnlyFourEventsAndOnlyWithUser) {
    QSignalSpy spy(proxy, &iPhoneProxy::StatusChangedFromBonJour);
    int token = 0;
    for (int e : {0, -1, 2, 1, 15, 16, -2}) iPhoneProxy::CbConnectionEvent(e, &token);
    iPhoneProxy::CbConnectionEvent_2P(-2, &token);
    iPhoneProxy::CbConnectionEvent(1, nullptr);
    ASSERT_EQ(5, spy.count());
    const QList<QList<int>> want = {{1, 0}, {15, 0}, {16, 0}, {-2, 0}, {-2, 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(want[i][0], spy[i][0].toInt());
        EXPECT_EQ(want[i][1], spy[i][1].toInt());
    }
}

TEST_F(ProxyTest, GameModuleClosingTheGameSignalsSevenOnly) {
    EXPECT_EQ(-1, iPhoneProxy::GameInfoCallback(1, u"CloseGame", nullptr));
    EXPECT_EQ(-1, iPhoneProxy::GameInfoCallback(0, u"CloseGameNow", nullptr));
    EXPECT_EQ(-1, iPhoneProxy::GameInfoCallback(0, u"Close", nullptr));
    EXPECT_EQ(-1, iPhoneProxy::GameInfoCallback(0, nullptr, nullptr));
    int result = 1;
    std::thread module([&] { result = iPhoneProxy::GameInfoCallback(0, u"CloseGame", nullptr); });
    module.join();
    EXPECT_EQ(0, result);
    ASSERT_TRUE(SpinUntil([&] { return rec->lines.contains("S1:7"); }, 2000));
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
    EXPECT_TRUE(rec->Only("P0").isEmpty());
}

TEST_F(ProxyTest, DisconnectOfPhoneThenOfController) {
    sim::SimPhone phone;
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    rec->lines.clear();
    EXPECT_EQ(0, proxy->Disconnect());
    EXPECT_EQ((QStringList{"S1:1", "S1:0"}), rec->Only("S1"));
    EXPECT_TRUE(proxy->GetCurrentDevice()->IsNull());
    EXPECT_EQ("Phone A", proxy->GetPrevDevice()->name);
    Spin(200);  // the library's -2 of this disconnection changes nothing
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
    EXPECT_EQ(2, rec->Only("S1").size());

    // A controller: the Zeb link reports it assigned.
    proxy->Connect("Joystick0", 0, 0);
    proxy->On_ZebStatusChanged(ICS_JOYSTICK_CONNECTED);
    EXPECT_EQ(ICS_JOYSTICK_CONNECTED, proxy->GetStatus());
    EXPECT_TRUE(proxy->IsZebConnected(PLAYER_1P));
    EXPECT_EQ("TAVI", proxy->GetCurrentDevice()->name);
    EXPECT_EQ("Joystick0", proxy->GetCurrentDevice()->address);
    EXPECT_EQ(DEV_TYPE_ZEB, proxy->GetCurrentDevice()->dev_type);
    EXPECT_EQ(nullptr, PairbookSetting::GetInstance()->FindPin("TAVI"));
    rec->lines.clear();
    proxy->Disconnect();
    Spin(100);
    EXPECT_EQ((QStringList{"S1:9"}), rec->Only("S1"));
    EXPECT_FALSE(proxy->IsZebConnected(PLAYER_1P));
    EXPECT_EQ("TAVI", proxy->GetPrevDevice()->name);
}

TEST_F(ProxyTest, NothingListeningFailsOnlyWhenNotified) {
    int port;
    {
        sim::SimPhone gone;
        port = gone.Port();
    }
    proxy->Connect("127.0.0.1", port, 1234);
    ASSERT_TRUE(SpinUntil([&] { return rec->Only("S1").size() == 2; }));
    EXPECT_EQ((QStringList{"S1:2", "S1:0"}), rec->Only("S1"));
    rec->lines.clear();
    proxy->Connect("127.0.0.1", port, 1234, false);
    Spin(1000);
    EXPECT_TRUE(rec->lines.isEmpty()) << rec->lines.join(' ').toStdString();
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
}

// A peer that takes the connection and then never gives its verdict,
// silent or dripping bytes that never make a message, is given up on once
// the attempt's time is up, as a phone that cannot be reached: the link
// ends and the player is free; so is a retry after a refused PIN.
TEST_F(ProxyTest, UnansweredAttemptGivesUp) {
    iPhoneProxy::Timings t;
    t.attemptTimeoutMs = 800;
    proxy->SetTimings(t);
    const std::vector<uint8_t> udid =
        sim::MakeMessage(wire::MESSAGE_TYPE_UDID, sim::MakeUdidPayload("DRIP", 0x1004, 7));
    struct Case {
        const char* name;
        std::vector<uint8_t> drip;
    } cases[] = {{"silent", {}}, {"dripping", udid}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpeer::RawPeer::Options o;
        o.drip = c.drip;
        testpeer::RawPeer peer(o);
        DeviceRecord dev = phonetest::PhoneRecord(peer.Port(), "Mute");
        rec->lines.clear();
        proxy->ConnectDevice(&dev, 1234);
        ASSERT_TRUE(peer.WaitAccepted(1, 5000));
        ASSERT_TRUE(SpinUntil([&] { return rec->Only("S1").size() == 2; }, 10000));
        EXPECT_EQ((QStringList{"S1:2", "S1:0"}), rec->Only("S1"));
        EXPECT_TRUE(peer.WaitEndedByOther(1, 5000));
        EXPECT_TRUE(proxy->GetCurrentDevice()->IsNull());
        EXPECT_EQ("Mute", proxy->GetPrevDevice()->name);
        if (!c.drip.empty()) {
            EXPECT_GT(peer.Dripped(), 0u);
            EXPECT_LT(peer.Dripped(), udid.size());
        }
        Spin(100);
        EXPECT_EQ(1, peer.Accepted());
        EXPECT_EQ(2, rec->Only("S1").size());
    }

    sim::SimPhone phone(RefusingPhone());
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_PINCODE_ERROR));
    testpeer::RawPeer silent;
    rec->lines.clear();
    proxy->Connect("127.0.0.1", silent.Port(), 5678);
    ASSERT_TRUE(silent.WaitAccepted(1, 5000));
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED, PLAYER_1P, 10000));
    EXPECT_EQ("S1:0", rec->Only("S1").last());
    EXPECT_TRUE(silent.WaitEndedByOther(1, 5000));
}

TEST_F(ProxyTest, SecondConnectEndsPendingFirstPromptly) {
    phonetest::StuckListener stuck;
    sim::SimPhone phone;
    proxy->Connect("127.0.0.1", stuck.Port(), 1111);
    Spin(300);
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    QElapsedTimer t;
    t.start();
    proxy->ConnectDevice(&dev, 1234);
    EXPECT_LT(t.elapsed(), 5000);  // far from the cancel's 12 s bound
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    Spin(200);
    EXPECT_EQ((QStringList{"S1:2", "S1:3"}), rec->Only("S1"));
    EXPECT_EQ(phone.Port(), proxy->GetCurrentDevice()->port);
    EXPECT_EQ(1234, PairbookSetting::GetInstance()->FindPin("Phone A")->pin);
}

TEST_F(ProxyTest, OperationEdgeCases) {
    sim::SimPhone phone;
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));

    // Device ids: 39 bytes are too few for a phone's id.
    char udid[40];
    std::memset(udid, '#', sizeof udid);
    EXPECT_EQ(1, proxy->GetUdid(udid, 39));
    EXPECT_EQ(0, proxy->GetUdid(udid, 40));
    EXPECT_STREQ("SIMPHONE-0001", udid);
    EXPECT_EQ("SIMPHONE-0001", proxy->GetUdidString());
    EXPECT_EQ(0x1004, proxy->GetTaviVersion());

    // Air mouse: once without force, every time with it.
    struct Step {
        bool force;
        size_t sent;
    } steps[] = {{false, 1}, {false, 1}, {true, 2}, {true, 3}};
    for (const Step& s : steps) {
        proxy->EnableAirMouse(true, s.force);
        phone.WaitForMessages(wire::MESSAGE_TYPE_MERGE_MOTION, s.sent, 1000);
        QThread::msleep(100);
        EXPECT_EQ(s.sent, phone.MessagesOfType(wire::MESSAGE_TYPE_MERGE_MOTION).size()) << s.force;
    }
    EXPECT_TRUE(proxy->IsAirMouse(PLAYER_1P));

    // A controller record leaves the current phone in place.
    DeviceRecord pad;
    pad.name = "TAVI";
    pad.address = "Joystick1";
    proxy->ConnectDevice(&pad, 0);
    EXPECT_EQ("Phone A", proxy->GetCurrentDevice()->name);
    EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());

    // A record with port 0 connects the previous device again.
    proxy->Disconnect();
    ASSERT_TRUE(proxy->GetCurrentDevice()->IsNull());
    DeviceRecord portless;
    portless.name = "Other";
    portless.address = "10.255.0.1";
    proxy->ConnectDevice(&portless, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    EXPECT_EQ("Phone A", proxy->GetCurrentDevice()->name);
    EXPECT_EQ(phone.Port(), proxy->GetCurrentDevice()->port);
}

// A phone is one player's also when the other player names it by another
// form of its address: the library's resolver reads "127.0.0.02" as
// 127.0.0.2 and "127.0.0.010" as 127.0.0.8.
TEST_F(ProxyTest, OtherPlayersPhoneByAnotherFormOfItsAddress) {
    struct Case {
        const char* listens;
        const char* asked;
    } cases[] = {
        {"127.0.0.2", "127.0.0.02"},
        {"127.0.0.2", "127.000.000.002"},
        {"127.0.0.2", "0x7f.0.0.2"},
        {"127.0.0.2", "127.2"},
        {"127.0.0.8", "127.0.0.010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        sim::SimPhone::Options o;
        o.listenAddress = c.listens;
        sim::SimPhone phone(o);
        DeviceRecord first = phonetest::PhoneRecord(phone.Port(), "Phone A", c.listens);
        proxy->ConnectDevice(&first, 1234);
        ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
        DeviceRecord second = phonetest::PhoneRecord(phone.Port(), "Phone A again", c.asked);
        EXPECT_EQ(1, proxy->ConnectDevice_2P(&second, 1234));
        EXPECT_EQ(1, proxy->Connect_2P(c.asked, phone.Port(), 1234));
        Spin(100);
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
        EXPECT_TRUE(proxy->GetCurrentDevice_2P()->IsNull());
        EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());
        proxy->Disconnect();
        ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
    }
}

// The wizard is asked for as it was asked of the proxy while at most one
// player is busy (connecting or connected); with two, the warning box
// instead. Closing and the visibility go to the UI.
TEST_F(ProxyTest, WizardOrTwoPlayersBoxByBusyPlayers) {
    struct Case {
        const char* what;
        int status1;
        int status2;
        QStringList asked;
    } cases[] = {
        {"none busy", ICS_DISCONNECTED, ICS_DISCONNECTED, {"wizard restart page 1 mode 2"}},
        {"one connected", ICS_CONNECTED, ICS_DISCONNECTED, {"wizard restart page 1 mode 2"}},
        {"one recovering, one connecting", ICS_RECOVERING, ICS_CONNECTING, {"wizard restart page 1 mode 2"}},
        {"connecting and controller", ICS_CONNECTING, ICS_JOYSTICK_CONNECTED, {"two players"}},
        {"both connected", ICS_CONNECTED, ICS_CONNECTED, {"two players"}},
    };
    for (const Case& c : cases) {
        Restart();
        proxy->UpdateStatusByPlayer(c.status1, PLAYER_1P);
        proxy->UpdateStatusByPlayer(c.status2, PLAYER_2P);
        proxy->ShowWizardPage(true, 1, 2);
        EXPECT_EQ(c.asked, ui->asked) << c.what;
        EXPECT_EQ(c.asked.first().startsWith("wizard"), proxy->IsWizardVisible()) << c.what;
        proxy->CloseWizard();
        EXPECT_FALSE(proxy->IsWizardVisible()) << c.what;
    }
    // Without a UI nothing is asked and no wizard shows.
    proxy->SetUi(nullptr);
    proxy->ShowWizardPage(true, 0, 0);
    EXPECT_FALSE(proxy->IsWizardVisible());
    EXPECT_EQ(nullptr, proxy->MainWindow());
}

// Under the sanitizers: the proxy goes while the phone streams sensor data,
// then the phone drops; late library events must not reach freed memory.
TEST(ProxyLifetime, DestroyWhileStreamingThenDrop) {
    sim::SimPhone phone;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    DeviceRecord dev = PhoneRecord(phone, "Phone A");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(SpinUntil([&] { return proxy->GetStatus() == ICS_CONNECTED; }));

    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        const auto msg = sim::MakeMessage(wire::MESSAGE_TYPE_ACCELEROMETER,
                                          sim::Payload(wire::Acceleration{0.1, 0.2, 0.9}));
        while (!stop.load()) {
            phone.SendDatagram(msg, wire::kPlayer1UdpPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Spin(300);
    iPhoneProxy::ReleaseInstance();
    EXPECT_FALSE(iPhoneProxy::Exists());
    phone.CloseConnection();
    Spin(300);
    stop = true;
    streamer.join();
    // Late callbacks find no proxy and are dropped.
    int token = 0;
    iPhoneProxy::CbConnectionEvent(-2, &token);
    iPhoneProxy::CbConnectionEvent_2P(1, &token);
    EXPECT_EQ(0, iPhoneProxy::GameInfoCallback(0, u"CloseGame", nullptr));
    Spin(100);
    // A new proxy starts clean and connects again.
    proxy = iPhoneProxy::GetInstance();
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
    sim::SimPhone phone2;
    DeviceRecord dev2 = PhoneRecord(phone2, "Phone B");
    proxy->ConnectDevice(&dev2, 1234);
    EXPECT_TRUE(SpinUntil([&] { return proxy->GetStatus() == ICS_CONNECTED; }));
    iPhoneProxy::ReleaseInstance();
    PairbookSetting::ReleaseInstance();
}

// Connects log where they go, never with what: no PIN in any line.
TEST_F(ProxyTest, ConnectLogsAddressAndPortButNoPin) {
    sim::SimPhone::Options o;
    o.expectedPin = 8642;
    sim::SimPhone phone(o);
    ASSERT_FALSE(QString::number(phone.Port()).contains("8642"));
    // The connection threads log too: the capture takes lines from any thread.
    qttest::LogCapture capture(qttest::LogCapture::Echo::WhenVerbose);
    DeviceRecord dev = PhoneRecord(phone, "Phone B");
    proxy->ConnectDevice_2P(&dev, 8642);
    const bool connected = WaitStatus(ICS_CONNECTED, PLAYER_2P);
    proxy->Disconnect_2P();
    capture.Stop();
    const QStringList log = capture.Lines();
    ASSERT_TRUE(connected);
    const QString port = QString::number(phone.Port());
    EXPECT_FALSE(log.filter("Connecting 127.0.0.1," + port).isEmpty());
    EXPECT_FALSE(log.filter("Start Connect127.0.0.1:" + port).isEmpty());
    EXPECT_TRUE(log.filter("8642").isEmpty()) << log.filter("8642").join('\n').toStdString();
}
