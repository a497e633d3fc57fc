/*
 * Decides whether a link may be opened and hands the permitted ones to a backend. OpenLink passes
 * the text to CheckShellLink, which judges web URLs itself and leaves file URLs and plain paths to
 * CheckLocalPath; the backend then gets the resulting URL, not the original text. OpenUrl takes
 * the same route, while StartProgram involves no link check. During a desktop open, a message
 * handler fed by file-wide variables rewrites Qt's log lines, so two such opens must not overlap.
 */
#include <tavi/core/shellopen.h>

#include <tavi/core/pathutil.h>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtDebug>

#include <cstdio>

namespace {

// Qt names the whole address, query and all, when it cannot hand it on
// (no browser found, a platform without desktop services): while the
// desktop opens an address, such lines carry it without its query.
QtMessageHandler g_PreviousHandler = nullptr;
// Filled only while an address is being opened: the spellings in which Qt may log it, and the text
// that replaces them.
QStringList g_OpeningForms;
QString g_OpeningLoggable;

void WithoutQueryHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    QString text = msg;
    for (const QString& form : g_OpeningForms)
        if (!form.isEmpty()) text.replace(form, g_OpeningLoggable);
    if (g_PreviousHandler)
        g_PreviousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

const QString kAppPath = QStringLiteral("[%AppPath%]");

// Compares text only, so both paths must be cleaned beforehand. The added slash keeps
// "/opt/app2/x" from passing as inside "/opt/app", and the size test excludes the folder itself.
bool IsInside(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base) && path.size() > base.size();
}

// The path with its longest existing beginning resolved (symbolic links,
// ".."), the rest appended as written: a file that does not exist yet still
// cannot hide behind a linked folder.
QString ResolveExisting(const QString& cleanAbsolute) {
    // Names are moved from head to tail until head exists. If "/opt/app" links to "/srv/app" and
    // holds no "a", then "/opt/app/a/b.txt" becomes "/srv/app/a/b.txt".
    QString head = cleanAbsolute;
    QStringList tail;
    while (!head.isEmpty() && !QFileInfo::exists(head)) {
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        // Not even the first folder of the path exists. The empty result then fails IsInside, so
        // the link is refused.
        if (slash <= 0) return QString();
        tail.prepend(head.mid(slash + 1));
        head.truncate(slash);
    }
    QString resolved = QFileInfo(head).canonicalFilePath();
    if (resolved.isEmpty()) return QString();
    for (const QString& part : tail) resolved += QLatin1Char('/') + part;
    return resolved;
}

ShellTarget Refuse(const QString& why) {
    ShellTarget t;
    t.refusal = why;
    return t;
}

ShellTarget CheckLocalPath(QString path, const QString& folder) {
    if (folder.isEmpty()) return Refuse(QStringLiteral("no base folder"));
    // The folder is kept in two forms, as given and with links resolved, because a path may be
    // written in either.
    const QString folderClean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString folderReal = QFileInfo(folderClean).canonicalFilePath();
    if (folderReal.isEmpty()) return Refuse(QStringLiteral("base folder missing"));
    if (path.contains(QChar(0))) return Refuse(QStringLiteral("bad path"));
    // Done before cleaning, so that the ".." in "..\x" is seen as a step upwards and not as part
    // of a file name.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isRelativePath(path)) path = folderClean + QLatin1Char('/') + path;
    const QString clean = QDir::cleanPath(path);
    // Catches paths that climb out by their text alone: "../x" against "/opt/app" cleans to
    // "/opt/x". Links are dealt with by the second test, on the resolved path.
    if (!IsInside(clean, folderClean) && !IsInside(clean, folderReal))
        return Refuse(QStringLiteral("outside the program folder"));
    const QString real = ResolveExisting(clean);
    if (!IsInside(real, folderReal)) return Refuse(QStringLiteral("resolves outside the program folder"));
    ShellTarget t;
    // The URL carries the resolved path, so what is opened is the path that was tested.
    t.url = QUrl::fromLocalFile(real);
    return t;
}

}  // namespace

bool DesktopShellBackend::OpenUrl(const QUrl& url) {
    // The same address as readable text, percent-encoded and in display form, since a log line may
    // use one or another.
    g_OpeningForms = {url.toString(), QString::fromLatin1(url.toEncoded()), url.toDisplayString()};
    g_OpeningLoggable = LoggableLink(url.toString(QUrl::PreferLocalFile));
    g_PreviousHandler = qInstallMessageHandler(WithoutQueryHandler);
    const bool ok = QDesktopServices::openUrl(url);
    // The old handler goes back first: WithoutQueryHandler reads the variables that are cleared
    // next.
    qInstallMessageHandler(g_PreviousHandler);
    g_PreviousHandler = nullptr;
    g_OpeningForms.clear();
    return ok;
}

bool DesktopShellBackend::StartProgram(const QString& program, const QStringList& arguments,
                                       const QString& workingFolder, qint64* pid) {
    return QProcess::startDetached(program, arguments, workingFolder, pid);
}

bool RecordingShellBackend::OpenUrl(const QUrl& url) {
    Entry e;
    e.url = url;
    m_Entries.append(e);
    return m_Result;
}

bool RecordingShellBackend::StartProgram(const QString& program, const QStringList& arguments,
                                         const QString& workingFolder, qint64* pid) {
    Entry e;
    e.isProgram = true;
    e.program = program;
    e.arguments = arguments;
    e.workingFolder = workingFolder;
    m_Entries.append(e);
    // No process was started, so there is no real ID to report.
    if (pid) *pid = 0;
    return m_Result;
}

QList<QUrl> RecordingShellBackend::Urls() const {
    QList<QUrl> urls;
    for (const Entry& e : m_Entries)
        if (!e.isProgram) urls.append(e.url);
    return urls;
}

// With "/opt/app" as the folder, "\[%AppPath%]help/a.html" becomes "/opt/app/help/a.html". One
// leading backslash is dropped, but every placeholder is replaced.
QString ExpandAppPathLink(const QString& link, const QString& programFolder) {
    QString s = link;
    if (s.startsWith(QLatin1Char('\\'))) s.remove(0, 1);
    s.replace(kAppPath, programFolder + QLatin1Char('/'));
    return s;
}

ShellTarget CheckShellLink(const QString& link, const QString& folder) {
    const QString text = link.trimmed();
    if (text.isEmpty()) return Refuse(QStringLiteral("empty link"));
    // A scheme of two or more letters; a Windows drive letter ("C:") is
    // no scheme of ours either and falls through to the path rules.
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]+):"));
    const QRegularExpressionMatch m = schemeRe.match(text);
    // "C:\x" ends up here too and is read as the relative path "C:/x" below folder.
    if (!m.hasMatch()) return CheckLocalPath(text, folder);

    const QString scheme = m.captured(1).toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QUrl url(text, QUrl::StrictMode);
        // A web address without a host, such as "http:page", is refused even if it parses.
        if (!url.isValid() || url.host().isEmpty()) return Refuse(QStringLiteral("malformed URL"));
        ShellTarget t;
        t.url = url;
        return t;
    }
    if (scheme == QLatin1String("file")) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) return Refuse(QStringLiteral("malformed URL"));
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return Refuse(QStringLiteral("remote file"));
        const QString path = url.toLocalFile();
        if (path.isEmpty() || QDir::isRelativePath(path)) return Refuse(QStringLiteral("bad file URL"));
        return CheckLocalPath(path, folder);
    }
    // A relative file name that looks like a scheme, such as "ab:c.txt", is refused here as well.
    return Refuse(QStringLiteral("scheme not allowed"));
}

QString LoggableLink(const QString& link) {
    QString s = link;
    const int cut = s.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) s.truncate(cut);
    // user:password@host
    static const QRegularExpression userInfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*://)[^/@]*@"));
    s.replace(userInfo, QStringLiteral("\\1"));
    return s;
}

ShellOpen* ShellOpen::GetInstance() {
    return s_Instance.Get([] { return new ShellOpen(); }, &ShellOpen::ReleaseInstance);
}

void ShellOpen::ReleaseInstance() { s_Instance.Release(); }

ShellOpen::ShellOpen() : m_Backend(std::make_unique<DesktopShellBackend>()) {}

ShellOpen::~ShellOpen() { s_Instance.Forget(this); }

// m_Backend is never left null, which is why OpenLink and StartProgram use it untested. The former
// backend is destroyed, so pointers obtained from Backend() end with it.
void ShellOpen::SetBackend(std::unique_ptr<ShellOpenBackend> backend) {
    m_Backend = backend ? std::move(backend) : std::make_unique<DesktopShellBackend>();
}

bool ShellOpen::OpenLink(const QString& link, const QString& folder) {
    const ShellTarget target = CheckShellLink(link, folder.isEmpty() ? GetProgramFolder() : folder);
    if (!target.IsAllowed()) {
        qWarning().noquote() << "ShellOpen::OpenLink , refused (" + target.refusal + "):"
                             << LoggableLink(link);
        return false;
    }
    const bool ok = m_Backend->OpenUrl(target.url);
    if (!ok)
        qWarning().noquote() << "ShellOpen::OpenLink , could not open:"
                             << LoggableLink(target.url.toString(QUrl::PreferLocalFile));
    return ok;
}

bool ShellOpen::OpenUrl(const QUrl& url, const QString& folder) {
    // Encoded in full because CheckShellLink parses the text again in strict mode, where a bare
    // space would make the URL invalid.
    return OpenLink(url.toString(QUrl::FullyEncoded), folder);
}

bool ShellOpen::StartProgram(const QString& program, const QStringList& arguments,
                             const QString& workingFolder, qint64* pid) {
    if (program.isEmpty()) {
        qWarning("ShellOpen::StartProgram , no program");
        return false;
    }
    const bool ok = m_Backend->StartProgram(program, arguments, workingFolder, pid);
    // The arguments are left out of the log line.
    qDebug().noquote() << "ShellOpen::StartProgram ," << program << (ok ? "started" : "could not start");
    return ok;
}
