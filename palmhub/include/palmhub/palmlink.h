// Phone link library: public interface of both player builds.
// libPalmlink.so exports CPalmlink (player 1), libPalmlink2.so exports
// CPalmlink2 (player 2); both classes have the same methods and behaviour.
#pragma once

#include <cstdint>

#define PALMLINK_API __attribute__((visibility("default")))

// Connection events: 1 accepted, 15 PIN wrong, 16 no sensor data within
// 4600 ms after acceptance, 0 dropped, -1 error, -2 control channel closed.
typedef void (*ConnectionEventCb)(int event, void* user);
// A game module's request to the main program (e.g. to close the game).
typedef int (*GameInfoCb)(int kind, const char16_t* text, void* user);

// The four ";"-separated fields the phone sends about itself.
struct PHONE_INFO {
    char16_t info1[100];
    char16_t info2[100];
    char16_t info3[100];
    char16_t info4[100];
};
static_assert(sizeof(PHONE_INFO) == 800, "PHONE_INFO is 4 x 100 UTF-16 units");

// Drives a USB controller in place of the phone while joystick mode is on.
struct JoystickOps {
    void (*SetVibration)(void* context);
    void (*SetAcclerometerFreq)(int frequency, void* context);
    int (*GetConnectionState)(void* context);
    void* context;
};

#define PALMLINK_FACADE_METHODS(Class)                                                               \
public:                                                                                              \
    Class();                                                                                         \
    ~Class();                                                                                        \
    Class& operator=(const Class&);                                                                  \
    void SetUserInfo(const char16_t* t1, const char16_t* t2, const char16_t* t3, const char16_t* t4, \
                     const char16_t* t5, const char16_t* t6);                                        \
    void SetPathInfo(const char16_t* path, const char16_t* language);                                \
    void SetPinCode(int pin);                                                                        \
    int Connect(const char16_t* host, const char16_t* port);                                         \
    int Disconnect();                                                                                \
    bool IsConnected();                                                                              \
    int Load_Module(const char16_t* configPath, const char16_t* moduleFolder, const char16_t* data1, \
                    const char16_t* data2);                                                          \
    int Unload_Module();                                                                             \
    int RegisterConnectionEvent(ConnectionEventCb callback, void* user);                             \
    void GetSensorList(char* buffer);                                                                \
    void SetMotion(unsigned short value);                                                            \
    int GetUdid(char* buffer, int size);                                                             \
    unsigned int GetTaviVersion();                                                                   \
    unsigned int GetOemCode();                                                                       \
    void GetPhoneInfo(PHONE_INFO* info);                                                             \
    int Joystick_Mode(bool on, JoystickOps* ops);                                                    \
    void Input_Joystick_EventMsg(unsigned short kind, int value);                                    \
    void Input_Joystick_KeyMsg(unsigned short index, unsigned short state);                          \
    void Input_Joystick_AccMsg(double x, double y, double z);                                        \
    void Input_Joystick_GyroMsg(double ax, double ay, double az, double gx, double gy, double gz);   \
    void RegisterGameInfoCb(GameInfoCb callback, void* user);                                        \
    void EnableStringMode(bool on);                                                                  \
    void EnableAirMouse(bool on, int value);

// Player 1 (libPalmlink.so, UDP port 54322).
class PALMLINK_API CPalmlink {
    PALMLINK_FACADE_METHODS(CPalmlink)
};

// Player 2 (libPalmlink2.so, UDP port 54323).
class PALMLINK_API CPalmlink2 {
    PALMLINK_FACADE_METHODS(CPalmlink2)
};

#undef PALMLINK_FACADE_METHODS
