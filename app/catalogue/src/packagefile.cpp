/*
 * Turns a package link into the file path it may be stored under, and measures the free space of
 * that folder. PackageFilePath combines the other checks: the link must end in a plain package
 * name, the games folder must be set, and the name must not clash with a picture package. An empty
 * string means no usable path, and -1 means the free space is unknown.
 */
#include <tavi/catalogue/packagefile.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tavi::catalogue {

namespace {

constexpr int kGameIdLength = 8;
constexpr qsizetype kMaxNameBytes = 255;

// Refusing a leading dot also rules out "." and "..". The length counts encoded bytes, not
// characters: 200 letters of two bytes each make 400 and are refused.
bool IsPlainName(const QString& name) {
    if (name.isEmpty() || name != name.trimmed() || name.startsWith(QLatin1Char('.'))) return false;
    if (QFile::encodeName(name).size() > kMaxNameBytes) return false;
    for (const QChar c : name) {
        const QChar::Category kind = c.category();
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || kind == QChar::Other_Control ||
            kind == QChar::Other_Format)
            return false;
    }
    return true;
}

bool IsPackageKind(const QString& name) {
    return name.endsWith(QLatin1String("s.zip"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String("su.zip"), Qt::CaseInsensitive);
}

// "<GameID>.zip": the name a game's picture package has in the download
// folder.
bool HasPicturePackageForm(const QString& name) {
    return name.size() == kGameIdLength + 4 && name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

QString AbsoluteFolder(const QString& folder) {
    const QString slashed = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QDir(slashed).absolutePath());
}

bool IsSameFolder(const QString& a, const QString& b) {
    // Two unset folders are not the same folder; without this both would resolve to the current
    // directory and match.
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty()) return false;
    const QString pathA = AbsoluteFolder(a);
    const QString pathB = AbsoluteFolder(b);
    if (pathA == pathB) return true;
    // Resolves symbolic links. The result is empty for a path that does not exist, so two missing
    // folders must not match by it.
    const QString realA = QFileInfo(pathA).canonicalFilePath();
    return !realA.isEmpty() && realA == QFileInfo(pathB).canonicalFilePath();
}

}  // namespace

QString PackageFolder(const AppInfo& info) {
    const QString& folder = info.m_GamesFolder;
    return folder.trimmed().isEmpty() ? QString() : folder;
}

qint64 FolderFreeBytes(const QString& folder) {
    if (folder.trimmed().isEmpty()) return -1;
    // A folder not made yet will be made on its nearest existing parent's
    // file system.
    QString path = AbsoluteFolder(folder);
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent, so this ends the climb.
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
    // A product too large for qint64 is reported as LLONG_MAX, not as a wrapped small or negative
    // number.
    if (__builtin_mul_overflow(static_cast<unsigned long long>(fs.f_bavail),
                               static_cast<unsigned long long>(fs.f_frsize), &bytes) ||
        bytes > static_cast<unsigned long long>(LLONG_MAX))
        return LLONG_MAX;
    return static_cast<qint64>(bytes);
}

qint64 PackageFolderFreeBytes(const AppInfo& info) { return FolderFreeBytes(PackageFolder(info)); }

QString PackageFileName(const QString& url) {
    qsizetype end = url.size();
    // Cuts at whichever mark comes first: "a/G1s.zip?x#y" leaves "a/G1s.zip", and the name is
    // "G1s.zip".
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(mark);
        if (at >= 0) end = std::min(end, at);
    }
    const QString path = url.left(end);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return IsPlainName(name) && IsPackageKind(name) ? name : QString();
}

QString PackageFilePath(const AppInfo& info, const QString& url) {
    const QString name = PackageFileName(url);
    const QString folder = PackageFolder(info);
    if (name.isEmpty() || folder.isEmpty()) return QString();
    // A name can have both forms: "GAME000s.zip" ends in "s.zip" and has 8 + 4 characters. In a
    // shared folder it could overwrite a picture package, so it gets no path.
    if (HasPicturePackageForm(name) && IsSameFolder(folder, info.m_DownloadPath)) return QString();
    return JoinPath(folder, name);
}

}  // namespace tavi::catalogue
