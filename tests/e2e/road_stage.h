// The outer run of the road (the helper programs, the staged program folder
// and the program starts) and the main of a road program. A program start
// runs the program's own start-up on the main thread and its phase's test
// (Phase.<name>) on a driver thread.
#pragma once

#include "road_steps.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/shell/taviprogram.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <thread>

namespace e2e {

// A helper program of the outer run; its output goes to a file.
class Helper {
public:
    Helper(const QString& name, const QString& logFile) : m_Name(name), m_Log(logFile) {}
    ~Helper() { Stop(); }
    bool Start(const QString& program, const QStringList& args, const QString& stdinFile = QString()) {
        m_Process.setStandardOutputFile(m_Log, QIODevice::Append);
        m_Process.setStandardErrorFile(m_Log, QIODevice::Append);
        if (!stdinFile.isEmpty()) m_Process.setStandardInputFile(stdinFile);
        m_Process.start(program, args);
        return m_Process.waitForStarted(10000);
    }
    bool WaitFor(const char* text, int timeoutMs = 30000) {
        return PollUntil([&] { return ReadAll(m_Log).contains(text) || !Running(); }, timeoutMs) &&
               ReadAll(m_Log).contains(text);
    }
    bool Running() { return m_Process.state() != QProcess::NotRunning && !m_Process.waitForFinished(0); }
    // Sends sig to the program (SIGKILL: it ends at once, nothing of it runs);
    // nothing once it has ended (its id is then 0, the caller's group).
    void Signal(int sig) {
        if (const qint64 pid = m_Process.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), sig);
    }
    // Waits for its end: its exit status, -1002 for a signal, -1000 when it
    // did not end in time.
    int Finish(int timeoutMs) {
        if (!m_Process.waitForFinished(timeoutMs) && m_Process.state() != QProcess::NotRunning) return -1000;
        return m_Process.exitStatus() == QProcess::NormalExit ? m_Process.exitCode() : -1002;
    }
    QString Text() const { return QString::fromUtf8(ReadAll(m_Log)); }
    // The text with its failed checks first (each with a few lines after
    // it): a long log shown cut still shows why a start failed.
    QString Report() const {
        const QStringList lines = Text().split(QLatin1Char('\n'));
        QStringList failures;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QLatin1String(": Failure")))
                failures << lines.mid(i, 8);
        if (failures.isEmpty()) return lines.join(QLatin1Char('\n'));
        return failures.join(QLatin1Char('\n')) + QStringLiteral("\n---- the whole log ----\n") +
               lines.join(QLatin1Char('\n'));
    }
    void Stop() {
        if (!Running()) return;
        m_Process.terminate();
        if (!m_Process.waitForFinished(5000)) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }
    QProcess& Process() { return m_Process; }

private:
    QString m_Name;
    QString m_Log;
    QProcess m_Process;
};

// The outer run's set-up: a private folder for the program's folders and
// the staged program folder, the helper programs, and the program starts.
// Used from a test body or fixture (its checks are gtest assertions).
class RoadStage {
public:
    // Makes the folders; call first (under ASSERT_NO_FATAL_FAILURE).
    void Prepare() {
        ASSERT_TRUE(m_Dir.isValid());
        m_Root = QDir(m_Dir.path()).canonicalPath();
        for (const char* sub : {"stage", "home/data/TAVI", "home/config", "home/cache", "home/state", "home/run"})
            ASSERT_TRUE(QDir().mkpath(m_Root + QLatin1Char('/') + QLatin1String(sub)));
        ::chmod(QFile::encodeName(m_Root + QStringLiteral("/home/run")).constData(), 0700);
        m_Bin = QCoreApplication::applicationDirPath();
    }

    QString Bin(const char* name) const { return m_Bin + QLatin1Char('/') + QLatin1String(name); }
    QString Log(const char* name) const { return m_Root + QLatin1Char('/') + QLatin1String(name) + ".log"; }
    QString Data() const { return m_Root + QStringLiteral("/home/data"); }

    // The notification-area host on this run's display. The display's key
    // repeat is off: a stroke's key is held for a second, and the game's
    // keys file should show each stroke once, not the server's repeats.
    void StartTray() {
        if (Display* d = XOpenDisplay(nullptr)) {
            XAutoRepeatOff(d);
            XCloseDisplay(d);
        }
        m_Tray = std::make_unique<Helper>("trayer", Log("trayer"));
        ASSERT_TRUE(m_Tray->Start(QStringLiteral("trayer"),
                                  {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                   QStringLiteral("right"), QStringLiteral("--widthtype"),
                                   QStringLiteral("request"), QStringLiteral("--SetDockType"),
                                   QStringLiteral("false")}));
    }

    // fakeweb with the demo game; writes the staged configuration.
    void StartService() {
        m_Web = std::make_unique<Helper>("fakeweb", Log("fakeweb"));
        QStringList args{QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QStringLiteral("0"), QStringLiteral("--user"),
                         QLatin1String(kDemoUser) + QLatin1Char(':') + QLatin1String(kDemoPassword)};
        const QString module = TennisModule();
        if (!module.isEmpty() && QFileInfo::exists(Bin("tavi_standin_game")))
            args << QStringLiteral("--demo-game-module") << module << QStringLiteral("--demo-game-program")
                 << Bin("tavi_standin_game");
        args << m_ServiceArgs;
        ASSERT_TRUE(m_Web->Start(Bin("fakeweb"), args));
        ASSERT_TRUE(m_Web->WaitFor("fakeweb: ready")) << S(m_Web->Text());
        // The staged program is the newest version the update server has:
        // its update offer is not part of this road.
        QString newest;
        for (const QString& line : m_Web->Text().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("  update server: ")) && line.contains(QLatin1String(" -> ")))
                newest = line.section(QStringLiteral(" -> "), 1).remove(QLatin1Char(')')).trimmed();
        m_NewestVersion = newest;
        QString settings;
        for (const QString& line : m_Web->Text().split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("  setting "))) {
                const QString kv = line.mid(10).trimmed();
                const qsizetype eq = kv.indexOf(QLatin1Char('='));
                const QString key = kv.left(eq);
                const QString value = key == QLatin1String("AppVersion") && !newest.isEmpty() ? newest : kv.mid(eq + 1);
                if (eq > 0) settings += key + QLatin1Char('\t') + value + QStringLiteral("\r\n");
            } else if (line.startsWith(QLatin1String("  demo game: "))) {
                const QString rest = line.mid(13).trimmed();
                m_GameId = rest.section(QLatin1Char(' '), 0, 0);
                m_GameName = rest.section(QLatin1Char(' '), 1);
            } else if (line.startsWith(QLatin1String("  big game: "))) {
                const QString rest = line.mid(12).trimmed();
                m_BigGameId = rest.section(QLatin1Char(' '), 0, 0);
                m_BigPackage = rest.section(QLatin1Char(' '), 1, 1);
            }
            if (line.startsWith(QLatin1String("  setting AppVersion=")))
                m_OfferedVersion = line.mid(static_cast<int>(qstrlen("  setting AppVersion="))).trimmed();
        }
        ASSERT_FALSE(settings.isEmpty()) << S(m_Web->Text());
        m_Settings = settings;
        ASSERT_TRUE(WriteScrambledFile(tavi::kScrambleKey, m_Root + QStringLiteral("/stage/Setting.cfg"), settings));
        // The program reads its configuration from its own folder: each start
        // runs a link of this binary in the staged folder, beside the
        // build's pictures and pages.
        const QString stage = m_Root + QStringLiteral("/stage");
        QFile::copy(Bin("TAVI.qm"), stage + QStringLiteral("/TAVI.qm"));
        const QString self = QCoreApplication::applicationFilePath();
        if (::link(QFile::encodeName(self).constData(), QFile::encodeName(StagedSelf()).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(self, StagedSelf()));
        }
        for (const char* folder : {"images", "Welcome", "ADS", "Switch", "game_setting"})
            if (QFileInfo::exists(Bin(folder))) QFile::link(Bin(folder), stage + QLatin1Char('/') + QLatin1String(folder));
        QSettings options(Data() + QStringLiteral("/TAVI/TAVI.dat"), QSettings::IniFormat);
        options.setValue(QStringLiteral("ShowWelcome"), false);
    }

    QString StagedSelf() const { return m_Root + QStringLiteral("/stage/e2e_road"); }

    // Stages the program as the version before the update server's newest,
    // so that the next start offers the update.
    bool StageOlderVersion() {
        if (m_OfferedVersion.isEmpty() || m_NewestVersion.isEmpty()) return false;
        QString settings = m_Settings;
        settings.replace(QStringLiteral("AppVersion\t") + m_NewestVersion,
                         QStringLiteral("AppVersion\t") + m_OfferedVersion);
        return settings != m_Settings &&
               WriteScrambledFile(tavi::kScrambleKey, m_Root + QStringLiteral("/stage/Setting.cfg"), settings);
    }
    // Stages the newest version again: later starts are offered nothing.
    bool StageNewestVersion() {
        return WriteScrambledFile(tavi::kScrambleKey, m_Root + QStringLiteral("/stage/Setting.cfg"), m_Settings);
    }

    // More arguments for fakeweb (before StartService).
    void AddServiceArgs(const QStringList& args) { m_ServiceArgs << args; }

    // The built tennis module for the demo package, when the build has it.
    QString TennisModule() const {
        const QString lib = QFileInfo(m_Bin + QStringLiteral("/../lib/libCourtly.so")).absoluteFilePath();
        return QFileInfo::exists(lib) ? lib : QString();
    }

    // The stand-in phone on its fixed port, its standard input on a named
    // pipe that this run keeps open (so its input never ends).
    void StartPhone(bool announce) {
        if (m_Phone) m_Phone->Stop();
        m_Fifo = m_Root + QStringLiteral("/phone.fifo");
        if (!QFileInfo::exists(m_Fifo)) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(m_Fifo).constData(), 0600), 0);
        }
        m_Phone = std::make_unique<Helper>("tavi_simphone", Log("phone"));
        QStringList args{QStringLiteral("--address"), QLatin1String(kPhoneAddress), QStringLiteral("--pin"),
                         QLatin1String(kPhonePin), QStringLiteral("--name"), QLatin1String(kAnnouncedName)};
        const QString sample = m_Bin + QStringLiteral("/samples/tennis_strokes.txt");
        if (QFileInfo::exists(sample)) args << QStringLiteral("--sample") << sample;
        if (announce) args << QStringLiteral("--announce");
        ASSERT_TRUE(QFileInfo::exists(Bin("tavi_simphone"))) << "the stand-in phone is not built";
        // Held open for reading and writing: the phone's start does not wait
        // for a writer, and its input never ends.
        if (m_FifoWriter < 0) m_FifoWriter = ::open(QFile::encodeName(m_Fifo).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(m_FifoWriter, 0);
        ASSERT_TRUE(m_Phone->Start(Bin("tavi_simphone"), args, m_Fifo));
        ASSERT_TRUE(m_Phone->WaitFor("tavi_simphone: listening on")) << S(m_Phone->Text());
        if (announce) {
            ASSERT_TRUE(m_Phone->WaitFor("tavi_simphone: announcing")) << S(m_Phone->Text());
        }
    }

    // The environment of a program start running phase.
    QProcessEnvironment PhaseEnvironment(const char* phase) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_Root + QStringLiteral("/home");
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --no-sandbox"));
        if (::getuid() == 0) env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.remove(QLatin1String(name));
        env.insert(QLatin1String(kEnvPhase), QLatin1String(phase));
        env.insert(QLatin1String(kEnvUser), QLatin1String(kDemoUser));
        env.insert(QLatin1String(kEnvPassword), QLatin1String(kDemoPassword));
        env.insert(QLatin1String(kEnvPhoneAddress), QLatin1String(kPhoneAddress));
        env.insert(QLatin1String(kEnvPhonePin), QLatin1String(kPhonePin));
        env.insert(QLatin1String(kEnvPhoneName), QLatin1String(kAnnouncedName));
        env.insert(QLatin1String(kEnvPhoneFifo), m_Fifo);
        // The stand-in game the program starts tells the phone when it has
        // the focus, as in the run command's demo.
        env.insert(QStringLiteral("TAVI_STANDIN_NOTIFY"), m_Fifo);
        env.insert(QLatin1String(kEnvPhoneLog), Log("phone"));
        env.insert(QLatin1String(kEnvGameId), m_GameId);
        env.insert(QLatin1String(kEnvGameName), m_GameName);
        env.insert(QLatin1String(kEnvExpectedKeys), m_Bin + QStringLiteral("/samples/tennis_strokes.keys"));
        for (auto it = m_ExtraEnv.cbegin(); it != m_ExtraEnv.cend(); ++it) env.insert(it.key(), it.value());
        return env;
    }

    // One program start; its exit status (-1000 when it had to be killed).
    int RunPhase(const char* phase, int timeoutMs = 200000) {
        QProcess tavi;
        tavi.setProcessEnvironment(PhaseEnvironment(phase));
        tavi.setWorkingDirectory(m_Root + QStringLiteral("/stage"));
        tavi.setProcessChannelMode(QProcess::ForwardedChannels);
        tavi.start(StagedSelf(), {});
        if (!tavi.waitForStarted(10000)) return -1001;
        if (!tavi.waitForFinished(timeoutMs)) {
            ::kill(static_cast<pid_t>(tavi.processId()), SIGTERM);
            if (!tavi.waitForFinished(10000)) tavi.kill();
            tavi.waitForFinished(5000);
            return -1000;
        }
        return tavi.exitStatus() == QProcess::NormalExit ? tavi.exitCode() : -1002;
    }

    // A program start that runs beside the outer run, its output in its own
    // log: the outer run waits for its lines and may kill it.
    std::unique_ptr<Helper> StartPhase(const char* phase) {
        auto run = std::make_unique<Helper>(QLatin1String(phase), Log(phase));
        run->Process().setProcessEnvironment(PhaseEnvironment(phase));
        run->Process().setWorkingDirectory(m_Root + QStringLiteral("/stage"));
        if (!run->Start(StagedSelf(), {})) return nullptr;
        return run;
    }

    ~RoadStage() {
        if (m_Phone) m_Phone->Stop();
        if (m_FifoWriter >= 0) ::close(m_FifoWriter);
        if (m_Web) m_Web->Stop();
        if (m_Tray) m_Tray->Stop();
        if (::testing::Test::HasFailure()) {
            std::printf("---- stand-in phone\n%s\n", qPrintable(m_Phone ? m_Phone->Text() : QString()));
            std::printf("---- stand-in service\n%s\n", qPrintable(m_Web ? m_Web->Text() : QString()));
        }
    }

    // More environment for the program starts (a benchmark's output file).
    void SetEnv(const QString& name, const QString& value) { m_ExtraEnv.insert(name, value); }

    // The demo login stored as the program stores it with auto-login on,
    // the password sealed with the staged home's key.
    bool StoreLogin() {
        const QString data = Data() + QStringLiteral("/TAVI");
        const QString sealed =
            tavi::ProtectText(QLatin1String(kDemoPassword), data + QStringLiteral("/protect.key"));
        const QString text = QStringLiteral("[CONFIG]\nLOGINUSERID=") + QLatin1String(kDemoUser) +
                             QStringLiteral("\nLOGINPASSWORD=") + sealed + QStringLiteral("\nAUTOLOGIN=1\n[DATA]\n");
        QDir().mkpath(data + QStringLiteral("/game/games"));
        return !sealed.isEmpty() &&
               WriteScrambledFile(tavi::kScrambleKey, data + QStringLiteral("/game/games/MyGame_enu.txt"), text);
    }

    QString Root() const { return m_Root; }
    // Copies the run's logs into the folder E2E_LOGS names, if it does.
    void KeepLogs() const {
        const QString keep = qEnvironmentVariable("E2E_LOGS");
        if (keep.isEmpty() || !QDir().mkpath(keep)) return;
        for (const QString& log : QDir(m_Root).entryList({QStringLiteral("*.log")}, QDir::Files))
            QFile::copy(m_Root + QLatin1Char('/') + log, keep + QLatin1Char('/') + log);
    }
    QString GameId() const { return m_GameId; }
    QString BigGameId() const { return m_BigGameId; }
    // The big game's package as the service serves it.
    QString BigPackage() const { return m_BigPackage; }
    QString PhoneLog() const { return Log("phone"); }
    PhoneControl Phone() const { return PhoneControl(m_Fifo, Log("phone")); }

private:
    QTemporaryDir m_Dir;
    QString m_Root;
    QString m_Bin;
    QString m_Fifo;
    int m_FifoWriter = -1;
    QString m_GameId;
    QString m_GameName;
    QString m_BigGameId;
    QString m_BigPackage;
    QString m_Settings;
    QString m_NewestVersion;
    QString m_OfferedVersion;
    QStringList m_ServiceArgs;
    std::unique_ptr<Helper> m_Tray;
    std::unique_ptr<Helper> m_Web;
    std::unique_ptr<Helper> m_Phone;
    QMap<QString, QString> m_ExtraEnv;
};


// One program start: the program on this thread, the phase's test on a
// driver thread. The exit status is the test's (1 on a failure), or 2 when
// the test passed but the program ended badly.
inline int RunProgramPhase(int argc, char** argv, const QString& phase) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::GTEST_FLAG(filter) = "Phase." + phase.toStdString();

    // The advertisement page pops up on its own a little after the start;
    // a person closes it.
    QTimer strays;
    QObject::connect(&strays, &QTimer::timeout, [] {
        if (WelcomeMsgBox* ad = FindVisible<WelcomeMsgBox>(); ad && ad->CloseButton()) ad->CloseButton()->click();
    });
    strays.start(200);

    int testResult = 1;
    std::thread driver([&] {
        testResult = RUN_ALL_TESTS();
        // A failed step leaves the program running: end it as a signal does.
        if (!g_programEnded) ::kill(::getpid(), SIGTERM);
    });
    const int rc = tavi::shell::RunProgram(app);
    g_programEnded = true;
    driver.join();
    strays.stop();
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    if (testResult != 0) return 1;
    return rc == 0 ? 0 : 2;
}


// The main of a road program: a program start when E2E_PHASE names one,
// else the outer run (every test but the phases).
inline int RoadMain(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const QString phase = qEnvironmentVariable(kEnvPhase);
    if (!phase.isEmpty()) return RunProgramPhase(argc, argv, phase);
    const std::string filter = ::testing::GTEST_FLAG(filter);
    ::testing::GTEST_FLAG(filter) = filter + (filter.find('-') == std::string::npos ? "-" : ":") + "Phase.*";
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace e2e
