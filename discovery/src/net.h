// The sockets of a listening cycle and the probe.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scoutnet {

// Milliseconds since an arbitrary start; wraps after 49.7 days, so compare
// ticks by their signed difference.
uint32_t TickCount();

// Broadcasts one probe to the limited-broadcast address at the port, from
// a socket opened for this one send. Failures are logged; the send's own
// result is not looked at.
void SendProbe(const char* port);

// Binds a datagram socket to every passive address of the port (at most
// wire::kMaxSockets), in the resolver's order. False, with the failure
// logged, when none could be bound.
bool OpenListeners(const char* port, std::vector<int>* sockets);
void CloseAll(std::vector<int>* sockets);

enum class Receipt {
    Datagram,  // *length bytes from *sender
    Nothing,   // the datagram was gone (or the read was interrupted)
    Oversize,  // longer than the buffer: read and dropped
    Failed,    // the socket failed
};
// One datagram from a socket that polled readable, never blocking.
Receipt ReceiveOne(int socket, uint8_t* buffer, size_t size, size_t* length, sockaddr_storage* sender);

}  // namespace scoutnet
