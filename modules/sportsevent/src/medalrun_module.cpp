// The sports-event plug-in Medalrun: a thrust along the phone's z axis
// presses "z", continued arm swinging presses "x" at a steady rhythm, the
// phone's first button gives Space and the touch screen is a touch pad.
#include <cstdint>

#include <modules/runtime/key_player.h>
#include <modules/runtime/module.h>
#include <modules/runtime/motion_filter.h>
#include <modules/runtime/mouse_output.h>
#include <modules/runtime/settings.h>
#include <modules/runtime/touch_pad.h>
#include <modules/sportsevent/medalrun_motion.h>
#include <modules/sportsevent/medalrun_settings.h>
#include <platform/input.h>
#include <platform/log.h>

namespace {

namespace rt = modules::runtime;
namespace se = modules::sportsevent;
using platform::input::Input;
using platform::log::Level;

// A short touch's click holds the button this long.
constexpr int kTouchClickMs = 20;

const platform::log::Channel& Log() {
    static const platform::log::Channel channel("medalrun");
    return channel;
}

// Everything the module keeps, one per loaded library. The motion belongs
// to the accelerometer callback, the touch pad to the touch callback.
struct Medalrun {
    rt::MotionFilter filter{};
    se::MedalrunMotion motion;
    se::MedalrunSettings settings{};
    rt::HeldButtons buttons;
    rt::TouchPad touchPad{kTouchClickMs, &Log()};
};

Medalrun& M() {
    static Medalrun medalrun;
    return medalrun;
}

int OnAccelerometer(double x, double y, double z) {
    Medalrun& m = M();
    rt::MotionFilter& f = m.filter;
    f.sampleX = x;
    f.sampleY = y;
    f.sampleZ = z;
    // Only the motion counts here: no gravity estimate.
    rt::IntegrateMotion(f);
    const se::MedalrunKeys keys = se::StepMedalrun(m.motion, f.linearX, f.linearY, f.linearZ);
    if (keys.zUp) rt::PlayKeyScript(u"{KEYUP}z");
    if (keys.xUp) rt::PlayKeyScript(u"{KEYUP}x");
    if (keys.zDown) rt::PlayKeyScript(u"{KEYDOWN}z");
    if (keys.xDown) rt::PlayKeyScript(u"{KEYDOWN}x");
    return 1;
}

int OnKeyMap(uint16_t index, uint16_t state) {
    if (index == 0 && state != 0) rt::PlayKeyScript(u"{SPE-DN}{WAIT=30}{SPE-UP}");
    return 1;
}

int OnTouch(uint8_t count, TouchPoint* points) {
    Medalrun& m = M();
    if (count == 0 || points == nullptr) return 1;
    m.touchPad.OnTouch(Input(), m.buttons, points[0]);
    return 1;
}

int OnEvent(uint16_t, int) { return 0; }

rt::ModuleInfo Info() { return rt::FourCallbackInfo(1, &OnAccelerometer, &OnKeyMap, &OnTouch, &OnEvent); }

__attribute__((constructor)) void OnLoad() { Log().Write(Level::Debug, "Medalrun Attached\n"); }
__attribute__((destructor)) void OnUnload() { Log().Write(Level::Debug, "Medalrun Detached\n"); }

}  // namespace

MODULE_EXPORT int Mod_GetVersion(uint16_t version[2]) { return rt::GetVersion(Info(), version); }

MODULE_EXPORT int Mod_Init(PluginManager* host) {
    if (host == nullptr) return rt::kInitNoHost;
    Medalrun& m = M();
    // Read through this host before registering: the host may deliver input
    // as soon as it has the callbacks.
    m.settings = se::LoadMedalrunSettings(rt::ParamsOf(host), m.motion.keyInterval, &Log());
    m.motion.keyInterval = m.settings.keyInterval;
    rt::ResetMotion(m.filter, 1.0 / 17.0, 16.0 / 17.0);
    return rt::InitModule(host, Info());
}

MODULE_EXPORT void Mod_Exit() {
    Medalrun& m = M();
    // The host calls no callback any more: release a key that would
    // otherwise wait for samples that no longer come, and a touch drag.
    if (m.motion.zHeld > 0) rt::PlayKeyScript(u"{KEYUP}z");
    if (m.motion.xHeld > 0) rt::PlayKeyScript(u"{KEYUP}x");
    if (m.buttons.AnyHeld()) m.buttons.ReleaseAll(Input());
    // As a freshly loaded library.
    m.motion = se::MedalrunMotion{};
    m.touchPad.Reset();
    rt::ExitModule();
}

MODULE_EXPORT_INPUT(OnAccelerometer, OnKeyMap, OnTouch, OnEvent)
