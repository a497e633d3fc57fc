// DeviceRecord and BonjourRecord: identity, null, Assign, the controller
// prefix and the meta-type registration for queued signals.
#include <tavi/phone/devicerecord.h>

#include <QMetaType>

#include <gtest/gtest.h>

namespace {

// Sets only the fields that IsNull and the endpoint comparison read. Status, dev_type and player
// keep their defaults, so a test that needs other values sets them on the returned record.
DeviceRecord Make(const QString& name, const QString& address, int port) {
    DeviceRecord r;
    r.name = name;
    r.address = address;
    r.port = port;
    return r;
}

}  // namespace

TEST(DeviceRecord, FreshRecordIsNullWithNoKindAndNoPlayer) {
    DeviceRecord r;
    EXPECT_TRUE(r.IsNull());
    EXPECT_EQ(0, r.port);
    EXPECT_EQ(ICS_DISCONNECTED, r.status);
    EXPECT_EQ(DEV_TYPE_NONE, r.dev_type);
    EXPECT_EQ(PLAYER_NONE, r.player);
}

TEST(DeviceRecord, NullNeedsBothNameAndAddressEmpty) {
    EXPECT_FALSE(Make("", "10.0.0.2", 0).IsNull());
    EXPECT_FALSE(Make("Phone", "", 0).IsNull());
    // A port alone does not make a record count: with name and address both empty, 54321 is
    // ignored and the record is still null.
    EXPECT_TRUE(Make("", "", 54321).IsNull());
}

TEST(DeviceRecord, SameEndpointIsAddressAndPortOnly) {
    // The rows start from one endpoint and vary one thing at a time: another name still matches,
    // while a port one higher, another address or another letter case in a controller's address
    // does not.
    struct Case {
        DeviceRecord a, b;
        bool same;
    } cases[] = {
        {Make("A", "10.0.0.2", 54321), Make("B", "10.0.0.2", 54321), true},
        {Make("A", "10.0.0.2", 54321), Make("A", "10.0.0.2", 54322), false},
        {Make("A", "10.0.0.2", 54321), Make("A", "10.0.0.3", 54321), false},
        {Make("A", "Joystick0", 0), Make("A", "joystick0", 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.same, c.a.IsSameEndpoint(c.b)) << c.a.address.toStdString();
    // Connected as player 2 and marked as Android, this record still matches a plain one, so a
    // device can be found by its endpoint whatever state it is in.
    DeviceRecord other = Make("B", "10.0.0.2", 54321);
    other.status = ICS_CONNECTED;
    other.dev_type = DEV_TYPE_ANDROID;
    other.player = PLAYER_2P;
    EXPECT_TRUE(Make("A", "10.0.0.2", 54321).IsSameEndpoint(other));
}

// Addresses are compared as the addresses the phone link library connects
// to: its resolver reads a part with a leading zero as octal, "0x" as
// hexadecimal, and fewer than four parts as the last part filling the rest.
TEST(DeviceRecord, SameAddressIsTheAddressConnectedTo) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"127.0.0.2", "127.0.0.2", true},
        {"127.0.0.2", "127.0.0.02", true},
        {"127.0.0.2", "127.000.00.002", true},
        {"127.0.0.8", "127.0.0.010", true},
        {"127.0.0.10", "127.0.0.010", false},
        {"127.0.0.2", "0x7f.0.0.2", true},
        {"127.0.0.2", "0177.0.0.2", true},
        {"127.0.0.2", "127.2", true},
        {"127.0.0.2", "127.0.0.3", false},
        {"127.0.0.2", "127.0.0.2 ", false},
        {"127.0.0.2", " 127.0.0.2", false},
        {"127.0.0.2", "127.0.0.2x", false},
        {"127.0.0.2", "127.0.0.08", false},
        {"127.0.0.2", "", false},
        {"", "", true},
        {"Joystick1", "Joystick1", true},
        {"Joystick1", "joystick1", false},
        {"phone.local", "phone.local", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(c.same, tavi::phone::IsSameAddress(c.a, c.b));
        // The swapped call checks that the order of the two addresses does not matter.
        EXPECT_EQ(c.same, tavi::phone::IsSameAddress(c.b, c.a));
        EXPECT_EQ(c.same, Make("A", c.a, 54321).IsSameEndpoint(Make("B", c.b, 54321)));
        // A port one higher must separate the records even where the addresses are equal.
        EXPECT_FALSE(Make("A", c.a, 54321).IsSameEndpoint(Make("B", c.b, 54322)));
    }
}

TEST(DeviceRecord, AssignCopiesAllOrResets) {
    DeviceRecord src = Make("Phone", "10.0.0.2", 54321);
    src.status = ICS_CONNECTED;
    src.dev_type = DEV_TYPE_ANDROID;
    src.player = PLAYER_2P;
    // The target starts from the defaults and src differs from them in each field checked, so a
    // field that Assign left out would show.
    DeviceRecord r;
    r.Assign(&src);
    EXPECT_EQ("Phone", r.name);
    EXPECT_EQ("10.0.0.2", r.address);
    EXPECT_EQ(54321, r.port);
    EXPECT_EQ(ICS_CONNECTED, r.status);
    EXPECT_EQ(DEV_TYPE_ANDROID, r.dev_type);
    EXPECT_EQ(PLAYER_2P, r.player);
    // Null is given to a record that is already filled, so values left over from the first Assign
    // would be seen.
    r.Assign(nullptr);
    EXPECT_TRUE(r.IsNull());
    EXPECT_EQ(DEV_TYPE_NONE, r.dev_type);
    EXPECT_EQ(PLAYER_NONE, r.player);
    EXPECT_EQ(0, r.port);
}

TEST(DeviceRecord, OnlyCapitalJoystickPrefixMarksController) {
    // The match is a prefix match: "Joystick" without a number is enough, and "xJoystick0" fails
    // because the word does not stand at the start.
    struct Case {
        const char* address;
        bool controller;
    } cases[] = {{"Joystick0", true},  {"Joystick", true},    {"joystick0", false},
                 {"JOYSTICK0", false}, {"xJoystick0", false}, {"192.168.1.5", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.controller, IsControllerAddress(QString::fromLatin1(c.address))) << c.address;
        EXPECT_EQ(c.controller, Make("n", c.address, 0).IsController()) << c.address;
    }
}

TEST(ConnectionStatus, ConnectedIsThreeOrEight) {
    // The neighbours 2, 7 and 9 are in the list so that a range check in place of the two exact
    // values would fail.
    for (int s : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16})
        EXPECT_EQ(s == ICS_CONNECTED || s == ICS_JOYSTICK_CONNECTED, IsConnectedStatus(s)) << s;
    EXPECT_EQ(16, ICS_UDPACKFAILED);
    EXPECT_EQ(15, ICS_PINCODE_ERROR);
}

TEST(BonjourRecord, EqualityIgnoresAddressAndPort) {
    BonjourRecord a("Phone", "_tavi._tcp.", "local.", "10.0.0.2", "54321");
    // The same service reported with a new address and port is still the same record; the next two
    // lines show that another domain or name makes it a different one.
    EXPECT_EQ(a, BonjourRecord("Phone", "_tavi._tcp.", "local.", "10.0.0.9", "1"));
    EXPECT_NE(a, BonjourRecord("Phone", "_tavi._tcp.", "other.", "10.0.0.2", "54321"));
    EXPECT_NE(a, BonjourRecord("Phone2", "_tavi._tcp.", "local."));
    EXPECT_TRUE(BonjourRecord().serviceName.isEmpty());
}

TEST(BonjourRecord, AndroidTypeGivesKindTwo) {
    EXPECT_EQ(DEV_TYPE_ANDROID, BonjourRecord("P", "ANDROID", "").DeviceKind());
    EXPECT_EQ(DEV_TYPE_IOS, BonjourRecord("P", "", "").DeviceKind());
    // The type text is compared with its letter case, and text other than "ANDROID" falls back to
    // iOS.
    EXPECT_EQ(DEV_TYPE_IOS, BonjourRecord("P", "android", "").DeviceKind());
}

TEST(PhoneMetaTypes, RegisteredByName) {
    // Must come before the lookups, because QMetaType::fromName gives an invalid type for a name
    // that has not been registered.
    RegisterPhoneMetaTypes();
    for (const char* name : {"DeviceRecord", "BonjourRecord", "QList<BonjourRecord>"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
}
