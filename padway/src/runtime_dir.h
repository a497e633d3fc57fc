// The user's private runtime folder, where the pipe and the simulated
// bus's sockets and port claims live: $XDG_RUNTIME_DIR, else a folder under
// /tmp made for the user. Either must be a folder owned by the user that
// nobody else may enter; anything else is refused.
#pragma once

#include <string>

namespace padway {

// The folder, or false with the reason in *error.
bool PrivateRuntimeDir(std::string* dir, std::string* error);

// dir/name, or false when it does not fit a socket address.
bool SocketPathIn(const std::string& dir, const std::string& name, std::string* path);

// True when a socket bound at path is listening (per /proc/net/unix).
// False also when the listing cannot be read: *known tells which.
bool IsListening(const std::string& path, bool* known);

// Makes path free for a new socket: nothing there, or a socket of ours
// that nobody listens on any more (left by a client that ended before its
// server connected), which is removed. False with a reason otherwise.
bool ClearStaleSocket(const std::string& path, std::string* error);

}  // namespace padway
