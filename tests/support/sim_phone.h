// A simulated phone for tests: listens for the library's TCP connection on
// loopback, plays the phone's side of the handshake, sends sensor datagrams
// to the library's UDP port and records every byte it receives.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <palmhub/plugin_api.h>
#include <palmhub/wire.h>

namespace sim {

namespace wire = palmhub::wire;

using Clock = std::chrono::steady_clock;

struct Message {
    uint8_t type = 0;
    int32_t length = 0;
    std::vector<uint8_t> bytes;  // whole message, header included
    Clock::time_point arrival;
    const uint8_t* payload() const { return bytes.data() + wire::kHeaderSize; }
};

// Builds one wire message: header, then payload.
std::vector<uint8_t> MakeMessage(uint8_t type, const std::vector<uint8_t>& payload,
                                 int32_t lengthField = -1 /* -1: payload size */);
std::vector<uint8_t> MakeUdidPayload(const std::string& udid, uint16_t version, uint16_t oem);

// The payload of one fixed-size record of <palmhub/wire.h>.
template <class Record>
std::vector<uint8_t> Payload(const Record& record) {
    std::vector<uint8_t> p(Record::kSize);
    record.Encode(p.data());
    return p;
}
// Touches (a count, then the points), one motion sample, and a text (a
// count, then UTF-16 units).
std::vector<uint8_t> TouchPayload(std::initializer_list<TouchPoint> points);
std::vector<uint8_t> MotionPayload(const MotionData& motion);
std::vector<uint8_t> StringPayload(const std::u16string& text);

class SimPhone {
public:
    struct Options {
        std::string udid = "SIMPHONE-0001";
        uint16_t appVersion = 0x1004;
        uint16_t oemCode = 7;
        int expectedPin = 1234;
        bool autoHandshake = true;  // send UDID on accept, answer the PIN
        std::string listenAddress = "127.0.0.1";
        uint16_t listenPort = 0;  // 0: any free port
    };

    SimPhone();
    explicit SimPhone(Options options);
    ~SimPhone();

    uint16_t Port() const { return port_; }
    std::u16string PortText() const;

    bool WaitConnected(int timeoutMs = 5000);
    // Waits until `count` messages of `type` have arrived.
    bool WaitForMessages(uint8_t type, size_t count, int timeoutMs);
    std::vector<Message> Messages() const;
    std::vector<Message> MessagesOfType(uint8_t type) const;
    std::vector<uint8_t> RawBytes() const;

    // TCP to the library.
    bool SendRaw(const std::vector<uint8_t>& bytes);
    bool SendMessage(uint8_t type, const std::vector<uint8_t>& payload);
    void CloseConnection();

    // UDP to the library's sensor port, sent from `fromAddress`.
    bool SendDatagram(const std::vector<uint8_t>& bytes, uint16_t toPort,
                      const std::string& fromAddress = "127.0.0.1");

private:
    void AcceptLoop();
    void OnBytes(const uint8_t* data, size_t length);

    Options opt_;
    int listenFd_ = -1;
    int connFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool connected_ = false;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> pending_;
    std::vector<Message> messages_;
};

// Records connection events with their arrival time.
class EventLog {
public:
    static void Callback(int event, void* user);
    std::vector<int> Events() const;
    bool WaitFor(int event, int timeoutMs, Clock::time_point* when = nullptr);
    size_t Count(int event) const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<int, Clock::time_point>> events_;
};

// A facade object of one player build connected to a simulated phone:
// events registered first, then the PIN, then Connect.
template <class Link>
struct Session {
    EventLog events;  // declared first: outlives the link's threads
    Link link;
    int connectResult = -1;
    explicit Session(SimPhone& phone, int pin = 1234) {
        link.RegisterConnectionEvent(&EventLog::Callback, &events);
        link.SetPinCode(pin);
        connectResult = link.Connect(u"127.0.0.1", phone.PortText().c_str());
    }
    // Connected and the PIN accepted.
    bool Accepted(int timeoutMs = 3000) {
        return connectResult == 0 && events.WaitFor(wire::kEventAccepted, timeoutMs);
    }
};

}  // namespace sim
