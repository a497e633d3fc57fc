// Shared by the download, file and whole-run tests of the updater: a capture
// of the log lines, a complete configuration that points at the fake update
// server, a recording "Tavi" started as a real process from a program folder,
// a download on a thread of its own (as the worker makes it) and snapshots
// of a folder tree.
#pragma once

#include <updater/context.h>
#include <updater/download.h>

#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

#include <thread>

#include "qt_testkit.h"
#include "updaterenv.h"

namespace updatertest {

// The patch module's code on this machine, as the run asks for it.
inline const QString kModule = IsWow64() ? QStringLiteral("x64") : QStringLiteral("x86");

// Every log line of the process (any thread) while it lives, passed on to
// the handler that was there before.
class LogCapture : public qttest::LogCapture {
public:
    LogCapture() : qttest::LogCapture(Echo::Previous) {}

    QStringList LinesWith(const QString& what) const { return Matching(what); }
    int Count(const QString& what) const { return static_cast<int>(Matching(what).size()); }
};

// The texts of the run's notices and question, recognisable in a box.
inline bool WriteRunUiTexts(const QString& folder) {
    return WriteUiTexts(folder, {QStringLiteral("BTN_UPDATE\tUpdate"), QStringLiteral("BTN_OK\tOK"),
                                 QStringLiteral("BTN_YES\tYes"), QStringLiteral("BTN_NO\tNo"),
                                 QStringLiteral("MSG_CONFINTRUP\tStop the update?"),
                                 QStringLiteral("MSG_UpdateToDate\tVersion %@ is up to date."),
                                 QStringLiteral("ERR_UnzipFail\tThe update could not be unpacked."),
                                 QStringLiteral("ERR_HTTPConnect\tThe update server did not answer."),
                                 QStringLiteral("ERR_HTTPDownload\tThe update could not be downloaded."),
                                 QStringLiteral("ERR_APPFAIL\tThe update could not be installed.")});
}

// The "Setting.cfg" lines of a configuration that points at server.
inline QStringList SettingLines(const QString& appVersion, const QString& server, const QString& publicKey) {
    return {QStringLiteral("AppVersion\t") + appVersion, QStringLiteral("UpdateServer\t") + server,
            QStringLiteral("UpdateRootPath\t/patch/"), QStringLiteral("UpdatePublicKey\t") + publicKey};
}

// A complete configuration (partner "025", language "enu") whose update
// server is server and whose patch key is publicKey.
inline bool WriteUpdateConfig(const QString& folder, const QString& server, const QString& publicKey,
                              const QStringList& moduleLines = {QStringLiteral("ModVersion\t001")},
                              const QString& appVersion = QStringLiteral("1.0.0.6091"),
                              const QString& language = QStringLiteral("enu")) {
    return WriteConfig(folder, QStringLiteral("Setting.cfg"), SettingLines(appVersion, server, publicKey)) &&
           WriteConfig(folder, QStringLiteral("OEM.cfg"),
                       {QStringLiteral("OEMCode\t025"), QStringLiteral("OEMVersion\t1.0.0.1")}) &&
           WriteConfig(folder, QStringLiteral("Lang.cfg"),
                       {QStringLiteral("Language\t") + language, QStringLiteral("LangVersion\t1.0.0.1")}) &&
           WriteConfig(folder, QStringLiteral("Module.cfg"), moduleLines);
}

// The bytes of a scrambled configuration file (for a patch to bring).
inline std::string ScrambledConfig(const QStringList& lines) {
    QTemporaryFile file;
    if (!file.open()) return std::string();
    file.close();
    if (!WriteScrambledFile(tavi::kScrambleKey, file.fileName(), lines.join(QStringLiteral("\r\n"))))
        return std::string();
    return ReadBytes(file.fileName()).toStdString();
}

// DownloadFile on a thread of its own, as the worker calls it.
inline int DownloadInWorker(FreshetContext& ctx, const QString& name, const QString& localPath, int timeoutMs,
                            const DownloadOptions& options = {}) {
    int result = -1;
    std::thread([&]() { result = DownloadFile(ctx, name, localPath, timeoutMs, options); }).join();
    return result;
}

// A copy of the recording stand-in for "Tavi" in folder; false when it
// could not be put there.
inline bool InstallFakeTavi(const QString& folder) {
    const QString target = folder + QStringLiteral("Tavi");
    QFile::remove(target);
    return QFile::copy(QStringLiteral(TAVI_FAKE_TAVI_BIN), target);
}

// A "Tavi" of a program folder, started as a real process that records
// what happens to it ("started <pid>", "SIGTERM").
class RecordingTavi {
public:
    explicit RecordingTavi(QString recordFile) : m_RecordFile(std::move(recordFile)) {}
    ~RecordingTavi() {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }

    // Starts program (a copy of the stand-in) and waits for its first line;
    // mode says how it meets SIGTERM (fake_tavi.cpp).
    bool Start(const QString& program, const QString& mode = QString()) {
        QFile::remove(m_RecordFile);
        QStringList args{m_RecordFile};
        if (!mode.isEmpty()) args.append(mode);
        m_Process.start(program, args);
        if (!m_Process.waitForStarted(10000)) return false;
        return QTest::qWaitFor([this]() { return Record().startsWith(QStringLiteral("started")); }, 10000);
    }
    QString Record() const { return QString::fromUtf8(ReadBytes(m_RecordFile)); }
    bool Running() const { return m_Process.state() != QProcess::NotRunning; }
    bool WaitEnded(int ms) {
        return m_Process.state() == QProcess::NotRunning || m_Process.waitForFinished(ms);
    }
    QProcess& Process() { return m_Process; }

private:
    QString m_RecordFile;
    QProcess m_Process;
};

// Every file (relative path -> content) and folder (relative path + "/" ->
// empty) below folder, links as "-> target".
inline QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = base.relativeFilePath(info.filePath());
        if (info.isSymLink())
            out.insert(rel, "-> " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            out.insert(rel + QLatin1Char('/'), QByteArray());
        else
            out.insert(rel, ReadBytes(info.filePath()));
    }
    return out;
}

// The entries that differ between two snapshots, for a failure message.
inline std::string SnapshotDifferences(const QMap<QString, QByteArray>& before,
                                       const QMap<QString, QByteArray>& after) {
    QStringList names;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key(), "(missing)") != it.value()) names.append(it.key());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key())) names.append(it.key() + QStringLiteral(" (new)"));
    return names.join(QLatin1Char(' ')).toStdString();
}

}  // namespace updatertest
