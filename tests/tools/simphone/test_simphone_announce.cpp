// tavi_simphone --announce: inside a private network namespace holding only
// lo the program's discovery library lists the phone, with or without a
// broadcast route; in a namespace with another interface it refuses, says
// why and sends nothing. Every case runs in a namespace of its own
// (CMakeLists.txt), never in the machine's.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <discovery/scoutnet.h>

#include <chrono>
#include <string>

#include "netns_guard.h"
#include "scout_phone.h"
#include "simphone_process.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace wire = scoutnet::wire;

bool HasInterface(const char* name) { return if_nametoindex(name) != 0; }

TEST(Announce, TheDiscoveryLibraryListsThePhone) {
    if (!testnet::OnlyLoopback()) GTEST_FAIL() << "runs only in a private namespace holding nothing but lo";
    testscout::EventLog events;
    TaviScoutnet scout;
    ASSERT_EQ(scout.RegisterEvent(&testscout::EventLog::Callback, &events), 0);
    ASSERT_EQ(scout.Start(5000, 7000, wire::kDefaultPortText), 0);

    testsimphone::Process phone({"--address", "127.0.0.11", "--port", "0", "--name", "Courtside", "--announce"});
    const int listening = phone.WaitLine("listening on 127.0.0.11:");
    ASSERT_GE(listening, 0) << phone.Errors();
    const std::string line = phone.Lines()[static_cast<size_t>(listening)];
    const std::string port = line.substr(24, line.find(' ', 24) - 24);
    EXPECT_GE(phone.WaitLine("announcing Courtside on 127.0.0.11:" + port), 0);

    ASSERT_TRUE(events.WaitCount(TaviDevAdded, 1, 10000ms));
    const testscout::Event e = events.Events().front();
    EXPECT_EQ(e.ip, "127.0.0.11");
    EXPECT_EQ(e.port, port);
    EXPECT_EQ(e.text[0], u"Courtside");
    // Not an Apple device: the program keeps it as a phone that only
    // discovery reports.
    EXPECT_EQ(e.text[1], u"Android stand-in");
    EXPECT_EQ(e.flag, 0);
    TaviDevInfo* list = nullptr;
    int count = 0;
    scout.GetDevList(&list, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0].ip, "127.0.0.11");
    scout.FreeDevList(list);
}

TEST(AnnounceRefused, AnotherInterfaceMakesItRefuseAndSendNothing) {
    // The wrapper made this interface in a namespace of the test's own.
    if (!HasInterface("simphone0")) GTEST_SKIP() << "runs only in refuse_netns.sh's namespace";
    const int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(wire::kDefaultPort);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

    testsimphone::Process phone({"--address", "127.0.0.12", "--port", "0", "--announce"});
    EXPECT_EQ(phone.Wait(10000), 2);
    phone.CloseInput();
    ASSERT_TRUE(testwait::Until([&] { return phone.Errors().find("Nothing was sent.") != std::string::npos; }, 5s));
    EXPECT_NE(phone.Errors().find("refusing --announce"), std::string::npos) << phone.Errors();
    EXPECT_NE(phone.Errors().find("simphone0"), std::string::npos) << phone.Errors();
    EXPECT_TRUE(phone.Lines().empty());
    // Loopback delivers at once: anything sent before the exit is queued.
    uint8_t buf[256];
    EXPECT_LT(recv(listener, buf, sizeof buf, 0), 0);
    close(listener);
}

}  // namespace
