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
