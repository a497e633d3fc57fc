#include "palmhub.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "desktop.h"
#include "host.h"
#include <platform/sound.h>

PALMHUB_NS_BEGIN

namespace {

std::mutex g_hubMu;  // creation and destruction of the singleton
std::atomic<Palmhub*> g_hub{nullptr};

// Watchdog of this library copy. Its state is never destroyed: the program
// never destroys its facades, so the thread may still be waiting when the
// process runs its exit handlers.
std::atomic<bool> g_keepAlive{false};
struct Watchdog {
    std::mutex mu;
    std::condition_variable cv;
    bool quit = false;
    bool running = false;
    std::thread* thread = nullptr;
};
Watchdog& W() {
    static Watchdog* watchdog = new Watchdog;
    return *watchdog;
}

constexpr uint32_t kNoSensorDataMs = 4600;

void WatchdogThread() {
    Watchdog& w = W();
    std::unique_lock<std::mutex> lk(w.mu);
    for (;;) {
        // Waits out the second unless told to quit, so a stop is immediate.
        w.cv.wait_for(lk, std::chrono::milliseconds(1000), [&] { return w.quit; });
        if (w.quit) break;
        lk.unlock();
        Palmhub* hub = Palmhub::Existing();
        iPhoneHandler* host = hub ? hub->Host() : nullptr;
        if (host != nullptr) {
            uint32_t accepted = host->m_acceptTime.load();
            if (accepted != 0 && static_cast<uint32_t>(GetTickCount() - accepted) > kNoSensorDataMs) {
                PalmLog("NO UDP Data Detected!!!\n");
                host->m_acceptTime.store(0);
                hub->Raise(16);
            }
        }
        if (hub != nullptr && g_keepAlive.load()) {
            uint8_t msg[kMessageBufferSize] = {};
            msg[4] = MESSAGE_TYPE_CONNECT;
            msg[kHeaderSize] = 1;
            SendPacket(msg);
        }
        lk.lock();
    }
    w.running = false;
    w.cv.notify_all();
}

void StartWatchdog() {
    Watchdog& w = W();
    std::lock_guard<std::mutex> lk(w.mu);
    if (w.running) return;
    if (w.thread != nullptr) {  // an earlier one that has ended
        if (w.thread->joinable()) w.thread->join();
        delete w.thread;
    }
    g_keepAlive = false;
    w.quit = false;
    w.running = true;
    w.thread = new std::thread(WatchdogThread);
}

}  // namespace

void SetKeepAlive(bool on) { g_keepAlive.store(on); }

void StopWatchdog(int waitMs) {
    Watchdog& w = W();
    std::unique_lock<std::mutex> lk(w.mu);
    w.quit = true;
    w.cv.notify_all();
    bool ended = w.cv.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return !w.running; });
    std::thread* thread = w.thread;
    lk.unlock();
    if (thread == nullptr || !thread->joinable()) return;
    if (ended && thread->get_id() != std::this_thread::get_id())
        thread->join();
    else
        thread->detach();
}

void Event::Add(ConnectionEventCb callback, void* user) {
    std::lock_guard<std::mutex> g(mu_);
    list_.emplace_back(callback, user);
}

void Event::Raise(int event) {
    // Walk by index and re-read the length before each call, so a listener
    // added meanwhile is called too.
    for (size_t i = 0;; ++i) {
        std::pair<ConnectionEventCb, void*> entry;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (i >= list_.size()) break;
            entry = list_[i];
        }
        if (entry.first) entry.first(event, entry.second);
    }
}

void Event::Clear() {
    std::lock_guard<std::mutex> g(mu_);
    list_.clear();
}

Palmhub* Palmhub::GetInstance() {
    Palmhub* hub = g_hub.load(std::memory_order_acquire);
    if (hub) return hub;
    std::lock_guard<std::mutex> g(g_hubMu);
    hub = g_hub.load();
    if (!hub) {
        hub = new Palmhub();
        g_hub.store(hub, std::memory_order_release);
        hub->events_.Add(&iPhoneHandler::OnConnectionEvent, hub->host_);
        StartWatchdog();
    }
    return hub;
}

Palmhub* Palmhub::Existing() { return g_hub.load(std::memory_order_acquire); }

void Palmhub::DestroyInstance() {
    std::lock_guard<std::mutex> g(g_hubMu);
    Palmhub* hub = g_hub.load();
    if (!hub) return;
    // Channels first, so no reader runs into the parts being torn down.
    hub->sensor_.StopClient(-1);
    hub->control_.StopClient(-1);
    iPhoneHandler::DestroyInstance();  // also ends the watchdog
    hub->host_ = nullptr;
    g_hub.store(nullptr);
    delete hub;
}

Palmhub::Palmhub() {
    control_.SetHandler(this);
    sensor_.SetHandler(this);
    sensor_.SetSilent(true);
    control_.SetCancelFlag(&abortConnect_);
    host_ = iPhoneHandler::GetInstance();
}

Palmhub::~Palmhub() { events_.Clear(); }

int Palmhub::Connect(const char16_t* host, const char16_t* port) {
    if (joystick_.load()) return 1;
    abortConnect_.store(false);
    sockaddr_storage phone{};
    if (!GetAddressInfo(nullptr, host, port, &phone)) return 1;
    phoneAddress_ = reinterpret_cast<sockaddr_in*>(&phone)->sin_addr;

    control_.StopClient(-1);
    sensor_.StopClient(-1);
    controlStream_.Reset();
    sensor_.SetAcceptFrom(&phoneAddress_);

    if (!control_.StartClient(host, port, kSockStream)) return 1;
    if (abortConnect_.load()) {  // Disconnect came while the connect was pending
        control_.StopClient(5000);
        return 1;
    }
    uint32_t flags = kPlayer == 2 ? kFlagReuseAddress : 0;
    if (!sensor_.StartClient(host, kUdpPortText, kSockDgram, flags)) return 1;
    host_->ClearSensorList();
    return 0;
}

int Palmhub::Disconnect() {
    // A Connect still waiting for the phone gives up at once.
    abortConnect_.store(true);
    control_.Wake();
    if (joystick_.load()) return 1;
    control_.StopClient(5000);
    sensor_.StopClient(5000);
    return 0;
}

int Palmhub::Send(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0) return 1;
    if (!control_.IsOpen()) return 1;
    control_.WriteAll(data, length);
    return 0;
}

int Palmhub::JoystickMode(bool on, const JoystickOps* ops) {
    if (on && IsConnected()) return 1;
    if (on && host_->m_phoneConnected.load()) return 1;
    ReleaseCursorDirections();
    host_->SetJoystickMode(on, ops);
    joystick_.store(on);
    return 0;
}

bool Palmhub::JoystickInputOn() const {
    return joystick_.load() && host_->m_joystickMode.load() && host_->m_inputReady.load();
}

void Palmhub::JoystickKey(uint16_t index, uint16_t state) {
    if (!JoystickInputOn()) return;
    bool handled = host_->WithCallbacks([&](const PluginCallbacks& cb) {
        if (!cb.Mod_OnKeyMap || host_->m_viewMode.load() != 2) {
            PalmLog("JOYSTICK: MouseMode: KeyMsg(%d, %d)\n", index, state);
            return;
        }
        PalmLog("JOYSTICK: GameMode: KeyMsg(%d, %d)\n", index, state);
        int r = cb.Mod_OnKeyMap(index, state);
        static const int kTurned[4] = {2, 3, 1, 0};  // right, left, up, down
        if (r == 1) return;
        if (r == 0 || r == 2) {
            if (index < 4) SetCursorDirection(r == 0 ? index : kTurned[index], static_cast<int16_t>(state));
        } else if (r == -1) {
            ReleaseCursorDirections();
        } else {
            PalmLog("JOYSTICK: MouseMode: KeyMsg(%d, %d)\n", index, state);
        }
    });
    if (!handled) PalmLog("JOYSTICK: MouseMode: KeyMsg(%d, %d)\n", index, state);
}

void Palmhub::JoystickAcc(double x, double y, double z) {
    if (!JoystickInputOn()) return;
    host_->WithCallbacks([&](const PluginCallbacks& cb) {
        if (cb.Mod_OnAcclermeter && host_->m_viewMode.load() == 2) cb.Mod_OnAcclermeter(x, y, z);
    });
}

void Palmhub::JoystickMotion(double ax, double ay, double az, double gx, double gy, double gz) {
    if (!JoystickInputOn()) return;
    host_->WithCallbacks([&](const PluginCallbacks& cb) {
        if (host_->m_viewMode.load() != 2) return;
        if (PluginMajorVersion(cb) < 4) {
            if (cb.Mod_OnAcclermeter) cb.Mod_OnAcclermeter(ax, ay, az);
            return;
        }
        if (!cb.OnMotion) return;
        MotionData m{};
        m.accX = ax;
        m.accY = ay;
        m.accZ = az;
        m.gyroX = gx;
        m.gyroY = gy;
        m.gyroZ = gz;
        m.flag = 0;
        m.extra1 = m.extra2 = kEmptyMarker;
        m.auxX = m.auxY = m.auxZ = kEmptyMarker;
        cb.OnMotion(m);
    });
}

void Palmhub::JoystickEvent(uint16_t kind, int value) {
    if (!JoystickInputOn()) return;
    if (kind == EVENT_SWITCHVIEW) {
        PalmLog("JOYSTICK: EventMsg (SwitchView, %d)\n", value);
        if (value < 2) {
            host_->m_viewMode.store(value);
            platform::sound::PlaySoundFile(host_->MouseModeSound(), true);
        } else if (value == 2) {
            host_->m_viewMode.store(2);
            platform::sound::PlaySoundFile(host_->GameModeSound(), true);
        }
    } else {
        PalmLog("JOYSTICK: EventMsg (Disconnect)\n");
        ReleaseCursorDirections();
    }
    host_->WithCallbacks([&](const PluginCallbacks& cb) {
        if (cb.Mod_OnEvent) cb.Mod_OnEvent(kind, value);
    });
}

void Palmhub::CloseBoth() {
    control_.CloseSocket();
    sensor_.CloseSocket();
}

void Palmhub::OnThreadBegin(SocketClientImpl*) {}

void Palmhub::OnThreadExit(SocketClientImpl* client) {
    // The end of either reader ends the other one as well.
    CloseBoth();
    if (client == &control_) Raise(-2);
}

void Palmhub::OnDataReceived(SocketClientImpl* client, const uint8_t* data, size_t length,
                             const sockaddr_storage&) {
    // The sensor channel's sender was checked by the socket: only the phone
    // gets through.
    if (client == &control_) {
        controlStream_.Feed(data, length,
                            [this](const uint8_t* msg) { HandleMessage(host_, msg, Channel::Control); });
    } else {
        ProcPacket(host_, data, length, Channel::Sensor);
    }
}

void Palmhub::OnConnectionDropped(SocketClientImpl*) {
    CloseBoth();
    Raise(0);
}

void Palmhub::OnConnectionError(SocketClientImpl*, int) {
    CloseBoth();
    Raise(-1);
}

PALMHUB_NS_END
