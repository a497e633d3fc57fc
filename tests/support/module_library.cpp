/*
 * Opens a shared library and calls its C exports by name. Open yields the object that holds the
 * handle; Init asks Version for the major number, lets EntryFor turn it into an export name and
 * calls that export with the host. Symbols are looked up afresh on each call, so nothing is cached
 * between Version, Init and Exit.
 */
#include "module_library.h"

#include <dlfcn.h>

namespace stubhost {
namespace {

extern "C" {
typedef int (*GetVersionFn)(uint16_t version[2]);
typedef int (*InitFn)(PluginManager* host);
typedef void (*ExitFn)();
}

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no module path";
        return nullptr;
    }
    const std::string full = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the pointer kept for both
        // uses.
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle));
}

void* ModuleLibrary::Symbol(const char* name) { return dlsym(handle_, name); }

bool ModuleLibrary::Version(int16_t& major, uint16_t& minor) {
    auto getVersion = reinterpret_cast<GetVersionFn>(Symbol("Mod_GetVersion"));
    if (getVersion == nullptr) return false;
    uint16_t version[2] = {0, 0};
    getVersion(version);
    // 0xFFFF becomes -1 here, so EntryFor picks Mod_Init for it instead of refusing it as above 5.
    major = static_cast<int16_t>(version[0]);
    minor = version[1];
    return true;
}

const char* ModuleLibrary::EntryFor(int major) {
    if (major > 5) return nullptr;
    if (major == 5) return "Mod_Init_V5";
    if (major == 4) return "Mod_Init_V4";
    if (major == 3) return "Mod_Init_V3";
    return "Mod_Init";
}

bool ModuleLibrary::Init(PluginManager* host, int& result, std::string& error) {
    int16_t major = 0;
    uint16_t minor = 0;
    if (!Version(major, minor)) {
        error = "the module exports no Mod_GetVersion";
        return false;
    }
    const char* entryName = EntryFor(major);
    if (entryName == nullptr) {
        error = "interface version " + std::to_string(major) + " is above 5";
        return false;
    }
    auto entry = reinterpret_cast<InitFn>(Symbol(entryName));
    if (entry == nullptr) {
        error = std::string("the module exports no ") + entryName;
        return false;
    }
    // A nonzero result still returns true: the return value says only that the entry was called.
    result = entry(host);
    return true;
}

void ModuleLibrary::Exit() {
    if (auto exitFn = reinterpret_cast<ExitFn>(Symbol("Mod_Exit"))) exitFn();
}

}  // namespace stubhost
