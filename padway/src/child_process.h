// A child program started with an argument vector (posix_spawn, no shell)
// and reaped by its owner. A pidfd, where the kernel has them, makes the
// end signals and the reaping safe against a reused process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace padway {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { End(0); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with argv (argv[0] included) and the caller's
    // environment. Standard input and output go to /dev/null; standard
    // error stays, for the child's levelled log; nothing else is
    // inherited. False with errno set when it cannot start.
    bool Start(const std::string& program, const std::vector<std::string>& argv);

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Waits up to graceMs for the child to end by itself, then asks it to
    // end (SIGTERM), then ends it (SIGKILL); each wait bounded. The child
    // is reaped. Returns its wait status (-1 when unknown).
    int End(int graceMs);

    // Reaps the child when it has ended already; true when it has.
    bool Poll(int* status);

private:
    bool WaitExit(int timeoutMs, int* status);
    void Signal(int sig);
    void Forget();

    pid_t pid_ = -1;
    int pidfd_ = -1;
};

}  // namespace padway
