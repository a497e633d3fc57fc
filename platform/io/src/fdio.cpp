#include <platform/fdio.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::io {

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// One loop for every direction: op moves at most n bytes and returns the
// count, 0 at end of file, or -1 with errno set.
template <class Byte, class Op>
bool Transfer(Byte* p, size_t n, Op op) {
    while (n > 0) {
        const ssize_t r = op(p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

bool ReadFull(int fd, void* data, size_t n) {
    return Transfer(static_cast<uint8_t*>(data), n, [fd](uint8_t* p, size_t k) { return ::read(fd, p, k); });
}

bool WriteFull(int fd, const void* data, size_t n) {
    return Transfer(static_cast<const uint8_t*>(data), n,
                    [fd](const uint8_t* p, size_t k) { return ::write(fd, p, k); });
}

bool SendFull(int fd, const void* data, size_t n) {
    return Transfer(static_cast<const uint8_t*>(data), n,
                    [fd](const uint8_t* p, size_t k) { return ::send(fd, p, k, MSG_NOSIGNAL); });
}

}  // namespace platform::io
