#include <modules/runtime/module.h>

#include <modules/runtime/settings.h>
#include <platform/input.h>

#include "module_state.h"

namespace modules::runtime {

ModuleState& ModuleWide() {
    static ModuleState state;
    return state;
}

ModuleInfo FourCallbackInfo(uint16_t major, Mod_OnAcclermeterFn onAccelerometer, Mod_OnKeyMapFn onKeyMap,
                            Mod_OnTouchFn onTouch, Mod_OnEventFn onEvent) {
    ModuleInfo info;
    info.major = major;
    info.minor = 0;
    info.onAccelerometer = onAccelerometer;
    info.onKeyMap = onKeyMap;
    info.onTouch = onTouch;
    info.onEvent = onEvent;
    return info;
}

PluginCallbacks MakeCallbacks(const ModuleInfo& info) {
    PluginCallbacks cb{};
    cb.version = static_cast<uintptr_t>(info.major) | (static_cast<uintptr_t>(info.minor) << 16);
    cb.Mod_OnAcclermeter = info.onAccelerometer;
    cb.Mod_OnKeyMap = info.onKeyMap;
    cb.Mod_OnTouch = info.onTouch;
    cb.Mod_OnEvent = info.onEvent;
    cb.OnMotion = info.onMotion;
    return cb;
}

int GetVersion(const ModuleInfo& info, uint16_t version[2]) {
    version[0] = info.major;
    version[1] = info.minor;
    return 0;
}

int InitModule(PluginManager* host, const ModuleInfo& info, int (*setUp)()) {
    if (host == nullptr) return kInitNoHost;
    // Kept first: a callback may come as soon as the record is registered.
    ModuleWide().host = host;
    // The host copies the record during the call.
    PluginCallbacks cb = MakeCallbacks(info);
    host->RegisterPlugin(&cb);
    return setUp != nullptr ? setUp() : kInitOk;
}

void ExitModule() {
    StopSendKeyWorker();
    ModuleWide().host = nullptr;
    // Each module carries its own copy of the input layer, whose backend
    // (an X11 connection) would otherwise outlive the library the host is
    // about to free. Released once the module's own threads have stopped.
    platform::input::SetInput(nullptr);
}

PluginManager* Host() { return ModuleWide().host; }

void SetVibration() {
    if (PluginManager* host = Host()) host->SetVibration();
}

int GetConnectionState() {
    PluginManager* host = Host();
    return host != nullptr ? host->GetConnectionState() : 2;
}

std::u16string GetParam(const char16_t* name) { return GetParam(Host(), name); }

}  // namespace modules::runtime
