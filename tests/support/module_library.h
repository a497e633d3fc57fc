// Loads a game module as the phone link library's host does: dlopen with
// RTLD_NOW | RTLD_LOCAL on a path that contains "/" (so the library search
// path is never used), Mod_GetVersion, then the initialisation entry that the
// major version chooses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <palmhub/plugin_api.h>

namespace stubhost {

class ModuleLibrary {
public:
    // Null with a reason in error when the library cannot be loaded. A path
    // without "/" is taken as relative to the current folder.
    static std::unique_ptr<ModuleLibrary> Open(const std::string& path, std::string& error);
    // Leaves the library mapped until the process ends (call Exit first
    // when it was initialised). A module carries its own copy of the input
    // layer, whose backend is never destroyed; unmapping the module would
    // leak it, and a test host or tool ends soon anyway.
    ~ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Mod_GetVersion's major (read as signed, as the host does) and minor;
    // false when the module does not export it.
    bool Version(int16_t& major, uint16_t& minor);

    // The entry for a major version: Mod_Init below 3, then Mod_Init_V3 to
    // Mod_Init_V5; null above 5 (no such host).
    static const char* EntryFor(int major);

    // Calls the entry for the module's major version with host. False with
    // a reason when Mod_GetVersion or the entry is missing or the major is
    // above 5; otherwise true with the entry's result in result.
    bool Init(PluginManager* host, int& result, std::string& error);

    // Mod_Exit, when exported.
    void Exit();

    // Any export, for tests.
    void* Symbol(const char* name);

private:
    explicit ModuleLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace stubhost
