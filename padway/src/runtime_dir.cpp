/*
 * Chooses a private folder for sockets, forms socket paths in it and removes a socket file whose
 * listener has gone. The functions share no state and report failure by returning false.
 * ClearStaleSocket relies on IsListening, which reads the kernel's socket table instead of
 * connecting, so a live server sees no stray connection from the check. The order of use is
 * folder, then path, then clearing, then the bind.
 */
#include "runtime_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace padway {

namespace {

// Reads errno, so it has to run before another system call can change it.
std::string Errno(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// A folder only its owner, the user, may enter.
bool CheckPrivate(const struct stat& st, const std::string& dir, std::string* error) {
    if (!S_ISDIR(st.st_mode)) {
        *error = dir + " is not a folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        *error = dir + " is not owned by the user";
        return false;
    }
    // Tests the group and other bits: 0700 & 077 is 0 and passes, while 0750 & 077 is 050 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        *error = dir + " is open to other users";
        return false;
    }
    return true;
}

}  // namespace

bool PrivateRuntimeDir(std::string* dir, std::string* error) {
    struct stat st;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // A variable that is set but unusable is an error and does not fall through to the /tmp
    // folder; an empty one counts as unset.
    if (xdg != nullptr && *xdg != '\0') {
        const std::string d(xdg);
        if (d[0] != '/') {
            *error = "XDG_RUNTIME_DIR is not an absolute path";
            return false;
        }
        if (::stat(d.c_str(), &st) != 0) {
            *error = Errno("cannot use", d);
            return false;
        }
        if (!CheckPrivate(st, d, error)) return false;
        *dir = d;
        return true;
    }
    // No session folder: one of our own under /tmp. lstat, so that a link
    // planted there by someone else is refused rather than followed.
    const std::string d = "/tmp/tavi-runtime-" + std::to_string(geteuid());
    // EEXIST is normal once an earlier run has made the folder; the checks below decide whether
    // what is there is acceptable.
    if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = Errno("cannot make", d);
        return false;
    }
    if (::lstat(d.c_str(), &st) != 0) {
        *error = Errno("cannot use", d);
        return false;
    }
    if (!CheckPrivate(st, d, error)) return false;
    *dir = d;
    return true;
}

bool SocketPathIn(const std::string& dir, const std::string& name, std::string* path) {
    std::string p = dir + "/" + name;
    // sun_path must hold the terminating zero too, so a path of exactly its size is already one
    // byte too long.
    if (p.size() >= sizeof(sockaddr_un::sun_path)) return false;
    *path = std::move(p);
    return true;
}

bool IsListening(const std::string& path, bool* known) {
    *known = false;
    std::ifstream in("/proc/net/unix");
    if (!in) return false;
    *known = true;
    std::string line;
    std::getline(in, line);  // column titles
    // "Num RefCount Protocol Flags Type St Inode Path"; __SO_ACCEPTCON in
    // Flags marks a listening socket.
    constexpr unsigned long kAcceptCon = 0x10000;
    while (std::getline(in, line)) {
        char num[32];
        unsigned long ref, proto, flags, inode;
        unsigned type, state;
        int used = 0;
        // %n is not counted in the result, hence 7 for a full match. The blank before it skips the
        // padding, so used is the offset at which the path begins.
        if (std::sscanf(line.c_str(), "%31s %lx %lx %lx %x %x %lu %n", num, &ref, &proto, &flags, &type,
                        &state, &inode, &used) < 7 ||
            used <= 0)
            continue;
        if ((flags & kAcceptCon) != 0 &&
            line.compare(static_cast<size_t>(used), std::string::npos, path) == 0)
            return true;
    }
    return false;
}

bool ClearStaleSocket(const std::string& path, std::string* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        *error = Errno("cannot check", path);
        return false;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        *error = path + " is in the way and not a socket of ours";
        return false;
    }
    bool known = false;
    // A listing that cannot be read is treated like a live listener, because removing a socket
    // still in use would cut its server off from new clients.
    if (IsListening(path, &known) || !known) {
        *error = path + (known ? " is in use" : " may be in use (no socket listing)");
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = Errno("cannot remove", path);
        return false;
    }
    return true;
}

}  // namespace padway
