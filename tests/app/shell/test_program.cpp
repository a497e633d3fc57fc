// The program itself: it logs in (the loopback account service with a
// stored automatic login), shows the welcome page when the option asks for
// it, and ends in order (options saved) on SIGTERM and SIGINT, also while
// its update offer is showing.
#include "stagedprogram.h"

#include <fakeweb/account_service.h>
#include <fakeweb/download_server.h>
#include <fakeweb/update_server.h>
#include <httpserver.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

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

// A signal while the update offer shows ends the program, and the offer
// with it, unanswered: the updater is not started (it would install the
// update and start the program again).
TEST(Program, SignalDuringTheUpdateOfferStartsNoUpdater) {
    httpfixture::HttpServer server;
    ASSERT_TRUE(server.Start());
    fakeweb::AccountService account(server, shelltest::kAccountPage);
    account.AddUser({"player", "secret", "Test", "User"});
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    fakeweb::UpdateServer update(server, served.path().toStdString() + "/patch");
    ASSERT_FALSE(update.SetVersionList({"APP=1.0.0.6000,1.0.0.7000"}).empty());
    // A game list, so that no "Internet is required" box stands in the way.
    fakeweb::DownloadServer downloads(server, served.path().toStdString() + "/lists");
    fakeweb::CatalogueText home;
    home.games = {fakeweb::MakeGame("TV000001", "Game 1")};
    ASSERT_FALSE(downloads.SetHomeList("enu", home).empty());

    StagedProgram stage(server.HostPort(), {QStringLiteral("AppVersion\t1.0.0.6091"),
                                            QStringLiteral("UpdateRootPath\t") + QString::fromStdString(update.RootPath())});
    ASSERT_TRUE(stage.IsReady());
    ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
    // The updater beside the program: a stub that records its start.
    const QString updater = stage.ProgramFolder() + QStringLiteral("/Freshet");
    const QString started = stage.ProgramFolder() + QStringLiteral("/updater-started");
    {
        QFile f(updater);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/updater-started\"\n");
    }
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TaviRun tavi(stage);
    ASSERT_TRUE(tavi.Start());
    ASSERT_TRUE(tavi.WaitFor("the update offer shows")) << tavi.Text();
    ASSERT_EQ(::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM), 0);
    EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
    EXPECT_TRUE(tavi.Output().contains("the offer was closed unanswered")) << tavi.Text();
    EXPECT_FALSE(tavi.Output().contains("updater started")) << tavi.Text();
    EXPECT_TRUE(tavi.Output().contains("main , Exit")) << tavi.Text();
    EXPECT_FALSE(QFile::exists(started));
}
