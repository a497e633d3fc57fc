/*
 * Opens, accepts and connects Unix domain sockets, checks who is at the other end, and moves whole
 * buffers under a time limit. ConnectTo and AcceptSameUser both pass a new connection through
 * PeerIsSameUser before handing it out. The waiting functions turn their timeout into one
 * steady-clock deadline and share WaitFor, so interrupted polls and partial transfers do not
 * restart the clock. Descriptors that are returned belong to the caller.
 */
#include "unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace padway {

namespace {

using Clock = std::chrono::steady_clock;

// The size test leaves room for the terminating zero, which the copy of size() + 1 bytes includes.
bool Address(const std::string& path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    if (path.size() >= sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Milliseconds left until deadline, for poll; -1 waits without limit.
int Remaining(bool bounded, Clock::time_point deadline) {
    if (!bounded) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0 because a negative value would make poll wait without limit. At 0 poll still
    // checks once, so a socket that is ready counts even after the deadline.
    return left > 0 ? static_cast<int>(left) : 0;
}

// poll for one event, across EINTR, within the time left.
bool WaitFor(int fd, short events, bool bounded, Clock::time_point deadline) {
    // The time left is worked out again on each pass, so repeated signals cannot stretch the wait.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, Remaining(bounded, deadline));
        if (r > 0) return true;  // ready, or an error the next call reports
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

int ListenAt(const std::string& path, int type, int backlog, std::string* error) {
    sockaddr_un a;
    if (!Address(path, &a)) {
        *error = "socket path too long: " + path;
        return -1;
    }
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // A failed bind leaves the path alone, since the file there may belong to another socket;
    // after a successful bind the file is ours, and the failure branch below unlinks it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *error = "bind " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // The folder is private already; the socket file is as well.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
        *error = "listen " + path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(const std::string& path, int type, bool nonBlocking) {
    sockaddr_un a;
    if (!Address(path, &a)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    int r;
    // There is no wait for a non-blocking connect that cannot finish at once; it is returned as a
    // failure.
    do r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        // close may overwrite errno, which the caller reads for the reason.
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!PeerIsSameUser(fd)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // On Linux these are the credentials recorded when the peer called connect or listen, not its
    // current ones.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == geteuid();
}

int AcceptSameUser(int listenFd, int timeoutMs) {
    // One deadline covers all attempts, so dropped peers do not extend it. A negative timeout is
    // not unlimited here: the deadline has already passed and the socket is polled once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!WaitFor(listenFd, POLLIN, true, deadline)) return -1;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The connection can vanish between poll and accept; with a non-blocking listener that
            // shows up as EAGAIN, and the wait goes on.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            return -1;
        }
        if (PeerIsSameUser(fd)) return fd;
        ::close(fd);  // another user's process found the socket: not our server
    }
}

// The timeout covers the whole transfer, not each wait, and is consulted when the socket would
// block. On false, part of the data may already have been sent.
bool SendAll(int fd, const void* data, size_t n, int timeoutMs) {
    const bool bounded = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // MSG_DONTWAIT makes a blocking socket report EAGAIN too; without it send itself could
        // block past the deadline.
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, bounded, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Mirrors SendAll, with the same single deadline. On false the buffer may be partly filled, and
// how far is not reported.
bool RecvAll(int fd, void* data, size_t n, int timeoutMs) {
    const bool bounded = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    uint8_t* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        // Tested before errno, which recv does not set when it returns 0.
        if (r == 0) return false;  // the peer has gone
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd, POLLIN, bounded, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool WaitReadable(int fd, int timeoutMs) {
    // With a negative timeout the deadline lies in the past, but WaitFor ignores it because
    // bounded is false.
    return WaitFor(fd, POLLIN, timeoutMs >= 0, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool WaitWritable(int fd, int timeoutMs) {
    return WaitFor(fd, POLLOUT, timeoutMs >= 0, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

// Resetting to -1 makes a second call harmless and keeps a reused descriptor number from being
// closed by mistake.
void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

}  // namespace padway
