/*
 * Clears away what an earlier run left behind when it ended in the middle of its work. Run first
 * lets FinishMove undo or complete a move of the games folder from its record, then removes
 * temporary files and folders from the places given to the constructor. Left-overs of an unpacking
 * or a removal carry a process id in their name, and those of a process that still runs are passed
 * over. Links are not followed into other folders during the walk. The result is the number of
 * things removed or put back.
 */
#include <tavi/catalogue/startupsweep.h>

#include "foldercopy.h"
#include "gamesmoverecord.h"

#include <tavi/catalogue/cataloguefile.h>
#include <tavi/catalogue/gamefolders.h>
#include <tavi/catalogue/gamesfoldermove.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/catalogue/unpackworker.h>
#include <tavi/core/unzip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace tavi::catalogue {

namespace {

// Deep enough for any game; a deeper tree is not walked further.
constexpr int kMaxDepth = 32;

// Signal 0 sends nothing and only asks whether the process exists; EPERM means that it does but
// belongs to another user. Zero and negative numbers are refused first, because kill would take
// them as process groups. A number above INT32_MAX would change its value in the cast to pid_t, so
// it counts as not running.
bool ProcessRuns(long pid) {
    if (pid <= 0 || pid > INT32_MAX) return false;
    if (pid == static_cast<long>(::getpid())) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// lstat looks at the link itself and not at its target, so a link that points nowhere still
// qualifies for removal.
bool IsRegularOrLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

// A link to a folder does not count as a folder here, which keeps the callers from entering it.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString PathFromLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// A clean absolute path: no "." or ".." steps, no doubled "/".
bool IsCleanAbsolute(const QString& path) {
    // "/a/../b" cleans to "/b" and "/a/" to "/a", so both differ from their clean form and are
    // refused. IsWithin depends on this, as it compares text only.
    return path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) == path;
}

// The added "/" keeps "/games2" from counting as inside "/games".
bool IsWithin(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// <root>/<game>/bin_S for a usable game id.
bool IsGameFolderShape(const QString& path) {
    // The last test wants a real folder above the game's: "/home/g1/bin_S" passes, while
    // "/g1/bin_S" has just "/" as its root and is refused.
    const QFileInfo bin(path);
    if (bin.fileName() != QLatin1String("bin_S")) return false;
    const QString game = QFileInfo(bin.path()).fileName();
    return IsSafeGameId(game) && QFileInfo(bin.path()).path().size() > 1;
}

}  // namespace

// Both folders are cleaned so that Run can tell by plain comparison whether they are the same one.
// An unset path stays empty, and Run skips it.
StartupSweep::Places StartupSweep::ProgramPlaces(const AppInfo& info) {
    return Places{QDir::cleanPath(info.m_GamesPath), QDir::cleanPath(info.m_GamesFolder),
                  GamesFolderMove::RecordPath(info)};
}

StartupSweep::StartupSweep(Places places) : m_Places(std::move(places)) {}

int StartupSweep::Run() {
    int count = FinishMove();
    count += SweepCatalogueTemps();
    // NoSymLinks keeps the sweep from going through a linked folder and removing files that lie
    // elsewhere.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks;
    // The program's own games folder: every game's folder (pictures too).
    if (!m_Places.ownGames.isEmpty())
        for (const QString& name : QDir(m_Places.ownGames).entryList(folders))
            count += SweepUnpackTemps(JoinPath(m_Places.ownGames, name), 0);
    // The user's games folder: only the games' bin_S folders.
    if (!m_Places.gamesFolder.isEmpty() && m_Places.gamesFolder != m_Places.ownGames)
        for (const QString& name : QDir(m_Places.gamesFolder).entryList(folders))
            count += SweepUnpackTemps(JoinPath(m_Places.gamesFolder, name + QStringLiteral("/bin_S")), 0);
    // A package's staging folder, or a removal's folder, beside a game's bin_S.
    for (const QString& root : {m_Places.ownGames, m_Places.gamesFolder}) {
        if (root.isEmpty()) continue;
        // When both roots are the same folder, the second round meets only what the first could
        // not remove.
        for (const QString& name : QDir(root).entryList(folders))
            if (IsSafeGameId(name)) count += SweepStaging(JoinPath(root, name));
    }
    if (count > 0)
        qDebug().noquote() << QStringLiteral("StartupSweep: removed %1 left-overs of an earlier run").arg(count);
    return count;
}

// Walks the folder and everything below it. The caller starts with depth 0, so folders down to
// depth 32 are searched and deeper ones return 0.
int StartupSweep::SweepUnpackTemps(const QString& folder, int depth) const {
    if (depth > kMaxDepth || !IsFolder(QFile::encodeName(folder).toStdString())) return 0;
    int count = 0;
    const QDir dir(folder);
    // QDir::System also lists broken links and special files; the lstat check below then lets
    // through just regular files and links.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        long pid = 0;
        const std::string local = QFile::encodeName(name).toStdString();
        // The order matters: pid holds a value to ask about only once IsTempFileName has accepted
        // the name.
        if (!tavi::zip::IsTempFileName(local, &pid) || ProcessRuns(pid)) continue;
        const QString path = dir.filePath(name);
        if (!IsRegularOrLink(QFile::encodeName(path).toStdString())) continue;
        qDebug().noquote() << QStringLiteral("StartupSweep: removing an unpacking's temporary file ") + path;
        if (QFile::remove(path)) ++count;
    }
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        count += SweepUnpackTemps(dir.filePath(name), depth + 1);
    return count;
}

// Removals are counted apart from staging folders, because only a finished removal allows the
// game's own folder to go afterwards.
int StartupSweep::SweepStaging(const QString& gameFolder) const {
    int count = 0;
    int removals = 0;
    const QDir dir(gameFolder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        long pid = 0;
        const QString path = dir.filePath(name);
        if (IsRemovalFolderName(name, &pid)) {
            if (ProcessRuns(pid)) continue;
            qDebug().noquote() << QStringLiteral("StartupSweep: finishing the removal of ") + path;
            if (RemoveDirectoryTree(path)) ++removals;
            continue;
        }
        if (!IsStagingFolderName(QFile::encodeName(name).toStdString(), &pid) || ProcessRuns(pid)) continue;
        qDebug().noquote() << QStringLiteral("StartupSweep: removing an unpacking's staging folder ") + path;
        if (RemoveDirectoryTree(path)) ++count;
    }
    // As the removal itself would have: the game's folder goes when empty.
    if (removals > 0) RemoveFolderIfEmpty(gameFolder);
    return count + removals;
}

// Looks at the files directly in the program's games folder, not at those in the games' folders
// below it.
int StartupSweep::SweepCatalogueTemps() const {
    if (m_Places.ownGames.isEmpty()) return 0;
    int count = 0;
    const QDir dir(m_Places.ownGames);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!tavi::catalogue::IsCatalogueTempName(name)) continue;
        const QString path = dir.filePath(name);
        if (!IsRegularOrLink(QFile::encodeName(path).toStdString())) continue;
        qDebug().noquote() << QStringLiteral("StartupSweep: removing the catalogue's temporary file ") + path;
        if (QFile::remove(path)) ++count;
    }
    return count;
}

// What happens depends on the phase in the record: Copy is undone, Saving is left alone and Delete
// is completed. Each path is checked against the move's folder before anything is touched, and a
// line that does not fit is logged and skipped. The count covers only steps that succeeded.
int StartupSweep::FinishMove() const {
    if (m_Places.moveRecord.isEmpty() || !QFileInfo::exists(m_Places.moveRecord)) return 0;
    GamesMoveRecord record(m_Places.moveRecord);
    GamesMoveRecord::Content content;
    QString error;
    if (!GamesMoveRecord::Read(m_Places.moveRecord, content, &error)) {
        qWarning().noquote() << QStringLiteral("StartupSweep: the games move's record ") + m_Places.moveRecord +
                                    QStringLiteral(" is not usable (") + error + QStringLiteral("): dropped");
        record.Remove();
        return 0;
    }
    const QString folder = PathFromLocal(content.folder);
    // Every check below measures paths against this folder, so a relative one or the root itself
    // makes the whole record unusable.
    if (!IsCleanAbsolute(folder) || folder == QLatin1String("/")) {
        qWarning().noquote() << QStringLiteral("StartupSweep: the games move's record names no usable folder: dropped");
        record.Remove();
        return 0;
    }
    int count = 0;
    auto refuse = [](const GamesMoveRecord::Line& line) {
        qWarning().noquote() << QStringLiteral("StartupSweep: not touching ") + PathFromLocal(line.path) +
                                    QStringLiteral(" (outside the move)");
    };
    switch (content.phase) {
    case GamesMoveRecord::Phase::Copy: {
        qDebug().noquote() << QStringLiteral("StartupSweep: undoing the games move to ") + folder;
        // Backwards, so that contents go before their folder: lines for /new, /new/g1 and
        // /new/g1/f are undone as f, g1, /new. In the recorded order rmdir would fail on folders
        // that are not yet empty.
        for (auto it = content.lines.crbegin(); it != content.lines.crend(); ++it) {
            const QString path = PathFromLocal(it->path);
            if (!IsCleanAbsolute(path)) {
                refuse(*it);
                continue;
            }
            if (it->kind == '+') {
                // Inside the new folder; or one of the folders made above it,
                // which only goes when empty.
                const bool made = IsWithin(path, folder);
                // With the new folder at /a/b/c, a line for /a/b is accepted because it lies above
                // it, but only if it is a folder. A file up there is refused.
                if (!made && !(IsWithin(folder, path) && IsFolder(it->path))) {
                    refuse(*it);
                    continue;
                }
                // rmdir fails on a folder that still holds something, so files the record does not
                // list survive together with their folder.
                const bool gone = IsFolder(it->path) ? ::rmdir(it->path.c_str()) == 0
                                                     : IsRegularOrLink(it->path) && ::unlink(it->path.c_str()) == 0;
                if (gone) ++count;
            } else if (it->kind == '~') {
                // The backup must have exactly the name that FolderCopy derives from the path;
                // otherwise a damaged record could move some other file over this one.
                if (!IsWithin(path, folder) || it->backup != FolderCopy::BackupName(it->path)) {
                    refuse(*it);
                    continue;
                }
                // rename puts the backup over whatever now stands at the path, in a single step.
                if (IsRegularOrLink(it->backup) && ::rename(it->backup.c_str(), it->path.c_str()) == 0) ++count;
            } else {
                refuse(*it);
            }
        }
        break;
    }
    case GamesMoveRecord::Phase::Saving:
        // Cut short while saving: the catalogue names one of the two whole
        // copies; both stay.
        qWarning().noquote() << QStringLiteral("StartupSweep: the games move to ") + folder +
                                    QStringLiteral(" ended while saving; the old and the new folders both stay");
        break;
    case GamesMoveRecord::Phase::Delete:
        qDebug().noquote() << QStringLiteral("StartupSweep: finishing the games move to ") + folder;
        for (const GamesMoveRecord::Line& line : content.lines) {
            const QString path = PathFromLocal(line.path);
            // The last condition protects the new copy: with the new folder /new, a line for
            // /new/g1/bin_S is refused, while /old/g1/bin_S may be deleted.
            if (line.kind == '-' && IsCleanAbsolute(path) && IsGameFolderShape(path) &&
                path != JoinPath(folder, QFileInfo(QFileInfo(path).path()).fileName() + QStringLiteral("/bin_S"))) {
                // exists() follows a link and is false when its target is gone, hence the separate
                // question for a link.
                if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) &&
                    GamesMoveRecord::DeleteOldFolder(path))
                    ++count;
            } else if (line.kind == 'x' && IsCleanAbsolute(path) && IsWithin(path, folder) &&
                       path.endsWith(QFile::decodeName(QByteArray::fromStdString(FolderCopy::BackupName(""))))) {
                if (IsRegularOrLink(line.path) && ::unlink(line.path.c_str()) == 0) ++count;
            } else {
                refuse(line);
            }
        }
        break;
    }
    // The record goes last. A run that ends before this point finds it again at the next start and
    // goes through its lines once more.
    record.Remove();
    return count;
}

}  // namespace tavi::catalogue
