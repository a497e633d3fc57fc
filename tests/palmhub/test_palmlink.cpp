// The phone link library against a simulated phone on loopback: handshake,
// PIN verdicts, keep-alive, the no-sensor-data watchdog, connection loss,
// stream reassembly and both player builds in one process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <palmhub/palmlink.h>
#include <palmhub/wire.h>
#include "netns_guard.h"
#include "sim_phone.h"
#include "utf16.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using sim::Clock;
using sim::EventLog;
using sim::MakeMessage;
using sim::SimPhone;

namespace wire = palmhub::wire;

namespace {

template <class Link>
struct Build;
template <>
struct Build<CPalmlink> {
    static constexpr uint16_t kUdpPort = wire::kPlayer1UdpPort;
    static constexpr bool kSendsPortFirst = false;
};
template <>
struct Build<CPalmlink2> {
    static constexpr uint16_t kUdpPort = wire::kPlayer2UdpPort;
    static constexpr bool kSendsPortFirst = true;
};

std::vector<uint8_t> AccelMessage(double x, double y, double z) {
    return MakeMessage(wire::MESSAGE_TYPE_ACCELEROMETER, sim::Payload(wire::Acceleration{x, y, z}));
}

using sim::Session;

template <class Link>
class PalmlinkTest : public ::testing::Test {};
using Builds = ::testing::Types<CPalmlink, CPalmlink2>;
TYPED_TEST_SUITE(PalmlinkTest, Builds);

TYPED_TEST(PalmlinkTest, HandshakeBytes) {
    SimPhone phone;
    Session<TypeParam> s(phone);
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_PIN, 1, 2000));

    // The exact bytes: the port message fills the whole 231-byte buffer, the
    // PIN message is its header and the u16 PIN.
    constexpr size_t kPortMessageSize = wire::kMessageBufferSize;
    constexpr size_t kPinMessageSize = wire::kHeaderSize + wire::kU16PayloadSize;
    std::vector<uint8_t> raw = phone.RawBytes();
    size_t off = 0;
    if (Build<TypeParam>::kSendsPortFirst) {
        ASSERT_GE(raw.size(), kPortMessageSize + kPinMessageSize);
        EXPECT_EQ(0, std::memcmp(raw.data(), wire::kMagic, sizeof wire::kMagic));
        EXPECT_EQ(wire::MESSAGE_TYPE_UDPCHANGEPORT, raw[wire::kTypeOffset]);
        EXPECT_EQ(214, wire::RdI32(raw.data() + wire::kLengthOffset));
        EXPECT_EQ(Build<TypeParam>::kUdpPort, wire::RdU16(raw.data() + wire::kHeaderSize));
        for (size_t i = wire::kHeaderSize + wire::kU16PayloadSize; i < kPortMessageSize; ++i)
            ASSERT_EQ(0, raw[i]) << "byte " << i;
        off = kPortMessageSize;
    }
    ASSERT_GE(raw.size(), off + kPinMessageSize);
    const uint8_t* pin = raw.data() + off;
    EXPECT_EQ(0, std::memcmp(pin, wire::kMagic, sizeof wire::kMagic));
    EXPECT_EQ(wire::MESSAGE_TYPE_PIN, pin[wire::kTypeOffset]);
    EXPECT_EQ(2, wire::RdI32(pin + wire::kLengthOffset));
    EXPECT_EQ(1234, wire::RdU16(pin + wire::kHeaderSize));
    // Nothing else came before the verdict: the PIN message is 19 bytes.
    auto msgs = phone.Messages();
    ASSERT_GE(msgs.size(), Build<TypeParam>::kSendsPortFirst ? 2u : 1u);
    EXPECT_EQ(19u, msgs[Build<TypeParam>::kSendsPortFirst ? 1 : 0].bytes.size());

    EXPECT_EQ(0x1004u, s.link.GetTaviVersion());
    EXPECT_EQ(7u, s.link.GetOemCode());
    EXPECT_TRUE(s.link.IsConnected());
}

TYPED_TEST(PalmlinkTest, PinAcceptedStartsKeepAlive) {
    SimPhone phone;
    Session<TypeParam> s(phone);
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_CONNECT, 3, 10000));
    auto keepAlives = phone.MessagesOfType(wire::MESSAGE_TYPE_CONNECT);
    for (const auto& m : keepAlives) {
        EXPECT_EQ(1, m.length);
        EXPECT_EQ(1, m.payload()[0]);
    }
    // One a second, never more often. The phone stamps a message when it
    // reads it, which a loaded machine may delay, so each keep-alive is
    // measured from the PIN, which the phone read before it sent the
    // verdict: the k-th comes at least k periods after it (1 ms for
    // rounding).
    const auto pin = phone.MessagesOfType(wire::MESSAGE_TYPE_PIN).at(0).arrival;
    for (size_t k = 0; k < keepAlives.size(); ++k)
        EXPECT_GE(keepAlives[k].arrival - pin, std::chrono::milliseconds(1000 * static_cast<long>(k) - 1))
            << "keep-alive " << k;
}

TYPED_TEST(PalmlinkTest, PinWrongRaises15AndNoKeepAlive) {
    SimPhone::Options o;
    o.expectedPin = 4321;
    SimPhone phone(o);
    Session<TypeParam> s(phone, 1234);
    ASSERT_TRUE(s.events.WaitFor(wire::kEventPinWrong, 3000));
    std::this_thread::sleep_for(2200ms);
    EXPECT_TRUE(phone.MessagesOfType(wire::MESSAGE_TYPE_CONNECT).empty());
    EXPECT_EQ(0u, s.events.Count(wire::kEventAccepted));
    EXPECT_TRUE(s.link.IsConnected());  // the channels stay open
}

TYPED_TEST(PalmlinkTest, PhoneClosingRaisesDroppedThenClosed) {
    SimPhone phone;
    Session<TypeParam> s(phone);
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000));
    phone.CloseConnection();
    ASSERT_TRUE(s.events.WaitFor(wire::kEventClosed, 3000));
    EXPECT_EQ((std::vector<int>{wire::kEventAccepted, wire::kEventDropped, wire::kEventClosed}),
              s.events.Events());
    EXPECT_FALSE(s.link.IsConnected());
}

TYPED_TEST(PalmlinkTest, DisconnectEndsBothChannelsAndReconnects) {
    SimPhone phone;
    Session<TypeParam> s(phone);
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000));
    EXPECT_EQ(0, s.link.Disconnect());
    EXPECT_FALSE(s.link.IsConnected());
    EXPECT_EQ((std::vector<int>{wire::kEventAccepted, wire::kEventDropped, wire::kEventClosed}),
              s.events.Events());

    ASSERT_EQ(0, s.link.Connect(u"127.0.0.1", phone.PortText().c_str()));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_PIN, 2, 3000));
    EXPECT_TRUE(s.link.IsConnected());
}

// A phone's sensor socket on port 0 must never take a player's sensor port
// before the link binds it.
TEST(Palmlink, TheNamespaceKeepsTheFixedPortsFromPortZeroBinds) {
    for (uint16_t port : {wire::kPhoneTcpPort, wire::kPlayer1UdpPort, wire::kPlayer2UdpPort})
        EXPECT_TRUE(testnet::PortReserved(port)) << port;
}

TEST(Palmlink, ConnectToClosedPortFails) {
    int port;
    {
        SimPhone gone;
        port = gone.Port();
    }
    CPalmlink link;
    EXPECT_EQ(1, link.Connect(u"127.0.0.1", testtext::U16(std::to_string(port)).c_str()));
    EXPECT_FALSE(link.IsConnected());
}

// A Connect still waiting for the phone ends as soon as another thread
// calls Disconnect. The listener's accept queue is full, so the handshake
// never completes on its own.
TEST(Palmlink, DisconnectEndsPendingConnect) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(lfd, 0));
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {  // fill the accept queue; later SYNs are dropped
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    std::this_thread::sleep_for(100ms);
    std::u16string port16 = testtext::U16(std::to_string(ntohs(a.sin_port)));

    CPalmlink link;
    std::atomic<int> result{-100};
    std::thread t([&] { result = link.Connect(u"127.0.0.1", port16.c_str()); });
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(-100, result.load()) << "the connect did not wait";
    auto t0 = Clock::now();
    link.Disconnect();
    t.join();
    EXPECT_LT(Clock::now() - t0, 5s);  // far from the connect's own 20 s
    EXPECT_EQ(1, result.load());
    EXPECT_FALSE(link.IsConnected());
    for (int c : fillers) close(c);
    close(lfd);
}

TEST(Palmlink, GetUdidCopiesAtMost64Bytes) {
    SimPhone::Options o;
    o.udid = std::string(64, 'u');
    SimPhone phone(o);
    Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000));
    char buf[100];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(1, s.link.GetUdid(buf, 39));
    EXPECT_EQ('#', buf[0]);
    EXPECT_EQ(0, s.link.GetUdid(buf, 40));
    EXPECT_EQ('u', buf[39]);
    EXPECT_EQ('#', buf[40]);
    EXPECT_EQ(0, s.link.GetUdid(buf, 100));
    EXPECT_EQ('u', buf[63]);
    EXPECT_EQ('#', buf[64]);
}

}  // namespace

// Reachable at exit, as in the program (external linkage keeps the stores).
CPalmlink* keptPlayer1 = nullptr;
CPalmlink2* keptPlayer2 = nullptr;

namespace {

// The program never destroys its facades: a process that ends with both
// libraries connected and running must end cleanly.
TEST(PalmlinkDeathTest, ProcessEndsWithLiveFacades) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SimPhone phone;
            keptPlayer1 = new CPalmlink;  // kept, as the program keeps them
            keptPlayer2 = new CPalmlink2;
            keptPlayer1->SetPinCode(1234);
            keptPlayer1->Connect(u"127.0.0.1", phone.PortText().c_str());
            std::this_thread::sleep_for(1200ms);  // a keep-alive round
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Palmlink, VersionIsZeroBeforeAnyPhone) {
    CPalmlink link;
    EXPECT_EQ(0u, link.GetTaviVersion());
    EXPECT_EQ(0u, link.GetOemCode());
}

// Event 16 (no sensor data) comes once, no earlier than 4600 ms after the acceptance, unless
// the connected phone sends sensor data; data from another address counts
// for nothing. An empty datagram, from there or forged with the phone's own
// address, is no hang-up: the link stays.
struct SensorCase {
    const char* name;
    const char* dataFrom;   // sensor datagrams; nullptr: none
    const char* emptyFrom;  // empty datagrams; nullptr: none
    bool expect16;
};
void PrintTo(const SensorCase& c, std::ostream* os) { *os << c.name; }

class NoSensorData : public ::testing::TestWithParam<SensorCase> {};

TEST_P(NoSensorData, Watchdog) {
    const SensorCase& c = GetParam();
    SimPhone phone;
    Session<CPalmlink> s(phone);
    Clock::time_point accepted;
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000, &accepted));
    // The phone read the PIN before it sent the verdict, so before the
    // library took the acceptance time; the event log's own time may come
    // late on a loaded machine.
    const Clock::time_point pin = phone.MessagesOfType(wire::MESSAGE_TYPE_PIN).at(0).arrival;
    auto deadline = accepted + 6800ms;
    while (Clock::now() < deadline) {
        if (c.dataFrom) phone.SendDatagram(AccelMessage(0.1, 0.2, 0.3), wire::kPlayer1UdpPort, c.dataFrom);
        if (c.emptyFrom) phone.SendDatagram({}, wire::kPlayer1UdpPort, c.emptyFrom);
        std::this_thread::sleep_for(200ms);
    }
    // A loaded machine may run the watchdog late: an expected event is
    // waited for, an unexpected one only looked for.
    Clock::time_point t16;
    bool got16 = s.events.WaitFor(wire::kEventNoSensorData, c.expect16 ? 30000 : 10, &t16);
    EXPECT_EQ(c.expect16, got16);
    if (got16) {
        EXPECT_GE(t16 - pin, 4599ms);  // never before 4600 ms (1 ms for rounding)
        EXPECT_EQ(1u, s.events.Count(wire::kEventNoSensorData));
    }
    EXPECT_TRUE(s.link.IsConnected());
    EXPECT_EQ(0u, s.events.Count(wire::kEventDropped));
    EXPECT_EQ(0u, s.events.Count(wire::kEventClosed));
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSensorData,
                         ::testing::Values(SensorCase{"Silent", nullptr, nullptr, true},
                                           SensorCase{"FromPhone", "127.0.0.1", "127.0.0.3", false},
                                           SensorCase{"FromElsewhere", "127.0.0.2", "127.0.0.2", true},
                                           SensorCase{"EmptyFromPhone", nullptr, "127.0.0.1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The control channel is a stream: messages split by reads or merged into
// one read are all handled.
TEST(Palmlink, SplitAndMergedMessages) {
    SimPhone::Options o;
    o.autoHandshake = false;
    SimPhone phone(o);
    Session<CPalmlink> s(phone);
    ASSERT_TRUE(phone.WaitConnected());

    auto udid = MakeMessage(wire::MESSAGE_TYPE_UDID, sim::MakeUdidPayload("split", 0x1105, 3));
    constexpr long kInHeader = 10, kInPayload = 40;
    static_assert(kInHeader < long{wire::kHeaderSize} && kInPayload > long{wire::kHeaderSize});
    ASSERT_TRUE(phone.SendRaw({udid.begin(), udid.begin() + kInHeader}));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(phone.SendRaw({udid.begin() + kInHeader, udid.begin() + kInPayload}));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(phone.SendRaw({udid.begin() + kInPayload, udid.end()}));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_PIN, 1, 3000));
    EXPECT_EQ(0x1105u, s.link.GetTaviVersion());

    // A verdict and a phone-side PIN acceptance in one write: two events 1.
    auto both = MakeMessage(wire::MESSAGE_TYPE_CONNECT, {1});
    auto pin = MakeMessage(wire::MESSAGE_TYPE_PIN, {});
    both.insert(both.end(), pin.begin(), pin.end());
    ASSERT_TRUE(phone.SendRaw(both));
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(2u, s.events.Count(wire::kEventAccepted));
}

// Malformed input never crashes and never stalls the reader: after each
// case a valid message is still handled.
TEST(Palmlink, MalformedInputKeepsReaderAlive) {
    SimPhone phone;
    Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.events.WaitFor(wire::kEventAccepted, 3000));
    auto header = [](int32_t length) { return MakeMessage(wire::MESSAGE_TYPE_PIN, {}, length); };
    std::vector<uint8_t> longMsg =
        MakeMessage(wire::MESSAGE_TYPE_ACCELEROMETER, std::vector<uint8_t>(5000, 0x5A));

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> writes;
    } cases[] = {
        {"negative length", {[&] {
             auto h = header(-5);
             h.resize(40, 0xEE);
             return h;
         }()}},
        {"huge length", {[&] {
             auto h = header(0x7FFFFFFF);
             h.resize(64, 1);
             return h;
         }()}},
        {"garbage 0xFF", {std::vector<uint8_t>(1000, 0xFF)}},
        {"garbage text", {std::vector<uint8_t>(1000, 'A')}},
        {"long payload in pieces",
         {{longMsg.begin(), longMsg.begin() + 117},
          {longMsg.begin() + 117, longMsg.begin() + 3000},
          {longMsg.begin() + 3000, longMsg.end()}}},
    };
    size_t expected = s.events.Count(wire::kEventAccepted);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& w : c.writes) {
            ASSERT_TRUE(phone.SendRaw(w));
            std::this_thread::sleep_for(80ms);
        }
        ASSERT_TRUE(phone.SendRaw(MakeMessage(wire::MESSAGE_TYPE_PIN, {})));  // raises event 1 again
        ++expected;
        testwait::Until([&] { return s.events.Count(wire::kEventAccepted) >= expected; }, 2s, 10ms);
        EXPECT_EQ(expected, s.events.Count(wire::kEventAccepted));
    }
    EXPECT_TRUE(s.link.IsConnected());
    // A header cut short (inside the time stamp) by the phone going away
    // ends the link cleanly.
    auto cut = MakeMessage(wire::MESSAGE_TYPE_PIN, {});
    cut.resize(wire::kTimeStampOffset + 2);
    ASSERT_TRUE(phone.SendRaw(cut));
    phone.CloseConnection();
    EXPECT_TRUE(s.events.WaitFor(wire::kEventClosed, 3000));
}

// Both builds in one process keep separate managers, watchdogs and sockets.
TEST(Palmlink, BothBuildsInOneProcess) {
    SimPhone phone1;
    SimPhone::Options o2;
    o2.expectedPin = 9999;
    SimPhone phone2(o2);
    Session<CPalmlink> p1(phone1, 1234);
    Session<CPalmlink2> p2(phone2, 1234);

    ASSERT_TRUE(p1.events.WaitFor(wire::kEventAccepted, 3000));
    ASSERT_TRUE(p2.events.WaitFor(wire::kEventPinWrong, 3000));
    EXPECT_EQ(0u, p1.events.Count(wire::kEventPinWrong));
    EXPECT_EQ(0u, p2.events.Count(wire::kEventAccepted));
    EXPECT_TRUE(phone1.MessagesOfType(wire::MESSAGE_TYPE_UDPCHANGEPORT).empty());
    EXPECT_EQ(1u, phone2.MessagesOfType(wire::MESSAGE_TYPE_UDPCHANGEPORT).size());

    // Only player 1 was accepted: only it gets keep-alives.
    ASSERT_TRUE(phone1.WaitForMessages(wire::MESSAGE_TYPE_CONNECT, 1, 2500));
    EXPECT_TRUE(phone2.MessagesOfType(wire::MESSAGE_TYPE_CONNECT).empty());

    phone1.CloseConnection();
    ASSERT_TRUE(p1.events.WaitFor(wire::kEventClosed, 3000));
    EXPECT_FALSE(p1.link.IsConnected());
    EXPECT_TRUE(p2.link.IsConnected());
    EXPECT_EQ(0u, p2.events.Count(wire::kEventDropped));
}

}  // namespace
