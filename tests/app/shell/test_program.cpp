// The program itself: it starts, shows the welcome page when the option
// asks for it, and ends in order (options saved) on SIGTERM and SIGINT.
#include "shelltest.h"

#include <tavi/core/pathutil.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using shelltest::S;
using shelltest::WaitUntil;

TEST(Program, EndsInOrderOnSignals) {
    struct Case {
        int signal;
        bool welcome;
        const char* waitFor;
    };
    for (const Case& c : {Case{SIGTERM, true, "main , Welcome"}, Case{SIGINT, false, "main , ShowMe"}}) {
        SCOPED_TRACE(c.signal);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString data = home.path() + QStringLiteral("/data");
        const QString options = data + QStringLiteral("/TAVI/TAVI.dat");
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/TAVI")));
        ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/run")));
        QFile::setPermissions(home.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!c.welcome) {
            QSettings s(options, QSettings::IniFormat);
            s.setValue(QStringLiteral("ShowWelcome"), false);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess tavi;
        tavi.setProcessEnvironment(env);
        tavi.setProcessChannelMode(QProcess::MergedChannels);
        tavi.setWorkingDirectory(GetProgramFolder());
        tavi.start(GetProgramFolder() + QStringLiteral("/Tavi"), {});
        ASSERT_TRUE(tavi.waitForStarted(10000));
        QByteArray out;
        const auto read = [&] {
            out += tavi.readAll();
            return out.contains(c.waitFor);
        };
        ASSERT_TRUE(WaitUntil(read, 30000)) << out.toStdString();
        // Let the welcome page's engine start up before the signal.
        WaitUntil([] { return false; }, c.welcome ? 1500 : 200);
        ASSERT_EQ(::kill(static_cast<pid_t>(tavi.processId()), c.signal), 0);
        ASSERT_TRUE(tavi.waitForFinished(30000)) << out.toStdString();
        out += tavi.readAll();
        EXPECT_EQ(tavi.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tavi.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("main , Init"));
        EXPECT_TRUE(out.contains("main , Exit")) << out.toStdString();
        EXPECT_EQ(out.contains("main , Welcome"), c.welcome);
        // Options saved as on Exit.
        QSettings s(options, QSettings::IniFormat);
        EXPECT_EQ(s.value(QStringLiteral("ShowWelcome")).toString(),
                  c.welcome ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_TRUE(s.contains(QStringLiteral("AutoRun")));
    }
}
