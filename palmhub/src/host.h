// The module host: loads one game module, hands it the PluginManager, holds
// the phone connection's state that the message handlers fill in, and
// decides where phone input goes. One per library copy.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <palmhub/moduleconfig.h>
#include <palmhub/palmlink.h>
#include <palmhub/plugin_api.h>
#include "common.h"
#include "protocol.h"

PALMHUB_NS_BEGIN

// Keeps module callbacks from running into a module that is being unloaded:
// a caller enters before reading the callbacks and leaves after the call;
// closing waits until every running call has left.
class CallbackGate {
public:
    bool Enter();
    void Leave();
    void Open() { open_.store(true); }
    bool IsOpen() const { return open_.load(); }
    void CloseAndDrain();

private:
    std::atomic<bool> open_{false};
    std::atomic<int> inflight_{0};
};

// The phone connection's state: filled in by the message handlers, read by
// the host, the watchdog and the joystick bridges on their own threads.
struct PhoneState {
    std::atomic<int> pin{0};
    std::atomic<int> viewMode{kViewDesktop};
    std::atomic<uint8_t> viewOption{1};
    std::atomic<uint8_t> phoneConnected{0};
    std::atomic<uint8_t> m_bMouseProFlag{0};  // two-finger gestures instead of the touch pad
    std::atomic<uint8_t> airMouseMotion{0};
    std::atomic<uint8_t> airMouse{0};
    std::atomic<uint8_t> inputReady{1};
    std::atomic<bool> identified{false};  // the phone's identification was answered on this connection
    std::atomic<uint32_t> acceptTime{0};  // tick of the PIN acceptance; 0: none pending
    std::atomic<int> joystickMode{0};
    std::atomic<uint16_t> appVersion{0};
    std::atomic<uint16_t> oemCode{0};
    std::atomic<int> appMajor{0}, appMinor{0}, appBuild{0};
    std::atomic<int> screenWidth{0}, screenHeight{0};
    std::atomic<int> currentViewId{0};
    std::atomic<int> currentViewIndex{0};
    std::atomic<int> currentButtonCount{2};
};

class iPhoneHandler final : public PluginManager_V5 {
public:
    // out: the way to the phone, owned by the same library copy.
    explicit iPhoneHandler(Outbox& out);
    // Unloads the module.
    ~iPhoneHandler();
    iPhoneHandler(const iPhoneHandler&) = delete;
    iPhoneHandler& operator=(const iPhoneHandler&) = delete;

    // --- PluginManager, in slot order ---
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

    // --- called through the facade ---
    int Load_Module(const char16_t* configPath, const char16_t* moduleFolder, const char16_t* data1,
                    const char16_t* data2);
    int Unload_Module();
    void SetUserInfo(const char16_t* const texts[6]);
    void SetPathInfo(const char16_t* path, const char16_t* language);
    void EnableAirMouseMode(bool on, uint8_t value);
    void EnableStringMode(bool on);
    void SetJoystickMode(bool on, const JoystickOps* ops);
    void RegisterGameInfoCb(GameInfoCb callback, void* user);

    // --- called by the rest of the library ---
    // The first connection-event listener of the library copy.
    void OnConnectionEvent(int code);
    void ApplyDesktopMotion();
    void ClearSensorList();
    void SetSensorList(const char* text, size_t length);
    void SetIdentity(const Udid& udid);
    void CopyUdid(uint8_t* out, size_t size);
    void CopyPhoneInfo(PHONE_INFO* out);
    void SetPhoneInfoField(int index, const std::u16string& text);
    std::u16string ModuleFolder() const;
    const ModuleConfig& Config() const { return config_; }
    JoystickOps JoystickOperations() const;
    std::u16string MouseModeSound() const;
    std::u16string GameModeSound() const;
    PhoneState& State() { return state_; }
    const PhoneState& State() const { return state_; }

    // Runs fn(callbacks) while the loaded module cannot be unloaded; false
    // (fn not run) when no module is there.
    template <class F>
    bool WithCallbacks(F&& fn) {
        if (!gate_.Enter()) return false;
        PluginCallbacks cb = Callbacks();
        fn(cb);
        gate_.Leave();
        return true;
    }
    PluginCallbacks Callbacks() const;

private:
    void ResetViewAfterUnload();
    int UnloadLocked();
    void FailLoad(void* library);
    bool IsApp10x(int lowBuild, int highBuild) const;
    template <class Record>
    void SendRecord(uint8_t type, const Record& record) {
        uint8_t msg[kMessageBufferSize] = {};
        msg[kTypeOffset] = type;
        record.Encode(msg + kHeaderSize);
        out_.SendPacket(msg);
    }

    Outbox& out_;
    PhoneState state_;
    mutable std::mutex stateMu_;  // records copied in and out as a whole
    std::mutex loadMu_;           // one load or unload at a time
    CallbackGate gate_;
    ModuleConfig config_;
    PluginCallbacks callbacks_{};
    void* module_ = nullptr;
    std::u16string moduleFolder_;
    std::u16string userTexts_[6];
    std::u16string language_;
    std::u16string basePath_;
    std::u16string mouseModeSound_;
    std::u16string gameModeSound_;
    JoystickOps joystickOps_{};
    uint8_t udid_[64] = {};
    char sensorList_[100] = {};
    PHONE_INFO phoneInfo_{};
    GameInfoCb gameInfoCb_ = nullptr;
    void* gameInfoUser_ = nullptr;
};

PALMHUB_NS_END
