// The player status machine as one table: for each input and stored
// ConnectionStatus, the status asked of UpdateStatusByPlayer and what else
// the input sets off. The phone proxy looks a row up and carries it out;
// UpdateStatusByPlayer settles the asked status against the stored one
// (SettleStatus: a PIN error stays for a new attempt and becomes
// "connecting" for a disconnection; an equal status changes nothing) and
// signals the change.
#pragma once

#include <tavi/phone/devicerecord.h>

enum class StatusInput : int {
    ThreadConnecting,      // the connection thread's ConnectStatus(2)
    ThreadFailed,          // the connection thread's ConnectStatus(0)
    LinkAccepted,          // link event 1
    LinkPinWrong,          // link event 15
    LinkNoSensorData,      // link event 16
    LinkClosed,            // link event -2
    DisconnectPhone,       // iPhoneProxy::Disconnect while a phone serves the player
    DisconnectController,  // iPhoneProxy::Disconnect while a Zeb controller serves the player
    ZebAssigned,           // the Zeb link's status 8
    ZebReleased,           // the Zeb link's status 9
    RecoveryEnded,         // recovery cancelled or given up
    CloseGame,             // the game module asks to close the game
};

// Extra conditions a row may ask for.
enum class StatusGuard : int {
    None,
    ModuleLoaded,          // a game module is loaded in the player's library
    NotSmartPhone,         // the current record is not a smart phone
    CurrentNotController,  // the current record's kind is not 1
};

// What a row sets off besides the status.
enum StatusAction : unsigned {
    SA_NONE = 0,
    SA_FILL_CURRENT = 1u << 0,          // a null current record becomes the previous one
    SA_ADD_TO_LIST = 1u << 1,           // the current device joins the list (status 3) when missing
    SA_PIN_ERROR = 1u << 2,             // PinErrorEvent / PinErrorEvent_2P
    SA_WARN_MODULE = 1u << 3,           // warning: no sensor data while a module is loaded
    SA_WARN_NOT_PHONE = 1u << 4,        // warning: no sensor data but no smart phone
    SA_CLEAR_MODES = 1u << 5,           // cached modes false, both modes sent off
    SA_START_RECOVERY = 1u << 6,        // cancel flag and retries cleared, recovery timer 1000 ms
    SA_STRING_MODE_OFF = 1u << 7,       // text-entry mode off (no force)
    SA_DISCONNECTING_FIRST = 1u << 8,   // status 1, the library's Disconnect, then the row's status
    SA_ZEB_RELEASE = 1u << 9,           // the Zeb link releases the player's controller
    SA_CONTROLLER_CURRENT = 1u << 10,   // the controller record becomes current
    SA_CURRENT_TO_PREVIOUS = 1u << 11,  // a current record becomes the previous one and is reset
    SA_CLOSE_GAME = 1u << 12,           // StatusChangedEvent(7) only
    SA_CLOSE_LINK = 1u << 13,           // the library's link ends first, an attempt still out with it
};

// The stored status a row matches; kAnyStatus matches what earlier rows of
// the same input left over.
inline constexpr int kAnyStatus = -100;
// The row leaves the stored status as it is (and emits nothing).
inline constexpr int kStatusUnchanged = -101;

struct StatusRow {
    StatusInput input;
    int stored;
    StatusGuard guard;
    int next;  // asked of UpdateStatusByPlayer, or kStatusUnchanged
    unsigned actions;
};

struct StatusFacts {
    bool moduleLoaded = false;
    bool currentIsSmartPhone = false;
    bool currentIsController = false;
};

// The first row of input that matches the stored status and whose guard
// holds; every input ends with a row for any status, so there is always one.
const StatusRow& LookupStatusRow(StatusInput input, int stored, const StatusFacts& facts);

// The whole table, in lookup order.
const StatusRow* StatusTable(int* count);

// The status UpdateStatusByPlayer stores when requested arrives at stored,
// or kStatusUnchanged (nothing stored, nothing signalled).
int SettleStatus(int stored, int requested);

// Link events: which input a library event is, false for events the status
// machine ignores (0 dropped and -1 error never reach it).
bool LinkEventInput(int event, StatusInput* input);
