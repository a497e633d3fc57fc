#include <updater/fileops.h>

#include <tavi/core/pathutil.h>
#include <tavi/core/unzip.h>

#include <platform/fdio.h>

#include <QFile>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString Text(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool Lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

using Fd = platform::io::UniqueFd;

// Names a copy over a folder gives its own files: a file it replaces is
// renamed aside to "." + name + kAsideTag + pid in the same folder; while
// the set-aside files of a copy that succeeded are deleted, the folder holds
// kCopiedTag + pid.
constexpr char kAsideTag[] = ".freshet-old-";
constexpr char kCopiedTag[] = ".freshet-copied-";
// Deep enough for any program folder; deeper is not swept.
constexpr int kMaxSweepDepth = 32;

// One step of a copy over a folder, kept so that a failed copy can be
// undone, last first.
struct CopyStep {
    enum Kind { MadeFolder, MadeFile, Replaced };
    Kind kind;
    std::string path;
    std::string aside;  // Replaced: where the old file is
};
using CopySteps = std::vector<CopyStep>;

std::string Pid() { return std::to_string(::getpid()); }

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// A process of this id still runs (or is ours): its files are not ours to
// sweep.
bool ProcessRuns(const std::string& pid) {
    const long id = std::stol(pid);
    if (id <= 0 || id > INT32_MAX) return false;
    if (id == static_cast<long>(::getpid())) return true;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool CopyBytes(int from, int to) {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!platform::io::WriteFull(to, buffer.data(), static_cast<size_t>(n))) return false;
    }
}

bool CopyTree(const std::string& source, const std::string& target, CopySteps& steps) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) {
        qWarning().noquote().nospace() << "CopyFolderTree , cannot list " << Text(source);
        return false;
    }
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        const std::string from = source + "/" + name;
        const std::string to = target + "/" + name;
        struct stat st {};
        if (!Lstat(from, st)) {
            qWarning().noquote().nospace() << "CopyFolderTree , cannot read " << Text(from);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (IsExtensionOnlyName(Text(name))) continue;
            struct stat tt {};
            if (!Lstat(to, tt) && ::mkdir(to.c_str(), 0755) == 0)
                steps.push_back({CopyStep::MadeFolder, to, {}});
            if (!Lstat(to, tt) || !S_ISDIR(tt.st_mode)) {
                qWarning().noquote().nospace() << "CopyFolderTree , not a folder: " << Text(to);
                return false;
            }
            // A failure below fails the whole copy: a half-copied program
            // must never count as installed.
            if (!CopyTree(from, to, steps)) return false;
        } else if (S_ISREG(st.st_mode)) {
            struct stat tt {};
            const bool replaces = Lstat(to, tt);
            if (replaces) {
                // Moved aside, not deleted: putting it back needs no space.
                const std::string aside = target + "/." + name + kAsideTag + Pid();
                struct stat at {};
                if (S_ISDIR(tt.st_mode) || Lstat(aside, at) || ::rename(to.c_str(), aside.c_str()) != 0) {
                    qWarning().noquote().nospace() << "CopyFolderTree , cannot move aside: " << Text(to);
                    return false;
                }
                steps.push_back({CopyStep::Replaced, to, aside});
            }
            if (!CopyFileReplacing(Text(from), Text(to))) {
                qWarning().noquote().nospace() << "CopyFolderTree , copy failed: " << Text(to);
                return false;
            }
            if (!replaces) steps.push_back({CopyStep::MadeFile, to, {}});
        } else {
            qInfo().noquote().nospace() << "CopyFolderTree , skipped (not a file or folder): " << Text(from);
        }
    }
    return true;
}

// Puts the folder back as it was before the copy: what it made goes, the
// files it replaced come back. False when a step could not be undone.
bool UndoCopy(const CopySteps& steps) {
    bool whole = true;
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        bool ok = true;
        switch (it->kind) {
        case CopyStep::Replaced: ok = ::rename(it->aside.c_str(), it->path.c_str()) == 0; break;
        case CopyStep::MadeFile: ok = ::unlink(it->path.c_str()) == 0; break;
        case CopyStep::MadeFolder: ok = ::rmdir(it->path.c_str()) == 0; break;
        }
        if (!ok)
            qWarning().noquote().nospace() << "CopyFolderTree , cannot undo the copy of " << Text(it->path);
        whole = whole && ok;
    }
    return whole;
}

// The copy is whole: the replaced files go. The mark tells a sweep after a
// kill on the way to finish this instead of undoing it.
void FinishCopy(const CopySteps& steps, const std::string& target) {
    const std::string mark = target + "/" + kCopiedTag + Pid();
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    for (const CopyStep& step : steps)
        if (step.kind == CopyStep::Replaced) ::unlink(step.aside.c_str());
    if (fd >= 0) ::unlink(mark.c_str());
}

// The pid in name when it is prefix + pid.
std::string PidAfter(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string pid = name.substr(prefix.size());
    return AllDigits(pid) ? pid : std::string();
}

// What a copy killed on its way left in folder and below: files set aside
// are put back (deleted instead where the copy had finished), temporary
// files of a copy are deleted. The number of files handled.
int SweepFolder(const std::string& folder, const std::vector<std::string>& finished, int depth) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    int count = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (!Lstat(path, st)) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < kMaxSweepDepth) count += SweepFolder(path, finished, depth + 1);
            continue;
        }
        if (name.size() < 2 || name[0] != '.') continue;
        const size_t tag = name.rfind(kAsideTag);
        if (tag != std::string::npos && tag > 1) {
            const std::string pid = name.substr(tag + sizeof kAsideTag - 1);
            if (!AllDigits(pid) || ProcessRuns(pid)) continue;
            const std::string original = folder + "/" + name.substr(1, tag - 1);
            const bool done = std::find(finished.begin(), finished.end(), pid) != finished.end();
            if (done ? ::unlink(path.c_str()) == 0 : ::rename(path.c_str(), original.c_str()) == 0) {
                qInfo().noquote().nospace() << "CopyFolderTree , " << (done ? "deleted " : "put back ")
                                            << Text(done ? path : original) << " after an interrupted copy";
                ++count;
            }
            continue;
        }
        // ".<name>.freshet-<pid>-<n>": CopyFileReplacing's temporary file.
        const size_t temp = name.rfind(".freshet-");
        const size_t dash = name.rfind('-');
        if (temp == std::string::npos || temp < 1 || dash <= temp + 9) continue;
        const std::string pid = name.substr(temp + 9, dash - temp - 9);
        if (!AllDigits(pid) || !AllDigits(name.substr(dash + 1)) || ProcessRuns(pid)) continue;
        if (::unlink(path.c_str()) == 0) {
            qInfo().noquote().nospace()
                << "CopyFolderTree , deleted " << Text(path) << " after an interrupted copy";
            ++count;
        }
    }
    return count;
}

}  // namespace

bool IsExtensionOnlyName(const QString& name) {
    return name.size() > 1 && name.startsWith(QLatin1Char('.')) && name.count(QLatin1Char('.')) == 1;
}

bool CopyFileReplacing(const QString& source, const QString& target) {
    const std::string from = Bytes(source);
    const std::string to = Bytes(target);
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    const fs::path targetPath(to);
    const std::string folder = targetPath.parent_path().string();
    const std::string leaf = targetPath.filename().string();
    if (leaf.empty() || folder.empty()) return false;
    static std::atomic<unsigned> counter{0};
    std::string temp;
    Fd out;
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temp = folder + "/." + leaf + ".freshet-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        out.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         (st.st_mode & 0777) | S_IRUSR | S_IWUSR));
        if (!out.valid() && errno != EEXIST) break;
    }
    if (!out.valid()) return false;
    bool ok = CopyBytes(in.get(), out.get());
    // The umask may have taken bits the program needs (an executable).
    if (ok) ok = ::fchmod(out.get(), (st.st_mode & 0777) | S_IRUSR | S_IWUSR) == 0;
    if (::close(out.Release()) != 0) ok = false;
    // rename replaces a file or a link in the way, never writes through one.
    if (ok) ok = ::rename(temp.c_str(), to.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool UnzipToFolder(const QString& archive, const QString& folder) {
    tavi::zip::UnzipOptions options;
    options.onFailure = tavi::zip::FailurePolicy::StopArchive;
    options.onItem = [&](const tavi::zip::ItemReport& item) {
        if (item.status == tavi::zip::ItemStatus::Extracted) return;
        qWarning().noquote().nospace()
            << "UnzipToFolder , item " << item.index << " \""
            << QString::fromUtf8(item.name.data(), static_cast<qsizetype>(item.name.size())).left(200)
            << "\" not extracted into " << folder << " : " << item.reason;
    };
    const tavi::zip::UnzipResult result = tavi::zip::UnzipArchive(Bytes(archive), Bytes(folder), options);
    if (!result.opened) {
        qWarning().noquote().nospace() << "UnzipToFolder , cannot open " << archive << " for " << folder;
        return false;
    }
    if (!result.ok())
        qWarning().noquote().nospace() << "UnzipToFolder , " << archive << " into " << folder
                                       << " failed: " << QString::fromStdString(result.error);
    return result.ok();
}

bool CopyFolderTree(const QString& source, const QString& target) {
    std::string from = Bytes(source);
    std::string to = Bytes(target);
    while (from.size() > 1 && from.back() == '/') from.pop_back();
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    struct stat st {};
    if (!Lstat(from, st) || !S_ISDIR(st.st_mode)) return false;
    CopySteps steps;
    if (!CopyTree(from, to, steps)) {
        if (UndoCopy(steps))
            qWarning().noquote().nospace() << "CopyFolderTree , undone: " << Text(to) << " is as it was";
        return false;
    }
    FinishCopy(steps, to);
    return true;
}

int SweepInterruptedCopy(const QString& folder) {
    std::string root = Bytes(folder);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    struct stat st {};
    if (root.empty() || !Lstat(root, st) || !S_ISDIR(st.st_mode)) return 0;
    // The copies killed while they deleted what they had set aside.
    std::vector<std::string> finished;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = PidAfter(it->path().filename().string(), kCopiedTag);
        if (!pid.empty() && !ProcessRuns(pid)) finished.push_back(pid);
    }
    const int count = SweepFolder(root, finished, 0);
    for (const std::string& pid : finished) ::unlink((root + "/" + kCopiedTag + pid).c_str());
    return count;
}

bool DeleteFolderTree(const QString& path) {
    std::string p = Bytes(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st {};
    if (!Lstat(p, st)) return true;
    if (S_ISDIR(st.st_mode)) {
        if (!RemoveDirectoryTree(Text(p)))
            qInfo().noquote().nospace() << "DeleteFolderTree , not all removed: " << path;
    } else if (S_ISREG(st.st_mode)) {
        ::chmod(p.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
    }
    return true;
}
