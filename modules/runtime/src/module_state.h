// Everything the runtime keeps per loaded module, in one object made on first
// use and destroyed when the library unloads (which stops the worker).
#pragma once

#include <atomic>
#include <mutex>

#include <modules/runtime/key_event_queue.h>
#include <palmhub/keyscript.h>
#include <palmhub/plugin_api.h>

namespace modules::runtime {

struct ModuleState {
    std::atomic<PluginManager*> host{nullptr};
    KeyEventQueue queue;
    KeyEventWorker worker;  // after the queue: stopped before it goes
    std::mutex playerMutex;
    palmhub::keyscript::KeyScriptState keyState;  // guarded by playerMutex
};

ModuleState& ModuleWide();

}  // namespace modules::runtime
