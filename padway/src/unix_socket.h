// Unix domain sockets for the pipe and the simulated bus: listen, connect,
// accept only a peer of the same user, and whole transfers with a bound on
// the wait. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <string>

namespace padway {

// A listening socket of `type` (SOCK_STREAM, SOCK_SEQPACKET) bound at path,
// close-on-exec and non-blocking; the socket file is made 0600. -1 with a
// reason in *error.
int ListenAt(const std::string& path, int type, int backlog, std::string* error);

// A close-on-exec socket connected to path (non-blocking when asked), or
// -1 with errno set. The listener must belong to the same user.
int ConnectTo(const std::string& path, int type, bool nonBlocking);

// The peer of a connected socket runs as the same user as we do.
bool PeerIsSameUser(int fd);

// Waits up to timeoutMs for a connection from a peer of the same user and
// returns it (blocking, close-on-exec); peers of other users are dropped
// and the wait goes on. -1 when the time ran out or the socket failed.
int AcceptSameUser(int listenFd, int timeoutMs);

// Every byte, each wait for the socket bounded by timeoutMs (-1: none).
// False on a failure, a closed peer or a time-out.
bool SendAll(int fd, const void* data, size_t n, int timeoutMs);
bool RecvAll(int fd, void* data, size_t n, int timeoutMs);

// Waits until fd is readable (or closed) / writable; false on a time-out
// or failure.
bool WaitReadable(int fd, int timeoutMs);
bool WaitWritable(int fd, int timeoutMs);

void CloseFd(int* fd);

}  // namespace padway
