// The program itself: it logs in (the loopback account service with a
// stored automatic login), shows the welcome page when the option asks for
// it, and ends in order (options saved) on SIGTERM and SIGINT.
#include "stagedprogram.h"

#include <fakeweb/account_service.h>
#include <httpserver.h>

#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>

using shelltest::StagedProgram;
using shelltest::TaviRun;
using shelltest::WaitUntil;

TEST(Program, EndsInOrderOnSignals) {
    httpfixture::HttpServer server;
    ASSERT_TRUE(server.Start());
    fakeweb::AccountService account(server, shelltest::kAccountPage);
    account.AddUser({"player", "secret", "Test", "User"});
    struct Case {
        int signal;
        bool welcome;
        const char* waitFor;
    };
    for (const Case& c : {Case{SIGTERM, true, "main , Welcome"}, Case{SIGINT, false, "main , ShowMe"}}) {
        SCOPED_TRACE(c.signal);
        StagedProgram stage(server.HostPort());
        ASSERT_TRUE(stage.IsReady());
        ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
        const QString options = stage.Data() + QStringLiteral("/TAVI/TAVI.dat");
        stage.SetOption(QStringLiteral("ShowWelcome"), c.welcome);

        TaviRun tavi(stage);
        ASSERT_TRUE(tavi.Start());
        ASSERT_TRUE(tavi.WaitFor(c.waitFor)) << tavi.Text();
        // Let the welcome page's engine start up before the signal.
        WaitUntil([] { return false; }, c.welcome ? 1500 : 200);
        ASSERT_EQ(::kill(static_cast<pid_t>(tavi.Pid()), c.signal), 0);
        EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
        EXPECT_TRUE(tavi.Output().contains("main , Init"));
        EXPECT_TRUE(tavi.Output().contains("main , Exit")) << tavi.Text();
        EXPECT_EQ(tavi.Output().contains("main , Welcome"), c.welcome);
        // Options saved as on Exit.
        QSettings s(options, QSettings::IniFormat);
        EXPECT_EQ(s.value(QStringLiteral("ShowWelcome")).toString(),
                  c.welcome ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_TRUE(s.contains(QStringLiteral("AutoRun")));
    }
}
