/*
 * Writes and removes a desktop entry that starts the program at login. CreateShortcut takes its
 * text from DesktopEntryText, which passes the target through QuoteExecArgument and then
 * EscapeValue, and puts the file in place in one step. GetStartupPath ends its folder in a slash,
 * so LinkFileName can be appended directly to form the linkFile that CreateShortcut and
 * DeleteShortcut take.
 */
#include <tavi/shell/startupshortcut.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A string value of a desktop entry: backslash, tab, line breaks escaped.
QString EscapeValue(const QString& value) {
    QString out;
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += ch;
        }
    }
    return out;
}

// One quoted argument of Exec: inside the quotes ", `, $ and \ take a
// backslash, and % is doubled so that it is no field code.
QString QuoteExecArgument(const QString& arg) {
    QString out = QStringLiteral("\"");
    for (const QChar ch : arg) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') ||
            ch == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // The loop then adds the character itself, so "100%" becomes "100%%".
        if (ch == QLatin1Char('%')) out += QLatin1Char('%');
        out += ch;
    }
    out += QLatin1Char('"');
    return out;
}

}  // namespace

QString StartupShortcut::LinkFileName() { return QStringLiteral("TAVI.desktop"); }

int StartupShortcut::GetStartupPath(QString& folder) const {
    folder = SpecialFolderPath(kStartupFolder);
    return folder.isEmpty() ? -1 : 0;
}

QString StartupShortcut::SpecialFolderPath(int id) const {
    if (id != kStartupFolder) return QString();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) return QString();
    // cleanPath drops a trailing slash, hence the one added back.
    return QDir::cleanPath(config + QStringLiteral("/autostart")) + QLatin1Char('/');
}

QString StartupShortcut::DesktopEntryText(const QString& target, const QString& arguments,
                                          const QString& workingDir, const QString& description) {
    QString exec = QuoteExecArgument(target);
    // The arguments go in as they are, so quoting them and doubling % is up to the caller.
    if (!arguments.isEmpty()) exec += QLatin1Char(' ') + arguments;
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Name=TAVI\n");
    // Escaping keeps a line break in the description from starting a new key line.
    text += QLatin1String("Comment=") + EscapeValue(description) + QLatin1Char('\n');
    // Escaped after quoting, since a reader undoes the two in reverse: a $ in the target becomes
    // \$ and then \\$ in the file.
    text += QLatin1String("Exec=") + EscapeValue(exec) + QLatin1Char('\n');
    text += QLatin1String("Path=") + EscapeValue(workingDir) + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("X-GNOME-Autostart-enabled=true\n");
    return text;
}

int StartupShortcut::CreateShortcut(const QString& target, const QString& arguments,
                                    const QString& workingDir, const QString& linkFile,
                                    const QString& description) const {
    if (target.isEmpty() || linkFile.isEmpty()) return -1;
    const QFileInfo link(linkFile);
    if (!QDir().mkpath(link.absolutePath())) return -1;
    QSaveFile file(linkFile);
    const QByteArray bytes = DesktopEntryText(target, arguments, workingDir, description).toUtf8();
    // Unbuffered: a failed write must stop the commit (a commit after a failed flush
    // would put the short file in place).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        file.error() != QFileDevice::NoError) {
        // The temporary file is discarded, and an entry already at linkFile stays as it was.
        file.cancelWriting();
        return -1;
    }
    return file.commit() ? 0 : -1;
}

int StartupShortcut::DeleteShortcut(const QString& linkFile) const {
    const QFileInfo link(linkFile);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too;
    // remove() then takes away the link, not its target. A missing file counts as deleted.
    if (!link.exists() && !link.isSymLink()) return 0;
    return QFile::remove(linkFile) ? 0 : -1;
}
