// The exported class of this build: stateless, every method forwards to the
// library copy. The copy is created on first use and ended by the facade's
// destructor; the main program never destroys its facades, so the anchor
// itself is never destroyed (no teardown runs in the exit handlers while
// the copy's threads still work).
#include "palmhub.h"

#if PALMHUB_PLAYER == 2
#define FACADE CPalmlink2
#else
#define FACADE CPalmlink
#endif

using palmhub::Palmhub;

namespace {

struct Anchor {
    std::mutex mu;
    std::shared_ptr<Palmhub> hub;
};

Anchor& TheAnchor() {
    static Anchor* anchor = new Anchor;
    return *anchor;
}

// The library copy, created on first use. The caller's reference keeps it
// alive for the length of its call, even when another thread ends the copy.
std::shared_ptr<Palmhub> Hub() {
    Anchor& a = TheAnchor();
    std::lock_guard<std::mutex> g(a.mu);
    if (!a.hub) a.hub = Palmhub::Create();
    return a.hub;
}

}  // namespace

FACADE::FACADE() { Hub(); }

FACADE::~FACADE() {
    std::shared_ptr<Palmhub> hub;
    {
        Anchor& a = TheAnchor();
        std::lock_guard<std::mutex> g(a.mu);
        hub = std::move(a.hub);
    }
    if (hub) hub->Shutdown();
}

FACADE& FACADE::operator=(const FACADE&) { return *this; }

void FACADE::SetPinCode(int pin) { Hub()->Host().State().pin.store(pin); }

int FACADE::Connect(const char16_t* host, const char16_t* port) { return Hub()->Connect(host, port); }

int FACADE::Disconnect() { return Hub()->Disconnect(); }

bool FACADE::IsConnected() { return Hub()->IsConnected(); }

int FACADE::RegisterConnectionEvent(ConnectionEventCb callback, void* user) {
    Hub()->AddListener(callback, user);
    return 0;
}

void FACADE::GetSensorList(char* buffer) {
    if (buffer == nullptr) return;
    std::memset(buffer, 0, 100);
    Hub()->Host().GetSensorList(buffer);
}

int FACADE::GetUdid(char* buffer, int size) {
    if (buffer == nullptr || size < 40) return 1;
    Hub()->Host().CopyUdid(reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(size < 64 ? size : 64));
    return 0;
}

unsigned int FACADE::GetTaviVersion() { return Hub()->Host().State().appVersion.load(); }

unsigned int FACADE::GetOemCode() { return Hub()->Host().State().oemCode.load(); }

void FACADE::GetPhoneInfo(PHONE_INFO* info) {
    if (info == nullptr) return;
    *info = PHONE_INFO{};
    Hub()->Host().CopyPhoneInfo(info);
}

void FACADE::RegisterGameInfoCb(GameInfoCb callback, void* user) {
    Hub()->Host().RegisterGameInfoCb(callback, user);
}

void FACADE::SetUserInfo(const char16_t* t1, const char16_t* t2, const char16_t* t3, const char16_t* t4,
                         const char16_t* t5, const char16_t* t6) {
    const char16_t* texts[6] = {t1, t2, t3, t4, t5, t6};
    Hub()->Host().SetUserInfo(texts);
}

void FACADE::SetPathInfo(const char16_t* path, const char16_t* language) {
    Hub()->Host().SetPathInfo(path, language);
}

int FACADE::Load_Module(const char16_t* configPath, const char16_t* moduleFolder, const char16_t* data1,
                        const char16_t* data2) {
    return Hub()->Host().Load_Module(configPath, moduleFolder, data1, data2);
}

int FACADE::Unload_Module() { return Hub()->Host().Unload_Module(); }

void FACADE::SetMotion(unsigned short value) { Hub()->Host().SetMotion(value); }

int FACADE::Joystick_Mode(bool on, JoystickOps* ops) { return Hub()->JoystickMode(on, ops); }

void FACADE::Input_Joystick_EventMsg(unsigned short kind, int value) {
    std::shared_ptr<Palmhub> hub = Hub();
    if (hub->InJoystickMode()) hub->JoystickEvent(kind, value);
}

void FACADE::Input_Joystick_KeyMsg(unsigned short index, unsigned short state) {
    std::shared_ptr<Palmhub> hub = Hub();
    if (hub->InJoystickMode()) hub->JoystickKey(index, state);
}

void FACADE::Input_Joystick_AccMsg(double x, double y, double z) {
    std::shared_ptr<Palmhub> hub = Hub();
    if (hub->InJoystickMode()) hub->JoystickAcc(x, y, z);
}

void FACADE::Input_Joystick_GyroMsg(double ax, double ay, double az, double gx, double gy, double gz) {
    std::shared_ptr<Palmhub> hub = Hub();
    if (hub->InJoystickMode()) hub->JoystickMotion(ax, ay, az, gx, gy, gz);
}

void FACADE::EnableStringMode(bool on) { Hub()->Host().EnableStringMode(on); }

void FACADE::EnableAirMouse(bool on, int value) {
    Hub()->Host().EnableAirMouseMode(on, static_cast<uint8_t>(value));
}
