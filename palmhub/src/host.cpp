#include "host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <palmhub/configutil.h>
#include "desktop.h"
#include <palmhub/mmtimer.h>
#include "palmhub.h"
#include <platform/utf.h>
#include "protocol.h"

PALMHUB_NS_BEGIN

namespace {

std::mutex g_hostMu;
std::atomic<iPhoneHandler*> g_host{nullptr};

// Calls into a module that the current thread has entered (a module that
// calls back into the host from inside a callback).
thread_local int t_gateDepth = 0;

constexpr size_t kFieldUnits = 259;  // 260-unit fields hold 259 units and the terminator

std::u16string Cut(const char16_t* text) {
    std::u16string s = text ? std::u16string(text) : std::u16string();
    if (s.size() > kFieldUnits) s.resize(kFieldUnits);
    return s;
}

extern "C" {
typedef void (*Mod_GetVersionFn)(uint16_t version[2]);
typedef int (*Mod_InitFn)(PluginManager* host);
typedef void (*Mod_ExitFn)();
typedef void (*Mod_SetDataInfoFn)(const char16_t* folder, const char16_t* data1, const char16_t* data2);
typedef void (*Mod_SetUserInfoFn)(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                  const char16_t*, const char16_t*);
}

template <class T>
T Export(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
}

std::u16string ExecutableFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return u"./";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return u"./";
    return platform::FromUtf8(path.substr(0, slash + 1));
}

// A module file named by a configuration must stay inside the module folder.
bool IsPlainFileName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    if (name.find(u"..") != std::u16string::npos) return false;
    return name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos;
}

bool OnCursorTimerThunk() { return OnCursorTimer(); }

}  // namespace

bool CallbackGate::Enter() {
    inflight_.fetch_add(1);
    if (!open_.load()) {
        inflight_.fetch_sub(1);
        return false;
    }
    ++t_gateDepth;
    return true;
}

void CallbackGate::Leave() {
    --t_gateDepth;
    inflight_.fetch_sub(1);
}

void CallbackGate::CloseAndDrain() {
    open_.store(false);
    // Calls this thread itself is inside of cannot end before we return.
    while (inflight_.load() > t_gateDepth) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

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

namespace {
CMultimediaTimer& CursorTimer() {
    static CMultimediaTimer timer(&OnCursorTimerThunk);
    return timer;
}
}  // namespace

iPhoneHandler::iPhoneHandler() {
    uint32_t error = 0;
    if (!CursorTimer().Start(CMultimediaTimer::kLibraryPeriodMs, error))
        PalmLog("iPhoneHandler: cursor timer not started (%u)\n", error);
}

iPhoneHandler::~iPhoneHandler() {
    Unload_Module();
    StopWatchdog(1000);
    CursorTimer().Stop();
}

// ---------------------------------------------------------------------------
// PluginManager

int iPhoneHandler::GetInterfaceVersion() { return 256; }

int iPhoneHandler::RegisterPlugin(PluginCallbacks* callbacks) {
    if (callbacks == nullptr) return -1;
    std::lock_guard<std::mutex> g(m_stateMu);
    m_callbacks = *callbacks;
    return 0;
}

void iPhoneHandler::SendByte(uint8_t type, uint8_t value) {
    uint8_t msg[kMessageBufferSize] = {};
    msg[4] = type;
    msg[kHeaderSize] = value;
    SendPacket(msg);
}

JoystickOps iPhoneHandler::JoystickOperations() const {
    std::lock_guard<std::mutex> g(m_stateMu);
    return m_joystickOps;
}

void iPhoneHandler::SetVibration() {
    if (m_joystickMode.load()) {
        JoystickOps ops = JoystickOperations();
        if (ops.SetVibration) ops.SetVibration(ops.context);
    } else if (m_phoneConnected.load()) {
        SendByte(MESSAGE_TYPE_VIBRATION, 1);
    }
}

void iPhoneHandler::SetSensitivity(int value) {
    if (!m_joystickMode.load() && m_phoneConnected.load())
        SendByte(MESSAGE_TYPE_SENSITIVITY, static_cast<uint8_t>(value));
}

void iPhoneHandler::SetAcclerometerFreq(int frequency) {
    if (m_joystickMode.load()) {
        PalmLog("SetAcclerometerFreq : Joystick Mode, Freq(%d)\n", frequency);
        JoystickOps ops = JoystickOperations();
        if (ops.SetAcclerometerFreq) ops.SetAcclerometerFreq(frequency, ops.context);
        return;
    }
    PalmLog("SetAcclerometerFreq : Phone Mode, Freq(%d)\n", frequency);
    if (m_phoneConnected.load()) SendByte(MESSAGE_TYPE_FREQUENCY, static_cast<uint8_t>(frequency));
}

void iPhoneHandler::Reserved(int) {}

void iPhoneHandler::SetViewOption(uint8_t option) {
    if (m_joystickMode.load()) return;
    m_viewOption.store(option);
    if (!m_phoneConnected.load()) return;
    int id = m_currentViewId.load();
    uint8_t msg[kMessageBufferSize] = {};
    msg[4] = MESSAGE_TYPE_CONFIGUREVIEW;
    WrU16(msg + kHeaderSize, static_cast<uint16_t>(id));
    msg[kHeaderSize + 6] = static_cast<uint8_t>(id);
    SendPacket(msg);
}

void iPhoneHandler::SetOption(int value) {
    if (!m_joystickMode.load() && m_phoneConnected.load())
        SendByte(MESSAGE_TYPE_OPTION, static_cast<uint8_t>(value));
}

int iPhoneHandler::GetConnectionState() {
    if (m_joystickMode.load()) {
        JoystickOps ops = JoystickOperations();
        return ops.GetConnectionState ? ops.GetConnectionState(ops.context) : 1;
    }
    return m_phoneConnected.load() ? 1 : 2;
}

std::u16string iPhoneHandler::GetParam(const char16_t* name) {
    if (name == nullptr) return std::u16string();
    return m_config.FindParam(name).value_or(std::u16string());
}

bool iPhoneHandler::SwitchView(int index) {
    if (m_joystickMode.load() || index < 0) return false;
    std::optional<ViewRecord> view = m_config.FindViewByIndex(index);
    if (!view) return false;
    m_currentViewId.store(view->id);
    m_currentViewIndex.store(index);
    m_currentButtonCount.store(view->buttonCount);
    SetViewStyle(view->id, index);
    return true;
}

int iPhoneHandler::NotifyGameInfo(int kind, const char16_t* text) {
    PalmLog("[iPhoneHandler::NotifyGameInfo] %d, %s\n", kind, platform::ToUtf8(text).c_str());
    GameInfoCb cb;
    void* user;
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        cb = m_gameInfoCb;
        user = m_gameInfoUser;
    }
    return cb ? cb(kind, text, user) : 0;
}

bool iPhoneHandler::IsApp10x(int lowBuild, int highBuild) const {
    int build = m_appBuild.load();
    return m_appMajor.load() == 1 && m_appMinor.load() == 0 && build >= lowBuild && build <= highBuild;
}

void iPhoneHandler::SetMotion(uint16_t value) {
    if (!m_phoneConnected.load()) return;
    if (IsApp10x(4, 255)) {
        SetMotion2(static_cast<uint8_t>(value), false);
        return;
    }
    PalmLog("iPhoneHandler::SetMotion(%d)\n", value);
    SendByte(MESSAGE_TYPE_MERGE_MOTION, static_cast<uint8_t>(value));
}

void iPhoneHandler::SetMotion2(uint8_t value, bool accOnly) {
    if (!m_phoneConnected.load()) return;
    if (IsApp10x(0, 3)) {
        SetMotion(value);
        return;
    }
    PalmLog("iPhoneHandler::SetMotion2(%d,%d)\n", value, accOnly ? 1 : 0);
    uint8_t msg[kMessageBufferSize] = {};
    msg[4] = MESSAGE_TYPE_MERGE_MOTION_V2;
    msg[kHeaderSize] = value;
    msg[kHeaderSize + 1] = accOnly ? 0 : 1;
    SendPacket(msg);
}

void iPhoneHandler::GetSensorList(char* buffer) {
    if (buffer == nullptr) return;
    std::lock_guard<std::mutex> g(m_stateMu);
    size_t n = strnlen(m_sensorList, sizeof m_sensorList - 1);
    std::memcpy(buffer, m_sensorList, n);
    buffer[n] = 0;
}

void iPhoneHandler::SetViewStyle(int viewId, int viewIndex) {
    if (m_joystickMode.load() || viewId < 0) return;
    PalmLog("ConfigureView: ID=%d, Index=%d\n", viewId, viewIndex);
    m_inputReady.store(0);
    m_currentViewId.store(viewId);
    m_currentViewIndex.store(viewIndex);
    if (viewId == 0) {
        m_viewMode.store(0);
        m_currentButtonCount.store(2);
    } else if (viewId == 1) {
        m_viewMode.store(1);
        m_currentButtonCount.store(0);
    } else {
        m_viewMode.store(2);
        if (std::optional<ViewRecord> view = m_config.FindViewByIndexUnchecked(viewIndex))
            m_currentButtonCount.store(view->buttonCount);
    }
    if (!m_phoneConnected.load()) return;

    // The message has twelve button slots; a larger view is cut to them.
    int count = m_currentButtonCount.load();
    int slots = count < 0 ? 0 : (count > 12 ? 12 : count);
    int32_t date = m_config.GetModuleDate();
    bool force = m_config.GetForceUpdate();
    uint8_t msg[kMessageBufferSize] = {};
    msg[4] = MESSAGE_TYPE_CONFIGUREVIEW;
    uint8_t* p = msg + kHeaderSize;
    WrU16(p, static_cast<uint16_t>(viewId));
    WrI32(p + 2, date);
    p[6] = static_cast<uint8_t>(slots);
    p[7] = force ? 1 : 0;
    PalmLog("ViewID=%d, numButton=%d, force_update=%d, Date=%d\n", viewId, slots, force ? 1 : 0, date);
    if (viewId != 0) {
        for (int k = 0; k < slots; ++k) {
            std::optional<ButtonRecord> b = m_config.FindButton(MakeButtonKey(viewIndex, k));
            if (!b) continue;
            uint8_t* slot = p + 8 + 13 * k;
            WrI32(slot, b->id);
            WrI32(slot + 4, date);
            slot[8] = static_cast<uint8_t>(b->type);
            WrI16(slot + 9, static_cast<int16_t>(b->x));
            WrI16(slot + 11, static_cast<int16_t>(b->y));
            PalmLog("ButtonID=%d, type=%d, (x, y)=(%d, %d), Date=%d\n", b->id, b->type, b->x, b->y, date);
        }
    }
    SendPacket(msg);
}

// ---------------------------------------------------------------------------
// Loading

void iPhoneHandler::ResetViewAfterUnload() {
    m_currentViewId.store(0);
    m_currentViewIndex.store(0);
    m_viewMode.store(0);
    m_currentButtonCount.store(2);
}

void iPhoneHandler::FailLoad(void* library) {
    PalmLog("iPhoneHandler::Load_Module ERROR\n");
    m_config.ResetModuleConfig();
    m_gate.CloseAndDrain();
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        m_callbacks = PluginCallbacks{};
        m_moduleFolder.clear();
    }
    m_module = nullptr;
    dlclose(library);  // without Mod_Exit: the module never started
    ResetViewAfterUnload();
}

int iPhoneHandler::Load_Module(const char16_t* configPath, const char16_t* moduleFolder,
                               const char16_t* data1, const char16_t* data2) {
    std::lock_guard<std::mutex> load(m_loadMu);
    PalmLog("iPhoneHandler::Load_Module called\n");
    m_inputReady.store(0);
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        m_callbacks = PluginCallbacks{};
    }
    if (m_module != nullptr) UnloadLocked();  // sets the input-ready flag again
    auto finish = [this](int result) {
        m_inputReady.store(1);
        return result;
    };

    std::u16string folder;
    if (moduleFolder != nullptr) {
        folder = moduleFolder;
        if (folder.empty() || (folder.back() != u'/' && folder.back() != u'\\')) folder += u'/';
    } else {
        folder = ExecutableFolder();
    }

    if (configPath == nullptr || !FileExists(configPath)) return finish(5);
    if (!m_config.LoadModuleConfig(configPath)) return finish(6);
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        m_moduleFolder = folder;
        m_language = Cut(data2);
    }
    if (std::optional<ViewRecord> first = m_config.FindViewByIndex(0)) {
        m_currentViewId.store(first->id);
        m_currentViewIndex.store(0);
        m_currentButtonCount.store(first->buttonCount);
    } else {
        m_currentViewId.store(0);
        m_currentViewIndex.store(0);
        m_currentButtonCount.store(0);
    }

    std::u16string file = m_config.GetModuleFile();
    std::u16string modulePath = folder + file;
    if (!IsPlainFileName(file) || !FileExists(modulePath.c_str())) {
        if (!file.empty() && !IsPlainFileName(file))
            PalmLog("iPhoneHandler::Load_Module: module file must be a plain name\n");
        m_config.ResetModuleConfig();
        return finish(5);
    }
    std::string path8 = platform::ToUtf8(modulePath);
    if (path8.find('/') == std::string::npos) path8 = "./" + path8;  // never a library search
    void* library = dlopen(path8.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        PalmLog("iPhoneHandler::Load_Module: %s\n", why ? why : "dlopen failed");
        m_config.ResetModuleConfig();
        return finish(4);
    }

    if (auto setData = Export<Mod_SetDataInfoFn>(library, "Mod_SetDataInfo")) {
        std::u16string language;
        {
            std::lock_guard<std::mutex> g(m_stateMu);
            language = m_language;
        }
        setData(folder.c_str(), data1 ? data1 : u"", language.c_str());
    }
    if (auto setUser = Export<Mod_SetUserInfoFn>(library, "Mod_SetUserInfo")) {
        std::u16string t[6];
        {
            std::lock_guard<std::mutex> g(m_stateMu);
            for (int i = 0; i < 6; ++i) t[i] = m_userTexts[i];
        }
        setUser(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(), t[5].c_str());
    }

    auto getVersion = Export<Mod_GetVersionFn>(library, "Mod_GetVersion");
    if (getVersion == nullptr) {
        FailLoad(library);
        return finish(8);
    }
    uint16_t version[2] = {0, 0};
    getVersion(version);
    int major = static_cast<int16_t>(version[0]);
    const char* entryName = "Mod_Init";
    if (major > 5) {
        PalmLog("Mod Version == %d over IPHONE Support\n", major);
        FailLoad(library);
        return finish(2);
    } else if (major == 5) {
        PalmLog("Mod Version == 5\n");
        entryName = "Mod_Init_V5";
    } else if (major == 4) {
        PalmLog("Mod Version == 4\n");
        entryName = "Mod_Init_V4";
    } else if (major == 3) {
        PalmLog("Mod Version == 3\n");
        entryName = "Mod_Init_V3";
    }
    auto init = Export<Mod_InitFn>(library, entryName);
    if (init == nullptr) {
        FailLoad(library);
        return finish(8);
    }

    m_module = library;
    m_gate.Open();
    int rc = init(this);
    if (rc != 0) {
        FailLoad(library);
        return finish(rc == 9 ? 9 : 7);
    }

    PalmLog("iPhoneHandler::Inid Module OK\n");
    if (!m_phoneConnected.load() && !m_joystickMode.load()) {
        PalmLog("iPhoneHandler:: Not connected.\n");
        return finish(0);
    }
    PalmLog("iPhoneHandler::Call SetViewStyle\n");
    SetViewStyle(m_currentViewId.load(), m_currentViewIndex.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PalmLog("iPhoneHandler::Call SetVibration\n");
    SetVibration();
    return finish(0);
}

int iPhoneHandler::Unload_Module() {
    std::lock_guard<std::mutex> load(m_loadMu);
    return UnloadLocked();
}

int iPhoneHandler::UnloadLocked() {
    m_inputReady.store(0);
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        m_moduleFolder.clear();
    }
    if (m_module != nullptr) {
        // No reader may be inside the module, or enter it, from here on.
        m_gate.CloseAndDrain();
        if (auto exitFn = Export<Mod_ExitFn>(m_module, "Mod_Exit")) exitFn();
        dlclose(m_module);
        m_module = nullptr;
    }
    m_config.ResetModuleConfig();
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        m_callbacks = PluginCallbacks{};
    }
    m_inputReady.store(1);
    if (m_phoneConnected.load()) {
        uint8_t msg[kMessageBufferSize] = {};
        msg[4] = MESSAGE_TYPE_REMOVEVIEW;
        WrU16(msg + kHeaderSize, static_cast<uint16_t>(m_currentViewId.load()));
        SendPacket(msg);
    }
    ResetViewAfterUnload();
    return 0;
}

// ---------------------------------------------------------------------------
// Settings from the facade

void iPhoneHandler::SetUserInfo(const char16_t* const texts[6]) {
    std::lock_guard<std::mutex> g(m_stateMu);
    for (int i = 0; i < 6; ++i) m_userTexts[i] = Cut(texts[i]);
}

void iPhoneHandler::SetPathInfo(const char16_t* path, const char16_t* language) {
    std::lock_guard<std::mutex> g(m_stateMu);
    m_language = Cut(language ? language : u"enu");
    m_basePath = Cut(path ? path : u"./");
    m_mouseModeSound = Cut((m_basePath + u"/" + u"voice" + u"/" + u"mouse_mode.wav").c_str());
    m_gameModeSound = Cut((m_basePath + u"/" + u"voice" + u"/" + u"game_mode.wav").c_str());
}

void iPhoneHandler::EnableAirMouseMode(bool on, uint8_t value) {
    if (!m_phoneConnected.load()) return;
    PalmLog("iPhoneHandler::EnableAirMouseMode(%d)\n", on ? 1 : 0);
    if (on) {
        SendByte(MESSAGE_TYPE_MERGE_MOTION, value);
        m_airMouse.store(1);
    } else {
        m_airMouse.store(0);
    }
    PalmLog("iPhoneHandler::m_bMouseProFlag(%d)\n", on ? 1 : 0);
    m_bMouseProFlag.store(on ? 1 : 0);
    m_airMouseMotion.store(on ? 1 : 0);
}

void iPhoneHandler::EnableStringMode(bool on) {
    if (!m_phoneConnected.load()) return;
    PalmLog("iPhoneHandler::EnableStringMode(%d)\n", on ? 1 : 0);
    SendByte(MESSAGE_TYPE_STRING_MODE, on ? 1 : 0);
    PalmLog("iPhoneHandler::m_bMouseProFlag(%d)\n", on ? 1 : 0);
    m_bMouseProFlag.store(on ? 1 : 0);
}

void iPhoneHandler::SetJoystickMode(bool on, const JoystickOps* ops) {
    std::lock_guard<std::mutex> g(m_stateMu);
    m_joystickMode.store(on ? 1 : 0);
    m_joystickOps = ops ? *ops : JoystickOps{};
}

void iPhoneHandler::RegisterGameInfoCb(GameInfoCb callback, void* user) {
    std::lock_guard<std::mutex> g(m_stateMu);
    m_gameInfoCb = callback;
    m_gameInfoUser = user;
}

// ---------------------------------------------------------------------------
// Connection events and the phone's state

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
        {
            std::lock_guard<std::mutex> g(host->m_stateMu);
            host->m_phoneInfo = PHONE_INFO{};
            std::memset(host->m_sensorList, 0, sizeof host->m_sensorList);
        }
        host->m_appMajor.store(0);
        host->m_appMinor.store(0);
        host->m_appBuild.store(0);
        host->WithCallbacks([code](const PluginCallbacks& cb) {
            if (cb.Mod_OnEvent) cb.Mod_OnEvent(EVENT_DISCONNECTED, code);
        });
        return;
    }
    if (code == 16) return;
    // A game view was configured but the phone has not switched to it (for
    // example after a reconnection): tell the phone again.
    if (host->m_currentViewId.load() >= 2 && host->m_viewMode.load() != 2) {
        host->SetAcclerometerFreq(host->m_config.GetAccleFreq());
        int merge = host->m_config.GetMergeMotion();
        if (merge != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            PalmLog("iPhoneHandler::Call SetMotion2\n");
            host->SetMotion2(static_cast<uint8_t>(merge), host->m_config.GetMotionAccOnly() != 0);
        } else {
            host->SetMotion2(1, false);
        }
        host->SetViewStyle(host->m_currentViewId.load(), host->m_currentViewIndex.load());
    }
}

void iPhoneHandler::ApplyDesktopMotion() {
    if (m_airMouse.load() && m_airMouseMotion.load()) {
        SetMotion2(1, false);
        SetAcclerometerFreq(50);
    } else {
        SetMotion2(1, true);
        SetAcclerometerFreq(1);
    }
}

void iPhoneHandler::ClearSensorList() {
    std::lock_guard<std::mutex> g(m_stateMu);
    std::memset(m_sensorList, 0, sizeof m_sensorList);
}

void iPhoneHandler::SetSensorList(const char* text, size_t length) {
    std::lock_guard<std::mutex> g(m_stateMu);
    std::memset(m_sensorList, 0, sizeof m_sensorList);
    size_t n = strnlen(text, length);
    if (n > sizeof m_sensorList - 1) n = sizeof m_sensorList - 1;
    std::memcpy(m_sensorList, text, n);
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

void iPhoneHandler::CopyPhoneInfo(PHONE_INFO* out) {
    std::lock_guard<std::mutex> g(m_stateMu);
    *out = m_phoneInfo;
}

void iPhoneHandler::SetPhoneInfoField(int index, const std::u16string& text) {
    std::lock_guard<std::mutex> g(m_stateMu);
    char16_t* fields[4] = {m_phoneInfo.info1, m_phoneInfo.info2, m_phoneInfo.info3, m_phoneInfo.info4};
    if (index < 0 || index > 3) return;
    size_t n = text.size() < 99 ? text.size() : 99;
    std::memset(fields[index], 0, sizeof m_phoneInfo.info1);
    std::memcpy(fields[index], text.data(), n * sizeof(char16_t));
}

std::u16string iPhoneHandler::MouseModeSound() const {
    std::lock_guard<std::mutex> g(m_stateMu);
    return m_mouseModeSound;
}

std::u16string iPhoneHandler::GameModeSound() const {
    std::lock_guard<std::mutex> g(m_stateMu);
    return m_gameModeSound;
}

std::u16string iPhoneHandler::ModuleFolder() const {
    std::lock_guard<std::mutex> g(m_stateMu);
    return m_moduleFolder;
}

PluginCallbacks iPhoneHandler::Callbacks() const {
    std::lock_guard<std::mutex> g(m_stateMu);
    return m_callbacks;
}

PALMHUB_NS_END
