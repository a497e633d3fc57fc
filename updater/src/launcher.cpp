/*
 * Starts programs and opens documents for the updater, either for real or as a written record.
 * MakeLauncher picks the launcher from an environment variable, and its caller then works with the
 * ProgramLauncher interface alone. SystemLauncher goes through Qt, while RecordingLauncher adds a
 * tab-separated line per call to a file.
 */
#include <updater/launcher.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QtDebug>

#include <fcntl.h>
#include <unistd.h>

bool SystemLauncher::StartProgram(const QString& program, const QStringList& arguments,
                                  const QString& workingFolder) {
    // A relative name could be looked up in the search path, so only an absolute path is started.
    if (program.isEmpty() || !QFileInfo(program).isAbsolute()) return false;
    // Detached, so the program lives on after the updater ends; true says that it was started, not
    // how it went on.
    const bool ok = QProcess::startDetached(program, arguments, workingFolder);
    qInfo().noquote().nospace() << "SystemLauncher::StartProgram , " << program
                                << (ok ? " started" : " failed");
    return ok;
}

bool SystemLauncher::OpenDocument(const QString& path) {
    if (path.isEmpty()) return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const bool ok = QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
    qInfo().noquote().nospace() << "SystemLauncher::OpenDocument , " << absolute
                                << (ok ? " opened" : " failed");
    return ok;
}

RecordingLauncher::RecordingLauncher(QString recordFile) : m_RecordFile(std::move(recordFile)) {}

bool RecordingLauncher::StartProgram(const QString& program, const QStringList& arguments,
                                     const QString& workingFolder) {
    Q_UNUSED(workingFolder);
    // Gives, for example, start, a tab and /opt/tavi/Tavi, then a further tab and field for each
    // argument.
    QString line = QStringLiteral("start\t") + program;
    for (const QString& a : arguments) line += QLatin1Char('\t') + a;
    return Append(line);
}

bool RecordingLauncher::OpenDocument(const QString& path) {
    if (path.isEmpty()) return false;
    return Append(QStringLiteral("open\t") + QFileInfo(path).absoluteFilePath());
}

bool RecordingLauncher::Append(const QString& line) {
    // Appends only, to a file of the user's own, never through a link.
    const QByteArray name = QFile::encodeName(m_RecordFile);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    // The whole line goes out in one write, and a shorter write counts as failure.
    const bool ok = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    ::close(fd);
    return ok;
}

std::unique_ptr<ProgramLauncher> MakeLauncher() {
    const QString record = qEnvironmentVariable(kLaunchRecordVariable);
    if (!record.isEmpty()) {
        qInfo().noquote().nospace() << "MakeLauncher , recording to " << record;
        return std::make_unique<RecordingLauncher>(record);
    }
    return std::make_unique<SystemLauncher>();
}
