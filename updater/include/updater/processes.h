// Finding and ending the main program before an install. Only a process of
// the same user whose executable is exactly the given program file counts:
// never another program whose name merely begins the same, never another
// user's process.
#pragma once

#include <QString>

#include <sys/types.h>

// The first process (lowest id) of this user whose executable
// (/proc/<pid>/exe) is program, after both are resolved; 0 when none. A
// program file replaced while it ran still counts as that program.
pid_t FindProcess(const QString& program);

// Asks the process to end (SIGTERM), or with force ends it (SIGKILL). False
// when pid is 0 or below or the signal could not be sent.
bool EndProcessById(pid_t pid, bool force = false);

// One process held by its identity (a pidfd), not by its id: a signal sent
// through it reaches that process only, never one that took the id after
// it ended.
class HeldProcess {
public:
    HeldProcess() = default;
    // Holds pid when it still runs program (as FindProcess reads it); an
    // empty hold otherwise.
    HeldProcess(pid_t pid, const QString& program);
    ~HeldProcess();
    HeldProcess(HeldProcess&& other) noexcept;
    HeldProcess& operator=(HeldProcess&& other) noexcept;
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    bool IsHeld() const { return m_Fd >= 0; }
    pid_t Pid() const { return m_Pid; }
    // The held process has not ended yet.
    bool Running() const;
    // Sends sig (logged); false when nothing is held, the process has ended
    // or the signal could not be sent.
    bool Signal(int sig) const;
    // Waits up to ms for the held process to end; true once it has (or when
    // nothing is held).
    bool WaitEnd(int ms) const;

private:
    void Release();

    int m_Fd = -1;
    pid_t m_Pid = 0;
};
