// The golf plug-ins Teebird and TeebirdDornKeys, one source: the phone held
// like a club arms itself upright and level, tilting moves the mouse through
// the trackers and a swing plays one of four mouse strokes; the buttons give
// the game's keys and the mouse buttons, and (Teebird) the touch screen is a
// touch pad. TEEBIRD_DORN_KEYS selects the partner edition's version, button
// table and touch.
#include <atomic>
#include <cstdint>

#include <modules/golf/golf_pointer.h>
#include <modules/golf/golf_swing.h>
#include <modules/golf/golf_tracker.h>
#include <modules/runtime/key_player.h>
#include <modules/runtime/module.h>
#include <modules/runtime/mouse_output.h>
#include <modules/runtime/touch_pad.h>
#include <palmhub/mmtimer.h>
#include <platform/input.h>
#include <platform/log.h>

namespace {

namespace rt = modules::runtime;
namespace golf = modules::golf;
using platform::input::Input;
using platform::input::MouseButton;
using platform::log::Level;

#ifdef TEEBIRD_DORN_KEYS
constexpr uint16_t kMajor = 2;
#define TEEBIRD_NAME "TeebirdDornKeys"
constexpr char kChannel[] = "teebirddornkeys";
#else
constexpr uint16_t kMajor = 1;
#define TEEBIRD_NAME "Teebird"
constexpr char kChannel[] = "teebird";
#endif

const platform::log::Channel& Log() {
    static const platform::log::Channel channel(kChannel);
    return channel;
}

bool OnCoarseTimer();
bool OnFineTimer();

class StrokeActions final : public golf::GolfSwingActions {
public:
    explicit StrokeActions(rt::HeldButtons& buttons) : buttons_(buttons) {}
    void Arm() override {
        rt::SetVibration();
        golf::CentreAndClick(Input(), buttons_);
    }
    void PlayStroke(int index) override { golf::PlayStrokeMoves(Input(), index); }

private:
    rt::HeldButtons& buttons_;
};

// Everything the module keeps, one per loaded library.
struct Teebird {
    golf::GolfSwingState swing;
    rt::HeldButtons buttons;
    StrokeActions actions{buttons};
    // index * 10 + state of the last button change.
    std::atomic<int32_t> lastKeyCode{0};
    rt::TouchPad touchPad{0, &Log()};
    // Last, so destroyed (and so stopped) first when the library unloads.
    CMultimediaTimer coarseTimer{&OnCoarseTimer};
    CMultimediaTimer fineTimer{&OnFineTimer};
};

Teebird& T() {
    static Teebird teebird;
    return teebird;
}

bool OnCoarseTimer() { return golf::TrackTiltCoarse(T().swing, Input()); }
bool OnFineTimer() { return golf::TrackTiltFine(T().swing, Input()); }

int OnAccelerometer(double x, double y, double z) {
    Teebird& t = T();
    golf::OnGolfSample(t.swing, x, y, z, t.actions);
    return 1;
}

void StartTracking(std::atomic<bool>& held, CMultimediaTimer& timer) {
    Teebird& t = T();
    held = true;
    t.swing.stepCount = 0;
    // A tracker that cannot start stays idle.
    uint32_t error = 0;
    timer.Start(error);
}

void StopTracking(std::atomic<bool>& held, CMultimediaTimer& timer) {
    Teebird& t = T();
    held = false;
    t.swing.armed = false;
    timer.Stop();
}

void Tracking(bool pressed, std::atomic<bool>& held, CMultimediaTimer& timer) {
    if (pressed) {
        StartTracking(held, timer);
    } else {
        StopTracking(held, timer);
    }
}

void Coarse(bool pressed) { Tracking(pressed, T().swing.coarseHeld, T().coarseTimer); }
void Fine(bool pressed) { Tracking(pressed, T().swing.fineHeld, T().fineTimer); }

// While armed the phone's button presses do not reach the game; their
// releases always do.
void MouseButtonKey(MouseButton button, bool pressed) {
    Teebird& t = T();
    if (!pressed) {
        t.buttons.Release(Input(), button);
    } else if (!t.swing.armed) {
        t.buttons.Press(Input(), button);
    }
}

void OnPress(const char16_t* script, bool pressed) {
    if (pressed) rt::PlayKeyScript(script);
}

int OnKeyMap(uint16_t index, uint16_t state) {
    Teebird& t = T();
    const int32_t code = index * 10 + state;
    // A repeated report of the same change runs once.
    if (t.lastKeyCode.exchange(code) == code) return 1;
    const bool pressed = state != 0;
    switch (index) {
#ifdef TEEBIRD_DORN_KEYS
    case 0: OnPress(u"{KEYDOWN}g{KEYUP}g", pressed); break;
    case 1: OnPress(u"{KEYDOWN}e{KEYUP}e", pressed); break;
    case 2: OnPress(u"{RAR-DN}{RAR-UP}", pressed); break;
    case 3: OnPress(u"{LAR-DN}{LAR-UP}", pressed); break;
    case 5:
        OnPress(u"{ESC-DN}{WAIT=50}{ESC-UP}", pressed);
        Coarse(pressed);
        break;
    case 6:
        OnPress(u"{RTN-DN}{WAIT=50}{RTN-UP}", pressed);
        Fine(pressed);
        break;
    case 7: MouseButtonKey(MouseButton::Right, pressed); break;
    case 8: MouseButtonKey(MouseButton::Left, pressed); break;
#else
    case 0: OnPress(u"{KEYDOWN}e{KEYUP}e", pressed); break;
    case 1: OnPress(u"{KEYDOWN}g{KEYUP}g", pressed); break;
    case 2: Coarse(pressed); break;
    case 3: MouseButtonKey(MouseButton::Left, pressed); break;
    case 4: MouseButtonKey(MouseButton::Right, pressed); break;
    case 5: Fine(pressed); break;
    case 6: OnPress(u"{LAR-DN}{LAR-UP}", pressed); break;
    case 7: OnPress(u"{RAR-DN}{RAR-UP}", pressed); break;
#endif
    default: break;
    }
    return 1;
}

int OnTouch(uint8_t count, TouchPoint* points) {
#ifdef TEEBIRD_DORN_KEYS
    (void)count;
    (void)points;
#else
    Teebird& t = T();
    if (t.swing.armed || count == 0 || points == nullptr) return 1;
    t.touchPad.OnTouch(Input(), t.buttons, points[0]);
#endif
    return 1;
}

int OnEvent(uint16_t kind, int) {
    if (kind == EVENT_CONNECTED) Log().Write(Level::Debug, "EVENT_CONNECTED\n");
    return 0;
}

rt::ModuleInfo Info() {
    return rt::FourCallbackInfo(kMajor, &OnAccelerometer, &OnKeyMap, &OnTouch, &OnEvent);
}

__attribute__((constructor)) void OnLoad() { Log().Write(Level::Debug, TEEBIRD_NAME " Attached\n"); }
__attribute__((destructor)) void OnUnload() { Log().Write(Level::Debug, TEEBIRD_NAME " Detached\n"); }

}  // namespace

MODULE_EXPORT int Mod_GetVersion(uint16_t version[2]) { return rt::GetVersion(Info(), version); }

MODULE_EXPORT int Mod_Init(PluginManager* host) {
    if (host == nullptr) return rt::kInitNoHost;
    Teebird& t = T();
    // Before registering: the host may deliver input as soon as it has the
    // callbacks.
    golf::ResetGolfSwing(t.swing);
    t.lastKeyCode = 0;
    const int result = rt::InitModule(host, Info());
    Log().Write(Level::Debug, "RegisterPlugin\n");
    return result;
}

MODULE_EXPORT void Mod_Exit() {
    Teebird& t = T();
    // The host calls no callback any more: stop the trackers and wait for a
    // run in progress, then release what the phone still holds down.
    t.coarseTimer.Stop();
    t.fineTimer.Stop();
    if (t.buttons.AnyHeld()) t.buttons.ReleaseAll(Input());
    t.touchPad.Reset();
    t.swing.coarseHeld = false;
    t.swing.fineHeld = false;
    t.swing.armed = false;
    t.swing.tiltLatch = false;
    t.swing.trackedAngle = 0;
    t.swing.stepCount = 0;
    t.swing.heading = 0;
    rt::ExitModule();
}

MODULE_EXPORT_INPUT(OnAccelerometer, OnKeyMap, OnTouch, OnEvent)
