// The program itself: it logs in (the loopback account service with a
// stored automatic login), shows the welcome page when the option asks for
// it, ends in order (options saved) on SIGTERM and SIGINT, also while its
// update offer is showing, and at start removes what a killed run left.
#include "stagedprogram.h"

#include <fakeweb/account_service.h>
#include <fakeweb/download_server.h>
#include <fakeweb/update_server.h>
#include <httpserver.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A start after a killed run: before the catalogue opens, the program's own
// temporary files of a process that is gone and a move's copy (from the
// move's record) are removed; the files around them stay.
TEST(Program, StartRemovesWhatAKilledRunLeft) {
    httpfixture::HttpServer server;
    ASSERT_TRUE(server.Start());
    fakeweb::AccountService account(server, shelltest::kAccountPage);
    account.AddUser({"player", "secret", "Test", "User"});
    StagedProgram stage(server.HostPort());
    ASSERT_TRUE(stage.IsReady());
    ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
    const QString games = stage.Data() + QStringLiteral("/TAVI/game/games");
    const QString target = QDir::cleanPath(stage.Data() + QStringLiteral("/../newgames"));
    auto write = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    // pid_max is at most 2^22: no process has this id.
    const QStringList gone = {games + QStringLiteral("/G0001/bin_S/sub/.tavi-unzip-99999999-0"),
                              games + QStringLiteral("/MyGame_enu.txt___.bak"),
                              target + QStringLiteral("/G0001/bin_S/game.exe")};
    const QStringList kept = {games + QStringLiteral("/G0001/bin_S/game.exe"),
                              target + QStringLiteral("/G0001/bin_S/keep.txt")};
    for (const QString& path : gone + kept) ASSERT_TRUE(write(path));
    QFile record(stage.Data() + QStringLiteral("/TAVI/GamesFolderMove.txt"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write((QStringLiteral("TAVI games folder move 1\nfolder ") + target + QStringLiteral("\nphase copy\n+") +
                  target + QStringLiteral("/G0001/bin_S/game.exe\n"))
                     .toUtf8());
    record.close();

    TaviRun tavi(stage);
    ASSERT_TRUE(tavi.Start());
    ASSERT_TRUE(tavi.WaitFor("main , ShowMe")) << tavi.Text();
    for (const QString& path : gone) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(record.exists());
    const QByteArray out = tavi.Output();
    const qsizetype swept = out.indexOf("StartupSweep: removed 3 left-overs");
    EXPECT_GE(swept, 0) << tavi.Text();
    EXPECT_LT(swept, out.indexOf("main , Login")) << "before the catalogue opens";
    ASSERT_EQ(::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM), 0);
    EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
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
    // In auto mode: the advertisement, which the offer would wait for,
    // waits for the window's first opening from the tray.
    ASSERT_TRUE(tavi.Start({QStringLiteral("automode=true")}));
    ASSERT_TRUE(tavi.WaitFor("the update offer shows")) << tavi.Text();
    ASSERT_EQ(::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM), 0);
    EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
    EXPECT_TRUE(tavi.Output().contains("the offer was closed unanswered")) << tavi.Text();
    EXPECT_FALSE(tavi.Output().contains("updater started")) << tavi.Text();
    EXPECT_TRUE(tavi.Output().contains("main , Exit")) << tavi.Text();
    EXPECT_FALSE(QFile::exists(started));
}
