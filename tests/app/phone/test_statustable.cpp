// The player status table: every row of the specified transitions, looked
// up and settled as UpdateStatusByPlayer settles it.
#include <tavi/phone/statustable.h>

#include <gtest/gtest.h>

namespace {

// The rows use the table's own "unchanged" value, so the result of SettleStatus can be compared
// with them directly.
constexpr int kSame = kStatusUnchanged;

// One input arriving while a status is stored. The actions are compared as a whole, so an extra
// flag fails a row just as a missing one does.
struct Case {
    StatusInput input;
    int stored;
    StatusFacts facts;
    int settled;  // what is stored afterwards, kSame when nothing changes
    unsigned actions;
};

// Serves the failure messages only. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out an input added later.
const char* Name(StatusInput in) {
    switch (in) {
    case StatusInput::ThreadConnecting: return "ThreadConnecting";
    case StatusInput::ThreadFailed: return "ThreadFailed";
    case StatusInput::LinkAccepted: return "LinkAccepted";
    case StatusInput::LinkPinWrong: return "LinkPinWrong";
    case StatusInput::LinkNoSensorData: return "LinkNoSensorData";
    case StatusInput::LinkClosed: return "LinkClosed";
    case StatusInput::DisconnectPhone: return "DisconnectPhone";
    case StatusInput::DisconnectController: return "DisconnectController";
    case StatusInput::ZebAssigned: return "ZebAssigned";
    case StatusInput::ZebReleased: return "ZebReleased";
    case StatusInput::RecoveryEnded: return "RecoveryEnded";
    case StatusInput::CloseGame: return "CloseGame";
    }
    return "?";
}

// The facts are filled by position. A true module turns LinkNoSensorData on a connected phone from
// a change to ICS_UDPACKFAILED into a mere warning.
StatusFacts Phone(bool module = false) { return {module, true, false}; }
StatusFacts Controller() { return {false, false, true}; }

}  // namespace

TEST(StatusTable, SpecifiedTransitions) {
    using I = StatusInput;
    // The rows give what ends up stored, which can differ from the status a table row asks for.
    // ThreadFailed at ICS_PINCODE_ERROR ends at ICS_CONNECTING, because SettleStatus turns a
    // wanted ICS_DISCONNECTED into that while a PIN error is stored.
    const Case cases[] = {
        {I::ThreadConnecting, ICS_PINCODE_ERROR, Phone(), kSame, SA_NONE},
        {I::ThreadConnecting, ICS_DISCONNECTED, Phone(), ICS_CONNECTING, SA_NONE},
        {I::ThreadConnecting, ICS_CONNECTING, Phone(), kSame, SA_NONE},
        {I::ThreadFailed, ICS_PINCODE_ERROR, Phone(), ICS_CONNECTING, SA_NONE},
        {I::ThreadFailed, ICS_CONNECTING, Phone(), ICS_DISCONNECTED, SA_NONE},
        {I::LinkAccepted, ICS_CONNECTING, Phone(), ICS_CONNECTED, SA_FILL_CURRENT | SA_ADD_TO_LIST},
        {I::LinkAccepted, ICS_RECOVERING, Phone(), ICS_CONNECTED, SA_FILL_CURRENT | SA_ADD_TO_LIST},
        {I::LinkPinWrong, ICS_CONNECTING, Phone(), ICS_PINCODE_ERROR, SA_PIN_ERROR},
        {I::LinkNoSensorData, ICS_CONNECTED, Phone(), ICS_UDPACKFAILED, SA_NONE},
        {I::LinkNoSensorData, ICS_CONNECTED, Phone(true), kSame, SA_WARN_MODULE},
        {I::LinkNoSensorData, ICS_CONNECTED, Controller(), kSame, SA_WARN_NOT_PHONE},
        {I::LinkNoSensorData, ICS_CONNECTED, StatusFacts{}, kSame, SA_WARN_NOT_PHONE},
        {I::LinkClosed, ICS_RECOVERING, Phone(), kSame, SA_CLEAR_MODES},
        {I::LinkClosed, ICS_CONNECTED, Phone(), ICS_RECOVERING, SA_START_RECOVERY},
        {I::LinkClosed, ICS_PINCODE_ERROR, Phone(), ICS_CONNECTING, SA_STRING_MODE_OFF},
        {I::LinkClosed, ICS_CONNECTING, Phone(), ICS_DISCONNECTED, SA_STRING_MODE_OFF},
        {I::LinkClosed, ICS_UDPACKFAILED, Phone(), ICS_DISCONNECTED, SA_STRING_MODE_OFF},
        {I::DisconnectPhone, ICS_CONNECTED, Phone(), ICS_DISCONNECTED,
         SA_DISCONNECTING_FIRST | SA_CURRENT_TO_PREVIOUS},
        {I::DisconnectController, ICS_JOYSTICK_CONNECTED, Controller(), ICS_JOYSTICK_DISCONNECTED,
         SA_ZEB_RELEASE | SA_CURRENT_TO_PREVIOUS},
        {I::ZebAssigned, ICS_DISCONNECTED, StatusFacts{}, ICS_JOYSTICK_CONNECTED, SA_CONTROLLER_CURRENT},
        {I::ZebReleased, ICS_JOYSTICK_CONNECTED, Controller(), ICS_JOYSTICK_DISCONNECTED, SA_NONE},
        {I::ZebReleased, ICS_CONNECTED, Phone(), kSame, SA_NONE},
        {I::RecoveryEnded, ICS_RECOVERING, Phone(), ICS_DISCONNECTED, SA_CLOSE_LINK},
        {I::RecoveryEnded, ICS_PINCODE_ERROR, StatusFacts{}, ICS_DISCONNECTED,
         SA_DISCONNECTING_FIRST | SA_CURRENT_TO_PREVIOUS},
        {I::RecoveryEnded, ICS_CONNECTED, Phone(), kSame, SA_NONE},
        {I::RecoveryEnded, ICS_CONNECTING, Phone(), kSame, SA_NONE},
        {I::RecoveryEnded, ICS_DISCONNECTED, StatusFacts{}, kSame, SA_NONE},
        {I::CloseGame, ICS_CONNECTED, Phone(), kSame, SA_CLOSE_GAME},
    };
    for (const Case& c : cases) {
        const StatusRow& row = LookupStatusRow(c.input, c.stored, c.facts);
        // A disconnection passes through "disconnecting" first.
        int from = c.stored;
        // The detour decides the result for RecoveryEnded at ICS_PINCODE_ERROR: going straight to
        // ICS_DISCONNECTED would settle at ICS_CONNECTING. Settling ICS_DISCONNECTING first
        // replaces the PIN error, and from there ICS_DISCONNECTED is stored as it is.
        if (row.actions & SA_DISCONNECTING_FIRST) {
            const int disconnecting = SettleStatus(from, ICS_DISCONNECTING);
            if (disconnecting != kStatusUnchanged) from = disconnecting;
        }
        // The "unchanged" mark is no status, so it is kept away from SettleStatus.
        const int settled = row.next == kStatusUnchanged ? kSame : SettleStatus(from, row.next);
        EXPECT_EQ(c.settled, settled) << Name(c.input) << " at " << c.stored;
        EXPECT_EQ(c.actions, row.actions) << Name(c.input) << " at " << c.stored;
    }
}

TEST(StatusTable, EveryInputHasAnAnyStatusRowWithoutGuard) {
    int count = 0;
    const StatusRow* table = StatusTable(&count);
    // CloseGame is taken as the last enumerator, so an input added behind it needs a new bound
    // here. LookupStatusRow returns a reference, which leaves it no way to answer "no row"; the
    // unguarded row for any status is what each input can fall back on.
    for (int in = 0; in <= static_cast<int>(StatusInput::CloseGame); ++in) {
        bool found = false;
        for (int i = 0; i < count; ++i)
            found = found || (static_cast<int>(table[i].input) == in && table[i].stored == kAnyStatus &&
                              table[i].guard == StatusGuard::None);
        EXPECT_TRUE(found) << Name(static_cast<StatusInput>(in));
    }
}

TEST(StatusTable, SettleKeepsPinErrorAndDropsEqualStatus) {
    // A PIN error outlasts a report of connecting, which is why ThreadConnecting changes nothing
    // in that state.
    EXPECT_EQ(kStatusUnchanged, SettleStatus(ICS_PINCODE_ERROR, ICS_CONNECTING));
    EXPECT_EQ(ICS_CONNECTING, SettleStatus(ICS_PINCODE_ERROR, ICS_DISCONNECTED));
    EXPECT_EQ(ICS_DISCONNECTING, SettleStatus(ICS_PINCODE_ERROR, ICS_DISCONNECTING));
    EXPECT_EQ(kStatusUnchanged, SettleStatus(ICS_CONNECTED, ICS_CONNECTED));
    EXPECT_EQ(ICS_CONNECTED, SettleStatus(ICS_PINCODE_ERROR, ICS_CONNECTED));
}

TEST(StatusTable, OnlyFourLinkEventsReachTheMachine) {
    StatusInput in;
    // The numbers next to the accepted ones, such as -1 and -3 around -2, are refused below, so
    // the events are matched one by one and not as a range. The result's value is not looked at
    // here, only whether there is one.
    for (int e : {1, 15, 16, -2}) EXPECT_TRUE(LinkEventInput(e, &in)) << e;
    for (int e : {0, -1, 2, 3, 5, 100, -3}) EXPECT_FALSE(LinkEventInput(e, &in)) << e;
}
