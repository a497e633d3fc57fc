// The module host: holds the phone connection's state that the message
// handlers fill in (connected flag, identity, view mode) and decides where
// phone input goes. One per library copy.
#pragma once

#include <atomic>
#include <mutex>

#include "common.h"
#include "palmlink.h"
#include "plugin_api.h"

PALMHUB_NS_BEGIN

class iPhoneHandler {
public:
    static iPhoneHandler* GetInstance();
    static iPhoneHandler* Existing();
    static void DestroyInstance();

    // Registered first with the connection manager (user = the host).
    static void OnConnectionEvent(int code, void* user);

    void SetJoystickMode(bool on, const JoystickOps* ops);
    void ClearSensorList();

    // Phone identity, written by the control reader.
    void SetIdentity(const uint8_t* udid64, uint16_t version, uint16_t oem);
    void CopyUdid(uint8_t* out, size_t size);
    void CopySensorList(char* out100);
    void CopyPhoneInfo(PHONE_INFO* out);

    void RegisterGameInfoCb(GameInfoCb callback, void* user);

    PluginCallbacks Callbacks() const;
    // Copies the module's callback record; -1 for null (nothing changes).
    int RegisterPlugin(const PluginCallbacks* callbacks);

    std::atomic<int> m_pin{0};
    std::atomic<int> m_viewMode{0};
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
    int m_currentViewId = 0;
    int m_currentViewIndex = 0;
    int m_currentButtonCount = 2;

private:
    iPhoneHandler() = default;
    ~iPhoneHandler();

    mutable std::mutex m_stateMu;  // records copied in and out as a whole
    PluginCallbacks m_callbacks{};
    JoystickOps m_joystickOps{};
    uint8_t m_udid[64] = {};
    char m_sensorList[100] = {};
    PHONE_INFO m_phoneInfo{};
    GameInfoCb m_gameInfoCb = nullptr;
    void* m_gameInfoUser = nullptr;
};

PALMHUB_NS_END
