// The module host: loads one game module, hands it the PluginManager, holds
// the phone connection's state that the message handlers fill in, and
// decides where phone input goes. One per library copy.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "common.h"
#include <palmhub/keyscript.h>
#include <palmhub/moduleconfig.h>
#include <palmhub/palmlink.h>
#include <palmhub/plugin_api.h>

PALMHUB_NS_BEGIN

// Keeps module callbacks from running into a module that is being unloaded:
// a caller enters before reading the callbacks and leaves after the call;
// closing waits until every running call has left.
class CallbackGate {
public:
    bool Enter();
    void Leave();
    void Open() { open_.store(true); }
    void CloseAndDrain();

private:
    std::atomic<bool> open_{false};
    std::atomic<int> inflight_{0};
};

class iPhoneHandler final : public PluginManager_V5 {
public:
    static iPhoneHandler* GetInstance();
    static iPhoneHandler* Existing();
    static void DestroyInstance();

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
    // Registered first with the connection manager (user = the host).
    static void OnConnectionEvent(int code, void* user);
    void ApplyDesktopMotion();
    void ClearSensorList();
    void SetSensorList(const char* text, size_t length);
    void SetIdentity(const uint8_t* udid64, uint16_t version, uint16_t oem);
    void CopyUdid(uint8_t* out, size_t size);
    void CopyPhoneInfo(PHONE_INFO* out);
    void SetPhoneInfoField(int index, const std::u16string& text);
    std::u16string ModuleFolder() const;
    const ModuleConfig& Config() const { return m_config; }
    JoystickOps JoystickOperations() const;
    // The host's own key player state (control reader only).
    keyscript::KeyScriptState& KeyState() { return m_keyState; }
    std::u16string MouseModeSound() const;
    std::u16string GameModeSound() const;

    // Runs fn(callbacks) while the loaded module cannot be unloaded; false
    // (fn not run) when no module is there.
    template <class F>
    bool WithCallbacks(F&& fn) {
        if (!m_gate.Enter()) return false;
        PluginCallbacks cb = Callbacks();
        fn(cb);
        m_gate.Leave();
        return true;
    }
    PluginCallbacks Callbacks() const;

    std::atomic<int> m_pin{0};
    std::atomic<int> m_viewMode{0};
    std::atomic<uint8_t> m_viewOption{1};
    std::atomic<uint8_t> m_phoneConnected{0};
    std::atomic<uint8_t> m_bMouseProFlag{0};
    std::atomic<uint8_t> m_airMouseMotion{0};
    std::atomic<uint8_t> m_airMouse{0};
    std::atomic<uint8_t> m_inputReady{1};
    std::atomic<uint32_t> m_acceptTime{0};
    std::atomic<int> m_joystickMode{0};
    std::atomic<uint16_t> m_appVersion{0};
    std::atomic<uint16_t> m_oemCode{0};
    std::atomic<int> m_appMajor{0}, m_appMinor{0}, m_appBuild{0};
    std::atomic<int> m_screenWidth{0}, m_screenHeight{0};
    std::atomic<int> m_currentViewId{0};
    std::atomic<int> m_currentViewIndex{0};
    std::atomic<int> m_currentButtonCount{2};

private:
    iPhoneHandler();
    ~iPhoneHandler();
    void SendByte(uint8_t type, uint8_t value);
    void ResetViewAfterUnload();
    int UnloadLocked();
    void FailLoad(void* library);
    bool IsApp10x(int lowBuild, int highBuild) const;

    mutable std::mutex m_stateMu;  // records copied in and out as a whole
    std::mutex m_loadMu;           // one load or unload at a time
    CallbackGate m_gate;
    ModuleConfig m_config;
    PluginCallbacks m_callbacks{};
    void* m_module = nullptr;
    std::u16string m_moduleFolder;
    std::u16string m_userTexts[6];
    std::u16string m_language;
    std::u16string m_basePath;
    std::u16string m_mouseModeSound;
    std::u16string m_gameModeSound;
    JoystickOps m_joystickOps{};
    keyscript::KeyScriptState m_keyState{};
    uint8_t m_udid[64] = {};
    char m_sensorList[100] = {};
    PHONE_INFO m_phoneInfo{};
    GameInfoCb m_gameInfoCb = nullptr;
    void* m_gameInfoUser = nullptr;
};

PALMHUB_NS_END
