// Blocking whole-buffer transfers on a file descriptor: each loops over short
// transfers and EINTR until every byte moved or the descriptor failed.
#pragma once

#include <cstddef>

namespace platform::io {

// read(2) until n bytes arrived; false on an error or an early end of file.
bool ReadFull(int fd, void* data, size_t n);
// write(2) every byte; false on an error.
bool WriteFull(int fd, const void* data, size_t n);
// send(2) with MSG_NOSIGNAL every byte (a closed peer gives false, never
// SIGPIPE); false on an error, with errno telling which.
bool SendFull(int fd, const void* data, size_t n);

}  // namespace platform::io
