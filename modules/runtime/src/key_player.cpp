#include <modules/runtime/key_player.h>

#include "module_state.h"

namespace modules::runtime {

bool PlayKeyScript(const char16_t* script) {
    ModuleState& module = ModuleWide();
    // One state for the whole module: two threads playing on it at once
    // would race on its fields and release each other's modifiers.
    std::lock_guard lock(module.playerMutex);
    return palmhub::keyscript::PlayKeyScript(module.keyState, script);
}

void SendKey(const char16_t* script) { PlayKeyScript(script); }

}  // namespace modules::runtime
