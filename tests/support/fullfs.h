// A full file system for tests of writers, made without touching the
// machine: a child process either mounts a 64 KiB tmpfs over a temp folder
// in private user and mount namespaces and fills it, or lowers its own
// file-size limit to 0 with SIGXFSZ ignored (writes then fail with EFBIG).
// Only the child sees either, so the test's own process stays as it was.
// A helper program that a test starts may enter such namespaces itself
// (EnterMountNamespace) before it starts any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace fullfs {

enum class Mode { Tmpfs, FileSizeLimit };

inline const char* ModeName(Mode mode) { return mode == Mode::Tmpfs ? "tmpfs" : "file-size limit"; }

struct Outcome {
    bool setUp = false;   // the full file system could be made
    bool passed = false;  // the body found what it expected
    std::string message;  // why not
};

namespace detail {

inline bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Fills the file system holding folder until a write fails.
inline bool FillUp(const QByteArray& folder) {
    const QByteArray path = folder + "/filler";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {};
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n > 0) continue;
        const int error = errno;
        ::close(fd);
        return n < 0 && error == ENOSPC;
    }
}

}  // namespace detail

// Private mounts for the calling process, which must have one thread: a
// user namespace where one can be had (any user), else a mount namespace
// alone (root). Nothing propagates back to the machine.
inline bool EnterMountNamespace(std::string& why) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        detail::WriteText("/proc/self/setgroups", "deny");
        if (!detail::WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !detail::WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
            why = "cannot map the user in a new user namespace";
            return false;
        }
    } else if (::unshare(CLONE_NEWNS) != 0) {
        why = std::string("no private mount namespace: ") + std::strerror(errno);
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Runs body(folder, makeFull) in a child process. In Tmpfs mode folder is
// the mount point of a 64 KiB tmpfs; in FileSizeLimit mode it is folder as
// given. body writes what it needs first, then calls makeFull() and tries
// the writer under test; it returns an empty text when all went as
// expected, else what went wrong.
inline Outcome Run(Mode mode, const QString& folder,
                   const std::function<std::string(const QString&, const std::function<bool()>&)>& body) {
    Outcome out;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        out.message = "no pipe";
        return out;
    }
    const QByteArray native = folder.toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        out.message = "no fork";
        return out;
    }
    if (pid == 0) {
        // Exit codes: 0 passed, 1 failed, 3 the full file system could not be made.
        ::close(pipeFds[0]);
        auto finish = [&](int code, const std::string& text) {
            (void)!::write(pipeFds[1], text.data(), text.size());
            ::_exit(code);
        };
        std::function<bool()> makeFull;
        if (mode == Mode::Tmpfs) {
            std::string why;
            if (!EnterMountNamespace(why)) finish(3, why);
            if (::mount("tmpfs", native.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
                0)
                finish(3, std::string("cannot mount a tmpfs: ") + std::strerror(errno));
            makeFull = [native] { return detail::FillUp(native); };
        } else {
            makeFull = [] {
                std::signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit = {};
                if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
                limit.rlim_cur = 0;
                return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            };
        }
        const std::string failure = body(folder, makeFull);
        finish(failure.empty() ? 0 : 1, failure);
    }
    ::close(pipeFds[1]);
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(chunk, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
        // A crash of the writer is a failure, never a reason to skip.
        out.setUp = true;
        out.message = "the child ended by signal " + std::to_string(WTERMSIG(status));
        return out;
    }
    const int code = WEXITSTATUS(status);
    out.setUp = code != 3;
    out.passed = code == 0;
    out.message = text;
    return out;
}

}  // namespace fullfs
