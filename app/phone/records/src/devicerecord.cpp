#include <tavi/phone/devicerecord.h>

#include <arpa/inet.h>

#include <optional>

namespace {

// The address a text names as a number in the forms the library's
// getaddrinfo takes (inet_aton's: parts in decimal, octal with a leading
// zero or hexadecimal, and fewer than four parts); nothing for any other
// text. Only those characters pass, so no trailing text is ignored.
std::optional<in_addr_t> NumericIPv4(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') ||
                             u == u'x' || u == u'X' || u == u'.';
        if (!allowed) return std::nullopt;
    }
    in_addr parsed{};
    if (inet_aton(text.toLatin1().constData(), &parsed) == 0) return std::nullopt;
    return parsed.s_addr;
}

}  // namespace

bool IsControllerAddress(const QString& address) {
    return address.startsWith(QLatin1String("Joystick"), Qt::CaseSensitive);
}

bool tavi::phone::IsSameAddress(const QString& a, const QString& b) {
    if (a == b) return true;
    const std::optional<in_addr_t> first = NumericIPv4(a);
    return first && first == NumericIPv4(b);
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
