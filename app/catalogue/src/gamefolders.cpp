#include <tavi/catalogue/gamefolders.h>

#include <tavi/core/pathutil.h>

#include <QDir>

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

}  // namespace tavi::catalogue
