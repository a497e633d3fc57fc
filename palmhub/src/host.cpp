/*
 * Loads one game module at a time and stands between it, the phone and a joystick bridge.
 * Load_Module reads the configuration, opens the library, feeds it data, picks its entry point by
 * version and passes this object to it; the module then registers callbacks, which are run through
 * the callback gate. Calls coming back from the module go to the joystick operations in joystick
 * mode, and otherwise mostly become messages to the phone. Atomics in state_ carry single values
 * between threads, stateMu_ guards the records copied as a whole, and loadMu_ keeps loads and
 * unloads apart. Unloading must close and drain the gate before the library is closed.
 */
#include "host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <palmhub/configutil.h>
#include <platform/utf.h>
#include "protocol.h"

PALMHUB_NS_BEGIN

namespace {

// Calls into a module that the current thread has entered (a module that
// calls back into the host from inside a callback).
thread_local int t_gateDepth = 0;

constexpr size_t kFieldUnits = 259;  // 260-unit fields hold 259 units and the terminator

// Returns an owned copy of at most 259 units, so a 300-unit text loses its last 41. Null gives an
// empty string, which lets callers pass optional texts straight in.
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

// dlsym gives null for a name the library does not export, so the result must be tested before it
// is called.
template <class T>
T Export(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
}

// Gives the folder with its closing slash: "/opt/game/bin/app" becomes "/opt/game/bin/". If the
// link can't be read or holds no slash, the current directory is used instead.
std::u16string ExecutableFolder() {
    char buf[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return u"./";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return u"./";
    return platform::FromUtf8(path.substr(0, slash + 1));
}

// A module file named by a configuration must stay inside the module folder.
bool IsPlainFileName(const std::u16string& name) {
    // Any ".." is refused, not just a whole path step, so "a..b.so" fails too. Backslashes count
    // as separators here, as they do for the folder in Load_Module.
    if (name.empty() || name == u"." || name == u"..") return false;
    if (name.find(u"..") != std::u16string::npos) return false;
    return name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos;
}

}  // namespace

// Counts the caller first and looks at the flag second. CloseAndDrain does the reverse, clearing
// the flag and then reading the count, so either the closer sees this caller or this caller sees
// the closed gate. Testing the flag first would let a thread slip in after the drain had ended. A
// refused caller must not call Leave.
bool CallbackGate::Enter() {
    inflight_.fetch_add(1);
    if (!open_.load()) {
        inflight_.fetch_sub(1);
        return false;
    }
    ++t_gateDepth;
    return true;
}

// Must run on the thread that entered, because the depth is kept per thread.
void CallbackGate::Leave() {
    --t_gateDepth;
    inflight_.fetch_sub(1);
}

// Afterwards new callers are refused until Open is called. Example: with this thread one level
// deep and another thread inside, the count is 2 against a depth of 1, so it waits; once the other
// leaves, 1 is not greater than 1 and it returns.
void CallbackGate::CloseAndDrain() {
    open_.store(false);
    // Calls this thread itself is inside of cannot end before we return.
    while (inflight_.load() > t_gateDepth) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Keeps a reference, so the outbox must outlive this object; the unload in the destructor may
// still send through it.
iPhoneHandler::iPhoneHandler(Outbox& out) : out_(out) {}

// The module was given a pointer to this object in its init call, so it has to be gone before the
// members are.
iPhoneHandler::~iPhoneHandler() { Unload_Module(); }

// ---------------------------------------------------------------------------
// PluginManager

int iPhoneHandler::GetInterfaceVersion() { return 256; }

// Copies the record, so the module need not keep its own alive. Load_Module clears the callbacks
// before it calls the module's init, so a registration made during init stays in place.
int iPhoneHandler::RegisterPlugin(PluginCallbacks* callbacks) {
    if (callbacks == nullptr) return -1;
    std::lock_guard<std::mutex> g(stateMu_);
    callbacks_ = *callbacks;
    return 0;
}

// Hands out a copy so that callers can run an operation without holding stateMu_. The mutex is not
// recursive, and an operation that came back into this class under it would deadlock.
JoystickOps iPhoneHandler::JoystickOperations() const {
    std::lock_guard<std::mutex> g(stateMu_);
    return joystickOps_;
}

// Joystick mode wins over a connected phone. The operations may be an empty record, so each
// pointer is tested before use.
void iPhoneHandler::SetVibration() {
    if (state_.joystickMode.load()) {
        JoystickOps ops = JoystickOperations();
        if (ops.SetVibration) ops.SetVibration(ops.context);
    } else if (state_.phoneConnected.load()) {
        out_.SendByte(MESSAGE_TYPE_VIBRATION, 1);
    }
}

void iPhoneHandler::SetSensitivity(int value) {
    if (!state_.joystickMode.load() && state_.phoneConnected.load())
        out_.SendByte(MESSAGE_TYPE_SENSITIVITY, static_cast<uint8_t>(value));
}

void iPhoneHandler::SetAcclerometerFreq(int frequency) {
    if (state_.joystickMode.load()) {
        PalmLog("SetAcclerometerFreq : Joystick Mode, Freq(%d)\n", frequency);
        JoystickOps ops = JoystickOperations();
        if (ops.SetAcclerometerFreq) ops.SetAcclerometerFreq(frequency, ops.context);
        return;
    }
    PalmLog("SetAcclerometerFreq : Phone Mode, Freq(%d)\n", frequency);
    if (state_.phoneConnected.load()) out_.SendByte(MESSAGE_TYPE_FREQUENCY, static_cast<uint8_t>(frequency));
}

void iPhoneHandler::Reserved(int) {}

// The option is remembered even with no phone connected; joystick mode ignores it altogether.
void iPhoneHandler::SetViewOption(uint8_t option) {
    if (state_.joystickMode.load()) return;
    state_.viewOption.store(option);
    if (!state_.phoneConnected.load()) return;
    int id = state_.currentViewId.load();
    ConfigureView view;
    view.viewId = static_cast<uint16_t>(id);
    view.buttonCount = static_cast<uint8_t>(id);
    SendRecord(MESSAGE_TYPE_CONFIGUREVIEW, view);
}

void iPhoneHandler::SetOption(int value) {
    if (!state_.joystickMode.load() && state_.phoneConnected.load())
        out_.SendByte(MESSAGE_TYPE_OPTION, static_cast<uint8_t>(value));
}

// Returns 1 for connected and 2 for not connected. In joystick mode the bridge answers, and a
// bridge without that operation counts as connected.
int iPhoneHandler::GetConnectionState() {
    if (state_.joystickMode.load()) {
        JoystickOps ops = JoystickOperations();
        return ops.GetConnectionState ? ops.GetConnectionState(ops.context) : 1;
    }
    return state_.phoneConnected.load() ? 1 : 2;
}

// An unknown name and a null name both give an empty string, so the module can't tell a missing
// parameter from an empty one.
std::u16string iPhoneHandler::GetParam(const char16_t* name) {
    if (name == nullptr) return std::u16string();
    return config_.FindParam(name).value_or(std::u16string());
}

// Index counts from 0 into the configured views; false means that nothing was changed. The view's
// own id, which may differ from its index, is what goes to the phone.
bool iPhoneHandler::SwitchView(int index) {
    if (state_.joystickMode.load() || index < 0) return false;
    std::optional<ViewRecord> view = config_.FindViewByIndex(index);
    if (!view) return false;
    state_.currentViewId.store(view->id);
    state_.currentViewIndex.store(index);
    state_.currentButtonCount.store(view->buttonCount);
    SetViewStyle(view->id, index);
    return true;
}

int iPhoneHandler::NotifyGameInfo(int kind, const char16_t* text) {
    PalmLog("[iPhoneHandler::NotifyGameInfo] %d, %s\n", kind, platform::ToUtf8(text).c_str());
    GameInfoCb cb;
    void* user;
    {
        std::lock_guard<std::mutex> g(stateMu_);
        cb = gameInfoCb_;
        user = gameInfoUser_;
    }
    return cb ? cb(kind, text, user) : 0;
}

// True for app version 1.0 with a build in the given range, both ends included.
bool iPhoneHandler::IsApp10x(int lowBuild, int highBuild) const {
    int build = state_.appBuild.load();
    return state_.appMajor.load() == 1 && state_.appMinor.load() == 0 && build >= lowBuild &&
           build <= highBuild;
}

// SetMotion and SetMotion2 hand over to each other by app build: 1.0 builds 4 to 255 get the newer
// message, builds 0 to 3 the older one. The two ranges must not overlap, or the methods would call
// each other without end. Other app versions get the message of whichever method was called.
void iPhoneHandler::SetMotion(uint16_t value) {
    if (!state_.phoneConnected.load()) return;
    if (IsApp10x(4, 255)) {
        SetMotion2(static_cast<uint8_t>(value), false);
        return;
    }
    PalmLog("iPhoneHandler::SetMotion(%d)\n", value);
    out_.SendByte(MESSAGE_TYPE_MERGE_MOTION, static_cast<uint8_t>(value));
}

void iPhoneHandler::SetMotion2(uint8_t value, bool accOnly) {
    if (!state_.phoneConnected.load()) return;
    if (IsApp10x(0, 3)) {
        SetMotion(value);
        return;
    }
    PalmLog("iPhoneHandler::SetMotion2(%d,%d)\n", value, accOnly ? 1 : 0);
    // The second field is the reverse of accOnly: SetMotion2(1, true) sends 1 and 0, SetMotion2(1,
    // false) sends 1 and 1.
    SendRecord(MESSAGE_TYPE_MERGE_MOTION_V2, MergeMotionV2{value, static_cast<uint8_t>(accOnly ? 0 : 1)});
}

// The caller's buffer needs room for 100 bytes: up to 99 of text and the terminator.
void iPhoneHandler::GetSensorList(char* buffer) {
    if (buffer == nullptr) return;
    std::lock_guard<std::mutex> g(stateMu_);
    size_t n = strnlen(sensorList_, sizeof sensorList_ - 1);
    std::memcpy(buffer, sensorList_, n);
    buffer[n] = 0;
}

// Records the view first and tells the phone second, so the local state changes even with no phone
// connected. Ids 0 and 1 are desktop views with fixed button counts; any higher id is a game view
// whose count comes from the configuration.
void iPhoneHandler::SetViewStyle(int viewId, int viewIndex) {
    if (state_.joystickMode.load() || viewId < 0) return;
    PalmLog("ConfigureView: ID=%d, Index=%d\n", viewId, viewIndex);
    // Input is held back from here on, since the buttons are about to change.
    state_.inputReady.store(0);
    state_.currentViewId.store(viewId);
    state_.currentViewIndex.store(viewIndex);
    if (viewId == 0) {
        state_.viewMode.store(kViewDesktop);
        state_.currentButtonCount.store(2);
    } else if (viewId == 1) {
        state_.viewMode.store(kViewDesktopBare);
        state_.currentButtonCount.store(0);
    } else {
        state_.viewMode.store(kViewGame);
        // If the index has no view record, the button count set before this call stays in force.
        if (std::optional<ViewRecord> view = config_.FindViewByIndexUnchecked(viewIndex))
            state_.currentButtonCount.store(view->buttonCount);
    }
    if (!state_.phoneConnected.load()) return;

    // The message has twelve button slots; a larger view is cut to them.
    int count = state_.currentButtonCount.load();
    // A count of 15 becomes 12 and a negative one becomes 0, which keeps the loop below inside the
    // button array.
    int slots = count < 0 ? 0 : (count > 12 ? 12 : count);
    int32_t date = config_.GetModuleDate();
    bool force = config_.GetForceUpdate();
    ConfigureView view;
    view.viewId = static_cast<uint16_t>(viewId);
    view.date = date;
    view.buttonCount = static_cast<uint8_t>(slots);
    view.forceUpdate = force ? 1 : 0;
    PalmLog("ViewID=%d, numButton=%d, force_update=%d, Date=%d\n", viewId, slots, force ? 1 : 0, date);
    if (viewId != 0) {
        for (int k = 0; k < slots; ++k) {
            std::optional<ButtonRecord> b = config_.FindButton(MakeButtonKey(viewIndex, k));
            // A button missing from the configuration leaves its slot at the default, so later
            // buttons keep their positions.
            if (!b) continue;
            view.buttons[k] = ViewButton{b->id, date, static_cast<uint8_t>(b->type),
                                         static_cast<int16_t>(b->x), static_cast<int16_t>(b->y)};
            PalmLog("ButtonID=%d, type=%d, (x, y)=(%d, %d), Date=%d\n", b->id, b->type, b->x, b->y, date);
        }
    }
    SendRecord(MESSAGE_TYPE_CONFIGUREVIEW, view);
}

// ---------------------------------------------------------------------------
// Loading

void iPhoneHandler::ResetViewAfterUnload() {
    // These are the values PhoneState starts with: the desktop view, id 0, with two buttons.
    state_.currentViewId.store(0);
    state_.currentViewIndex.store(0);
    state_.viewMode.store(kViewDesktop);
    state_.currentButtonCount.store(2);
}

// Undoes a load that failed after dlopen, and closes the handle, so the caller must not touch it
// again. It is called with loadMu_ held. The gate is drained first because init may already have
// registered callbacks that another thread is running.
void iPhoneHandler::FailLoad(void* library) {
    PalmLog("iPhoneHandler::Load_Module ERROR\n");
    config_.ResetModuleConfig();
    gate_.CloseAndDrain();
    {
        std::lock_guard<std::mutex> g(stateMu_);
        callbacks_ = PluginCallbacks{};
        moduleFolder_.clear();
    }
    module_ = nullptr;
    dlclose(library);  // without Mod_Exit: the module never started
    ResetViewAfterUnload();
}

// Returns 0 on success. The failures are 5 for a missing configuration or module file, 6 for a
// configuration that can't be read, 4 when dlopen fails, 8 for a missing export, 2 for a module
// version above 5, and 7 or 9 when init fails. A module already loaded is gone even if the new
// load then fails.
int iPhoneHandler::Load_Module(const char16_t* configPath, const char16_t* moduleFolder,
                               const char16_t* data1, const char16_t* data2) {
    std::lock_guard<std::mutex> load(loadMu_);
    PalmLog("iPhoneHandler::Load_Module called\n");
    state_.inputReady.store(0);
    {
        std::lock_guard<std::mutex> g(stateMu_);
        callbacks_ = PluginCallbacks{};
    }
    // Unload_Module would lock loadMu_ a second time and hang, hence the variant that expects the
    // lock to be held.
    if (module_ != nullptr) UnloadLocked();  // sets the input-ready flag again
    // Each return below goes through this, so input is switched on again whether the load worked
    // or not.
    auto finish = [this](int result) {
        state_.inputReady.store(1);
        return result;
    };

    std::u16string folder;
    // The folder gets a closing separator so the file name can simply be appended: "mods" and
    // "game.so" give "mods/game.so". A null folder means the one the program runs from.
    if (moduleFolder != nullptr) {
        folder = moduleFolder;
        if (folder.empty() || (folder.back() != u'/' && folder.back() != u'\\')) folder += u'/';
    } else {
        folder = ExecutableFolder();
    }

    if (configPath == nullptr || !FileExists(configPath)) return finish(5);
    if (!config_.LoadModuleConfig(configPath)) return finish(6);
    {
        std::lock_guard<std::mutex> g(stateMu_);
        moduleFolder_ = folder;
        language_ = Cut(data2);
    }
    // The first view is only noted here; viewMode is left alone. With no phone connected yet, that
    // difference is what makes OnConnectionEvent send a game view later.
    if (std::optional<ViewRecord> first = config_.FindViewByIndex(0)) {
        state_.currentViewId.store(first->id);
        state_.currentViewIndex.store(0);
        state_.currentButtonCount.store(first->buttonCount);
    } else {
        state_.currentViewId.store(0);
        state_.currentViewIndex.store(0);
        state_.currentButtonCount.store(0);
    }

    std::u16string file = config_.GetModuleFile();
    std::u16string modulePath = folder + file;
    // The name is tested before the disk is asked. An empty name also ends here, but without the
    // log line.
    if (!IsPlainFileName(file) || !FileExists(modulePath.c_str())) {
        if (!file.empty() && !IsPlainFileName(file))
            PalmLog("iPhoneHandler::Load_Module: module file must be a plain name\n");
        config_.ResetModuleConfig();
        return finish(5);
    }
    std::string path8 = platform::ToUtf8(modulePath);
    // dlopen searches the library path for a name without a slash. That can occur with a folder
    // ending in a backslash: "mods\game.so" becomes "./mods\game.so".
    if (path8.find('/') == std::string::npos) path8 = "./" + path8;  // never a library search
    // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later callback.
    // RTLD_LOCAL keeps the module's symbols from serving libraries loaded afterwards.
    void* library = dlopen(path8.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        PalmLog("iPhoneHandler::Load_Module: %s\n", why ? why : "dlopen failed");
        config_.ResetModuleConfig();
        return finish(4);
    }

    // Both data calls are optional exports and run before the version check and init, so a module
    // has its folder, language and user texts when it starts. The texts are copied out first so
    // stateMu_ is not held while module code runs.
    if (auto setData = Export<Mod_SetDataInfoFn>(library, "Mod_SetDataInfo")) {
        std::u16string language;
        {
            std::lock_guard<std::mutex> g(stateMu_);
            language = language_;
        }
        setData(folder.c_str(), data1 ? data1 : u"", language.c_str());
    }
    if (auto setUser = Export<Mod_SetUserInfoFn>(library, "Mod_SetUserInfo")) {
        std::u16string t[6];
        {
            std::lock_guard<std::mutex> g(stateMu_);
            for (int i = 0; i < 6; ++i) t[i] = userTexts_[i];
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
    // The version word is read as signed, so 0xFFFF becomes -1. Anything below 3, negatives
    // included, uses the plain Mod_Init.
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

    // The handle is stored and the gate opened before init, so callbacks registered during init
    // can run at once. Until then a caller entering the gate finds an empty record.
    module_ = library;
    gate_.Open();
    int rc = init(this);
    if (rc != 0) {
        FailLoad(library);
        // A 9 from the module is passed on to the caller; any other nonzero result is reported as
        // 7.
        return finish(rc == 9 ? 9 : 7);
    }

    PalmLog("iPhoneHandler::Inid Module OK\n");
    if (!state_.phoneConnected.load() && !state_.joystickMode.load()) {
        PalmLog("iPhoneHandler:: Not connected.\n");
        return finish(0);
    }
    PalmLog("iPhoneHandler::Call SetViewStyle\n");
    // In joystick mode this returns at once, and the vibration below goes to the bridge instead of
    // a phone.
    SetViewStyle(state_.currentViewId.load(), state_.currentViewIndex.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PalmLog("iPhoneHandler::Call SetVibration\n");
    SetVibration();
    return finish(0);
}

int iPhoneHandler::Unload_Module() {
    std::lock_guard<std::mutex> load(loadMu_);
    return UnloadLocked();
}

// Needs loadMu_ held. It also works with no module loaded: the configuration and view state are
// still reset and a connected phone is still told.
int iPhoneHandler::UnloadLocked() {
    state_.inputReady.store(0);
    {
        std::lock_guard<std::mutex> g(stateMu_);
        moduleFolder_.clear();
    }
    if (module_ != nullptr) {
        // No reader may be inside the module, or enter it, from here on.
        gate_.CloseAndDrain();
        // Mod_Exit is optional and must run while the library is still mapped, after the drain and
        // before dlclose.
        if (auto exitFn = Export<Mod_ExitFn>(module_, "Mod_Exit")) exitFn();
        dlclose(module_);
        module_ = nullptr;
    }
    config_.ResetModuleConfig();
    {
        std::lock_guard<std::mutex> g(stateMu_);
        callbacks_ = PluginCallbacks{};
    }
    state_.inputReady.store(1);
    if (state_.phoneConnected.load()) {
        uint8_t id[kU16PayloadSize];
        // The phone is told which view to remove, so this has to come before the reset sets the id
        // to 0.
        WrU16(id, static_cast<uint16_t>(state_.currentViewId.load()));
        out_.SendPayload(MESSAGE_TYPE_REMOVEVIEW, id, sizeof id);
    }
    ResetViewAfterUnload();
    return 0;
}

// ---------------------------------------------------------------------------
// Settings from the facade

void iPhoneHandler::SetUserInfo(const char16_t* const texts[6]) {
    std::lock_guard<std::mutex> g(stateMu_);
    for (int i = 0; i < 6; ++i) userTexts_[i] = Cut(texts[i]);
}

// Null arguments fall back to "enu" and "./". The sound paths are built from the base path after
// it was cut and are cut again themselves, so a very long base path can lose the file name.
void iPhoneHandler::SetPathInfo(const char16_t* path, const char16_t* language) {
    std::lock_guard<std::mutex> g(stateMu_);
    language_ = Cut(language ? language : u"enu");
    basePath_ = Cut(path ? path : u"./");
    mouseModeSound_ = Cut((basePath_ + u"/" + u"voice" + u"/" + u"mouse_mode.wav").c_str());
    gameModeSound_ = Cut((basePath_ + u"/" + u"voice" + u"/" + u"game_mode.wav").c_str());
}

// Does nothing without a phone. Switching on sends the motion value, while switching off only
// clears the flags that ApplyDesktopMotion reads.
void iPhoneHandler::EnableAirMouseMode(bool on, uint8_t value) {
    if (!state_.phoneConnected.load()) return;
    PalmLog("iPhoneHandler::EnableAirMouseMode(%d)\n", on ? 1 : 0);
    if (on) {
        out_.SendByte(MESSAGE_TYPE_MERGE_MOTION, value);
        state_.airMouse.store(1);
    } else {
        state_.airMouse.store(0);
    }
    PalmLog("iPhoneHandler::state_.m_bMouseProFlag(%d)\n", on ? 1 : 0);
    state_.m_bMouseProFlag.store(on ? 1 : 0);
    state_.airMouseMotion.store(on ? 1 : 0);
}

void iPhoneHandler::EnableStringMode(bool on) {
    if (!state_.phoneConnected.load()) return;
    PalmLog("iPhoneHandler::EnableStringMode(%d)\n", on ? 1 : 0);
    out_.SendByte(MESSAGE_TYPE_STRING_MODE, on ? 1 : 0);
    PalmLog("iPhoneHandler::state_.m_bMouseProFlag(%d)\n", on ? 1 : 0);
    state_.m_bMouseProFlag.store(on ? 1 : 0);
}

// Null operations are stored as an empty record, which is why users of the record test each
// pointer.
void iPhoneHandler::SetJoystickMode(bool on, const JoystickOps* ops) {
    std::lock_guard<std::mutex> g(stateMu_);
    state_.joystickMode.store(on ? 1 : 0);
    joystickOps_ = ops ? *ops : JoystickOps{};
}

void iPhoneHandler::RegisterGameInfoCb(GameInfoCb callback, void* user) {
    std::lock_guard<std::mutex> g(stateMu_);
    gameInfoCb_ = callback;
    gameInfoUser_ = user;
}

// ---------------------------------------------------------------------------
// Connection events and the phone's state

void iPhoneHandler::OnConnectionEvent(int code) {
    // A wrong PIN must touch neither branch below: it is no disconnection, and no view is sent for
    // it.
    if (code == kEventPinWrong) return;
    // Zero and negative codes end the connection. The state is cleared before the module hears of
    // it, so outside joystick mode a GetConnectionState call from its callback already returns 2.
    // currentViewId is kept on purpose for the resend below.
    if (code <= 0) {
        PalmLog("[iPhoneHandler::Disconnect]\n");
        state_.acceptTime.store(0);
        state_.phoneConnected.store(0);
        state_.viewMode.store(kViewDesktop);
        {
            std::lock_guard<std::mutex> g(stateMu_);
            phoneInfo_ = PHONE_INFO{};
            std::memset(sensorList_, 0, sizeof sensorList_);
        }
        state_.appMajor.store(0);
        state_.appMinor.store(0);
        state_.appBuild.store(0);
        WithCallbacks([code](const PluginCallbacks& cb) {
            if (cb.Mod_OnEvent) cb.Mod_OnEvent(EVENT_DISCONNECTED, code);
        });
        return;
    }
    if (code == kEventNoSensorData) return;
    // A game view was configured but the phone has not switched to it (for
    // example after a reconnection): tell the phone again.
    if (state_.currentViewId.load() >= 2 && state_.viewMode.load() != kViewGame) {
        SetAcclerometerFreq(config_.GetAccleFreq());
        int merge = config_.GetMergeMotion();
        if (merge != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            PalmLog("iPhoneHandler::Call SetMotion2\n");
            SetMotion2(static_cast<uint8_t>(merge), config_.GetMotionAccOnly() != 0);
        } else {
            SetMotion2(1, false);
        }
        SetViewStyle(state_.currentViewId.load(), state_.currentViewIndex.load());
    }
}

// Full motion at frequency 50 needs both air mouse flags; otherwise acceleration only, at
// frequency 1.
void iPhoneHandler::ApplyDesktopMotion() {
    if (state_.airMouse.load() && state_.airMouseMotion.load()) {
        SetMotion2(1, false);
        SetAcclerometerFreq(50);
    } else {
        SetMotion2(1, true);
        SetAcclerometerFreq(1);
    }
}

void iPhoneHandler::ClearSensorList() {
    std::lock_guard<std::mutex> g(stateMu_);
    std::memset(sensorList_, 0, sizeof sensorList_);
}

void iPhoneHandler::SetSensorList(const char* text, size_t length) {
    std::lock_guard<std::mutex> g(stateMu_);
    std::memset(sensorList_, 0, sizeof sensorList_);
    // The input need not be terminated: reading stops at the first zero or at length. At most 99
    // bytes are kept, and the cleared array supplies the terminator.
    size_t n = strnlen(text, length);
    if (n > sizeof sensorList_ - 1) n = sizeof sensorList_ - 1;
    std::memcpy(sensorList_, text, n);
}

void iPhoneHandler::SetIdentity(const Udid& udid) {
    uint16_t version = udid.appVersion;
    uint16_t oem = udid.oemCode;
    {
        std::lock_guard<std::mutex> g(stateMu_);
        std::memcpy(udid_, udid.id, sizeof udid_);
    }
    state_.appVersion.store(version);
    state_.oemCode.store(oem);
    // The version word holds four bits of major, four of minor and eight of build: 0x1004 is 1.0
    // build 4, the first build for which SetMotion uses the newer message.
    state_.appMajor.store(version >> 12);
    state_.appMinor.store((version >> 8) & 15);
    state_.appBuild.store(version & 255);
}

// Copies at most 64 bytes and adds no terminator; any further bytes of a larger buffer are left as
// they were.
void iPhoneHandler::CopyUdid(uint8_t* out, size_t size) {
    std::lock_guard<std::mutex> g(stateMu_);
    std::memcpy(out, udid_, size < sizeof udid_ ? size : sizeof udid_);
}

void iPhoneHandler::CopyPhoneInfo(PHONE_INFO* out) {
    std::lock_guard<std::mutex> g(stateMu_);
    *out = phoneInfo_;
}

// Index runs from 0 to 3 and others are ignored. The text is cut to 99 units, and the field is
// cleared first so a shorter text leaves no rest of a longer one.
void iPhoneHandler::SetPhoneInfoField(int index, const std::u16string& text) {
    std::lock_guard<std::mutex> g(stateMu_);
    char16_t* fields[4] = {phoneInfo_.info1, phoneInfo_.info2, phoneInfo_.info3, phoneInfo_.info4};
    if (index < 0 || index > 3) return;
    size_t n = text.size() < 99 ? text.size() : 99;
    std::memset(fields[index], 0, sizeof phoneInfo_.info1);
    std::memcpy(fields[index], text.data(), n * sizeof(char16_t));
}

std::u16string iPhoneHandler::MouseModeSound() const {
    std::lock_guard<std::mutex> g(stateMu_);
    return mouseModeSound_;
}

std::u16string iPhoneHandler::GameModeSound() const {
    std::lock_guard<std::mutex> g(stateMu_);
    return gameModeSound_;
}

std::u16string iPhoneHandler::ModuleFolder() const {
    std::lock_guard<std::mutex> g(stateMu_);
    return moduleFolder_;
}

// The copy alone does not keep the module loaded; calling through it belongs inside WithCallbacks.
PluginCallbacks iPhoneHandler::Callbacks() const {
    std::lock_guard<std::mutex> g(stateMu_);
    return callbacks_;
}

PALMHUB_NS_END
