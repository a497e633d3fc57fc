// One game module under test, loaded and initialised as the host does it
// with the stub host, its desktop input going to the recording input
// backend in a private file. The module's own copy of the input layer picks
// the backend on first use from TAVI_INPUT_RECORD, and again after each
// Mod_Exit, so every session records to its own file. The library stays
// mapped (ModuleLibrary), so module-wide state carries from one session to
// the next in a process: what Mod_Init and Mod_Exit leave is what counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "module_library.h"
#include "stub_host.h"
#include "testfiles.h"

namespace modtest {

struct RecordedEvent {
    long long micros;  // monotonic time of the event
    std::string text;  // "move_rel 0 3", "button left down t=0", ...
};

class ModuleSession {
public:
    // path: the module library.
    explicit ModuleSession(const std::string& path) : record_(dir_.Path() + "/input.log") {
        setenv("TAVI_INPUT_RECORD", record_.c_str(), 1);
        std::string error;
        module_ = stubhost::ModuleLibrary::Open(path, error);
        EXPECT_TRUE(module_) << error;
    }
    ~ModuleSession() {
        if (initialised_) Exit();
        unsetenv("TAVI_INPUT_RECORD");
    }
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    stubhost::ModuleLibrary& Library() { return *module_; }
    stubhost::StubHost& Host() { return host_; }

    // Mod_Init (through the entry the version chooses) with the stub host;
    // the entry's result, or -1 when it could not be called.
    int Init() {
        if (!module_) return -1;
        int result = -1;
        std::string error;
        if (!module_->Init(&host_, result, error)) {
            ADD_FAILURE() << error;
            return -1;
        }
        initialised_ = result == 0;
        if (initialised_) callbacks_ = *host_.Callbacks();
        return result;
    }
    void Exit() {
        module_->Exit();
        initialised_ = false;
    }

    // What the module registered (valid after a successful Init).
    const PluginCallbacks& Callbacks() const { return callbacks_; }
    int Accelerometer(double x, double y, double z) { return callbacks_.Mod_OnAcclermeter(x, y, z); }
    int Key(uint16_t index, uint16_t state) { return callbacks_.Mod_OnKeyMap(index, state); }
    int Touch(TouchPoint point) { return callbacks_.Mod_OnTouch(1, &point); }
    int Event(uint16_t kind, int value) { return callbacks_.Mod_OnEvent(kind, value); }

    // Every event recorded so far, in order.
    std::vector<RecordedEvent> TimedEvents() const {
        std::vector<RecordedEvent> out;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            out.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
        }
        return out;
    }
    std::vector<std::string> Events() const {
        std::vector<std::string> out;
        for (auto& e : TimedEvents()) out.push_back(e.text);
        return out;
    }
    // The events after the first `from`.
    std::vector<std::string> EventsSince(size_t from) const {
        auto all = Events();
        return from < all.size() ? std::vector<std::string>(all.begin() + from, all.end())
                                 : std::vector<std::string>{};
    }
    size_t EventCount() const { return Events().size(); }

private:
    testfiles::TempDir dir_;
    const std::string record_;
    std::unique_ptr<stubhost::ModuleLibrary> module_;
    stubhost::StubHost host_;
    PluginCallbacks callbacks_{};
    bool initialised_ = false;
};

// A touch as the phone sends it.
inline TouchPoint MakeTouch(uint8_t phase, double time, int16_t x, int16_t y, uint8_t tapCount = 1) {
    TouchPoint p{};
    p.id = 1;
    p.time = time;
    p.x = x;
    p.y = y;
    p.phase = phase;
    p.tapCount = tapCount;
    return p;
}

}  // namespace modtest
