// A phone's device record at a loopback address, as the tests and
// benchmarks hand it to the phone proxy.
#pragma once

#include <tavi/phone/devicerecord.h>

#include <QString>

inline DeviceRecord PhoneRecord(int port, const QString& name, const QString& address = QStringLiteral("127.0.0.1")) {
    DeviceRecord r;
    r.name = name;
    r.address = address;
    r.port = port;
    r.dev_type = DEV_TYPE_IOS;
    return r;
}
