/*
 * Opens, reads and closes the datagram sockets of a listening cycle and sends the probe, keeping
 * no state between calls. OpenListeners fills the caller's vector with bound descriptors,
 * ReceiveOne reads from one of them without blocking, and CloseAll gives them all back. SendProbe
 * stands apart, with short-lived sockets of its own. Setup failures are logged here, while read
 * failures are only returned for the caller to act on.
 */
#include "net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <discovery/scout_wire.h>

#include "log.h"

namespace scoutnet {

// The sum is made in 64 bits and then cut to the low 32, so it wraps cleanly: 5 s and 250000000 ns
// give 5250. The monotonic clock keeps changes of the wall time from moving the ticks.
uint32_t TickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void SendProbe(const char* port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (int rc = getaddrinfo(wire::kProbeAddress, port, &hints, &results); rc != 0) {
        SCOUT_ERROR("ERROR: getaddrinfo: %s\n", gai_strerror(rc));
        return;
    }
    uint8_t probe[wire::Probe::kSize];
    wire::Probe{}.Encode(probe);
    for (addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
        int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            SCOUT_ERROR("ERROR: socket:%d\n", errno);
            // One address that fails does not end the probe; the next result is still tried.
            continue;
        }
        int on = 1;
        if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            SCOUT_ERROR("ERROR: SO_BROADCAST\n");
        } else {
            (void)sendto(s, probe, sizeof probe, MSG_NOSIGNAL, ai->ai_addr, ai->ai_addrlen);
        }
        close(s);
    }
    freeaddrinfo(results);
}

bool OpenListeners(const char* port, std::vector<int>* sockets) {
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (int rc = getaddrinfo(nullptr, port, &hints, &results); rc != 0) {
        SCOUT_ERROR("ERROR: getaddrinfo: %s\n", gai_strerror(rc));
        return false;
    }
    int lastError = 0;
    // The limit counts what the vector already holds, so a caller passes it in empty.
    for (addrinfo* ai = results; ai != nullptr && sockets->size() < wire::kMaxSockets; ai = ai->ai_next) {
        int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        // The IPv6 socket takes IPv6 only: IPv4 senders reach the IPv4
        // socket and keep their dotted address text.
        if (ai->ai_family == AF_INET6) {
            int on = 1;
            (void)setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
        if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0) {
            sockets->push_back(s);
        } else {
            lastError = errno;
            close(s);
        }
    }
    freeaddrinfo(results);
    // One bound address is enough for success. The last error is logged only when none could be
    // bound.
    if (sockets->empty()) {
        SCOUT_ERROR("ERROR: %d\n", lastError);
        return false;
    }
    return true;
}

void CloseAll(std::vector<int>* sockets) {
    for (int s : *sockets) close(s);
    // Emptying the vector makes a second call harmless: a closed descriptor number may already
    // belong to something else.
    sockets->clear();
}

Receipt ReceiveOne(int socket, uint8_t* buffer, size_t size, size_t* length, sockaddr_storage* sender) {
    socklen_t senderLength = sizeof *sender;
    // MSG_TRUNC gives the datagram's real length, so a long one is seen and
    // dropped instead of read in part.
    ssize_t n = recvfrom(socket, buffer, size, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(sender),
                         &senderLength);
    if (n < 0) {
        // These are not socket faults: another poll will tell when there is something to read.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Receipt::Nothing;
        return Receipt::Failed;
    }
    if (static_cast<size_t>(n) > size) return Receipt::Oversize;
    *length = static_cast<size_t>(n);
    // An empty datagram also ends here, with *length 0. *length is written for this result only.
    return Receipt::Datagram;
}

}  // namespace scoutnet
