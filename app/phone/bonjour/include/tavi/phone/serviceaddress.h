// Which resolved service addresses may be a phone's. A DNS-SD record is
// anyone's to publish on the network: an address that is no single host
// out there (unspecified, broadcast, multicast) is never connected, and a
// loopback address only when the record came in on a loopback interface
// (a service of this machine), never from the network.
#pragma once

#include <QString>

#include <cstdint>

// Why the address cannot be a phone's ("unspecified", "broadcast",
// "multicast", "loopback from the network", "not an IPv4 address"), or an
// empty text when it can. interfaceIndex: where the address record came in.
QString ServiceAddressRefusal(const QString& address, uint32_t interfaceIndex);
