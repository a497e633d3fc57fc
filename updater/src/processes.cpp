/*
 * Finds a running program by its executable through /proc, and signals it or waits for its end. An
 * id such as FindProcess returns can be given to HeldProcess, which opens a pidfd for it and then
 * compares the executable once more. From then on signals and waits go through the descriptor, so
 * they stay with that one process even if its number is reused. EndProcessById works on the bare
 * number instead.
 */
#include <updater/processes.h>

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr char kDeletedSuffix[] = " (deleted)";

// The executable of pid, "" when it cannot be read (another user's process,
// a zombie, a kernel thread).
std::string ExecutableOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

bool SameProgram(std::string exe, const std::string& program) {
    if (exe == program) return true;
    // The file the process was started from was replaced since.
    const std::string suffix = kDeletedSuffix;
    // "/opt/a/app (deleted)" has 20 characters and the suffix 10, so the resize leaves
    // "/opt/a/app" for the comparison.
    if (exe.size() > suffix.size() && exe.compare(exe.size() - suffix.size(), suffix.size(), suffix) == 0) {
        exe.resize(exe.size() - suffix.size());
        return exe == program;
    }
    return false;
}

// glibc's <sys/pidfd.h> of this release declares its functions without C
// linkage: the system calls themselves.
int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int SendThroughPidfd(int fd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u));
}

// The program path as FindProcess compares it.
std::string ResolvedProgram(const QString& program) {
    // The kernel's exe link holds a path with symbolic links resolved, so the target must be
    // resolved too. canonicalFilePath is empty when the file does not exist; the absolute path
    // then stands in.
    const QString resolved = QFileInfo(program).canonicalFilePath();
    return QFile::encodeName(resolved.isEmpty() ? QFileInfo(program).absoluteFilePath() : resolved)
        .toStdString();
}

}  // namespace

pid_t FindProcess(const QString& program) {
    const std::string target = ResolvedProgram(program);
    if (target.empty()) return 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    const uid_t uid = ::getuid();
    const pid_t self = ::getpid();
    pid_t found = 0;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not plain process numbers, such as "self" or "meminfo", and this
        // process itself.
        if (errno != 0 || end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
        // The lowest matching id wins whatever order readdir delivers, and ids that cannot win are
        // dropped before the costlier stat and readlink.
        if (found != 0 && pid >= found) continue;
        struct stat st {};
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != uid) continue;
        if (SameProgram(ExecutableOf(static_cast<pid_t>(pid)), target)) found = static_cast<pid_t>(pid);
    }
    ::closedir(proc);
    return found;
}

bool EndProcessById(pid_t pid, bool force) {
    // kill takes 0 and negative numbers as process groups or as every process it may signal, so
    // they must not get through.
    if (pid <= 0) return false;
    // True means the signal was sent, not that the process has ended.
    const bool ok = ::kill(pid, force ? SIGKILL : SIGTERM) == 0;
    qInfo().noquote().nospace() << "EndProcessById , " << pid << (force ? " SIGKILL" : " SIGTERM")
                                << (ok ? "" : " failed");
    return ok;
}

HeldProcess::HeldProcess(pid_t pid, const QString& program) {
    if (pid <= 0) return;
    const int fd = OpenPidfd(pid);
    if (fd < 0) {
        qInfo().noquote().nospace() << "HeldProcess , " << pid << " cannot be held: " << std::strerror(errno);
        return;
    }
    // Opened after the id was read: make sure the id still names the program.
    const std::string target = ResolvedProgram(program);
    if (target.empty() || !SameProgram(ExecutableOf(pid), target)) {
        ::close(fd);
        return;
    }
    m_Fd = fd;
    m_Pid = pid;
}

HeldProcess::~HeldProcess() { Release(); }

HeldProcess::HeldProcess(HeldProcess&& other) noexcept : m_Fd(other.m_Fd), m_Pid(other.m_Pid) {
    // The source gives up the descriptor; otherwise both destructors would close the same number.
    other.m_Fd = -1;
    other.m_Pid = 0;
}

HeldProcess& HeldProcess::operator=(HeldProcess&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor held so far before taking the new one. Without the self test
        // above, this would close the very descriptor being assigned.
        Release();
        m_Fd = other.m_Fd;
        m_Pid = other.m_Pid;
        other.m_Fd = -1;
        other.m_Pid = 0;
    }
    return *this;
}

void HeldProcess::Release() {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
    m_Pid = 0;
}

// A zero timeout makes WaitEnd a look at the present state that does not block.
bool HeldProcess::Running() const { return IsHeld() && !WaitEnd(0); }

bool HeldProcess::Signal(int sig) const {
    if (!Running()) return false;
    const bool ok = SendThroughPidfd(m_Fd, sig) == 0;
    const QString name = sig == SIGKILL   ? QStringLiteral("SIGKILL")
                         : sig == SIGTERM ? QStringLiteral("SIGTERM")
                                          : QStringLiteral("signal %1").arg(sig);
    qInfo().noquote().nospace() << "HeldProcess , " << m_Pid << " " << name << (ok ? "" : " failed");
    return ok;
}

bool HeldProcess::WaitEnd(int ms) const {
    if (!IsHeld()) return true;
    // A pidfd becomes readable when its process has ended.
    pollfd p{m_Fd, POLLIN, 0};
    for (;;) {
        // poll takes a negative timeout as endless, so negative values become 0.
        const int n = ::poll(&p, 1, std::max(ms, 0));
        if (n > 0) return true;
        if (n == 0) return false;
        // A wait interrupted by a signal starts again with the full timeout; other errors count as
        // "not ended".
        if (errno != EINTR) return false;
    }
}
