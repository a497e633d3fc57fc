// The exported class of this build: stateless, every method forwards to the
// library copy's connection manager or module host.
#include "host.h"
#include "palmhub.h"

#if PALMHUB_PLAYER == 2
#define FACADE CPalmlink2
#else
#define FACADE CPalmlink
#endif

using palmhub::iPhoneHandler;
using palmhub::Palmhub;

FACADE::FACADE() { Palmhub::GetInstance(); }

FACADE::~FACADE() { Palmhub::DestroyInstance(); }

FACADE& FACADE::operator=(const FACADE&) { return *this; }

void FACADE::SetPinCode(int pin) { Palmhub::GetInstance()->Host()->m_pin.store(pin); }

int FACADE::Connect(const char16_t* host, const char16_t* port) {
    Palmhub* hub = Palmhub::GetInstance();
    return hub ? hub->Connect(host, port) : 1;
}

int FACADE::Disconnect() {
    Palmhub* hub = Palmhub::GetInstance();
    return hub ? hub->Disconnect() : 1;
}

bool FACADE::IsConnected() { return Palmhub::GetInstance()->IsConnected(); }

int FACADE::RegisterConnectionEvent(ConnectionEventCb callback, void* user) {
    Palmhub* hub = Palmhub::GetInstance();
    if (!hub) return 1;
    hub->AddListener(callback, user);
    return 0;
}

void FACADE::GetSensorList(char* buffer) {
    if (buffer == nullptr) return;
    std::memset(buffer, 0, 100);
    Palmhub::GetInstance()->Host()->GetSensorList(buffer);
}

int FACADE::GetUdid(char* buffer, int size) {
    if (buffer == nullptr || size < 40) return 1;
    Palmhub::GetInstance()->Host()->CopyUdid(reinterpret_cast<uint8_t*>(buffer),
                                             static_cast<size_t>(size < 64 ? size : 64));
    return 0;
}

unsigned int FACADE::GetTaviVersion() { return Palmhub::GetInstance()->Host()->m_appVersion.load(); }

unsigned int FACADE::GetOemCode() { return Palmhub::GetInstance()->Host()->m_oemCode.load(); }

void FACADE::GetPhoneInfo(PHONE_INFO* info) {
    if (info == nullptr) return;
    *info = PHONE_INFO{};
    Palmhub::GetInstance()->Host()->CopyPhoneInfo(info);
}

void FACADE::RegisterGameInfoCb(GameInfoCb callback, void* user) {
    Palmhub::GetInstance()->Host()->RegisterGameInfoCb(callback, user);
}

void FACADE::SetUserInfo(const char16_t* t1, const char16_t* t2, const char16_t* t3, const char16_t* t4,
                         const char16_t* t5, const char16_t* t6) {
    const char16_t* texts[6] = {t1, t2, t3, t4, t5, t6};
    Palmhub::GetInstance()->Host()->SetUserInfo(texts);
}

void FACADE::SetPathInfo(const char16_t* path, const char16_t* language) {
    Palmhub::GetInstance()->Host()->SetPathInfo(path, language);
}

int FACADE::Load_Module(const char16_t* configPath, const char16_t* moduleFolder, const char16_t* data1,
                        const char16_t* data2) {
    Palmhub* hub = Palmhub::GetInstance();
    return hub ? hub->Host()->Load_Module(configPath, moduleFolder, data1, data2) : 1;
}

int FACADE::Unload_Module() {
    Palmhub* hub = Palmhub::GetInstance();
    return hub ? hub->Host()->Unload_Module() : 1;
}

void FACADE::SetMotion(unsigned short value) { Palmhub::GetInstance()->Host()->SetMotion(value); }

int FACADE::Joystick_Mode(bool on, JoystickOps* ops) { return Palmhub::GetInstance()->JoystickMode(on, ops); }

void FACADE::Input_Joystick_EventMsg(unsigned short kind, int value) {
    Palmhub* hub = Palmhub::GetInstance();
    if (hub->InJoystickMode()) hub->JoystickEvent(kind, value);
}

void FACADE::Input_Joystick_KeyMsg(unsigned short index, unsigned short state) {
    Palmhub* hub = Palmhub::GetInstance();
    if (hub->InJoystickMode()) hub->JoystickKey(index, state);
}

void FACADE::Input_Joystick_AccMsg(double x, double y, double z) {
    Palmhub* hub = Palmhub::GetInstance();
    if (hub->InJoystickMode()) hub->JoystickAcc(x, y, z);
}

void FACADE::Input_Joystick_GyroMsg(double ax, double ay, double az, double gx, double gy, double gz) {
    Palmhub* hub = Palmhub::GetInstance();
    if (hub->InJoystickMode()) hub->JoystickMotion(ax, ay, az, gx, gy, gz);
}

void FACADE::EnableStringMode(bool on) { Palmhub::GetInstance()->Host()->EnableStringMode(on); }

void FACADE::EnableAirMouse(bool on, int value) {
    Palmhub::GetInstance()->Host()->EnableAirMouseMode(on, static_cast<uint8_t>(value));
}
