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
    if (buffer) Palmhub::GetInstance()->Host()->CopySensorList(buffer);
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
