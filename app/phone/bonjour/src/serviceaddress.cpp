/*
 * Decides whether an address given for a service may be used, returning an empty string for yes
 * and the reason otherwise. ServiceAddressRefusal parses the text, sorts out ranges by their top
 * bits, and asks LookUp about this machine's interfaces only for what is left. If the interfaces
 * cannot be read, both facts stay false, so a 127.x.x.x address is refused.
 */
#include <tavi/phone/serviceaddress.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// Whether an interface of this machine is loopback, or has the address as
// its broadcast address. Read afresh each time: interfaces come and go.
struct InterfaceFacts {
    bool loopback = false;
    bool localBroadcast = false;
};

InterfaceFacts LookUp(uint32_t interfaceIndex, in_addr_t address) {
    InterfaceFacts facts;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return facts;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_name == nullptr) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) && interfaceIndex != 0 && if_nametoindex(i->ifa_name) == interfaceIndex)
            facts.loopback = true;
        const sockaddr* b = i->ifa_broadaddr;
        // On a point-to-point link the same field holds the peer's address, hence the flag test.
        if ((i->ifa_flags & IFF_BROADCAST) && b != nullptr && b->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr == address)
            facts.localBroadcast = true;
    }
    freeifaddrs(list);
    return facts;
}

}  // namespace

QString ServiceAddressRefusal(const QString& address, uint32_t interfaceIndex) {
    in_addr parsed{};
    if (address.size() > 15 || inet_pton(AF_INET, address.toLatin1().constData(), &parsed) != 1)
        return QStringLiteral("not an IPv4 address");
    const uint32_t host = ntohl(parsed.s_addr);
    if ((host >> 24) == 0) return QStringLiteral("unspecified");
    if ((host >> 28) == 0xE) return QStringLiteral("multicast");
    const InterfaceFacts facts = LookUp(interfaceIndex, parsed.s_addr);
    if (host == 0xFFFFFFFFu || facts.localBroadcast) return QStringLiteral("broadcast");
    if ((host >> 24) == 127 && !facts.loopback) return QStringLiteral("loopback from the network");
    return QString();
}
