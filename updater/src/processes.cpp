#include <updater/processes.h>

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace {

constexpr char kDeletedSuffix[] = " (deleted)";

// The executable of pid, "" when it cannot be read (another user's process,
// a zombie, a kernel thread).
std::string ExecutableOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

bool SameProgram(std::string exe, const std::string& program) {
    if (exe == program) return true;
    // The file the process was started from was replaced since.
    const std::string suffix = kDeletedSuffix;
    if (exe.size() > suffix.size() && exe.compare(exe.size() - suffix.size(), suffix.size(), suffix) == 0) {
        exe.resize(exe.size() - suffix.size());
        return exe == program;
    }
    return false;
}

}  // namespace

pid_t FindProcess(const QString& program) {
    const QString resolved = QFileInfo(program).canonicalFilePath();
    const std::string target =
        QFile::encodeName(resolved.isEmpty() ? QFileInfo(program).absoluteFilePath() : resolved)
            .toStdString();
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
        if (errno != 0 || end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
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
    if (pid <= 0) return false;
    const bool ok = ::kill(pid, force ? SIGKILL : SIGTERM) == 0;
    qInfo().noquote().nospace() << "EndProcessById , " << pid << (force ? " SIGKILL" : " SIGTERM")
                                << (ok ? "" : " failed");
    return ok;
}
