#include "host.h"

#include "palmhub.h"

PALMHUB_NS_BEGIN

namespace {
std::mutex g_hostMu;
std::atomic<iPhoneHandler*> g_host{nullptr};
}  // namespace

iPhoneHandler* iPhoneHandler::GetInstance() {
    iPhoneHandler* host = g_host.load(std::memory_order_acquire);
    if (host) return host;
    std::lock_guard<std::mutex> g(g_hostMu);
    host = g_host.load();
    if (!host) {
        host = new iPhoneHandler();
        g_host.store(host, std::memory_order_release);
    }
    return host;
}

iPhoneHandler* iPhoneHandler::Existing() { return g_host.load(std::memory_order_acquire); }

void iPhoneHandler::DestroyInstance() {
    std::lock_guard<std::mutex> g(g_hostMu);
    iPhoneHandler* host = g_host.load();
    if (!host) return;
    delete host;
    g_host.store(nullptr);
}

iPhoneHandler::~iPhoneHandler() { StopWatchdog(1000); }

void iPhoneHandler::OnConnectionEvent(int code, void* user) {
    if (code == 15) return;
    if (code == 1) SetKeepAlive(true);
    auto* host = static_cast<iPhoneHandler*>(user);
    if (host == nullptr) return;
    if (code <= 0) {
        PalmLog("[iPhoneHandler::Disconnect]\n");
        SetKeepAlive(false);
        host->m_acceptTime.store(0);
        host->m_phoneConnected.store(0);
        host->m_viewMode.store(0);
        PluginCallbacks cb;
        {
            std::lock_guard<std::mutex> g(host->m_stateMu);
            host->m_phoneInfo = PHONE_INFO{};
            host->m_sensorList[0] = 0;
            cb = host->m_callbacks;
        }
        host->m_appMajor.store(0);
        host->m_appMinor.store(0);
        host->m_appBuild.store(0);
        if (cb.Mod_OnEvent) cb.Mod_OnEvent(EVENT_DISCONNECTED, code);
    }
}

void iPhoneHandler::SetJoystickMode(bool on, const JoystickOps* ops) {
    std::lock_guard<std::mutex> g(m_stateMu);
    m_joystickMode.store(on ? 1 : 0);
    m_joystickOps = ops ? *ops : JoystickOps{};
}

void iPhoneHandler::ClearSensorList() {
    std::lock_guard<std::mutex> g(m_stateMu);
    std::memset(m_sensorList, 0, sizeof m_sensorList);
}

void iPhoneHandler::SetIdentity(const uint8_t* udid64, uint16_t version, uint16_t oem) {
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        std::memcpy(m_udid, udid64, sizeof m_udid);
    }
    m_appVersion.store(version);
    m_oemCode.store(oem);
    m_appMajor.store(version >> 12);
    m_appMinor.store((version >> 8) & 15);
    m_appBuild.store(version & 255);
}

void iPhoneHandler::CopyUdid(uint8_t* out, size_t size) {
    std::lock_guard<std::mutex> g(m_stateMu);
    std::memcpy(out, m_udid, size < sizeof m_udid ? size : sizeof m_udid);
}

void iPhoneHandler::CopySensorList(char* out100) {
    std::lock_guard<std::mutex> g(m_stateMu);
    std::memcpy(out100, m_sensorList, sizeof m_sensorList);
}

void iPhoneHandler::CopyPhoneInfo(PHONE_INFO* out) {
    std::lock_guard<std::mutex> g(m_stateMu);
    *out = m_phoneInfo;
}

void iPhoneHandler::RegisterGameInfoCb(GameInfoCb callback, void* user) {
    std::lock_guard<std::mutex> g(m_stateMu);
    m_gameInfoCb = callback;
    m_gameInfoUser = user;
}

int iPhoneHandler::RegisterPlugin(const PluginCallbacks* callbacks) {
    if (callbacks == nullptr) return -1;
    std::lock_guard<std::mutex> g(m_stateMu);
    m_callbacks = *callbacks;
    return 0;
}

PluginCallbacks iPhoneHandler::Callbacks() const {
    std::lock_guard<std::mutex> g(m_stateMu);
    return m_callbacks;
}

PALMHUB_NS_END
