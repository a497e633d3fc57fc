#include <tavi/catalogue/packagefile.h>

#include <tavi/core/appinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <cerrno>
#include <climits>

namespace tavi::catalogue {

QString PackageFolder() {
    const QString folder = AppInfo::GetInstance()->m_GamesFolder;
    return folder.trimmed().isEmpty() ? QString() : folder;
}

qint64 FolderFreeBytes(const QString& folder) {
    if (folder.trimmed().isEmpty()) return -1;
    // A folder not made yet will be made on its nearest existing parent's
    // file system.
    const QString slashed = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString path = QDir::cleanPath(QDir(slashed).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return -1;
        path = parent;
    }
    struct statvfs fs = {};
    const QByteArray native = QFile::encodeName(path);
    int rc;
    do {
        rc = ::statvfs(native.constData(), &fs);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return -1;
    unsigned long long bytes = 0;
    if (__builtin_mul_overflow(static_cast<unsigned long long>(fs.f_bavail),
                               static_cast<unsigned long long>(fs.f_frsize), &bytes) ||
        bytes > static_cast<unsigned long long>(LLONG_MAX))
        return LLONG_MAX;
    return static_cast<qint64>(bytes);
}

qint64 PackageFolderFreeBytes() { return FolderFreeBytes(PackageFolder()); }

}  // namespace tavi::catalogue
