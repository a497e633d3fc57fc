#include <tavi/core/storefile.h>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavi::core {

namespace {

// rename() that fails with EEXIST instead of replacing a file. File systems
// without RENAME_NOREPLACE get link() + unlink(), which never replaces either.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.constData(), to.constData()) != 0) return false;
    if (::unlink(from.constData()) == 0) return true;
    const int error = errno;
    ::unlink(to.constData());
    errno = error;
    return false;
}

// Attempts at a free name for a file set aside: the time stamp changes every
// second, so these only meet refusals within the same second.
constexpr int kAsideNameTries = 1000;

}  // namespace

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error) {
    if (path.isEmpty()) return false;
    QSaveFile file(path);
    auto fail = [&] {
        if (error) *error = file.errorString();
        return false;
    };
    // Unbuffered: every write reaches the file system here, so a full disk
    // is seen before the commit (a commit after a failed flush would still
    // rename the short file into place).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) break;
        done += n;
    }
    if (done != bytes.size() || file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return file.commit() || fail();
}

StoreFileCheck CheckStoreFile(const QString& path, qint64 limit) {
    StoreFileCheck out;
    if (path.isEmpty()) return out;
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    if (::stat(native.constData(), &st) != 0) return out;
    if (!S_ISREG(st.st_mode)) {
        out.state = StoreFileState::NotRegular;
        return out;
    }
    out.size = static_cast<qint64>(st.st_size);
    if (out.size <= limit) {
        out.state = StoreFileState::Usable;
        return out;
    }
    out.state = StoreFileState::TooLargeKept;
    const QString base = path + QStringLiteral(".too-large-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= kAsideNameTries; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (RenameNoReplace(native, QFile::encodeName(candidate))) {
            out.state = StoreFileState::SetAside;
            out.asidePath = candidate;
            return out;
        }
        if (errno != EEXIST) break;
    }
    return out;
}

}  // namespace tavi::core
