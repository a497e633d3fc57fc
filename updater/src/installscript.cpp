/*
 * Carries out the plain-text script Install.txt, which copies and deletes files around an update.
 * RunInstallScript looks for it in the update folder, then in the program folder, and works
 * through it line by line: placeholders in a path are expanded, CheckScriptPath accepts or refuses
 * the result, and only then is a file copied or deleted. A line that cannot be used is logged and
 * skipped, and the rest still runs. The script is deleted at the end.
 */
#include <updater/installscript.h>

#include <updater/context.h>
#include <updater/fileops.h>
#include <updater/textfile.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kScriptName = QStringLiteral("Install.txt");

// An empty folder comes out as "/", which CheckScriptPath leaves out as a root.
QString WithSlash(QString folder) {
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// True when canonical lies at or below root (both canonical, no trailing
// "/").
bool Within(const QString& canonical, const QString& root) {
    // The added slash keeps neighbours apart: /opt/tavi2 starts with /opt/tavi but does not lie
    // below it.
    return canonical == root || canonical.startsWith(root + QLatin1Char('/'));
}

bool Exists(const QString& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

QString ExpandPlaceholders(const FreshetContext& ctx, const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("[UPDATE]"), WithSlash(ctx.m_Folders.m_UpdateFolder));
    out.replace(QStringLiteral("[TEMP]"), WithSlash(ctx.m_Folders.m_TempFolder));
    out.replace(QStringLiteral("[APP]"), WithSlash(ctx.m_Folders.m_ProgramFolder));
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

// Returns the path unchanged, or an empty string with the reason in why, which may be null. The
// first root that the path starts with decides, and later roots are not tried.
QString CheckScriptPath(const FreshetContext& ctx, const QString& path, QString* why) {
    auto refuse = [&](const QString& reason) {
        if (why) *why = reason;
        return QString();
    };
    if (path.isEmpty()) return refuse(QStringLiteral("no path"));
    const QStringList roots = {WithSlash(ctx.m_Folders.m_UpdateFolder), WithSlash(ctx.m_Folders.m_TempFolder),
                               WithSlash(ctx.m_Folders.m_ProgramFolder)};
    for (const QString& root : roots) {
        if (root == QLatin1String("/") || !path.startsWith(root)) continue;
        const QString rest = path.mid(root.size());
        const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) return refuse(QStringLiteral("names a folder, not a file"));
        if (parts.contains(QStringLiteral(".."))) return refuse(QStringLiteral("holds a \"..\" part"));
        // The folder that holds the file, with every link on the way
        // resolved, must still lie inside the root.
        const QString rootCanonical = QFileInfo(root).canonicalFilePath();
        const QString parentCanonical = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
        // canonicalFilePath gives an empty string for a missing folder, so a script cannot name a
        // file in a folder that does not exist yet.
        if (rootCanonical.isEmpty() || parentCanonical.isEmpty())
            return refuse(QStringLiteral("its folder does not exist"));
        if (!Within(parentCanonical, rootCanonical)) return refuse(QStringLiteral("a link leads out"));
        return path;
    }
    return refuse(QStringLiteral("outside the update, temp and program folders"));
}

bool CopyFileOver(const QString& target, const QString& source) {
    // A link is refused even when it points to a plain file; exists and isFile look through it, so
    // it needs its own test.
    const QFileInfo info(source);
    if (!info.exists() || info.isSymLink() || !info.isFile()) return false;
    return CopyFileReplacing(source, target);
}

bool DeleteFileIfExists(const QString& file) {
    if (!Exists(file)) return true;
    // A read-only file goes as well: only its folder's permission counts.
    if (::unlink(QFile::encodeName(file).constData()) != 0)
        qInfo().noquote().nospace() << "DeleteFileIfExists , cannot delete " << file;
    return true;
}

void RunInstallScript(const FreshetContext& ctx) {
    QString script = WithSlash(ctx.m_Folders.m_UpdateFolder) + kScriptName;
    if (ctx.m_Folders.m_UpdateFolder.isEmpty() || !Exists(script)) {
        script = WithSlash(ctx.m_Folders.m_ProgramFolder) + kScriptName;
        if (ctx.m_Folders.m_ProgramFolder.isEmpty() || !Exists(script)) return;
    }
    qInfo().noquote().nospace() << "RunInstallScript , " << script;
    QStringList lines;
    SplitText(ReadUnicodeFile(script), QStringLiteral("\r\n"), lines);
    int number = 0;
    for (const QString& line : lines) {
        ++number;
        QStringList fields;
        SplitText(line, QStringLiteral(" "), fields);
        auto skip = [&](const QString& reason) {
            qInfo().noquote().nospace() << "RunInstallScript , line " << number << " skipped: " << reason;
        };
        if (fields.isEmpty()) {
            skip(QStringLiteral("empty"));
            continue;
        }
        const QString verb = fields[0].toUpper();
        // The counts include the verb: COPY takes a source and a target, DEL one path. Further
        // fields on the line are ignored.
        const int needed =
            verb == QLatin1String("COPY") ? 3
            : verb == QLatin1String("DEL") || verb == QLatin1String("REG") || verb == QLatin1String("UNREG")
                ? 2
                : 0;
        if (needed == 0) {
            skip(QStringLiteral("verb \"%1\" ignored").arg(fields[0].left(40)));
            continue;
        }
        if (fields.size() < needed) {
            skip(QStringLiteral("too few fields"));
            continue;
        }
        if (verb == QLatin1String("REG") || verb == QLatin1String("UNREG")) {
            skip(QStringLiteral("nothing is registered on this system"));
            continue;
        }
        QStringList paths;
        bool refused = false;
        for (int i = 1; i < needed; ++i) {
            QString why;
            // Expanding after the split on blanks lets a folder such as "/opt/my tavi/" contain a
            // blank; a blank typed in the script itself still divides the path.
            const QString path = CheckScriptPath(ctx, ExpandPlaceholders(ctx, fields[i]), &why);
            if (path.isEmpty()) {
                skip(QStringLiteral("path %1 %2").arg(i).arg(why));
                refused = true;
                break;
            }
            paths.append(path);
        }
        // One refused path drops the whole line, so COPY never runs with half its paths.
        if (refused) continue;
        if (verb == QLatin1String("COPY")) {
            const bool ok = CopyFileOver(paths[1], paths[0]);
            qInfo().noquote().nospace()
                << "RunInstallScript , line " << number << " COPY " << (ok ? "done" : "not done");
        } else {
            DeleteFileIfExists(paths[0]);
            qInfo().noquote().nospace() << "RunInstallScript , line " << number << " DEL done";
        }
    }
    // Deleted last: if a run is cut off earlier, the script is still there and starts again from
    // its first line.
    DeleteFileIfExists(script);
}
