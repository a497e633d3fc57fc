// Faults the phone link met under load: Connect and Disconnect racing on two
// threads, a phone that stops reading while a reply is sent, a phone that
// drops during a view switch, and a flood of identifications.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/input.h>

#include "palmhub.h"
#include "socket_client.h"
#include "free_port.h"
#include "sim_phone.h"
#include "utf16.h"
#include "wait_until.h"

using namespace palmhub;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Message(uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> m(wire::kHeaderSize);
    wire::Header{type, 0, static_cast<int32_t>(payload.size())}.Encode(m.data());
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// A library copy on a UDP port of its own, with desktop input recorded.
class LinkFaults : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tavi-faults-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        setenv("TAVI_TESTMOD_LOG", (dir_ / "module.log").c_str(), 1);
        platform::input::SetInput(platform::input::MakeRecordingBackend((dir_ / "input.log").string()));
        settings_.udpPort = testnet::FreeUdpPort();
    }
    void TearDown() override {
        if (hub_) hub_->Shutdown();
        hub_.reset();
        platform::input::SetInput(nullptr);
        unsetenv("TAVI_TESTMOD_LOG");
        fs::remove_all(dir_);
    }
    Palmhub& Hub() {
        if (!hub_) {
            hub_ = Palmhub::Create(settings_);
            hub_->AddListener(&sim::EventLog::Callback, &events_);
            hub_->Host().State().pin = 1234;
        }
        return *hub_;
    }
    // Loads the test module with a game view (id 5) whose image is `imageBytes`
    // long, from a folder of this test's own.
    int LoadGameModule(size_t imageBytes = 0) {
        fs::create_symlink(fs::path(TESTMOD_DIR) / "libtestmod_v5.so", dir_ / "libtestmod_v5.so");
        if (imageBytes > 0) {
            std::ofstream img(dir_ / "big.png", std::ios::binary);
            std::string block(1 << 20, 'x');
            for (size_t done = 0; done < imageBytes; done += block.size())
                img.write(block.data(),
                          static_cast<std::streamsize>(std::min(block.size(), imageBytes - done)));
        }
        std::ofstream(dir_ / "setting.config")
            << "<configuration><module_file>libtestmod_v5.so</module_file>"
               "<view_style><view_list value=\"1\"><view id=\"5\" name=\"big.png\"/></view_list></view_style>"
               "</configuration>";
        std::u16string config = testtext::U16((dir_ / "setting.config").string());
        std::u16string folder = testtext::U16(dir_.string());
        return Hub().Host().Load_Module(config.c_str(), folder.c_str(), nullptr, nullptr);
    }

    fs::path dir_;
    LinkSettings settings_;
    sim::EventLog events_;
    std::shared_ptr<Palmhub> hub_;
};

// What a socket client reports, in order.
class Recording final : public ISocketClientHandler {
public:
    void OnThreadBegin(SocketClientImpl*) override {}
    void OnThreadExit(SocketClientImpl*) override { Add("exit"); }
    void OnDataReceived(SocketClientImpl*, const uint8_t*, size_t length, const sockaddr_storage&) override {
        Add("data " + std::to_string(length));
    }
    void OnConnectionDropped(SocketClientImpl*) override { Add("dropped"); }
    void OnConnectionError(SocketClientImpl*, int error) override { Add("error " + std::to_string(error)); }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> g(mu_);
        return calls_;
    }

private:
    void Add(std::string call) {
        std::lock_guard<std::mutex> g(mu_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A read of nothing: on TCP the peer hung up; on UDP it is an empty
// datagram, which anyone may send from any address, and is skipped
// without a word while the reader goes on.
TEST(SocketClient, ZeroLengthReadEndsOnlyAStream) {
    struct Case {
        const char* name;
        int type;
        std::vector<std::string> calls;  // until the reader is stopped
    } cases[] = {
        {"UDP", kSockDgram, {"data 3"}},
        {"TCP", kSockStream, {"dropped", "exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto handler = std::make_shared<Recording>();
        SocketClientImpl client;
        client.SetHandler(handler);
        int peer = -1;
        int listener = -1;
        ::testing::internal::CaptureStderr();
        if (c.type == kSockDgram) {
            const uint16_t port = testnet::FreeUdpPort();
            const std::u16string portText = testtext::U16(std::to_string(port));
            ASSERT_TRUE(client.StartClient(u"127.0.0.1", portText.c_str(), kSockDgram));
            peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const uint8_t three[3] = {1, 2, 3};
            ASSERT_EQ(0, sendto(peer, three, 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
            ASSERT_EQ(3, sendto(peer, three, 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
        } else {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
            ASSERT_EQ(0, listen(listener, 1));
            std::u16string port = testtext::U16(std::to_string(LocalPort(listener)));
            ASSERT_TRUE(client.StartClient(u"127.0.0.1", port.c_str(), kSockStream));
            peer = accept(listener, nullptr, nullptr);
            ASSERT_GE(peer, 0);
            close(peer);
            peer = -1;
        }
        const size_t want = c.calls.size();
        EXPECT_TRUE(testwait::Until([&] { return handler->Calls().size() >= want; }, 3s));
        std::this_thread::sleep_for(100ms);  // anything more would come now
        EXPECT_EQ(c.calls, handler->Calls());
        EXPECT_EQ(c.type == kSockDgram, client.IsOpen());
        client.StopClient(1000);
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (c.type == kSockDgram) {
            EXPECT_EQ(std::string::npos, log.find("closed by peer")) << log;
        }
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
    }
}

// The program's connection thread calls Connect while the window calls
// Disconnect: neither may hang, crash or join a reader twice. Run under the
// thread sanitizer, this also shows that every start, stop and join of a
// reader is serialised.
TEST_F(LinkFaults, ConnectAndDisconnectOnTwoThreads) {
    sim::SimPhone phone;
    Palmhub& hub = Hub();
    std::u16string port = phone.PortText();
    for (int i = 0; i < 1000; ++i) {
        std::thread connector([&] { hub.Connect(u"127.0.0.1", port.c_str()); });
        std::this_thread::sleep_for(std::chrono::microseconds(i % 50));
        EXPECT_EQ(0, hub.Disconnect());
        connector.join();
        // A Disconnect that came before the Connect leaves a connection.
        hub.Disconnect();
        ASSERT_FALSE(hub.IsConnected()) << "iteration " << i;
    }
    // Still fully usable afterwards.
    ASSERT_EQ(0, hub.Connect(u"127.0.0.1", port.c_str()));
    EXPECT_TRUE(events_.WaitFor(wire::kEventAccepted, 3000));
}

// A phone on bad Wi-Fi stops reading while a large reply is being sent:
// Disconnect does not wait behind the blocked send.
TEST_F(LinkFaults, DisconnectDoesNotWaitBehindABlockedSend) {
    ASSERT_EQ(0, LoadGameModule(16 << 20));  // a view image as large as a reply may carry

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(listener, 1));
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::u16string port = testtext::U16(std::to_string(ntohs(a.sin_port)));

    ASSERT_EQ(0, Hub().Connect(u"127.0.0.1", port.c_str()));
    int phone = accept(listener, nullptr, nullptr);
    ASSERT_GE(phone, 0);
    int small = 4096;
    setsockopt(phone, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The phone asks for the view's images, then reads nothing more.
    wire::RequestView req;
    req.viewId = 5;
    std::vector<uint8_t> payload(wire::RequestView::kSize);
    req.Encode(payload.data());
    std::vector<uint8_t> msg = Message(wire::MESSAGE_TYPE_REQUESTVIEW, payload);
    ASSERT_EQ(static_cast<ssize_t>(msg.size()), send(phone, msg.data(), msg.size(), MSG_NOSIGNAL));
    // Wait until the library's send is stuck: the reply fills every buffer.
    pollfd pf{phone, POLLIN, 0};
    ASSERT_EQ(1, poll(&pf, 1, 20000));  // reading 16 MiB is slow under the sanitizers
    std::this_thread::sleep_for(300ms);

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Hub().Disconnect());
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 2500ms) << "Disconnect waited behind the send";
    EXPECT_FALSE(Hub().IsConnected());
    EXPECT_TRUE(events_.WaitFor(wire::kEventClosed, 3000));
    close(phone);
    close(listener);
}

// The phone drops between the view configuration and its switch reply: the
// next connection is accepted with event 1 and keep-alives as usual.
TEST_F(LinkFaults, ReconnectAfterAnInterruptedViewSwitch) {
    ASSERT_EQ(0, LoadGameModule());
    sim::SimPhone phone;
    ASSERT_EQ(0, Hub().Connect(u"127.0.0.1", phone.PortText().c_str()));
    ASSERT_TRUE(events_.WaitFor(wire::kEventAccepted, 3000));
    // On acceptance the library configures the game view again and waits
    // for the phone's switch, which never comes.
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_CONFIGUREVIEW, 1, 3000));
    phone.CloseConnection();
    ASSERT_TRUE(events_.WaitFor(wire::kEventClosed, 3000));

    ASSERT_EQ(0, Hub().Connect(u"127.0.0.1", phone.PortText().c_str()));
    EXPECT_TRUE(testwait::Until([&] { return events_.Count(wire::kEventAccepted) == 2; }, 3s));
    size_t keepAlives = phone.MessagesOfType(wire::MESSAGE_TYPE_CONNECT).size();
    EXPECT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_CONNECT, keepAlives + 1, 2500));
}

// Garbage of zero bytes reads as a stream of empty identifications: only
// the first one is answered.
TEST_F(LinkFaults, IdentificationAnsweredOncePerConnection) {
    sim::SimPhone::Options o;
    o.autoHandshake = false;
    sim::SimPhone phone(o);
    ASSERT_EQ(0, Hub().Connect(u"127.0.0.1", phone.PortText().c_str()));
    ASSERT_TRUE(phone.WaitConnected());
    std::vector<uint8_t> zeros(wire::kHeaderSize * 2000, 0);
    ASSERT_TRUE(phone.SendRaw(zeros));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_PIN, 1, 3000));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(1u, phone.MessagesOfType(wire::MESSAGE_TYPE_PIN).size());

    // A new connection is identified afresh.
    Hub().Disconnect();
    sim::SimPhone next(o);
    ASSERT_EQ(0, Hub().Connect(u"127.0.0.1", next.PortText().c_str()));
    ASSERT_TRUE(next.WaitConnected());
    ASSERT_TRUE(next.SendRaw(std::vector<uint8_t>(wire::kHeaderSize, 0)));
    EXPECT_TRUE(next.WaitForMessages(wire::MESSAGE_TYPE_PIN, 1, 3000));
}

}  // namespace
