// The contract between the phone link library and a game module.
// Records that cross the boundary are packed and little-endian; callback
// words are pointer-sized on this platform.
#pragma once

#include <cstdint>
#include <string>

#pragma pack(push, 1)
// One touch as the phone sends it (18 bytes).
struct TouchPoint {
    int32_t id;
    double time;  // seconds
    int16_t x;
    int16_t y;
    uint8_t phase;  // 0 began, 1 moved, 3 ended
    uint8_t tapCount;
};

// One motion sample (89 bytes), passed by value to OnMotion.
struct MotionData {
    double accX, accY, accZ;
    double gyroX, gyroY, gyroZ;
    uint8_t flag;
    double extra1, extra2;
    double auxX, auxY, auxZ;
};
#pragma pack(pop)
static_assert(sizeof(TouchPoint) == 18, "TouchPoint is 18 bytes");
static_assert(sizeof(MotionData) == 89, "MotionData is 89 bytes");

// Marks a value that is not there (joystick-built motion, empty table slots).
constexpr double kEmptyMarker = -999.0;

enum ModuleEvent : uint16_t {
    EVENT_CONNECTED = 1,
    EVENT_DISCONNECTED = 2,
    EVENT_SWITCHVIEW = 3,
};

extern "C" {
typedef int (*Mod_OnAcclermeterFn)(double x, double y, double z);
typedef int (*Mod_OnKeyMapFn)(uint16_t index, uint16_t state);
typedef int (*Mod_OnTouchFn)(uint8_t count, TouchPoint* points);
typedef int (*Mod_OnEventFn)(uint16_t kind, int value);
typedef void (*OnMotionFn)(MotionData data);
}

// What a module registers: word 0 holds the major interface version in its
// low 16 bits and the minor in its high 16 bits; a null callback means the
// module takes no such input.
struct PluginCallbacks {
    uintptr_t version;
    Mod_OnAcclermeterFn Mod_OnAcclermeter;
    Mod_OnKeyMapFn Mod_OnKeyMap;
    Mod_OnTouchFn Mod_OnTouch;
    Mod_OnEventFn Mod_OnEvent;
    OnMotionFn OnMotion;
};

inline int PluginMajorVersion(const PluginCallbacks& cb) { return static_cast<int16_t>(cb.version & 0xFFFF); }

// The host object a module receives in its initialisation entry. The slot
// order is part of the contract: modules call through the table.
class PluginManager {
public:
    virtual int GetInterfaceVersion() = 0;
    virtual int RegisterPlugin(PluginCallbacks* callbacks) = 0;
    virtual void SetVibration() = 0;
    virtual void SetSensitivity(int value) = 0;
    virtual void SetAcclerometerFreq(int frequency) = 0;
    virtual void Reserved(int value) = 0;
    virtual void SetViewOption(uint8_t option) = 0;
    virtual void SetOption(int value) = 0;
    virtual int GetConnectionState() = 0;
    virtual std::u16string GetParam(const char16_t* name) = 0;
    virtual bool SwitchView(int index) = 0;
    virtual int NotifyGameInfo(int kind, const char16_t* text) = 0;
    virtual void SetMotion(uint16_t value) = 0;
    virtual void GetSensorList(char* buffer) = 0;
    virtual void SetMotion2(uint8_t value, bool accOnly) = 0;
    virtual void SetViewStyle(int viewId, int viewIndex) = 0;

protected:
    ~PluginManager() = default;  // a module never deletes the host
};
class PluginManager_V3 : public PluginManager {
protected:
    ~PluginManager_V3() = default;
};
class PluginManager_V4 : public PluginManager_V3 {
protected:
    ~PluginManager_V4() = default;
};
class PluginManager_V5 : public PluginManager_V4 {
protected:
    ~PluginManager_V5() = default;
};
