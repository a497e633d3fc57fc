/*
 * Ties the two phone channels, the module host, the watchdog and the joystick input into one link.
 * Connect opens a stream for control messages and a datagram socket for sensor data; their reader
 * threads deliver bytes to OnDataReceived, which passes complete messages to the handlers. The end
 * of either channel closes both, and the outcome is raised as an event that reaches the module
 * host first. In joystick mode no phone is connected and the Joystick methods feed the module
 * directly. Create must be used to build the object, and Shutdown takes it apart in a fixed order.
 */
#include "palmhub.h"

#include <chrono>

#include <platform/sound.h>

PALMHUB_NS_BEGIN

std::shared_ptr<Palmhub> Palmhub::Create(const LinkSettings& settings) {
    // Start needs weak_from_this, which is still empty inside a constructor, so construction and
    // start are separate steps.
    std::shared_ptr<Palmhub> hub(new Palmhub(settings));
    hub->Start();
    return hub;
}

Palmhub::Palmhub(const LinkSettings& settings) : settings_(settings) {
    control_.SetSilent(false);
    sensor_.SetSilent(true);
    // The socket is given the flag's address, so Disconnect can end a connect that is still
    // waiting on another thread.
    control_.SetCancelFlag(&abortConnect_);
}

void Palmhub::Start() {
    // The sockets and the watchdog get only a weak reference; a shared one would keep the object
    // alive for good.
    std::weak_ptr<Palmhub> self = weak_from_this();
    control_.SetHandler(self);
    sensor_.SetHandler(self);
    // The module host's handler is the first listener: it runs before every
    // listener the main program registers.
    events_.Add(&Palmhub::OnConnectionEvent, this);
    watchdog_ = std::thread(&Palmhub::WatchdogMain, self, watchdogSignal_, settings_.watchdogPeriodMs);
    uint32_t error = 0;
    if (!cursorTimer_.Start(CMultimediaTimer::kLibraryPeriodMs, error))
        PalmError("iPhoneHandler: cursor timer not started (%u)\n", error);
}

Palmhub::~Palmhub() { Shutdown(); }

// Runs once: later calls, such as the destructor's after an explicit Shutdown, return at once. The
// lock covers just the flag, so a second caller does not wait for the teardown to finish. The
// listeners go last, which lets events raised during the earlier steps still reach them.
void Palmhub::Shutdown() {
    {
        std::lock_guard<std::mutex> g(shutdownMu_);
        if (shutDown_) return;
        shutDown_ = true;
    }
    // Channels first, so no reader runs into the parts being torn down.
    sensor_.StopClient(-1);
    control_.StopClient(-1);
    host_.Unload_Module();
    StopWatchdog();
    cursorTimer_.Stop();
    events_.Clear();
}

// ---------------------------------------------------------------------------
// Watchdog

void Palmhub::WatchdogMain(std::weak_ptr<Palmhub> owner, std::shared_ptr<WatchdogSignal> signal,
                           uint32_t periodMs) {
    std::unique_lock<std::mutex> lk(signal->mu);
    for (;;) {
        // Waits out the period unless told to quit, so a stop is immediate.
        signal->cv.wait_for(lk, std::chrono::milliseconds(periodMs), [&] { return signal->quit; });
        if (signal->quit) break;
        // The lock is open during the tick so StopWatchdog can set quit meanwhile. If the hub
        // taken here is the last reference, the destructor runs on this very thread and
        // StopWatchdog takes the same mutex.
        lk.unlock();
        if (std::shared_ptr<Palmhub> hub = owner.lock()) hub->WatchdogTick();
        lk.lock();
    }
    signal->ended = true;
    signal->cv.notify_all();
}

void Palmhub::WatchdogTick() {
    PhoneState& st = host_.State();
    uint32_t accepted = st.acceptTime.load();
    // Unsigned subtraction survives the tick counter's wrap: accepted at 0xFFFFFFF0 and now 0x10
    // gives 32 ms. Zero means that nothing is pending.
    if (accepted != 0 && static_cast<uint32_t>(GetTickCount() - accepted) > settings_.noSensorDataMs) {
        PalmLog("NO UDP Data Detected!!!\n");
        // Cleared before the event is raised, so one acceptance reports missing sensor data once
        // and not on each tick.
        st.acceptTime.store(0);
        Raise(kEventNoSensorData);
    }
    if (keepAlive_.load()) out_.SendByte(MESSAGE_TYPE_CONNECT, 1);
}

// Waits a limited time for the thread to report its end, then joins or detaches it. A thread can't
// join itself, hence the id check.
void Palmhub::StopWatchdog() {
    std::shared_ptr<WatchdogSignal> signal = watchdogSignal_;
    std::unique_lock<std::mutex> lk(signal->mu);
    signal->quit = true;
    signal->cv.notify_all();
    bool ended = signal->cv.wait_for(lk, std::chrono::milliseconds(settings_.watchdogStopWaitMs),
                                     [&] { return signal->ended; });
    lk.unlock();
    if (!watchdog_.joinable()) return;
    // A watchdog still in a send ends on its own: it holds its own signal
    // and keeps the copy alive while it works.
    if (ended && watchdog_.get_id() != std::this_thread::get_id())
        watchdog_.join();
    else
        watchdog_.detach();
}

// ---------------------------------------------------------------------------
// Connection

void Palmhub::OnConnectionEvent(int code, void* self) {
    auto* hub = static_cast<Palmhub*>(self);
    // Keep-alive messages start once the phone has accepted and stop at any zero or negative code,
    // the same test the host uses for a disconnection.
    if (code == kEventAccepted) hub->keepAlive_.store(true);
    if (code <= 0) hub->keepAlive_.store(false);
    hub->host_.OnConnectionEvent(code);
}

bool Palmhub::OnCursorTimer(void* self) { return static_cast<Palmhub*>(self)->desktop_.OnCursorTimer(); }

// Returns 0 when both channels are up and 1 otherwise, joystick mode included. The address is
// resolved before the old connection is stopped, so a bad host name leaves that connection
// running.
int Palmhub::Connect(const char16_t* host, const char16_t* port) {
    if (joystick_.load()) return 1;
    abortConnect_.store(false);
    sockaddr_storage phone{};
    if (!GetAddressInfo(nullptr, host, port, &phone)) return 1;
    in_addr phoneAddress = reinterpret_cast<sockaddr_in*>(&phone)->sin_addr;

    control_.StopClient(-1);
    sensor_.StopClient(-1);
    // A fresh assembler drops any half message left by the previous connection, which would
    // otherwise be joined to the first new bytes. The swap is atomic because a reader loads the
    // pointer on its own thread.
    std::atomic_store(&controlStream_, std::make_shared<StreamAssembler>());
    // Set before the sensor socket starts, so the sender check applies from the first datagram.
    sensor_.SetAcceptFrom(&phoneAddress);
    // A new connection starts as a fresh module load leaves it: ready for
    // input (a phone that dropped during a view switch left it cleared)
    // and waiting for the phone's identification.
    PhoneState& st = host_.State();
    st.inputReady.store(1);
    st.identified.store(false);

    if (!control_.StartClient(host, port, kSockStream)) return 1;
    if (abortConnect_.load()) {  // Disconnect came while the connect was pending
        control_.StopClient(settings_.disconnectWaitMs);
        return 1;
    }
    std::u16string udpPort = FromAscii(std::to_string(settings_.udpPort).c_str());
    uint32_t flags = kPlayer == 2 ? kFlagReuseAddress : 0;
    if (!sensor_.StartClient(host, udpPort.c_str(), kSockDgram, flags)) return 1;
    host_.ClearSensorList();
    return 0;
}

// The abort flag is set before the wake-up, so a woken Connect finds it. This comes ahead of the
// joystick check and so happens in that mode too.
int Palmhub::Disconnect() {
    // A Connect still waiting for the phone gives up at once.
    abortConnect_.store(true);
    control_.Wake();
    if (joystick_.load()) return 1;
    control_.StopClient(settings_.disconnectWaitMs);
    sensor_.StopClient(settings_.disconnectWaitMs);
    return 0;
}

// Only closes the sockets and waits for no thread, since it is called from the readers' own
// notifications.
void Palmhub::CloseBoth() {
    control_.CloseSocket();
    sensor_.CloseSocket();
}

void Palmhub::OnThreadBegin(SocketClientImpl*) {}

void Palmhub::OnThreadExit(SocketClientImpl* client) {
    // The end of either reader ends the other one as well.
    CloseBoth();
    // Both readers end together, so only the control channel reports it; otherwise listeners would
    // hear of one closing twice.
    if (client == &control_) Raise(kEventClosed);
}

void Palmhub::OnDataReceived(SocketClientImpl* client, const uint8_t* data, size_t length,
                             const sockaddr_storage&) {
    // The sensor channel's sender was checked by the socket: only the phone
    // gets through.
    if (client == &control_) {
        // The local reference keeps the assembler alive while it is fed, even if Connect swaps in
        // a new one. The stream may split or join messages, which is why control data needs
        // assembling and datagrams go straight to the parser.
        std::shared_ptr<StreamAssembler> stream = std::atomic_load(&controlStream_);
        stream->Feed(data, length,
                     [this](const uint8_t* msg) { HandleMessage(context_, msg, Channel::Control); });
    } else {
        ProcPacket(context_, data, length, Channel::Sensor);
    }
}

// The sockets are closed before the event goes out, so listeners that react to it find the
// connection already shut.
void Palmhub::OnConnectionDropped(SocketClientImpl*) {
    CloseBoth();
    Raise(kEventDropped);
}

void Palmhub::OnConnectionError(SocketClientImpl*, int) {
    CloseBoth();
    Raise(kEventError);
}

// ---------------------------------------------------------------------------
// Joystick mode

int Palmhub::JoystickMode(bool on, const JoystickOps* ops) {
    // Switching on is refused with 1 while a phone is connected; switching off is not refused.
    // Held cursor directions are released either way, or the pointer would keep moving with no key
    // to stop it.
    if (on && IsConnected()) return 1;
    if (on && host_.State().phoneConnected.load()) return 1;
    desktop_.ReleaseCursorDirections();
    host_.SetJoystickMode(on, ops);
    joystick_.store(on);
    return 0;
}

// inputReady is cleared while a module is unloaded or a view is being set up, so joystick input
// arriving then is dropped.
bool Palmhub::JoystickInputOn() const {
    const PhoneState& st = host_.State();
    return joystick_.load() && st.joystickMode.load() && st.inputReady.load();
}

// The module's result decides what a key does: 1 means it was used up, 0 moves the cursor as
// pressed, 2 moves it with the directions turned, and -1 releases all directions. Only indexes 0
// to 3 steer the cursor; with result 2, index 0 sets direction 2 and index 3 sets direction 0.
void Palmhub::JoystickKey(uint16_t index, uint16_t state) {
    if (!JoystickInputOn()) return;
    PhoneState& st = host_.State();
    bool handled = host_.WithCallbacks([&](const PluginCallbacks& cb) {
        if (!cb.Mod_OnKeyMap || st.viewMode.load() != kViewGame) {
            PalmDebug("JOYSTICK: MouseMode: KeyMsg(%d, %d)\n", index, state);
            return;
        }
        PalmDebug("JOYSTICK: GameMode: KeyMsg(%d, %d)\n", index, state);
        int r = cb.Mod_OnKeyMap(index, state);
        static constexpr int kTurned[4] = {2, 3, 1, 0};  // right, left, up, down
        if (r == 1) return;
        if (r == 0 || r == 2) {
            if (index < 4)
                desktop_.SetCursorDirection(r == 0 ? index : kTurned[index], static_cast<int16_t>(state));
        } else if (r == -1) {
            desktop_.ReleaseCursorDirections();
        } else {
            PalmDebug("JOYSTICK: MouseMode: KeyMsg(%d, %d)\n", index, state);
        }
    });
    if (!handled) PalmDebug("JOYSTICK: MouseMode: KeyMsg(%d, %d)\n", index, state);
}

void Palmhub::JoystickAcc(double x, double y, double z) {
    if (!JoystickInputOn()) return;
    PhoneState& st = host_.State();
    host_.WithCallbacks([&](const PluginCallbacks& cb) {
        if (cb.Mod_OnAcclermeter && st.viewMode.load() == kViewGame) cb.Mod_OnAcclermeter(x, y, z);
    });
}

void Palmhub::JoystickMotion(double ax, double ay, double az, double gx, double gy, double gz) {
    if (!JoystickInputOn()) return;
    PhoneState& st = host_.State();
    host_.WithCallbacks([&](const PluginCallbacks& cb) {
        if (st.viewMode.load() != kViewGame) return;
        // Modules below version 4 get acceleration alone through the older callback; the gyro
        // values are dropped for them.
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
        // A joystick has no source for these fields, so they carry the marker, which sets them
        // apart from a measured zero.
        m.extra1 = m.extra2 = kEmptyMarker;
        m.auxX = m.auxY = m.auxZ = kEmptyMarker;
        cb.OnMotion(m);
    });
}

void Palmhub::JoystickEvent(uint16_t kind, int value) {
    if (!JoystickInputOn()) return;
    PhoneState& st = host_.State();
    if (kind == EVENT_SWITCHVIEW) {
        PalmLog("JOYSTICK: EventMsg (SwitchView, %d)\n", value);
        // A value above kViewGame changes no mode and plays no sound, yet the module is still told
        // below.
        if (value < kViewGame) {
            st.viewMode.store(value);
            platform::sound::PlaySoundFile(host_.MouseModeSound(), true);
        } else if (value == kViewGame) {
            st.viewMode.store(kViewGame);
            platform::sound::PlaySoundFile(host_.GameModeSound(), true);
        }
    } else {
        PalmLog("JOYSTICK: EventMsg (Disconnect)\n");
        desktop_.ReleaseCursorDirections();
    }
    // Comes after the mode change, so input the module triggers or receives from here on is judged
    // by the new view.
    host_.WithCallbacks([&](const PluginCallbacks& cb) {
        if (cb.Mod_OnEvent) cb.Mod_OnEvent(kind, value);
    });
}

PALMHUB_NS_END
