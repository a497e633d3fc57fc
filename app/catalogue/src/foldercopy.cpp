#include "tabhome_foldercopy.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <tavi/core/pathutil.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavi::shell {

namespace {

constexpr const char* kBackupSuffix = ".tavi-replaced";
constexpr size_t kBufferBytes = 1 << 20;

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// One worker's copy; the undo record is only read once the worker ended.
struct Copier {
    std::vector<std::string> created;  // "+" or "~" + backup + "\n" + path
    std::string error;

    bool Fail(const std::string& what, const std::string& path, int err) {
        error = what + " " + path + ": " + std::strerror(err);
        return false;
    }

    // Moves an existing non-folder entry aside so the copy can replace it.
    bool BackUp(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return true;
        if (S_ISDIR(st.st_mode)) return Fail("a folder is in the way at", path, EEXIST);
        const std::string backup = path + kBackupSuffix;
        if (::rename(path.c_str(), backup.c_str()) != 0) return Fail("cannot move aside", path, errno);
        created.push_back("~" + backup + "\n" + path);
        return true;
    }

    bool CopyData(int in, int out, const std::string& dst) {
        bool plain = false;
        for (;;) {
            if (!plain) {
                const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kBufferBytes * 64, 0);
                if (n > 0) continue;
                if (n == 0) return true;
                if (errno == EINTR) continue;
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                    plain = true;
                    continue;
                }
                return Fail("cannot write", dst, errno);
            }
            std::vector<char> buffer(kBufferBytes);
            for (;;) {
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
    }

    bool CopyFile(const std::string& src, const std::string& dst, mode_t mode) {
        const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return Fail("cannot open", src, errno);
        if (!BackUp(dst)) {
            ::close(in);
            return false;
        }
        const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (out < 0) {
            const int err = errno;
            ::close(in);
            return Fail("cannot create", dst, err);
        }
        created.push_back("+" + dst);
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
        if (::symlink(target.data(), dst.c_str()) != 0) return Fail("cannot make link", dst, errno);
        created.push_back("+" + dst);
        return true;
    }

    bool CopyTree(const std::string& src, const std::string& dst) {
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
            if (::mkdir(dst.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return Fail("cannot create", dst, errno);
            created.push_back("+" + dst);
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
    std::mutex mutex;
    std::vector<std::string> created;
    std::string error;
    bool ok = false;
    std::atomic<bool> done{false};
};

FolderCopy::FolderCopy(QString src, QString dst) : m_State(std::make_shared<State>()) {
    m_State->src = Local(QDir::cleanPath(src));
    m_State->dst = Local(QDir::cleanPath(dst));
}

FolderCopy::~FolderCopy() { Wait(); }

void FolderCopy::Start() {
    if (m_Thread.joinable()) return;
    m_Thread = std::thread([state = m_State] {
        Copier copier;
        const bool ok = copier.CopyTree(state->src, state->dst);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->created = std::move(copier.created);
            state->error = std::move(copier.error);
            state->ok = ok;
        }
        state->done = true;
    });
}

void FolderCopy::WaitWhileGuiRuns() {
    if (!m_Thread.joinable()) return;
    QEventLoop loop;
    QTimer poll;
    // The worker touches no Qt object; the loop looks at its flag.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_State->done) loop.quit();
    });
    poll.start(5);
    if (!m_State->done) loop.exec();
    Wait();
}

void FolderCopy::Wait() {
    if (m_Thread.joinable()) m_Thread.join();
}

bool FolderCopy::Succeeded() const {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->done && m_State->ok;
}

QString FolderCopy::Error() const {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return FromLocal(m_State->error);
}

QStringList FolderCopy::Created() const {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    QStringList list;
    for (const std::string& entry : m_State->created) list.append(FromLocal(entry));
    return list;
}

bool FolderCopy::MakePath(const QString& path, QStringList& created) {
    QStringList missing;
    QString at = QDir::cleanPath(path);
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at) break;
        at = up;
    }
    for (const QString& folder : missing) {
        if (!QDir().mkdir(folder)) return false;
        created.append(QStringLiteral("+") + folder);
    }
    return true;
}

void FolderCopy::Undo(const QStringList& created) {
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        const QString& entry = *it;
        if (entry.startsWith(QLatin1Char('+'))) {
            const std::string path = Local(entry.mid(1));
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                ::rmdir(path.c_str());
            else
                ::unlink(path.c_str());
        } else if (entry.startsWith(QLatin1Char('~'))) {
            const qsizetype cut = entry.indexOf(QLatin1Char('\n'));
            if (cut < 0) continue;
            ::rename(Local(entry.mid(1, cut - 1)).c_str(), Local(entry.mid(cut + 1)).c_str());
        }
    }
}

bool FolderCopy::RemoveWhileGuiRuns(const QString& path) {
    auto done = std::make_shared<std::atomic<int>>(0);  // 0 running, 1 failed, 2 removed
    std::thread worker([path, done] { *done = RemoveDirectoryTree(path) ? 2 : 1; });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (*done != 0) loop.quit();
    });
    poll.start(5);
    if (*done == 0) loop.exec();
    worker.join();
    return *done == 2;
}

void FolderCopy::DropBackups(const QStringList& created) {
    for (const QString& entry : created) {
        if (!entry.startsWith(QLatin1Char('~'))) continue;
        const qsizetype cut = entry.indexOf(QLatin1Char('\n'));
        if (cut > 0) ::unlink(Local(entry.mid(1, cut - 1)).c_str());
    }
}

}  // namespace tavi::shell
