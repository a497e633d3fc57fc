#include <tavi/catalogue/gamefolders.h>

#include <tavi/core/pathutil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavi::catalogue {

QString DefaultGamesFolder() {
    return JoinPath(GetAppDataPath(), QStringLiteral("TAVI") + QStringLiteral("\\game\\games"));
}

QString OwnGameFolder(const GameItem& item, const QStringList& roots) {
    if (!IsSafeGameId(item.GameID)) return QString();
    const QString folder = QDir::cleanPath(QString(item.ExePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    for (const QString& root : roots) {
        if (root.trimmed().isEmpty()) continue;
        const QString own = QDir::cleanPath(JoinPath(root, item.GameID + QStringLiteral("/bin_S")));
        if (folder == own) return own;
    }
    return QString();
}

bool RemoveFolderIfEmpty(const QString& folder) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return false;
    if (!dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return false;
    return QDir().rmdir(folder);
}

QString RemovalFolderName(long pid) { return QStringLiteral(".tavi-remove-") + QString::number(pid); }

bool IsRemovalFolderName(const QString& name, long* pid) {
    static const QRegularExpression kName(QStringLiteral("^\\.tavi-remove-([0-9]{1,18})$"));
    const QRegularExpressionMatch match = kName.match(name);
    if (!match.hasMatch()) return false;
    if (pid) *pid = match.captured(1).toLong();
    return true;
}

bool RemoveGameFolder(const QString& own, QString* why) {
    const QString parent = QFileInfo(own).path();
    const QString aside = JoinPath(parent, RemovalFolderName(::getpid()));
    // One of an earlier process that had the same id.
    if (QFileInfo::exists(aside)) RemoveDirectoryTree(aside);
    if (std::rename(QFile::encodeName(own).constData(), QFile::encodeName(aside).constData()) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            const QString reason = QString::fromLocal8Bit(std::strerror(error));
            qWarning().noquote() << QStringLiteral("Cannot remove the game folder ") + own + QStringLiteral(": ") +
                                        reason;
            if (why) *why = reason;
            return false;
        }
    } else {
        RemoveDirectoryTree(aside);
    }
    RemoveFolderIfEmpty(parent);
    return true;
}

}  // namespace tavi::catalogue
