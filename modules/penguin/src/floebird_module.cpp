// The penguin plug-in Floebird: in the game view a quick jolt of the phone
// clicks the left mouse button, and the phone's keys 5 and 6 hold it down
// while pressed. The jolt is looked for on a 30 ms timer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <modules/penguin/floebird_jolt.h>
#include <modules/runtime/module.h>
#include <modules/runtime/module_timer.h>
#include <palmhub/mmtimer.h>
#include <platform/input.h>
#include <platform/log.h>

namespace {

namespace rt = modules::runtime;
namespace penguin = modules::penguin;
using platform::input::Input;
using platform::input::MouseButton;
using platform::log::Level;

constexpr uint32_t kTickMs = 30;
constexpr int kGameView = 2;
constexpr int kDesktopView = 0;
constexpr int kKeyPauseMs = 10;

const platform::log::Channel& Log() {
    static const platform::log::Channel channel("floebird");
    return channel;
}

bool OnTick();

// Everything the module keeps, one per loaded library. The filter is
// written by the sample callback and read by the timer, so it is locked;
// the detector belongs to the timer.
struct Floebird {
    std::mutex filterMutex;
    penguin::JoltFilter filter;  // guarded by filterMutex
    penguin::JoltDetector detector;
    std::atomic<int> viewMode{kDesktopView};
    std::atomic<bool> paused{false};
    // The left button as the module last sent it.
    std::atomic<bool> leftDown{false};
    // Last, so destroyed (and so stopped) first when the library unloads.
    CMultimediaTimer timer{&OnTick};
};

Floebird& F() {
    static Floebird floebird;
    return floebird;
}

void LeftButton(bool down) {
    F().leftDown = down;
    Input().Button(MouseButton::Left, down);
}

bool OnTick() {
    Floebird& f = F();
    if (f.viewMode != kGameView || f.paused) return false;
    double force = 0;
    {
        std::lock_guard lock(f.filterMutex);
        force = penguin::JoltForce(f.filter);
    }
    const penguin::JoltTick tick = penguin::StepJolt(f.detector, force);
    if (tick.release) {
        Log().Write(Level::Debug, "Space-UP\n");
        Log().Write(Level::Debug, "MouseLeft_Up\n");
        LeftButton(false);
    }
    if (tick.press) {
        Log().Write(Level::Debug, "action_force = %f \n", force);
        Log().Write(Level::Debug, "MouseLeft_Down\n");
        LeftButton(true);
    }
    if (tick.reset) Log().Write(Level::Debug, "Set Zero\n");
    return false;  // keeps running
}

int OnAccelerometer(double x, double y, double z) {
    Floebird& f = F();
    f.paused = false;
    std::lock_guard lock(f.filterMutex);
    penguin::FilterJoltSample(f.filter, x, y, z);
    return 1;
}

int OnKeyMap(uint16_t index, uint16_t state) {
    F().paused = false;
    if (index != 5 && index != 6) return 0;
    LeftButton(state != 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(kKeyPauseMs));
    return 0;  // not consumed
}

int OnTouch(uint8_t, TouchPoint*) { return 1; }

int OnEvent(uint16_t kind, int value) {
    Floebird& f = F();
    if (kind == EVENT_SWITCHVIEW) {
        // View 1 (the other desktop view) leaves the mode as it was.
        if (value == kDesktopView || value == kGameView) f.viewMode = value;
    } else if (kind == EVENT_DISCONNECTED) {
        f.paused = true;
    }
    return 0;
}

rt::ModuleInfo Info() { return rt::FourCallbackInfo(2, &OnAccelerometer, &OnKeyMap, &OnTouch, &OnEvent); }

}  // namespace

MODULE_EXPORT int Mod_GetVersion(uint16_t version[2]) { return rt::GetVersion(Info(), version); }

MODULE_EXPORT int Mod_Init(PluginManager* host) {
    if (host == nullptr) return rt::kInitNoHost;
    Floebird& f = F();
    {
        std::lock_guard lock(f.filterMutex);
        f.filter = penguin::JoltFilter{};
    }
    const int result = rt::InitModule(host, Info());
    rt::StartTimer(f.timer, kTickMs, "jolt", Log());
    return result;
}

MODULE_EXPORT void Mod_Exit() {
    Floebird& f = F();
    // Waits for a tick in progress; then a pending click, or a button a key
    // still holds, would stay down with nothing left to release it.
    f.timer.Stop();
    if (f.leftDown) LeftButton(false);
    // As a freshly loaded library.
    f.detector = penguin::JoltDetector{};
    f.viewMode = kDesktopView;
    f.paused = false;
    rt::ExitModule();
}

MODULE_EXPORT_INPUT(OnAccelerometer, OnKeyMap, OnTouch, OnEvent)
