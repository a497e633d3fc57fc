#include <tavi/phone/statustable.h>

#include <iterator>

namespace {

using G = StatusGuard;
using I = StatusInput;

constexpr StatusRow kTable[] = {
    // The thread's reports; a PIN error is settled by SettleStatus.
    {I::ThreadConnecting, kAnyStatus, G::None, ICS_CONNECTING, SA_NONE},
    {I::ThreadFailed, kAnyStatus, G::None, ICS_DISCONNECTED, SA_NONE},

    {I::LinkAccepted, kAnyStatus, G::None, ICS_CONNECTED, SA_FILL_CURRENT | SA_ADD_TO_LIST},
    {I::LinkPinWrong, kAnyStatus, G::None, ICS_PINCODE_ERROR, SA_PIN_ERROR},
    {I::LinkNoSensorData, kAnyStatus, G::ModuleLoaded, kStatusUnchanged, SA_WARN_MODULE},
    {I::LinkNoSensorData, kAnyStatus, G::NotSmartPhone, kStatusUnchanged, SA_WARN_NOT_PHONE},
    {I::LinkNoSensorData, kAnyStatus, G::None, ICS_UDPACKFAILED, SA_NONE},
    // A lost link: recovery goes on, a connected phone starts it, anything
    // else is disconnected (after a PIN error: connecting, by SettleStatus).
    {I::LinkClosed, ICS_RECOVERING, G::None, kStatusUnchanged, SA_CLEAR_MODES},
    {I::LinkClosed, ICS_CONNECTED, G::None, ICS_RECOVERING, SA_START_RECOVERY},
    {I::LinkClosed, kAnyStatus, G::None, ICS_DISCONNECTED, SA_STRING_MODE_OFF},

    {I::DisconnectPhone, kAnyStatus, G::None, ICS_DISCONNECTED,
     SA_DISCONNECTING_FIRST | SA_CURRENT_TO_PREVIOUS},
    {I::DisconnectController, kAnyStatus, G::None, ICS_JOYSTICK_DISCONNECTED,
     SA_ZEB_RELEASE | SA_CURRENT_TO_PREVIOUS},
    {I::ZebAssigned, kAnyStatus, G::None, ICS_JOYSTICK_CONNECTED, SA_CONTROLLER_CURRENT},
    {I::ZebReleased, kAnyStatus, G::CurrentNotController, kStatusUnchanged, SA_NONE},
    {I::ZebReleased, kAnyStatus, G::None, ICS_JOYSTICK_DISCONNECTED, SA_NONE},
    // The last attempt may still be out: its verdict must not come after
    // the player was let go.
    {I::RecoveryEnded, ICS_RECOVERING, G::None, ICS_DISCONNECTED, SA_CLOSE_LINK},
    // A cancelled recovery whose last attempt was refused after the cancel
    // had let go of the device: no PIN was asked for, so the player is let
    // go as by a disconnection.
    {I::RecoveryEnded, ICS_PINCODE_ERROR, G::None, ICS_DISCONNECTED,
     SA_DISCONNECTING_FIRST | SA_CURRENT_TO_PREVIOUS},
    {I::RecoveryEnded, kAnyStatus, G::None, kStatusUnchanged, SA_NONE},
    {I::CloseGame, kAnyStatus, G::None, kStatusUnchanged, SA_CLOSE_GAME},
};

bool GuardHolds(StatusGuard guard, const StatusFacts& facts) {
    switch (guard) {
    case G::None: return true;
    case G::ModuleLoaded: return facts.moduleLoaded;
    case G::NotSmartPhone: return !facts.currentIsSmartPhone;
    case G::CurrentNotController: return !facts.currentIsController;
    }
    return false;
}

}  // namespace

const StatusRow& LookupStatusRow(StatusInput input, int stored, const StatusFacts& facts) {
    for (const StatusRow& row : kTable) {
        if (row.input != input) continue;
        if (row.stored != kAnyStatus && row.stored != stored) continue;
        if (!GuardHolds(row.guard, facts)) continue;
        return row;
    }
    // Unreachable: every input ends with an any-status row without guard.
    static const StatusRow kNothing{input, kAnyStatus, G::None, kStatusUnchanged, SA_NONE};
    return kNothing;
}

const StatusRow* StatusTable(int* count) {
    if (count != nullptr) *count = static_cast<int>(std::size(kTable));
    return kTable;
}

bool LinkEventInput(int event, StatusInput* input) {
    switch (event) {
    case 1: *input = I::LinkAccepted; return true;
    case ICS_PINCODE_ERROR: *input = I::LinkPinWrong; return true;
    case ICS_UDPACKFAILED: *input = I::LinkNoSensorData; return true;
    case -2: *input = I::LinkClosed; return true;
    default: return false;
    }
}

int SettleStatus(int stored, int requested) {
    if (stored == ICS_PINCODE_ERROR) {
        // The PIN error stays while the PIN is asked again; a disconnection
        // then shows "connecting" for the retry.
        if (requested == ICS_CONNECTING) return kStatusUnchanged;
        if (requested == ICS_DISCONNECTED) requested = ICS_CONNECTING;
    }
    return requested == stored ? kStatusUnchanged : requested;
}
