#include <updater/fileops.h>

#include <tavi/core/pathutil.h>
#include <tavi/core/unzip.h>

#include <platform/fdio.h>

#include <QFile>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString Text(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool Lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

using Fd = platform::io::UniqueFd;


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

bool CopyTree(const std::string& source, const std::string& target) {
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
            if (!Lstat(to, tt)) ::mkdir(to.c_str(), 0755);
            if (!Lstat(to, tt) || !S_ISDIR(tt.st_mode)) {
                qWarning().noquote().nospace() << "CopyFolderTree , not a folder: " << Text(to);
                return false;
            }
            // A failure below fails the whole copy: a half-copied program
            // must never count as installed.
            if (!CopyTree(from, to)) return false;
        } else if (S_ISREG(st.st_mode)) {
            if (!CopyFileReplacing(Text(from), Text(to))) {
                qWarning().noquote().nospace() << "CopyFolderTree , copy failed: " << Text(to);
                return false;
            }
        } else {
            qInfo().noquote().nospace() << "CopyFolderTree , skipped (not a file or folder): " << Text(from);
        }
    }
    return true;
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
    return CopyTree(from, to);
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
