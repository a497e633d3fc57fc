// The two-axis plug-in Biaxo, for browser games steered with two keys per
// axis: a fast tilt holds the key of its direction until it reverses, a
// steady tilt beyond the dead zone pulses its side's key (longer the
// further it leans), a jolt jumps with Space, the phone's buttons give
// configurable keys that repeat while held, and the touch screen moves the
// cursor (a tap clicks, a double-tap drag holds the left button).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <modules/biaxo/biaxo_settings.h>
#include <modules/biaxo/biaxo_tilt.h>
#include <modules/runtime/key_player.h>
#include <modules/runtime/key_script.h>
#include <modules/runtime/module.h>
#include <modules/runtime/module_timer.h>
#include <modules/runtime/motion_filter.h>
#include <modules/runtime/mouse_output.h>
#include <modules/runtime/settings.h>
#include <modules/runtime/tilt_angle.h>
#include <palmhub/mmtimer.h>
#include <platform/input.h>
#include <platform/log.h>

namespace {

namespace rt = modules::runtime;
namespace bx = modules::biaxo;
using platform::input::Input;
using platform::input::MouseButton;
using platform::log::Level;

constexpr uint32_t kKeyRepeatMs = 30;
constexpr int kTapKeyPauseMs = 10;
constexpr double kLowPassWeight = 1.0 / 17.0;
constexpr double kHighPassCoefficient = 16.0 / 17.0;
// Touch: a touch shorter than this clicks, holding the button this long;
// a plain drag moves the cursor this many times as far as the finger.
constexpr double kTapSeconds = 0.25;
constexpr int kTapClickMs = 20;
constexpr int kPlainDragFactor = 3;
constexpr int32_t kNoTouch = -999;

enum Axis { kHorizontal = 0, kVertical = 1 };

const platform::log::Channel& Log() {
    static const platform::log::Channel channel("biaxo");
    return channel;
}

bool OnKeyRepeatTimer();
bool OnTiltTimer();

// Plays a key code's press or release through the player build without
// PERIOD and SLASH, as this module links it.
void PlayCode(int32_t code, bool release) {
    if (const rt::Script script =
            rt::BuildKeyScript(release ? (code | rt::kReleaseBit) : code, rt::KeyTable::NoPeriodSlash))
        rt::PlayKeyScript(script->c_str());
}

class ModuleKeys final : public bx::TiltKeys {
public:
    void Key(int32_t code, bool release) override { PlayCode(code, release); }
};

// One button with a key code, for the repeat timer.
struct RepeatNode {
    uint16_t index = 0;
    bool pending = false;
    uint16_t state = 0;  // the button as last reported
};

// Everything the module keeps, one per loaded library. The settings are
// written only while the timers are stopped and no callback is registered.
// The filter belongs to the accelerometer callback, the jump to the tilt
// timer, the touch state to the touch callback; each axis and the node list
// have a lock of their own.
struct Biaxo {
    bx::BiaxoSettings settings;
    rt::MotionFilter filter{};
    // The length of the filter's linear vector, for the tilt timer's jump.
    std::atomic<double> jolt{0.0};
    std::mutex axisLock[2];
    bx::TiltAxisState axes[2];
    std::mutex nodesLock;
    std::vector<RepeatNode> nodes;  // highest button first
    bx::JumpState jump;
    ModuleKeys keys;

    rt::HeldButtons buttons;
    int32_t lastX = kNoTouch;
    int32_t lastY = kNoTouch;
    double touchDownTime = 0;
    bool dragging = false;

    // Last, so destroyed (and so stopped) first when the library unloads.
    CMultimediaTimer keyRepeatTimer{&OnKeyRepeatTimer};
    CMultimediaTimer tiltTimer{&OnTiltTimer};
};

Biaxo& B() {
    static Biaxo biaxo;
    return biaxo;
}

bx::AxisConfig ConfigOf(const bx::BiaxoSettings& s, int axis) {
    bx::AxisConfig c;
    c.gdata = s.gdata;
    if (axis == kHorizontal) {
        c.positiveKey = s.positiveKey;
        c.negativeKey = s.negativeKey;
        c.zeroAngle = s.zeroAngleH;
        c.bands = &s.bandsH;
    } else {
        c.positiveKey = s.upKey;
        c.negativeKey = s.downKey;
        c.zeroAngle = s.zeroAngleV;
        c.bands = &s.bandsV;
    }
    return c;
}

void ResetFilter(rt::MotionFilter& f) { rt::ZeroMotion(f, kLowPassWeight, kHighPassCoefficient); }

bool FilterFinite(const rt::MotionFilter& f) {
    for (double v : {f.gravityX, f.gravityY, f.gravityZ, f.linearX, f.linearY, f.linearZ, f.previousX,
                     f.previousY, f.previousZ})
        if (!std::isfinite(v)) return false;
    return true;
}

struct LocalTime {
    int second;
    int millisecond;
};

LocalTime Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {tm.tm_sec, static_cast<int>(ms)};
}

void LogStep(bx::StepLog step, int side, int axis, double angle, int64_t bandOn) {
    if (step == bx::StepLog::None || !Log().Enabled(Level::Debug)) return;
    const char* name = axis == kHorizontal ? (side > 0 ? "LEFT" : "RIGHT") : (side > 0 ? "UP" : "DOWN");
    const char* what = step == bx::StepLog::Down       ? "DN"
                       : step == bx::StepLog::DownSkip ? "DN - SKIP"
                       : step == bx::StepLog::Up       ? "UP"
                                                       : "UP - SKIP";
    const LocalTime t = Now();
    Log().Write(Level::Debug, "%02d:%03d %s(%d) - %s %lld\n", t.second, t.millisecond, name,
                static_cast<int>(angle), what, static_cast<long long>(bandOn));
}

bool OnKeyRepeatTimer() {
    Biaxo& b = B();
    if (rt::GetConnectionState() != 1) return false;
    // Played under the lock, so that a button's release reported meanwhile
    // cannot be overtaken by a press of this tick.
    std::lock_guard lock(b.nodesLock);
    const int32_t mode = b.settings.sendKeyMode;
    if (mode != 0 && mode != 1) return false;
    for (RepeatNode& node : b.nodes) {
        if (!node.pending) continue;
        const int32_t code = b.settings.keyCodes[node.index];
        if (node.state == 0) node.pending = false;
        PlayCode(code, node.state == 0);
        if (mode == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTapKeyPauseMs));
            PlayCode(code, true);
        }
    }
    return false;
}

bool OnTiltTimer() {
    Biaxo& b = B();
    if (rt::GetConnectionState() != 1) return false;
    for (int axis : {kHorizontal, kVertical}) {
        std::lock_guard lock(b.axisLock[axis]);
        bx::TiltAxisState& a = b.axes[axis];
        int side = 0;
        const bx::StepLog step = bx::StepAxisKeys(a, ConfigOf(b.settings, axis), b.keys, side);
        LogStep(step, side, axis, a.angle, a.bandOn);
    }
    const double g = b.jolt;
    const char16_t* script = b.settings.modeFlag == 0 ? bx::CheckJump(b.jump, g, Now().second)
                                                      : (b.settings.modeFlag == 1 ? bx::TapJump(g) : nullptr);
    if (script != nullptr) rt::PlayKeyScript(script);
    return false;
}

int OnAccelerometer(double x, double y, double z) {
    Biaxo& b = B();
    // A value that is not a number would stay in the filter for good.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 1;
    rt::MotionFilter& f = b.filter;
    rt::FilterSample(f, x, y, z);
    if (!FilterFinite(f)) {
        // Samples too large to filter: start again as after Mod_Init.
        ResetFilter(f);
        b.jolt = 0.0;
        return 1;
    }
    b.jolt = std::sqrt(f.linearX * f.linearX + f.linearY * f.linearY + f.linearZ * f.linearZ);
    const double angles[2] = {rt::ComputeTiltAngle(f.gravityY, f.gravityZ),
                              rt::ComputeTiltAngle(f.gravityX, f.gravityZ)};
    f.spare[0] = angles[kHorizontal];
    f.spare[1] = angles[kVertical];
    for (int axis : {kHorizontal, kVertical}) {
        std::lock_guard lock(b.axisLock[axis]);
        bx::SampleAxis(b.axes[axis], angles[axis], ConfigOf(b.settings, axis), b.keys);
    }
    return 1;
}

int OnKeyMap(uint16_t index, uint16_t state) {
    Biaxo& b = B();
    if (index >= bx::kButtons) return 1;
    const int32_t code = b.settings.keyCodes[index];
    const rt::Script script =
        rt::BuildKeyScript(state == 0 ? (code | rt::kReleaseBit) : code, rt::KeyTable::NoPeriodSlash);
    // Not consumed: the host may act on the button itself.
    if (!script) return 1;
    {
        // Before the key is played: a repeat tick after the release must
        // not press it again.
        std::lock_guard lock(b.nodesLock);
        for (RepeatNode& node : b.nodes) {
            if (node.index != index) continue;
            node.state = state;
            node.pending = true;
        }
    }
    rt::PlayKeyScript(script->c_str());
    return 0;
}

void ResetAxes() {
    Biaxo& b = B();
    for (int axis : {kHorizontal, kVertical}) {
        std::lock_guard lock(b.axisLock[axis]);
        bx::ResetAxis(b.axes[axis], b.keys);
    }
}

int OnEvent(uint16_t kind, int) {
    Biaxo& b = B();
    if (kind == EVENT_CONNECTED) {
        rt::StartTimer(b.keyRepeatTimer, static_cast<uint32_t>(b.settings.interval), "key repeat", Log());
    } else if (kind == EVENT_SWITCHVIEW) {
        ResetAxes();
    } else {
        b.keyRepeatTimer.Stop();
    }
    return 0;
}

void Trace(const char* text) { Log().Write(Level::Debug, "%s", text); }

int OnTouch(uint8_t count, TouchPoint* points) {
    Biaxo& b = B();
    if (count == 0 || points == nullptr) return 1;
    // Read out of the packed record.
    const TouchPoint p = points[0];
    const int32_t x = p.x, y = p.y;
    if (b.lastX == kNoTouch || b.lastY == kNoTouch) {
        b.lastX = x;
        b.lastY = y;
    }
    switch (p.phase) {
    case 0: b.touchDownTime = p.time; break;
    case 1:
        if (p.tapCount >= 2 && !b.dragging) {
            Trace("MouseLeft_Down\n");
            b.buttons.Press(Input(), MouseButton::Left);
            b.dragging = true;
        }
        if (x != b.lastX || y != b.lastY) {
            // The phone's axes are turned a quarter against the screen's.
            const int f = b.dragging ? 1 : kPlainDragFactor;
            rt::MouseMoveBy(Input(), (y - b.lastY) * f, (b.lastX - x) * f);
            b.lastX = x;
            b.lastY = y;
        }
        break;
    case 3:
        if (b.dragging) {
            b.buttons.Release(Input(), MouseButton::Left);
            Trace("MouseLeft_Up\n");
        } else if (p.time - b.touchDownTime < kTapSeconds) {
            b.buttons.Press(Input(), MouseButton::Left);
            Trace("MouseLeft_Down\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(kTapClickMs));
            b.buttons.Release(Input(), MouseButton::Left);
            Trace("MouseLeft_Up\n");
        }
        b.lastX = b.lastY = kNoTouch;
        b.dragging = false;
        break;
    default: break;
    }
    return 1;
}

rt::ModuleInfo Info() { return rt::FourCallbackInfo(1, &OnAccelerometer, &OnKeyMap, &OnTouch, &OnEvent); }

// As a freshly loaded library.
void ResetState(Biaxo& b) {
    b.settings = bx::BiaxoSettings{};
    ResetFilter(b.filter);
    b.jolt = 0.0;
    for (auto& axis : b.axes) axis = bx::TiltAxisState{};
    {
        std::lock_guard lock(b.nodesLock);
        b.nodes.clear();
    }
    b.jump = bx::JumpState{};
    b.lastX = b.lastY = kNoTouch;
    b.touchDownTime = 0;
    b.dragging = false;
}

}  // namespace

MODULE_EXPORT int Mod_GetVersion(uint16_t version[2]) { return rt::GetVersion(Info(), version); }

MODULE_EXPORT int Mod_Init(PluginManager* host) {
    if (host == nullptr) return rt::kInitNoHost;
    Biaxo& b = B();
    // Nothing may run while the settings are replaced.
    b.keyRepeatTimer.Stop();
    b.tiltTimer.Stop();
    ResetState(b);
    // Read through this host before registering: the host may deliver input
    // as soon as it has the callbacks.
    b.settings = bx::LoadBiaxoSettings(rt::ParamsOf(host), &Log());
    {
        std::lock_guard lock(b.nodesLock);
        for (uint16_t index : b.settings.repeatButtons) b.nodes.push_back(RepeatNode{index, false, 0});
    }
    const int result = rt::InitModule(host, Info());
    rt::StartTimer(b.keyRepeatTimer, kKeyRepeatMs, "key repeat", Log());
    rt::StartTimer(b.tiltTimer, static_cast<uint32_t>(b.settings.interval), "tilt", Log());
    return result;
}

MODULE_EXPORT void Mod_Exit() {
    Biaxo& b = B();
    // The host calls no callback any more; Stop waits for a tick in progress.
    b.keyRepeatTimer.Stop();
    b.tiltTimer.Stop();
    // Nothing will release what is still down: the axes' keys, the buttons'
    // keys, Space of a jump, a touch drag.
    ResetAxes();
    std::vector<int32_t> pressed;
    {
        std::lock_guard lock(b.nodesLock);
        for (const RepeatNode& node : b.nodes)
            if (node.state != 0) pressed.push_back(b.settings.keyCodes[node.index]);
    }
    for (int32_t code : pressed) PlayCode(code, true);
    if (b.jump.state != 0) rt::PlayKeyScript(u"{SPE-UP}");
    if (b.buttons.AnyHeld()) b.buttons.ReleaseAll(Input());
    ResetState(b);
    rt::ExitModule();
}

MODULE_EXPORT_INPUT(OnAccelerometer, OnKeyMap, OnTouch, OnEvent)
