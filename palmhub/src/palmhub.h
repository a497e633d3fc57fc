// The connection manager: one per library copy. Connects to one phone over
// a TCP control channel and a UDP sensor channel, raises connection events
// to its listeners, and runs the keep-alive watchdog.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <palmhub/palmlink.h>
#include "protocol.h"
#include "socket_client.h"

PALMHUB_NS_BEGIN

class iPhoneHandler;

// Ordered connection-event listeners, raised in registration order.
class Event {
public:
    void Add(ConnectionEventCb callback, void* user);
    void Raise(int event);
    void Clear();

private:
    std::mutex mu_;  // guards the list only; callbacks run unlocked
    std::vector<std::pair<ConnectionEventCb, void*>> list_;
};

class Palmhub final : public ISocketClientHandler {
public:
    // The manager of this library copy, created on first use.
    static Palmhub* GetInstance();
    // The manager when it exists; never creates one.
    static Palmhub* Existing();
    // Tears the library copy down (the facade's destructor).
    static void DestroyInstance();

    int Connect(const char16_t* host, const char16_t* port);
    int Disconnect();
    int Send(const uint8_t* data, size_t length);
    bool IsConnected() const { return control_.IsOpen() && sensor_.IsOpen(); }
    void AddListener(ConnectionEventCb callback, void* user) { events_.Add(callback, user); }
    void Raise(int event) { events_.Raise(event); }
    int JoystickMode(bool on, const JoystickOps* ops);
    bool InJoystickMode() const { return joystick_.load(); }
    iPhoneHandler* Host() const { return host_; }

    // A USB controller's input in place of the phone (joystick mode only).
    void JoystickKey(uint16_t index, uint16_t state);
    void JoystickAcc(double x, double y, double z);
    void JoystickMotion(double ax, double ay, double az, double gx, double gy, double gz);
    void JoystickEvent(uint16_t kind, int value);

    void OnThreadBegin(SocketClientImpl* client) override;
    void OnThreadExit(SocketClientImpl* client) override;
    void OnDataReceived(SocketClientImpl* client, const uint8_t* data, size_t length,
                        const sockaddr_storage& sender) override;
    void OnConnectionDropped(SocketClientImpl* client) override;
    void OnConnectionError(SocketClientImpl* client, int error) override;

private:
    Palmhub();
    ~Palmhub();
    void CloseBoth();
    bool JoystickInputOn() const;

    Event events_;
    SocketClientImpl control_;
    SocketClientImpl sensor_;
    StreamAssembler controlStream_;  // touched only by the control reader
    in_addr phoneAddress_{};
    iPhoneHandler* host_ = nullptr;
    std::atomic<bool> joystick_{false};
    std::atomic<bool> abortConnect_{false};
};

// Keep-alive switch of the watchdog (on from event 1 until an event <= 0).
void SetKeepAlive(bool on);
// Ends the watchdog thread, waiting up to waitMs for it.
void StopWatchdog(int waitMs);

PALMHUB_NS_END
