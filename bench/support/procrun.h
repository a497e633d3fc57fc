// What the benchmark drivers share: reading a process's memory figures from
// /proc and timing another program (curl, unzip) beside our own code, with
// its own resident high-water mark.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

// A "Field:   N kB" line of a /proc status file, in KiB; -1 when missing.
inline long StatusKiB(const std::string& file, const char* field) {
    std::ifstream in(file);
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return std::strtol(line.c_str() + want.size(), nullptr, 10);
    return -1;
}

inline long SelfStatusKiB(const char* field) { return StatusKiB("/proc/self/status", field); }

// Resets this process's resident high-water mark to its current size.
inline void ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;  // the child's resident high-water mark
    bool ok = false;   // started and exited with 0
};

// Runs a program (looked up on PATH, no shell) to its end. The child's
// peak is sampled while it runs: its rusage would also count the memory it
// shared with us before exec.
inline ChildRun RunChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildRun run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return run;
        run.peakKiB = std::max(run.peakKiB, StatusKiB(statusFile, "VmHWM"));
        ::usleep(2000);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The middle value of a run's figures (the upper one of an even count).
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace benchsupport
