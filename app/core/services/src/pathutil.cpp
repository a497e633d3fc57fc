/*
 * Builds the program's file locations, reads, measures and deletes files and folders, and answers
 * a few questions about the machine. Paths below the user's data folder start from GetAppDataPath
 * and are glued with JoinPath, which turns backslashes into forward slashes. Deleting and
 * measuring a folder each pair a public function, which checks its input, with a recursive helper
 * in the anonymous namespace. Most failures come back as an empty string or false, without a
 * reason. The data path cached behind a mutex is the only state kept between calls.
 */
#include <tavi/core/pathutil.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

constexpr qint64 kMaxTextFileBytes = 64 * 1024 * 1024;
constexpr int kMaxAdapters = 16;
constexpr qsizetype kMaxShortPath = 511;

QString Slashes(const QString& s) {
    QString r = s;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return r;
}

// Owner needs rwx on a folder to list it and remove its entries.
void MakeOwnerAccessible(const QString& path, bool isDir) {
    // Missing bits are added to those already set, so a folder at r-x------ becomes rwx------ and
    // rights of group and others stay as they were.
    const QFileDevice::Permissions need =
        isDir ? (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
              : QFileDevice::WriteOwner;
    const QFileDevice::Permissions have = QFile::permissions(path);
    if ((have & need) != need) QFile::setPermissions(path, have | need);
}

// Works depth first, because rmdir only removes an empty folder. The first entry that cannot be
// removed ends the run with false, which leaves the tree partly deleted.
bool RemoveTree(const QString& path) {
    // Must come before the listing: without these rights the entries could not be read and the
    // folder would be refused below.
    MakeOwnerAccessible(path, true);
    QDir dir(path);
    if (!dir.exists() || !dir.isReadable()) return false;
    // Hidden brings in dot files, System brings in sockets, pipes and dangling links. An entry
    // missed here would make the final rmdir fail.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
        const QString p = e.absoluteFilePath();
        // Tested before isDir, which follows links: a link to a folder would otherwise be
        // descended into and its target emptied.
        if (e.isSymLink()) {
            if (!QFile::remove(p)) return false;
        } else if (e.isDir()) {
            if (!RemoveTree(p)) return false;
        } else {
            MakeOwnerAccessible(p, false);
            if (!QFile::remove(p)) return false;
        }
    }
    return QDir().rmdir(path);
}

// Adds to the caller's totals without clearing them, so they must start at zero. False means that
// path itself is missing or unreadable.
bool MeasureFolder(const QString& path, bool recursive, qint64& size, int& folders, int& files) {
    QDir dir(path);
    if (!dir.exists() || !dir.isReadable()) return false;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
        // Links count for nothing, which also keeps a link to a parent folder from making the
        // recursion endless.
        if (e.isSymLink()) continue;
        if (e.isDir()) {
            // Without recursion subfolders are not even counted, so folders stays 0.
            if (!recursive) continue;
            qint64 subSize = 0;
            int subFolders = 0;
            int subFiles = 0;
            // The result is ignored: an unreadable subfolder still counts as one folder of 0
            // bytes. The + 1 is the subfolder itself, so one that holds two empty folders adds 3.
            MeasureFolder(e.absoluteFilePath(), true, subSize, subFolders, subFiles);
            size += subSize;
            folders += subFolders + 1;
            files += subFiles;
        } else if (e.isFile()) {
            qint64 s = 0;
            GetFileSize64(e.absoluteFilePath(), s);
            size += s;
            ++files;
        }
    }
    return true;
}

}  // namespace

QString GetAppDataPath() {
    static QMutex lock;
    static QString cached;
    QMutexLocker guard(&lock);
    if (!cached.isEmpty()) return cached;
    QString p = Slashes(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (p.endsWith(QLatin1Char('/'))) p.chop(1);
    // A result shorter than two characters is returned but not remembered, so the next call asks
    // the system again.
    if (p.size() >= 2) cached = p;
    return p;
}

// Drops at most one slash on each side of the seam: "a/" and "/b" give "a/b". An empty first part
// gives a path from the root, "/b".
QString JoinPath(const QString& a, const QString& b) {
    QString first = Slashes(a);
    QString second = Slashes(b);
    if (first.endsWith(QLatin1Char('/'))) first.chop(1);
    if (second.startsWith(QLatin1Char('/'))) second.remove(0, 1);
    return first + QLatin1Char('/') + second;
}

void MakeDirIfMissing(const QString& path) {
    if (!path.isEmpty() && !QFileInfo::exists(path)) QDir().mkpath(path);
}

bool RemoveDirectoryTree(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // A link to a folder is removed as a link; the folder it names is not ours.
    if (info.isSymLink()) return QFile::remove(path);
    if (!info.isDir()) return false;
    return RemoveTree(info.absoluteFilePath());
}

// A missing, unreadable or oversized file gives the same empty string as an empty file, so callers
// cannot tell them apart.
QString ReadUtf8TextFile(const QString& path) {
    QFile file(path);
    // Only regular files: a device or pipe could feed us without end.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxTextFileBytes)
        return QString();
    const QByteArray bytes = file.read(file.size());
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString GetProgramFolder() {
    // applicationDirPath needs a live application object; before there is one, the kernel's link
    // to the running executable is resolved instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
}

QString GetGameImagePath(const QString& name) {
    return GetProgramFolder() + QStringLiteral("/images/game/") + name;
}

QString GetVideoFilePath(const QString& name) {
    return JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("TAVI/download/Video")),
                    name + QStringLiteral(".wmv"));
}

bool IsSafeGameId(const QString& gameId) {
    const QString id = gameId.trimmed();
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return false;
    // Walks the untrimmed text, since that is what ends up in the path: "12" with a trailing
    // newline is refused here although the trimmed form looks fine.
    for (const QChar c : gameId) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString GetGameCommandXmlPath(const QString& gameId, const QString& suffix) {
    // Game IDs come from the catalogue and the web service: never let one
    // step out of the games folder.
    if (!IsSafeGameId(gameId) || suffix.contains(QLatin1Char('/')) || suffix.contains(QLatin1Char('\\')))
        return QString();
    return JoinPath(JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("/TAVI/game/games")), gameId),
                    QStringLiteral("GameCommand_") + suffix + QStringLiteral(".xml"));
}

QString GetProgramsMenuFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation).trimmed();
}

QString GetProgramFilesFolder() {
    const QString result = QStringLiteral("/opt");
    qDebug().noquote() << QStringLiteral("path = ") + result;
    return result;
}

int GetOsVersionCode() { return 20; }

// Judges by the name of the CPU architecture: "x86_64" and "arm64" give true, "i386" gives false.
bool IsWow64() { return QSysInfo::currentCpuArchitecture().endsWith(QLatin1String("64")); }

QString GetMacAddressList() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return QString();
    QString out;
    int count = 0;
    for (const struct ifaddrs* a = list; a && count < kMaxAdapters; a = a->ifa_next) {
        // An adapter is listed once per address, and ifa_addr may be null. Keeping only AF_PACKET
        // entries picks the one that carries the hardware address.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen < 6) continue;
        out += QString::asprintf("%02x-%02x-%02x-%02x-%02x-%02x\r\n", ll->sll_addr[0], ll->sll_addr[1],
                                 ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        // Skipped entries do not use up the limit of 16.
        ++count;
    }
    freeifaddrs(list);
    return out;
}

// Nothing is shortened: the path comes back with forward slashes, provided it exists and has at
// most 511 characters.
QString GetShortPath(const QString& path) {
    const QString p = Slashes(path);
    if (p.isEmpty() || p.size() > kMaxShortPath || !QFileInfo::exists(p)) return QString();
    return p;
}

bool GetFolderSize(const QString& path, bool recursive, bool driveMode, qint64* size, int* folders,
                   int* files) {
    if (path.isEmpty() || !size) return false;
    *size = 0;
    if (folders) *folders = 0;
    if (files) *files = 0;
    // Meant for roots such as "/": used space of the whole volume is reported and both counts stay
    // 0. Longer paths are measured as folders even in drive mode.
    if (driveMode && path.size() < 4) {
        const QStorageInfo volume(path);
        if (!volume.isValid() || !volume.isReady()) return false;
        *size = volume.bytesTotal() - volume.bytesFree();
        return true;
    }
    qint64 s = 0;
    int d = 0;
    int f = 0;
    if (!MeasureFolder(path, recursive, s, d, f)) return false;
    *size = s;
    if (folders) *folders = d;
    if (files) *files = f;
    return true;
}

bool GetFileSize64(const QString& path, qint64& size) {
    size = 0;
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    size = info.size();
    return true;
}

// Writes the number in base 26 with Z as the digit zero: 1 is "A", 25 is "Y", 26 is "AZ"
// (remainder 0, then 1) and 27 is "AA". Zero, negative, overflowing or non-numeric input gives an
// empty string.
QString NumberToLetters(const QString& number) {
    static constexpr char kLetters[] = "ZABCDEFGHIJKLMNOPQRSTUVWXY";
    bool ok = false;
    qlonglong v = number.toLongLong(&ok, 10);
    if (!ok || v <= 0) return QString();
    QString out;
    while (v > 0) {
        out.prepend(QLatin1Char(kLetters[v % 26]));
        v /= 26;
    }
    return out;
}
