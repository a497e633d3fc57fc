// A staged copy of Tavi for process tests: its own program folder (the
// program file, the picture and page folders of the build, a "Setting.cfg"
// that points the account service at a loopback fake) and its own home
// (HOME, XDG folders, a 0700 runtime folder), so that runs of two test
// processes never meet.
#pragma once

#include "shelltest.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

namespace shelltest {

inline constexpr char kAccountPage[] = "/Account/Verify.aspx";

class StagedProgram {
public:
    // serverHostPort: where the account service answers (and the update
    // server, which "UpdateServer" names); extraSettings: further
    // "Key\tValue" lines of "Setting.cfg".
    explicit StagedProgram(const std::string& serverHostPort, const QStringList& extraSettings = {}) {
        m_Root = QDir(m_Dir.path()).canonicalPath();
        m_Program = m_Root + QStringLiteral("/program");
        m_Home = m_Root + QStringLiteral("/home");
        for (const char* sub : {"program", "home/data/TAVI", "home/config", "home/cache", "home/run"})
            QDir().mkpath(m_Root + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(m_Home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString build = GetProgramFolder();
        const QString exe = build + QStringLiteral("/Tavi");
        // A hard link where the file system allows it: the sanitizer build's
        // program is large.
        if (::link(QFile::encodeName(exe).constData(), QFile::encodeName(ProgramFile()).constData()) != 0)
            QFile::copy(exe, ProgramFile());
        for (const char* folder : {"images", "Welcome", "ADS"})
            QFile::link(build + QLatin1Char('/') + QLatin1String(folder),
                        m_Program + QLatin1Char('/') + QLatin1String(folder));
        const QString host = QString::fromStdString(serverHostPort);
        const QString settings = QStringLiteral("Setting_ServerHost\t") + host + QStringLiteral("\n") +
                                 QStringLiteral("Setting_VERIFY_SN\t") + QLatin1String(kAccountPage) +
                                 QStringLiteral("\n") + QStringLiteral("UpdateServer\t") + host +
                                 QStringLiteral("\n") + QStringLiteral("Lang_INTERFACE_HOST\t") + host +
                                 QStringLiteral("\n") + QStringLiteral("StoreReturnHost\t") + host +
                                 QStringLiteral("\n") + extraSettings.join(QLatin1Char('\n')) +
                                 QStringLiteral("\n");
        m_bReady =
            QFileInfo::exists(ProgramFile()) &&
            WriteScrambledFile(tavi::kScrambleKey, m_Program + QStringLiteral("/Setting.cfg"), settings);
        SetOption(QStringLiteral("ShowWelcome"), false);
    }

    bool IsReady() const { return m_bReady; }
    QString ProgramFile() const { return m_Program + QStringLiteral("/Tavi"); }
    QString ProgramFolder() const { return m_Program; }
    QString Data() const { return m_Home + QStringLiteral("/data"); }
    QString Config() const { return m_Home + QStringLiteral("/config"); }
    QString Runtime() const { return m_Home + QStringLiteral("/run"); }
    QString PairbookFile() const { return Data() + QStringLiteral("/TAVI/pairbook.config"); }

    void SetOption(const QString& key, const QVariant& value) {
        QSettings s(Data() + QStringLiteral("/TAVI/TAVI.dat"), QSettings::IniFormat);
        s.setValue(key, value);
    }

    // The stored login of the catalogue file, the password sealed with the
    // staged home's key.
    bool StoreLogin(const QString& user, const QString& password, bool autoLogin) {
        const QString sealed = tavi::ProtectText(password, Data() + QStringLiteral("/TAVI/protect.key"));
        const QString text = QStringLiteral("[CONFIG]\nLOGINUSERID=") + user +
                             QStringLiteral("\nLOGINPASSWORD=") + sealed + QStringLiteral("\nAUTOLOGIN=") +
                             (autoLogin ? QStringLiteral("1") : QStringLiteral("0")) +
                             QStringLiteral("\n[DATA]\n");
        const QString games = Data() + QStringLiteral("/TAVI/game/games");
        QDir().mkpath(games);
        return !sealed.isEmpty() &&
               WriteScrambledFile(tavi::kScrambleKey, games + QStringLiteral("/MyGame_enu.txt"), text);
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_Home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_Home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The tests follow the program by its trace lines, most of them
        // written at the debug level.
        env.insert(QStringLiteral("TAVI_LOG"), QStringLiteral("debug"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--disable-gpu --no-sandbox"));
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.remove(QLatin1String(name));
        return env;
    }

private:
    QTemporaryDir m_Dir;
    QString m_Root;
    QString m_Program;
    QString m_Home;
    bool m_bReady = false;
};

// One run of a staged program with its merged output.
class TaviRun {
public:
    explicit TaviRun(const StagedProgram& stage) {
        m_Process.setProcessEnvironment(stage.Environment());
        m_Process.setProcessChannelMode(QProcess::MergedChannels);
        m_Process.setWorkingDirectory(stage.ProgramFolder());
        m_Program = stage.ProgramFile();
    }
    ~TaviRun() {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(10000);
        }
    }

    bool Start(const QStringList& args = {}) {
        m_Process.start(m_Program, args);
        return m_Process.waitForStarted(10000);
    }
    const QByteArray& Output() {
        m_Output += m_Process.readAll();
        return m_Output;
    }
    std::string Text() { return Output().toStdString(); }
    bool WaitFor(const char* text, int timeoutMs = 60000) {
        return WaitUntil([&] { return Output().contains(text); }, timeoutMs);
    }
    // Waits for the end; the exit status, or -1000 when it did not end.
    int Finish(int timeoutMs = 60000) {
        if (!WaitUntil([&] { return m_Process.state() == QProcess::NotRunning; }, timeoutMs)) return -1000;
        Output();
        return m_Process.exitStatus() == QProcess::NormalExit ? m_Process.exitCode() : -1001;
    }
    qint64 Pid() const { return m_Process.processId(); }
    QProcess& Process() { return m_Process; }

private:
    QProcess m_Process;
    QString m_Program;
    QByteArray m_Output;
};

}  // namespace shelltest
