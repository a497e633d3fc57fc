// The module side of the plug-in contract: the frame of every module's
// Mod_GetVersion, Mod_Init and Mod_Exit, its four input exports, and the
// host operations modules use. A module exports only its Mod_ functions
// (MODULE_EXPORT); everything else stays hidden.
#pragma once

#include <cstdint>
#include <string>

#include <palmhub/plugin_api.h>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The four input exports every module has besides Mod_GetVersion, Mod_Init
// and Mod_Exit, each answering as the callback of its kind that the module
// registers (which is what the host calls).
#define MODULE_EXPORT_INPUT(onAccelerometer, onKeyMap, onTouch, onEvent)                                   \
    MODULE_EXPORT int Mod_OnAcclermeter(double x, double y, double z) { return onAccelerometer(x, y, z); } \
    MODULE_EXPORT int Mod_OnKeyMap(uint16_t index, uint16_t state) { return onKeyMap(index, state); }      \
    MODULE_EXPORT int Mod_OnTouch(uint8_t count, TouchPoint* points) { return onTouch(count, points); }    \
    MODULE_EXPORT int Mod_OnEvent(uint16_t kind, int value) { return onEvent(kind, value); }

namespace modules::runtime {

// Mod_Init results; the host turns any other nonzero result into its own
// "initialisation failed".
inline constexpr int kInitOk = 0;
inline constexpr int kInitNoHost = 3;
inline constexpr int kInitDeviceLinkFailed = 9;

// What a module registers with the host.
struct ModuleInfo {
    uint16_t major = 1;
    uint16_t minor = 0;
    Mod_OnAcclermeterFn onAccelerometer = nullptr;
    Mod_OnKeyMapFn onKeyMap = nullptr;
    Mod_OnTouchFn onTouch = nullptr;
    Mod_OnEventFn onEvent = nullptr;
    // Read by the host only for majors of 4 and more.
    OnMotionFn onMotion = nullptr;
};

// What most modules register: version major.0 and all four of the older
// callbacks, no OnMotion.
ModuleInfo FourCallbackInfo(uint16_t major, Mod_OnAcclermeterFn onAccelerometer, Mod_OnKeyMapFn onKeyMap,
                            Mod_OnTouchFn onTouch, Mod_OnEventFn onEvent);

// The callback record for info: major in the low 16 bits of word 0, minor
// in the high 16 bits.
PluginCallbacks MakeCallbacks(const ModuleInfo& info);

// Mod_GetVersion: version[0] = major, version[1] = minor; returns 0.
int GetVersion(const ModuleInfo& info, uint16_t version[2]);

// Mod_Init's frame. A null host: kInitNoHost at once, nothing registered or
// started. Otherwise registers the callbacks, keeps the host for the
// module's life, then runs setUp (when given) and returns its result.
int InitModule(PluginManager* host, const ModuleInfo& info, int (*setUp)() = nullptr);

// Mod_Exit's frame: stops the module-wide worker and forgets the host, which
// the module may not call once it has been told to exit.
void ExitModule();

// The host given to InitModule; null before it and after ExitModule.
PluginManager* Host();

// The host operations modules use; each does nothing (or answers as
// without a phone) when there is no host.
void SetVibration();
// 1 connected, 2 not connected (the host's answer); 2 without a host.
int GetConnectionState();
// The setting's text; empty when there is none (the module keeps its default).
// Before InitModule: GetParam(host, name) of settings.h.
std::u16string GetParam(const char16_t* name);

}  // namespace modules::runtime
