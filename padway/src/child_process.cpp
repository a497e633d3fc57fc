#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace padway {

namespace {

constexpr int kTermWaitMs = 1000;
constexpr int kKillWaitMs = 2000;

// Through syscall(): the C library's own wrappers are not usable from C++
// in every version we meet.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& argv) {
    End(0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The child starts with no blocked signals and default handling of the
    // ones that end it, whatever its caller set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int err = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        errno = err;
        return false;
    }
    pid_ = pid;
    pidfd_ = PidfdOpen(pid);  // -1 on kernels without pidfds: plain ids then
    if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
    return true;
}

void ChildProcess::Forget() {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

void ChildProcess::Signal(int sig) {
    if (pidfd_ >= 0) {
        if (PidfdSendSignal(pidfd_, sig) == 0 || errno != ENOSYS) return;
    }
    ::kill(pid_, sig);
}

bool ChildProcess::WaitExit(int timeoutMs, int* status) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            // ECHILD: reaped elsewhere (a caller that ignores SIGCHLD).
            *status = r == pid_ ? st : -1;
            Forget();
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));  // readable once the child has ended
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
        }
    }
}

bool ChildProcess::Poll(int* status) {
    if (!Running()) return true;
    return WaitExit(0, status);
}

int ChildProcess::End(int graceMs) {
    if (!Running()) return -1;
    int status = -1;
    if (WaitExit(graceMs, &status)) return status;
    Signal(SIGTERM);
    if (WaitExit(kTermWaitMs, &status)) return status;
    Signal(SIGKILL);
    if (WaitExit(kKillWaitMs, &status)) return status;
    // Stuck in the kernel past a kill: give up on it rather than block.
    Forget();
    return -1;
}

}  // namespace padway
