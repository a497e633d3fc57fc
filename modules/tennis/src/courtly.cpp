// The tennis module: a swing of the phone presses the game's key or joystick
// button for its stroke for one second, and the phone's buttons steer the
// player and give the menu keys. One source for four editions, chosen by two
// build switches:
//   TENNIS_JOYSTICK  0: key scripts (Courtly, CourtlyDornKeys)
//                    1: the simulated joystick (CourtlyPad, CourtlyDornPad)
//   TENNIS_PARTNER   0: the standard network and button layout
//                    1: the partner network and button layout (the Dorn editions)
//
// Threads: the host's sensor reader (swings), its control reader (buttons,
// events), the worker that drains the key-event queue every 10 ms, and the
// 50 ms direction timer and one-shot release timer. The swing detector has a
// lock of its own, the buttons' and timers' state another, the arrow keys
// the module holds a third, and the joystick report the link's lock; no two
// are ever held together, and none is held while a timer is started or
// stopped.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <modules/runtime/key_event_queue.h>
#include <modules/runtime/key_player.h>
#include <modules/runtime/module.h>
#include <modules/tennis/swing_detector.h>
#include <modules/tennis/tennis_play.h>
#include <palmhub/mmtimer.h>
#include <platform/log.h>

#if TENNIS_JOYSTICK
#include <modules/tennis/joystick_link.h>
#endif

#if !defined(TENNIS_JOYSTICK) || !defined(TENNIS_PARTNER)
#error "TENNIS_JOYSTICK and TENNIS_PARTNER choose the edition"
#endif

namespace {

namespace rt = modules::runtime;
namespace tn = modules::tennis;
using platform::log::Level;

#if TENNIS_JOYSTICK && TENNIS_PARTNER
constexpr tn::Edition kEdition = tn::kCourtlyDornPad;
constexpr char kLogName[] = "courtlydornpad";
#elif TENNIS_JOYSTICK
constexpr tn::Edition kEdition = tn::kCourtlyPad;
constexpr char kLogName[] = "courtlypad";
#elif TENNIS_PARTNER
constexpr tn::Edition kEdition = tn::kCourtlyDornKeys;
constexpr char kLogName[] = "courtlydornkeys";
#else
constexpr tn::Edition kEdition = tn::kCourtly;
constexpr char kLogName[] = "courtly";
#endif
// The library entry's debug texts name the output, not the edition.
constexpr const char* kEntryName = TENNIS_JOYSTICK ? "CourtlyPad" : "Courtly";

constexpr uint32_t kDirectionPeriodMs = 50;
constexpr uint32_t kReleaseMs = 1000;
constexpr int kDeviceTries = 20;

bool OnDirectionTimer();
bool OnSwingReleaseTimer();

struct Tennis {
    // The runtime's queue and worker are made first, so they outlive the
    // timers that feed them when the library unloads.
    Tennis() { rt::ModuleQueue(); }

    std::mutex swingMutex;
    tn::SwingDetector detector;  // guarded by swingMutex

    std::mutex stateMutex;
    tn::ControlState control;  // guarded by stateMutex
    int32_t stroke = 0;        // the stroke code whose key or button is down; guarded by stateMutex

#if TENNIS_JOYSTICK
    tn::JoystickLink link;
#else
    // Held over each arrow key script and the note of what it left down,
    // so the note follows the order the scripts were played in.
    std::mutex arrowMutex;
    int32_t arrowsDown = 0;  // direction bits of arrow keys the module pressed; guarded by arrowMutex
#endif

    // Last: destroyed (so stopped) first.
    CMultimediaTimer directionTimer{&OnDirectionTimer};
    CMultimediaTimer releaseTimer{&OnSwingReleaseTimer};
};

Tennis& T() {
    static Tennis tennis;
    return tennis;
}

const platform::log::Channel& Log() {
    static const platform::log::Channel channel(kLogName);
    return channel;
}

#if !TENNIS_JOYSTICK
// Plays a script and notes which arrow keys it leaves down: set adds
// directions it presses, clear takes away those it releases.
void PlayArrows(const char16_t* script, int32_t set, int32_t clear) {
    Tennis& t = T();
    std::lock_guard lock(t.arrowMutex);
    rt::PlayKeyScript(script);
    t.arrowsDown = (t.arrowsDown & ~clear) | set;
}
#endif

void PlayArrowRelease() {
#if TENNIS_JOYSTICK
    rt::PlayKeyScript(tn::kArrowReleaseScript);
#else
    PlayArrows(tn::kArrowReleaseScript, 0, tn::kRight | tn::kUp | tn::kLeft | tn::kDown);
#endif
}

// The worker's action on one queued code.
void Act(int32_t code) {
#if TENNIS_JOYSTICK
    T().link.Update([code](padway::wire::JoystickReport& r) { return tn::ApplyCode(r, code); });
#else
    const char16_t* script = tn::ScriptOfCode(code);
    if (script == nullptr) return;
    const bool press = code == tn::kRight || code == tn::kUp || code == tn::kLeft || code == tn::kDown;
    const bool release = code > tn::kReleaseOffset && code <= tn::kReleaseOffset + tn::kDown;
    PlayArrows(script, press ? code : 0, release ? code - tn::kReleaseOffset : 0);
#endif
}

void PressStroke(int32_t stroke) {
    Tennis& t = T();
    PlayArrowRelease();
#if TENNIS_JOYSTICK
    const int button = tn::ButtonOfStroke(stroke);
    t.link.Update([button](padway::wire::JoystickReport& r) {
        r.Press(button, true);
        return true;
    });
#else
    const int32_t newest = rt::QueueBack();
    const int32_t arrow = newest == rt::kQueueEmpty ? 0 : newest == tn::kLeft ? tn::kLeft : tn::kRight;
    PlayArrows(tn::StrokeDownScript(stroke, newest).c_str(), arrow, 0);
#endif
    {
        std::lock_guard lock(t.stateMutex);
        t.stroke = stroke;
        t.control.releasePause = false;
        t.control.pauseTicks = 0;
    }
    rt::SetVibration();
    rt::ClearQueue();
    uint32_t error = 0;
    // A timer that cannot start leaves the stroke down until Mod_Exit.
    if (!t.releaseTimer.Start(kReleaseMs, error))
        Log().Write(Level::Warn, "%s: the release timer did not start (%u)\n", kEdition.name, error);
}

// One tick, 1000 ms after a stroke: releases it.
bool OnSwingReleaseTimer() {
    Tennis& t = T();
    int32_t stroke;
    {
        std::lock_guard lock(t.stateMutex);
        stroke = t.stroke;
    }
#if TENNIS_JOYSTICK
    t.link.Write();
    t.link.Write();
    if (const int button = tn::ButtonOfStroke(stroke)) {
        t.link.Update([button](padway::wire::JoystickReport& r) {
            r.Press(button, false);
            return true;
        });
    }
#else
    PlayArrowRelease();
    if (const char16_t* up = tn::StrokeUpScript(stroke)) rt::PlayKeyScript(up);
#endif
    {
        std::lock_guard lock(t.stateMutex);
        t.stroke = 0;
        t.control.releasePause = true;
        t.control.pauseTicks = 0;
    }
    return true;  // one-shot
}

// Every 50 ms: queues the held directions (again, as key repeat) and the
// released ones.
bool OnDirectionTimer() {
    Tennis& t = T();
    tn::QueuedCodes queued;
    {
        std::lock_guard lock(t.stateMutex);
        queued = tn::DirectionTick(t.control);
    }
    for (int i = 0; i < queued.count; ++i) rt::EnQueue(queued.codes[i]);
    return false;
}

int OnAccelerometer(double x, double y, double z) {
    Tennis& t = T();
    bool strokeDown;
    {
        std::lock_guard lock(t.stateMutex);
        strokeDown = t.stroke != 0;
    }
    int32_t stroke;
    {
        std::lock_guard lock(t.swingMutex);
        tn::FeatureBlock block;
        if (!tn::DetectSwing(t.detector, x, y, z, strokeDown, block)) return 1;
#if TENNIS_PARTNER
        tn::ClassifySwingDorn(block, t.detector.buffer.outputs);
#else
        tn::ClassifySwing(block, t.detector.buffer.outputs);
#endif
        stroke = tn::StrokeOfClass(tn::PickSwingClass(t.detector.buffer).index);
    }
    PressStroke(stroke);
    return 1;
}

int OnKeyMap(uint16_t index, uint16_t state) {
    Tennis& t = T();
    tn::ButtonAction action;
    {
        std::lock_guard lock(t.stateMutex);
        action = tn::MapPhoneButton(kEdition, t.control, index, state);
    }
#if TENNIS_JOYSTICK
    if (action.button != 0) {
        t.link.Update([&action](padway::wire::JoystickReport& r) {
            r.Press(action.button, action.down);
            return true;
        });
    }
#else
    if (action.script != nullptr) rt::PlayKeyScript(action.script);
#endif
    return 1;
}

int OnTouch(uint8_t, TouchPoint*) { return 1; }

int OnEvent(uint16_t kind, int) {
    if (!tn::EventReleasesOutput(kEdition, kind)) return 0;
#if TENNIS_JOYSTICK
    T().link.ResetJoystickReport();
#else
    PlayArrowRelease();
#endif
    return 0;
}

// Releases whatever key or button the module still holds. Only once no
// timer, worker or callback can press anything again.
void ReleaseHeld() {
    Tennis& t = T();
    int32_t stroke;
    {
        std::lock_guard lock(t.stateMutex);
        stroke = t.stroke;
        t.stroke = 0;
        t.control = tn::ControlState{};
    }
#if TENNIS_JOYSTICK
    (void)stroke;
    // Neutral before the joystick is unplugged: nothing stays pressed for
    // a game that reads the last state.
    t.link.ResetJoystickReport();
#else
    bool arrows;
    {
        std::lock_guard lock(t.arrowMutex);
        arrows = t.arrowsDown != 0;
    }
    if (arrows) PlayArrowRelease();
    if (const char16_t* up = tn::StrokeUpScript(stroke)) rt::PlayKeyScript(up);
#endif
}

void StopThreads() {
    Tennis& t = T();
    t.directionTimer.Stop();
    t.releaseTimer.Stop();
    rt::StopSendKeyWorker();
}

int SetUp() {
    Tennis& t = T();
    // Codes a previous run of this copy left behind are stale.
    rt::ClearQueue();
    {
        std::lock_guard lock(t.swingMutex);
        tn::ResetSwingDetector(t.detector);
    }
    {
        std::lock_guard lock(t.stateMutex);
        t.control = tn::ControlState{};
        t.stroke = 0;
    }
#if !TENNIS_JOYSTICK
    {
        std::lock_guard lock(t.arrowMutex);
        t.arrowsDown = 0;
    }
#endif
    rt::StartSendKeyWorker(&Act);
    uint32_t error = 0;
    // Without it the module runs on with no direction input.
    if (!t.directionTimer.Start(kDirectionPeriodMs, error))
        Log().Write(Level::Warn, "%s: the direction timer did not start (%u)\n", kEdition.name, error);
#if TENNIS_JOYSTICK
    tn::JoystickLink::Options options;
    options.hidRoot = tn::HidDevicesRoot();
    options.deviceTries = kDeviceTries;
    std::string why;
    if (!t.link.ConnectJoystickDevice(options, &why)) {
        Log().Write(Level::Error, "%s: no joystick: %s\n", kEdition.name, why.c_str());
        // The host frees the library without Mod_Exit: nothing of ours may
        // run on, and the host process goes on.
        StopThreads();
        rt::ExitModule();
        return rt::kInitDeviceLinkFailed;
    }
#endif
    return rt::kInitOk;
}

rt::ModuleInfo Info() { return rt::FourCallbackInfo(1, &OnAccelerometer, &OnKeyMap, &OnTouch, &OnEvent); }

// The library entry: one debug line at load and at unload. A channel of its
// own each time, since the module-wide one may already be gone at unload.
__attribute__((constructor)) void OnLibraryLoad() {
    platform::log::Channel(kLogName).Write(Level::Debug, "%s Attached\n", kEntryName);
}
__attribute__((destructor)) void OnLibraryUnload() {
    platform::log::Channel(kLogName).Write(Level::Debug, "%s Detached\n", kEntryName);
}

}  // namespace

MODULE_EXPORT int Mod_GetVersion(uint16_t version[2]) { return rt::GetVersion(Info(), version); }

MODULE_EXPORT int Mod_Init(PluginManager* host) { return rt::InitModule(host, Info(), &SetUp); }

MODULE_EXPORT void Mod_Exit() {
    // Nothing may press again once the held keys are released.
    StopThreads();
    ReleaseHeld();
#if TENNIS_JOYSTICK
    T().link.Disconnect();
#endif
    rt::ExitModule();
}

MODULE_EXPORT_INPUT(OnAccelerometer, OnKeyMap, OnTouch, OnEvent)
