// The local address the channels bind to. Runs in a private network
// namespace prepared by the test command: loopback holds 127.0.0.1/8 and
// 192.168.50.1/32, and 10.77.0.0/16 is routed from 192.168.50.1 (a phone
// on a routed network that no local adapter shares a subnet with);
// 10.99.0.0/16 has no route at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "socket_client.h"

using namespace palmhub;

namespace {

std::string Text(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::string BoundAddress(const char16_t* phone) {
    sockaddr_storage a{};
    if (!GetAddressInfo(phone, nullptr, u"0", &a)) return "(none)";
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, buf, sizeof buf);
    return buf;
}

bool IsLoopbackText(const std::string& a) { return a.rfind("127.", 0) == 0; }

TEST(LocalAddress, AdapterOnThePhonesSubnetIsChosen) {
    std::u16string text;
    ASSERT_TRUE(GetLocal_IP_Address(u"127.0.0.9", &text));
    EXPECT_EQ("127.0.0.1", Text(text));
    EXPECT_EQ("127.0.0.1", BoundAddress(u"127.0.0.9"));
}

TEST(LocalAddress, RoutedPhoneGetsTheRoutesSourceAddress) {
    std::u16string text;
    EXPECT_FALSE(GetLocal_IP_Address(u"10.77.0.5", &text));  // no adapter on that subnet
    EXPECT_EQ("192.168.50.1", BoundAddress(u"10.77.0.5"));
}

// Without a route the host name's address would be loopback here (as on
// most Linux machines), where a phone can never reach us: never that.
TEST(LocalAddress, UnroutedPhoneNeverGetsLoopback) {
    std::string bound = BoundAddress(u"10.99.0.5");
    EXPECT_FALSE(IsLoopbackText(bound)) << bound;
    std::u16string text;
    ASSERT_TRUE(GetLocalHostAddress(u"10.99.0.5", &text));
    EXPECT_FALSE(IsLoopbackText(Text(text))) << Text(text);
}

// The sensor channel binds the chosen address with the player's port.
TEST(LocalAddress, SensorSocketBindsForAnUnroutedPhone) {
    SocketClientImpl udp;
    ASSERT_TRUE(udp.StartClient(u"10.99.0.5", u"0", kSockDgram));
    EXPECT_TRUE(udp.IsOpen());
    udp.StopClient(1000);
    EXPECT_FALSE(udp.IsOpen());
}

}  // namespace
