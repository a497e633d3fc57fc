// Shared by the updater tests: files in a temp folder (UTF-16 text tables,
// scrambled configuration files), a context for in-process tests, and a
// running copy of the built program with a launch recorder.
#pragma once

#include <updater/context.h>
#include <updater/launcher.h>
#include <updater/worker.h>

#include "standin_worker.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "qt_testhome.h"

namespace updatertest {

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray Utf16Le(const QString& text, bool bom = true) {
    QByteArray out;
    if (bom) out.append("\xFF\xFE", 2);
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

inline QByteArray Utf16Be(const QString& text, bool bom = true) {
    QByteArray out;
    if (bom) out.append("\xFE\xFF", 2);
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() >> 8));
        out.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return out;
}

// "UpdateUI.txt" in folder (trailing "/"): UTF-16 LE with its mark, the
// lines joined by CR LF.
inline bool WriteUiTexts(const QString& folder, const QStringList& lines) {
    return WriteBytes(folder + QStringLiteral("UpdateUI.txt"), Utf16Le(lines.join(QStringLiteral("\r\n"))));
}

// A scrambled configuration file with the shared key, lines joined by CR LF.
inline bool WriteConfig(const QString& folder, const QString& name, const QStringList& lines) {
    return WriteScrambledFile(tavi::kScrambleKey, folder + name, lines.join(QStringLiteral("\r\n")));
}

// The four files of a complete configuration (language "enu").
inline bool WriteFullConfig(const QString& folder,
                            const QString& updateServer = QStringLiteral("update.example:81")) {
    return WriteConfig(
               folder, QStringLiteral("Setting.cfg"),
               {QStringLiteral("AppVersion\t1.0.0.6091"), QStringLiteral("UpdateServer\t") + updateServer,
                QStringLiteral("UpdateRootPath\t/patch/")}) &&
           WriteConfig(folder, QStringLiteral("OEM.cfg"),
                       {QStringLiteral("OEMCode\t025"), QStringLiteral("OEMVersion\t1.0.0.1")}) &&
           WriteConfig(folder, QStringLiteral("Lang.cfg"),
                       {QStringLiteral("Language\tenu"), QStringLiteral("LangVersion\t1.0.0.1")}) &&
           WriteConfig(folder, QStringLiteral("Module.cfg"), {QStringLiteral("ModVersion\t001")});
}

inline std::shared_ptr<FreshetContext> MakeContext(const QString& programFolder) {
    auto ctx = std::make_shared<FreshetContext>();
    ctx->m_Folders.m_ProgramFolder = programFolder;
    return ctx;
}

// A launcher that only remembers what it was asked to do.
class MemoryLauncher : public ProgramLauncher {
public:
    bool StartProgram(const QString& program, const QStringList& arguments, const QString& folder) override {
        m_Lines.append(QStringLiteral("start\t") + program + QStringLiteral("\t") +
                       arguments.join(QLatin1Char(' ')) + QStringLiteral("\tin ") + folder);
        return true;
    }
    bool OpenDocument(const QString& path) override {
        m_Lines.append(QStringLiteral("open\t") + path);
        return true;
    }
    QStringList m_Lines;
};

// A temp program folder holding a copy of the built Freshet: by default the
// one with the scripted stand-in run, else the program as shipped.
class FreshetCopy {
public:
    explicit FreshetCopy(const char* binary = TAVI_FRESHET_STANDIN_BIN)
        : m_Dir(QDir::tempPath() + QStringLiteral("/freshet-test-XXXXXX")) {
        QDir root(m_Dir.path());
        root.mkpath(QStringLiteral("prog"));
        root.mkpath(QStringLiteral("data"));
        root.mkpath(QStringLiteral("run"));
        QFile::setPermissions(Path(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_bInstalled = QFile::copy(QString::fromLocal8Bit(binary), Program());
    }

    bool IsValid() const { return m_Dir.isValid() && m_bInstalled; }
    QString Path(const QString& rel) const { return m_Dir.path() + QLatin1Char('/') + rel; }
    QString ProgramFolder() const { return Path(QStringLiteral("prog/")); }
    QString Program() const { return Path(QStringLiteral("prog/Freshet")); }
    QString RecordFile() const { return Path(QStringLiteral("record.txt")); }
    QString Record() const { return QString::fromUtf8(ReadBytes(RecordFile())); }

    void SetScript(const QStringList& steps) {
        WriteBytes(Path(QStringLiteral("script.txt")), steps.join(QLatin1Char('\n')).toUtf8());
        m_bScript = true;
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QLatin1String(kLaunchRecordVariable), RecordFile());
        if (m_bScript)
            env.insert(QLatin1String(kStandInScriptVariable), Path(QStringLiteral("script.txt")));
        else
            env.remove(QLatin1String(kStandInScriptVariable));
        return env;
    }

    // Starts the program with arguments (merged output), in the folder cwd
    // (the temp folder when empty).
    std::unique_ptr<QProcess> Start(const QStringList& arguments, const QString& cwd = QString()) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setProcessEnvironment(Environment());
        p->setWorkingDirectory(cwd.isEmpty() ? m_Dir.path() : cwd);
        p->start(Program(), arguments);
        p->waitForStarted(10000);
        return p;
    }

    // Output so far and whatever arrives until the process ends or ms pass.
    static bool WaitEnd(QProcess& p, int ms) {
        return p.state() == QProcess::NotRunning || p.waitForFinished(ms);
    }

    // Waits until the output holds text; the output read so far is kept in
    // out.
    static bool WaitOutput(QProcess& p, const QString& text, QString& out, int ms) {
        QDeadlineTimer deadline(ms);
        for (;;) {
            out += QString::fromUtf8(p.readAll());
            if (out.contains(text)) return true;
            if (deadline.hasExpired() || p.state() == QProcess::NotRunning) {
                out += QString::fromUtf8(p.readAll());
                return out.contains(text);
            }
            p.waitForReadyRead(50);
        }
    }

private:
    QTemporaryDir m_Dir;
    bool m_bInstalled = false;
    bool m_bScript = false;
};

// Lines of text that contain what.
inline QStringList LinesWith(const QString& text, const QString& what) {
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(what)) out.append(line);
    return out;
}

}  // namespace updatertest
