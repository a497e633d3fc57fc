// The flight-simulator plug-ins Skyvane and SkyvaneDornKeys, one source: the
// tilt of the phone about two axes holds arrow-style keys in a rhythm that
// grows with the tilt (or locks on a fast swing), a shake holds a key, and
// the phone's buttons give keys (and, in the partner edition, mouse
// buttons), optionally auto-repeated; an engine switch can hold everything
// back until the engine runs. SKYVANE_DORN_KEYS selects the partner
// edition; the plain one has a touch mouse instead.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>

#include <modules/pilot/pilot_keys.h>
#include <modules/pilot/pilot_settings.h>
#include <modules/pilot/pilot_tracking.h>
#include <modules/runtime/key_player.h>
#include <modules/runtime/module.h>
#include <modules/runtime/module_timer.h>
#include <modules/runtime/settings.h>
#include <palmhub/mmtimer.h>
#include <platform/input.h>
#include <platform/log.h>
#include <platform/sound.h>

namespace {

namespace rt = modules::runtime;
namespace pilot = modules::pilot;
using platform::input::Input;
using platform::input::MouseButton;
using platform::log::Level;

#ifdef SKYVANE_DORN_KEYS
constexpr bool kDorn = true;
constexpr uint16_t kMajor = 2;
constexpr pilot::Edition kEdition = pilot::Edition::DornKeys;
constexpr char kChannel[] = "skyvanedornkeys";
#else
constexpr bool kDorn = false;
constexpr uint16_t kMajor = 1;
constexpr pilot::Edition kEdition = pilot::Edition::Skyvane;
constexpr char kChannel[] = "skyvane";
#endif

constexpr int kGameView = 2;
// Mod_Exit's pause once the timers are stopped.
constexpr int kExitPauseMs = 300;
// The plain edition's touch mouse: a touch shorter than this clicks, and the
// click holds the button this long.
constexpr uint32_t kTapMs = 250;
constexpr int kTapClickMs = 20;

const platform::log::Channel& Log() {
    static const platform::log::Channel channel(kChannel);
    return channel;
}

bool OnAxisTimer();
bool OnKeyTimer();

// The keys go to the module's player and the module's copy of the input layer.
class ModuleKeys final : public pilot::KeyOutput {
public:
    void Play(const pilot::Script* script) override {
        if (script != nullptr && script->has_value()) rt::PlayKeyScript((*script)->c_str());
    }
    void MouseButton(bool left, bool down) override {
        Input().Button(left ? MouseButton::Left : MouseButton::Right, down);
    }
    void Wait(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Everything the module keeps, one per loaded library. The settings are
// written only while the timers are stopped and no callback is registered;
// the filter and the trackers belong to the accelerometer callback, the
// drivers and the shake key to the axis timer, the touch state to the touch
// callback; keyLock guards the outputs and the key tables' states.
struct Skyvane {
    pilot::PilotSettings settings;
    std::mutex keyLock;
    pilot::PilotFilter filter;
    pilot::AxisOutput outputs[2];
    pilot::AxisTracker trackers[2];
    pilot::AxisDriver drivers[2];
    pilot::ShakeKey shake;
    pilot::KeyTables tables;
    ModuleKeys keys;

    std::atomic<int> viewMode{0};
    std::atomic<int> engineRunning{0};
    std::atomic<int> inputPaused{0};
    std::atomic<int> viewSwitchPending{0};
    std::atomic<int> shakeActive{0};

    // Touch mouse (plain edition).
    int lastX = 0;
    int lastY = 0;
    uint32_t touchDownTick = 0;
    bool dragging = false;

    // Last, so destroyed (and so stopped) first when the library unloads.
    CMultimediaTimer axisTimer{&OnAxisTimer};
    CMultimediaTimer keyTimer{&OnKeyTimer};
};

Skyvane& S() {
    static Skyvane skyvane;
    return skyvane;
}

bool EngineHeld(const Skyvane& s) { return s.settings.enableStartEngine != 0 && s.engineRunning == 0; }
bool ViewHeld(const Skyvane& s) { return s.viewMode != kGameView || (!kDorn && s.viewSwitchPending != 0); }

bool OnAxisTimer() {
    Skyvane& s = S();
    const bool suspended = s.inputPaused != 0 || EngineHeld(s) || ViewHeld(s);
    pilot::DriveAxisKeys(s.drivers[0], suspended, s.keyLock, s.keys);
    pilot::DriveAxisKeys(s.drivers[1], suspended, s.keyLock, s.keys);
    if (!suspended && s.settings.enableShake != 0)
        pilot::StepShakeKey(s.shake, s.shakeActive != 0, s.settings, s.keys);
    return false;
}

bool OnKeyTimer() {
    Skyvane& s = S();
    const bool suspended = s.inputPaused != 0 || ViewHeld(s);
    pilot::KeyTimerTick(s.tables, s.settings, suspended, s.keyLock, s.keys);
    return false;
}

int OnAccelerometer(double x, double y, double z) {
    Skyvane& s = S();
    s.inputPaused = 0;
    if (EngineHeld(s) || ViewHeld(s)) return 1;
    // A value that is not a number would stay in the filter for good.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 1;
    const pilot::PilotSettings& set = s.settings;
    pilot::PilotFilter& f = s.filter;
    pilot::RotateSample(x, y, z, set.rotateX, set.rotateY, set.rotateZ);
    f.raw = {x, y, z};
    pilot::LowPassPilot(f);
    const bool hasAngles = pilot::ComputeGravityAngles(f);
    if (set.enableShake != 0) {
        pilot::HighPassPilot(f);
        s.shakeActive = f.highPassedMagnitude >= set.shakeThreshold ? 1 : 0;
    }
    if (!pilot::PilotFilterFinite(f)) {
        // Samples too large to filter: start again as after loading.
        pilot::ResetPilotFilter(f, f.lowPassWeight);
        s.shakeActive = 0;
        return 1;
    }
    if (!hasAngles) return 1;
    const double angles[] = {f.angles.x, f.angles.y, f.angles.z};
    for (int i = 0; i < 2; ++i) {
        const int32_t source = set.axis[i].axis;
        if (source >= 1 && source <= 3)
            pilot::UpdateAxisLock(s.trackers[i], angles[source - 1], s.keyLock, &Log());
    }
    return 1;
}

void ReleaseAll() {
    Skyvane& s = S();
    pilot::ReleaseAllKeys(s.tables, s.keyLock, s.keys);
}

int OnEvent(uint16_t kind, int value) {
    Skyvane& s = S();
    if (kind == EVENT_DISCONNECTED) {
        s.inputPaused = 1;
        ReleaseAll();
    } else if (kind == EVENT_SWITCHVIEW) {
        Log().Write(Level::Debug, "EVENT_SWITCHVIEW: %d\n", value);
        s.inputPaused = 0;
        if (!kDorn) s.viewSwitchPending = 0;
        s.viewMode = value;
        if (value == 0 || value == 1) ReleaseAll();
    }
    return 0;
}

#ifdef SKYVANE_DORN_KEYS

// Marks a button change on a table's entry for the key timer.
void MarkEntry(std::vector<pilot::KeyEntry>& table, size_t entry, bool pressed, const char* name, int index) {
    Skyvane& s = S();
    std::lock_guard lock(s.keyLock);
    Log().Write(Level::Debug, pressed ? "%s(%d) pressed\n" : "%s(%d) released\n", name, index);
    table[entry].state = pressed ? 1 : 2;
}

void ToggleEngine() {
    Skyvane& s = S();
    const bool starting = s.engineRunning == 0;
    const auto& voice = starting ? s.settings.startEngineVoice : s.settings.stopEngineVoice;
    if (voice) platform::sound::PlaySoundFile(*voice, true);
    rt::SetVibration();
    Log().Write(Level::Info, starting ? "Start Engine\n" : "Stop Engine\n");
    s.engineRunning = starting ? 1 : 0;
}

int OnKeyMap(uint16_t index, uint16_t state) {
    Skyvane& s = S();
    const pilot::PilotSettings& set = s.settings;
    if (index >= pilot::kDornKeysTableSize) return 1;
    s.inputPaused = 0;
    if (s.viewMode != kGameView) return 1;
    const bool pressed = state != 0;
    if (set.enableStartEngine != 0 && index == set.startEngineButton && pressed) {
        ToggleEngine();
        return 1;
    }
    const bool second = set.enableStartEngine != 0 && s.engineRunning == 1;
    auto& table = second ? s.settings.keys2 : s.settings.keys;
    if (table[index].press) MarkEntry(table, index, pressed, second ? "Key2" : "Key", index);
    if (set.mouseEnabled == 0) return 1;
    return set.rotateMouseAxis != 0 ? 2 : 0;
}

int OnTouch(uint8_t, TouchPoint*) { return 1; }

#else

// The tick count in milliseconds; it wraps.
uint32_t TickMs() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void ToggleEngine() {
    Skyvane& s = S();
    const bool starting = s.engineRunning == 0;
    Log().Write(Level::Info, starting ? "Start Engine.....\n" : "Stop Engine.....\n");
    s.viewSwitchPending = 1;
    s.engineRunning = starting ? 1 : 0;
    if (PluginManager* host = rt::Host()) host->SwitchView(starting ? 1 : 0);
}

int OnKeyMap(uint16_t index, uint16_t state) {
    Skyvane& s = S();
    const pilot::PilotSettings& set = s.settings;
    s.inputPaused = 0;
    const bool pressed = state != 0;
    if (set.enableStartEngine != 0) {
        if (index == 0) {
            if (pressed) ToggleEngine();
            return 1;
        }
        if (pressed) Log().Write(Level::Debug, "Key(%d) pressed\n", index);
        auto& table = s.engineRunning == 1 ? s.settings.keys2 : s.settings.keys;
        if (index <= table.size()) {
            std::lock_guard lock(s.keyLock);
            if (!pressed) Log().Write(Level::Debug, "Key(%d) released\n", index);
            table[index - 1u].state = pressed ? 1 : 2;
        }
        return 1;
    }
    if (pressed) Log().Write(Level::Debug, "Key(%d) pressed\n", index);
    auto& table = s.settings.keys;
    if (index < table.size()) {
        std::lock_guard lock(s.keyLock);
        if (!pressed) Log().Write(Level::Debug, "Key(%d) released\n", index);
        table[index].state = pressed ? 1 : 2;
    }
    return 1;
}

void LeftButton(bool down) { Input().Button(MouseButton::Left, down); }

int OnTouch(uint8_t count, TouchPoint* points) {
    Skyvane& s = S();
    s.inputPaused = 0;
    if (s.settings.mouseEnabled == 0 || count == 0 || points == nullptr) return 1;
    // Read out of the packed record.
    const TouchPoint p = points[0];
    int x = p.x, y = p.y;
    if (s.settings.rotateMouseAxis != 0) {
        const int rx = y, ry = -x;
        x = rx;
        y = ry;
    }
    const int dx = x - s.lastX, dy = y - s.lastY;
    s.lastX = x;
    s.lastY = y;
    switch (p.phase) {
    case 0: s.touchDownTick = TickMs(); break;
    case 1:
        if (p.tapCount >= 2 && !s.dragging) {
            s.dragging = true;
            LeftButton(true);
        }
        if (dx != 0 || dy != 0) Input().MoveRelative(dx, dy);
        break;
    case 3:
        if (TickMs() - s.touchDownTick < kTapMs) {
            LeftButton(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(kTapClickMs));
            LeftButton(false);
            // The click let the button go: a drag it ended is over too.
            s.dragging = false;
        } else if (s.dragging) {
            LeftButton(false);
            s.dragging = false;
        }
        break;
    default: break;
    }
    return 1;
}

#endif

rt::ModuleInfo Info() {
    return rt::FourCallbackInfo(kMajor, &OnAccelerometer, &OnKeyMap, &OnTouch, &OnEvent);
}

// As a freshly loaded library, but for the module folder Mod_SetDataInfo
// gave.
void ResetState(Skyvane& s) {
    std::optional<std::u16string> dataDir = std::move(s.settings.dataDir);
    s.settings = pilot::PilotSettings{};
    s.settings.dataDir = std::move(dataDir);
    s.shake = pilot::ShakeKey{};
    s.viewMode = 0;
    s.engineRunning = 0;
    s.inputPaused = 0;
    s.viewSwitchPending = 0;
    s.shakeActive = 0;
    s.lastX = s.lastY = 0;
    s.touchDownTick = 0;
    s.dragging = false;
}

}  // namespace

#ifdef SKYVANE_DORN_KEYS
MODULE_EXPORT void Mod_SetDataInfo(const char16_t* dataDir, const char16_t*, const char16_t*) {
    Skyvane& s = S();
    if (dataDir != nullptr && dataDir[0] != u'\0') {
        s.settings.dataDir = std::u16string(dataDir);
    } else {
        s.settings.dataDir.reset();
    }
}
#endif

MODULE_EXPORT int Mod_GetVersion(uint16_t version[2]) { return rt::GetVersion(Info(), version); }

MODULE_EXPORT int Mod_Init(PluginManager* host) {
    if (host == nullptr) return rt::kInitNoHost;
    Skyvane& s = S();
    // Nothing may run while the settings are replaced.
    s.axisTimer.Stop();
    s.keyTimer.Stop();
    ResetState(s);
    // Read through this host before registering: the host may deliver input
    // as soon as it has the callbacks.
    pilot::LoadPilotSettings(s.settings, kEdition, rt::ParamsOf(host), &Log());
    pilot::ResetPilotFilter(s.filter, pilot::LowPassWeightFor(s.settings.lowpassFreq));
    for (int i = 0; i < 2; ++i) {
        s.outputs[i] = pilot::AxisOutput{};
        pilot::InitAxisTracker(s.trackers[i], s.settings.axis[i], s.outputs[i], i);
        pilot::InitAxisDriver(s.drivers[i], s.outputs[i], s.settings.axis[i]);
    }
    pilot::InitKeyTables(s.tables, s.settings.keys, s.settings.keys2);
    const int result = rt::InitModule(host, Info());
    rt::StartTimer(s.axisTimer, static_cast<uint32_t>(s.settings.dirCycle), "axis", Log());
    rt::StartTimer(s.keyTimer, static_cast<uint32_t>(s.settings.keyCycle), "key", Log());
    return result;
}

MODULE_EXPORT void Mod_Exit() {
    Skyvane& s = S();
    // The host calls no callback any more; Stop waits for a tick in progress.
    s.axisTimer.Stop();
    s.keyTimer.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(kExitPauseMs));
    // Nothing will drive what is still down: the axis keys, the shake key,
    // the buttons' keys and mouse buttons, a touch drag.
    for (auto& driver : s.drivers) pilot::ReleaseAxisKey(driver, s.keys);
    if (s.shake.down != 0) s.keys.Play(&s.settings.shakeRelease);
    pilot::ReleaseHeldKeys(s.tables, s.keyLock, s.keys);
    if (s.dragging) Input().Button(MouseButton::Left, false);
    s.settings.dataDir.reset();
    ResetState(s);
    for (int i = 0; i < 2; ++i) {
        s.outputs[i] = pilot::AxisOutput{};
        pilot::InitAxisTracker(s.trackers[i], s.settings.axis[i], s.outputs[i], i);
        pilot::InitAxisDriver(s.drivers[i], s.outputs[i], s.settings.axis[i]);
    }
    pilot::InitKeyTables(s.tables, s.settings.keys, s.settings.keys2);
    rt::ExitModule();
}

MODULE_EXPORT_INPUT(OnAccelerometer, OnKeyMap, OnTouch, OnEvent)
