// Blocking whole-buffer transfers on a file descriptor: each loops over short
// transfers and EINTR until every byte moved or the descriptor failed.
#pragma once

#include <cstddef>

namespace platform::io {

// Owns one file descriptor: closed at the end of its scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes the descriptor held and takes fd.
    void Reset(int fd = -1);
    // Hands the descriptor over without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// read(2) until n bytes arrived; false on an error or an early end of file.
bool ReadFull(int fd, void* data, size_t n);
// write(2) every byte; false on an error.
bool WriteFull(int fd, const void* data, size_t n);
// send(2) with MSG_NOSIGNAL every byte (a closed peer gives false, never
// SIGPIPE); false on an error, with errno telling which.
bool SendFull(int fd, const void* data, size_t n);

}  // namespace platform::io
