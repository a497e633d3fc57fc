// The connection manager and owner of one library copy. It connects to one
// phone over a TCP control channel and a UDP sensor channel, raises
// connection events to its listeners, runs the keep-alive watchdog, and
// owns everything else the copy has: the module host, the desktop input
// state and the 10 ms cursor timer. Components get what they need from it
// by reference; nothing of the copy lives at file scope.
//
// Threads never outlive what they touch: the readers and the watchdog hold
// the manager through a weak pointer and keep it alive for each call they
// make into it, so a reader left behind by a timed-out stop (a module
// callback that blocks) never runs into freed memory.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <palmhub/mmtimer.h>
#include <palmhub/palmlink.h>

#include "desktop.h"
#include "events.h"
#include "handlers.h"
#include "host.h"
#include "protocol.h"
#include "socket_client.h"

PALMHUB_NS_BEGIN

// Ports and timings of a library copy. The facade always uses the defaults;
// tests may shorten the waits or move the UDP port.
struct LinkSettings {
    uint16_t udpPort = kUdpPort;
    uint32_t watchdogPeriodMs = 1000;  // keep-alive and no-data check
    uint32_t noSensorDataMs = 4600;    // event 16 after this long without sensor data
    int disconnectWaitMs = 5000;       // bound on each reader's end in Disconnect
    int watchdogStopWaitMs = 1000;     // bound on the watchdog's end at shutdown
};

class Palmhub final : public ISocketClientHandler, public std::enable_shared_from_this<Palmhub> {
public:
    // A new library copy with its watchdog and cursor timer running.
    static std::shared_ptr<Palmhub> Create(const LinkSettings& settings = {});
    ~Palmhub();
    Palmhub(const Palmhub&) = delete;
    Palmhub& operator=(const Palmhub&) = delete;

    // Ends the copy as the facade's destructor does: both channels stop
    // (bounded), the module is unloaded, the watchdog and the cursor timer
    // end, the listeners are forgotten. Memory is released when the last
    // thread holding the copy lets go. Idempotent.
    void Shutdown();

    int Connect(const char16_t* host, const char16_t* port);
    int Disconnect();
    bool IsConnected() const { return control_.IsOpen() && sensor_.IsOpen(); }
    void AddListener(ConnectionEventCb callback, void* user) { events_.Add(callback, user); }
    void Raise(int event) { events_.Raise(event); }
    int JoystickMode(bool on, const JoystickOps* ops);
    bool InJoystickMode() const { return joystick_.load(); }

    iPhoneHandler& Host() { return host_; }
    Desktop& DesktopInput() { return desktop_; }
    Outbox& Out() { return out_; }
    HandlerContext& Context() { return context_; }
    const LinkSettings& Settings() const { return settings_; }

    // A USB controller's input in place of the phone (joystick mode only).
    void JoystickKey(uint16_t index, uint16_t state);
    void JoystickAcc(double x, double y, double z);
    void JoystickMotion(double ax, double ay, double az, double gx, double gy, double gz);
    void JoystickEvent(uint16_t kind, int value);

    // One watchdog round: the no-sensor-data check and the keep-alive.
    void WatchdogTick();

    void OnThreadBegin(SocketClientImpl* client) override;
    void OnThreadExit(SocketClientImpl* client) override;
    void OnDataReceived(SocketClientImpl* client, const uint8_t* data, size_t length,
                        const sockaddr_storage& sender) override;
    void OnConnectionDropped(SocketClientImpl* client) override;
    void OnConnectionError(SocketClientImpl* client, int error) override;

private:
    explicit Palmhub(const LinkSettings& settings);
    void Start();
    void CloseBoth();
    bool JoystickInputOn() const;
    static void OnConnectionEvent(int code, void* self);
    static bool OnCursorTimer(void* self);

    // The watchdog's wake-up state, shared with its thread.
    struct WatchdogSignal {
        std::mutex mu;
        std::condition_variable cv;
        bool quit = false;
        bool ended = false;
    };
    static void WatchdogMain(std::weak_ptr<Palmhub> owner, std::shared_ptr<WatchdogSignal> signal,
                             uint32_t periodMs);
    void StopWatchdog();

    const LinkSettings settings_;
    Event events_;
    SocketClientImpl control_;
    SocketClientImpl sensor_;
    Outbox out_{control_};
    Desktop desktop_;
    iPhoneHandler host_{out_};
    HandlerContext context_{host_, host_.State(), desktop_, out_, events_};
    // The control stream's reassembly, one per connection: a reader left
    // behind finishes its block on the old one.
    std::shared_ptr<StreamAssembler> controlStream_ = std::make_shared<StreamAssembler>();
    std::atomic<bool> joystick_{false};
    std::atomic<bool> abortConnect_{false};
    std::atomic<bool> keepAlive_{false};  // on from event 1 until an event <= 0

    std::mutex shutdownMu_;
    bool shutDown_ = false;
    std::shared_ptr<WatchdogSignal> watchdogSignal_ = std::make_shared<WatchdogSignal>();
    std::thread watchdog_;
    CMultimediaTimer cursorTimer_{&Palmhub::OnCursorTimer, this};
};

PALMHUB_NS_END
