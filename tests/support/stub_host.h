// A host for game-module tests and tools, in place of the phone link
// library: it implements the plug-in interface without a phone, records what
// the module asks of it (vibration, view and motion requests, registration),
// serves GetParam from a map and reports a connection state the test sets.
// Modules call it from their own threads and timers, so every member locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <palmhub/plugin_api.h>

namespace stubhost {

class StubHost final : public PluginManager_V5 {
public:
    // What GetInterfaceVersion answers, as the phone link library does.
    static constexpr int kInterfaceVersion = 256;

    StubHost() = default;
    ~StubHost() = default;
    StubHost(const StubHost&) = delete;
    StubHost& operator=(const StubHost&) = delete;

    void SetParam(const std::u16string& name, const std::u16string& value);
    // true: GetConnectionState answers 1, false: 2 (the default is connected).
    void SetConnected(bool connected);
    void SetSensorList(const std::string& list);
    // Called with each request as it is recorded, on the module's thread.
    void OnRequest(std::function<void(const std::string&)> observer);

    // Every request in order, one text each: "register 1.0", "vibration",
    // "sensitivity 3", "accelerometer_freq 50", "reserved 0", "view_option 1",
    // "option 2", "switch_view 1", "game_info 4 <text>", "motion 1",
    // "motion2 1 0", "view_style 2 0".
    std::vector<std::string> Requests() const;
    int VibrationCount() const;
    // Successful RegisterPlugin calls, and the record of the latest one.
    int RegisterCount() const;
    std::optional<PluginCallbacks> Callbacks() const;

    int GetInterfaceVersion() override;
    int RegisterPlugin(PluginCallbacks* callbacks) override;
    void SetVibration() override;
    void SetSensitivity(int value) override;
    void SetAcclerometerFreq(int frequency) override;
    void Reserved(int value) override;
    void SetViewOption(uint8_t option) override;
    void SetOption(int value) override;
    int GetConnectionState() override;
    std::u16string GetParam(const char16_t* name) override;
    bool SwitchView(int index) override;
    int NotifyGameInfo(int kind, const char16_t* text) override;
    void SetMotion(uint16_t value) override;
    void GetSensorList(char* buffer) override;
    void SetMotion2(uint8_t value, bool accOnly) override;
    void SetViewStyle(int viewId, int viewIndex) override;

private:
    void Record(std::string request);

    mutable std::mutex mutex_;
    std::map<std::u16string, std::u16string> params_;
    bool connected_ = true;
    std::string sensorList_;
    std::function<void(const std::string&)> observer_;
    std::vector<std::string> requests_;
    int vibrations_ = 0;
    int registrations_ = 0;
    std::optional<PluginCallbacks> callbacks_;
};

}  // namespace stubhost
