#include "foldercopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavi::catalogue {

namespace {

constexpr const char* kBackupSuffix = ".tavi-replaced";
constexpr size_t kBufferBytes = 1 << 20;
// Data moved in the kernel per call: a stop is seen between two calls.
constexpr size_t kKernelChunk = 8 * kBufferBytes;

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// One worker's copy; its entries are read only once the worker ended.
struct Copier {
    const FolderCopy::Journal& journal;
    const std::atomic<bool>& stop;
    CopyEntries entries;
    std::string error;

    bool Fail(const std::string& what, const std::string& path, int err) {
        error = what + " " + path + ": " + std::strerror(err);
        return false;
    }
    bool Stopped() { return stop ? Fail("stopped at", "the copy", ECANCELED) : false; }

    // The journal learns of a step before it is taken, so that a kill
    // right after it leaves nothing unlisted; the entries only of steps
    // taken. Nothing is listed that was there before: a made path is
    // created exclusively, a file in the way was moved aside first.
    void Intend(const CopyEntry& entry) {
        if (journal) journal(entry);
    }

    // Moves an existing non-folder entry aside so the copy can replace it;
    // a backup name already taken is never overwritten.
    bool BackUp(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return true;
        if (S_ISDIR(st.st_mode)) return Fail("a folder is in the way at", path, EEXIST);
        const std::string backup = FolderCopy::BackupName(path);
        if (::lstat(backup.c_str(), &st) == 0) return Fail("a file is in the way at", backup, EEXIST);
        const CopyEntry entry{CopyEntry::Replaced, path, backup};
        Intend(entry);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0)
            return Fail("cannot move aside", path, errno);
        entries.push_back(entry);
        return true;
    }

    bool CopyData(int in, int out, const std::string& dst) {
        bool plain = false;
        std::vector<char> buffer;
        for (;;) {
            if (stop) return Stopped();
            if (!plain) {
                const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
                if (n > 0) continue;
                if (n == 0) return true;
                if (errno == EINTR) continue;
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                    plain = true;
                    buffer.resize(kBufferBytes);
                    continue;
                }
                return Fail("cannot write", dst, errno);
            }
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n == 0) return true;
            if (n < 0) {
                if (errno == EINTR) continue;
                return Fail("cannot read for", dst, errno);
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return Fail("cannot write", dst, errno);
                }
                done += w;
            }
        }
    }

    bool CopyFile(const std::string& src, const std::string& dst, mode_t mode) {
        const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return Fail("cannot open", src, errno);
        if (!BackUp(dst)) {
            ::close(in);
            return false;
        }
        const CopyEntry made{CopyEntry::Made, dst, {}};
        Intend(made);
        const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (out < 0) {
            const int err = errno;
            ::close(in);
            return Fail("cannot create", dst, err);
        }
        entries.push_back(made);
        bool ok = CopyData(in, out, dst);
        ::close(in);
        if (::close(out) != 0 && ok) ok = Fail("cannot write", dst, errno);
        if (ok) ::fchmodat(AT_FDCWD, dst.c_str(), mode & 07777, 0);
        return ok;
    }

    bool CopyLink(const std::string& src, const std::string& dst) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(src.c_str(), target.data(), PATH_MAX);
        if (n < 0) return Fail("cannot read link", src, errno);
        target[static_cast<size_t>(n)] = '\0';
        if (!BackUp(dst)) return false;
        const CopyEntry made{CopyEntry::Made, dst, {}};
        Intend(made);
        if (::symlink(target.data(), dst.c_str()) != 0) return Fail("cannot make link", dst, errno);
        entries.push_back(made);
        return true;
    }

    bool CopyTree(const std::string& src, const std::string& dst) {
        if (stop) return Stopped();
        struct stat st {};
        if (::lstat(src.c_str(), &st) != 0) return Fail("cannot read", src, errno);
        if (S_ISLNK(st.st_mode)) return CopyLink(src, dst);
        if (S_ISREG(st.st_mode)) return CopyFile(src, dst, st.st_mode);
        if (!S_ISDIR(st.st_mode)) {
            qWarning().noquote() << QStringLiteral("FolderCopy: skipped special file ") + FromLocal(src);
            return true;
        }
        struct stat dt {};
        if (::lstat(dst.c_str(), &dt) != 0) {
            const CopyEntry made{CopyEntry::Made, dst, {}};
            Intend(made);
            if (::mkdir(dst.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return Fail("cannot create", dst, errno);
            entries.push_back(made);
        } else if (!S_ISDIR(dt.st_mode)) {
            return Fail("not a folder:", dst, ENOTDIR);
        }
        DIR* dir = ::opendir(src.c_str());
        if (!dir) return Fail("cannot list", src, errno);
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names)
            if (!CopyTree(src + "/" + name, dst + "/" + name)) return false;
        return true;
    }
};

}  // namespace

struct FolderCopy::State {
    std::string src;
    std::string dst;
    Journal journal;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    CopyEntries entries;
    std::string error;
    bool ok = false;
};

FolderCopy::FolderCopy(const QString& src, const QString& dst, Journal journal)
    : m_State(std::make_shared<State>()) {
    m_State->src = Local(QDir::cleanPath(src));
    m_State->dst = Local(QDir::cleanPath(dst));
    m_State->journal = std::move(journal);
}

FolderCopy::~FolderCopy() {
    Stop();
    Wait();
}

void FolderCopy::Start(Done done) {
    if (m_Thread.joinable()) return;
    m_Thread = std::thread([state = m_State, done = std::move(done)] {
        Copier copier{state->journal, state->stop, {}, {}};
        const bool ok = copier.CopyTree(state->src, state->dst);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->entries = std::move(copier.entries);
            state->error = std::move(copier.error);
            state->ok = ok;
        }
        if (done) done();
    });
}

void FolderCopy::Stop() { m_State->stop = true; }

void FolderCopy::Wait() {
    if (m_Thread.joinable()) m_Thread.join();
}

bool FolderCopy::Succeeded() const {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->ok;
}

QString FolderCopy::Error() const {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return FromLocal(m_State->error);
}

CopyEntries FolderCopy::Entries() const {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->entries;
}

std::string FolderCopy::BackupName(const std::string& path) { return path + kBackupSuffix; }

bool FolderCopy::MakePath(const QString& path, CopyEntries& made, const Journal& journal) {
    QStringList missing;
    QString at = QDir::cleanPath(path);
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at) break;
        at = up;
    }
    for (const QString& folder : missing) {
        CopyEntry entry{CopyEntry::Made, Local(folder), {}};
        if (journal) journal(entry);
        if (!QDir().mkdir(folder)) return false;
        made.push_back(std::move(entry));
    }
    return true;
}

void FolderCopy::Undo(const CopyEntries& entries) {
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->kind == CopyEntry::Made) {
            struct stat st {};
            if (::lstat(it->path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                ::rmdir(it->path.c_str());
            else
                ::unlink(it->path.c_str());
        } else {
            struct stat st {};
            if (::lstat(it->backup.c_str(), &st) == 0) ::rename(it->backup.c_str(), it->path.c_str());
        }
    }
}

void FolderCopy::DropBackups(const CopyEntries& entries) {
    for (const CopyEntry& entry : entries)
        if (entry.kind == CopyEntry::Replaced) ::unlink(entry.backup.c_str());
}

}  // namespace tavi::catalogue
