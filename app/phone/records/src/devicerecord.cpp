#include <tavi/phone/devicerecord.h>

bool IsControllerAddress(const QString& address) {
    return address.startsWith(QLatin1String("Joystick"), Qt::CaseSensitive);
}

void DeviceRecord::Assign(const DeviceRecord* other) {
    Reset();
    if (other != nullptr) *this = *other;
}

void RegisterPhoneMetaTypes() {
    qRegisterMetaType<DeviceRecord>("DeviceRecord");
    qRegisterMetaType<BonjourRecord>("BonjourRecord");
    qRegisterMetaType<QList<BonjourRecord>>("QList<BonjourRecord>");
}
