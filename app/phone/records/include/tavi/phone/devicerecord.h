// The small value types of the phone connection: a player's connection
// status, one input device (a phone app or a Zeb controller) and one search
// result of the DNS-SD search or the discovery library.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// Player indices; every per-player operation has a _2P twin for player 2.
enum PlayerIndex : int {
    PLAYER_NONE = -1,
    PLAYER_1P = 0,
    PLAYER_2P = 1,
};

// A player's connection status. 7 is only ever signalled, never stored.
enum ConnectionStatus : int {
    ICS_DISCONNECTED = 0,
    ICS_DISCONNECTING = 1,
    ICS_CONNECTING = 2,
    ICS_CONNECTED = 3,
    ICS_RECOVERING = 5,
    ICS_CLOSEGAME = 7,
    ICS_JOYSTICK_CONNECTED = 8,
    ICS_JOYSTICK_DISCONNECTED = 9,
    ICS_PINCODE_ERROR = 15,
    ICS_UDPACKFAILED = 16,
};

// Device kinds of DeviceRecord::dev_type.
enum DeviceKind : int {
    DEV_TYPE_NONE = -1,
    DEV_TYPE_IOS = 0,
    DEV_TYPE_ZEB = 1,
    DEV_TYPE_ANDROID = 2,
};

// Connected means a phone with its PIN accepted, or a Zeb controller.
inline bool IsConnectedStatus(int status) {
    return status == ICS_CONNECTED || status == ICS_JOYSTICK_CONNECTED;
}
inline bool IsSmartPhoneKind(int kind) { return kind == DEV_TYPE_IOS || kind == DEV_TYPE_ANDROID; }
// A Zeb controller's address is its name, "Joystick" and a number; the
// prefix is case-sensitive ("joystick1" is a phone's address).
bool IsControllerAddress(const QString& address);

namespace tavi::phone {
// Whether two device addresses name one device: equal texts, or numeric
// IPv4 addresses that the phone link library's resolver reads as the same
// address ("127.0.0.02" and "127.0.0.2"; "127.0.0.010" is 127.0.0.8).
bool IsSameAddress(const QString& a, const QString& b);
}  // namespace tavi::phone

class DeviceRecord {
public:
    DeviceRecord() = default;

    void Reset() { *this = DeviceRecord(); }
    // Reset, then a copy of other's fields when other is not null.
    void Assign(const DeviceRecord* other);
    // Name and address both empty.
    bool IsNull() const { return name.isEmpty() && address.isEmpty(); }
    // Same device: the same address (tavi::phone::IsSameAddress) and equal
    // port.
    bool IsSameEndpoint(const DeviceRecord& other) const {
        return port == other.port && tavi::phone::IsSameAddress(address, other.address);
    }
    bool IsController() const { return IsControllerAddress(address); }
    bool IsSmartPhone() const { return IsSmartPhoneKind(dev_type); }

    QString name;
    QString address;
    int port = 0;
    int status = ICS_DISCONNECTED;
    int dev_type = DEV_TYPE_NONE;
    int player = PLAYER_NONE;
};

class BonjourRecord {
public:
    BonjourRecord() = default;
    BonjourRecord(const QString& name, const QString& type, const QString& domain,
                  const QString& address = QString(), const QString& port = QString())
        : serviceName(name),
          registeredType(type),
          replyDomain(domain),
          addressText(address),
          portText(port) {}

    // Equal service name, registered type and reply domain.
    bool operator==(const BonjourRecord& other) const {
        return serviceName == other.serviceName && registeredType == other.registeredType &&
               replyDomain == other.replyDomain;
    }
    bool operator!=(const BonjourRecord& other) const { return !(*this == other); }
    // The discovery library marks Android phones with this registered type.
    static QString AndroidType() { return QStringLiteral("ANDROID"); }
    int DeviceKind() const { return registeredType == AndroidType() ? DEV_TYPE_ANDROID : DEV_TYPE_IOS; }

    QString serviceName;
    QString registeredType;
    QString replyDomain;
    QString addressText;
    QString portText;
};

Q_DECLARE_METATYPE(DeviceRecord)
Q_DECLARE_METATYPE(BonjourRecord)

// Registers the records (and QList<BonjourRecord>) for queued signals and
// string-based connections. Idempotent; the phone proxy calls it.
void RegisterPhoneMetaTypes();
