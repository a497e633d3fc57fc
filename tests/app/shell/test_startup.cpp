// The program's start-up as the user meets it: real Tavi processes against
// the loopback account service (single instance, wake-up, log order, the
// paired-device file, auto mode), and in this process the login tries that
// end in "Login Failed.".
#include "stagedprogram.h"

#include <fakeweb/account_service.h>
#include <httpserver.h>

#include <tavi/account/tavilogin.h>
#include <tavi/core/appinfo.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/shell/taviprogram.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using shelltest::S;
using shelltest::StagedProgram;
using shelltest::TaviRun;
using shelltest::WaitUntil;

namespace {

// The loopback account service with the demo user.
struct FakeService {
    httpfixture::HttpServer server;
    fakeweb::AccountService account{server, shelltest::kAccountPage};
    bool ok = false;
    FakeService() {
        ok = server.Start();
        account.AddUser({"player", "secret", "Test", "User"});
    }
};

// Position of each text in out, in order; false when one is missing or
// out of order.
bool InOrder(const QByteArray& out, std::initializer_list<const char*> texts) {
    qsizetype at = 0;
    for (const char* t : texts) {
        const qsizetype found = out.indexOf(t, at);
        if (found < 0) return false;
        at = found + 1;
    }
    return true;
}

}  // namespace

TEST(Startup, LogOrderAndPairbookFileCreated) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    StagedProgram stage(web.server.HostPort());
    ASSERT_TRUE(stage.IsReady());
    ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
    ASSERT_FALSE(QFileInfo::exists(stage.PairbookFile()));

    TaviRun tavi(stage);
    ASSERT_TRUE(tavi.Start());
    ASSERT_TRUE(tavi.WaitFor("main , StartSearchBonjourService")) << tavi.Text();
    EXPECT_TRUE(InOrder(tavi.Output(),
                        {"main Working Dir : ", "main , Login", "main , Init", "main , setLanguage",
                         "main , ShowMe", "ulexGame::ShowMe , shown", "main , StartSearchBonjourService"}))
        << tavi.Text();
    EXPECT_FALSE(tavi.Output().contains("secret")) << "no password in the log";

    QFile book(stage.PairbookFile());
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_EQ(book.readAll(),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Pairbook></Pairbook>"));

    ASSERT_EQ(::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM), 0);
    EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
}

TEST(Startup, ExistingPairbookFileKeptByteForByte) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    StagedProgram stage(web.server.HostPort());
    ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
    const QByteArray mine("<Pairbook>\n<iPhone name=\"kept\" pin=\"1234\" />\n</Pairbook>  ");
    {
        QFile f(stage.PairbookFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mine);
    }
    TaviRun tavi(stage);
    ASSERT_TRUE(tavi.Start());
    ASSERT_TRUE(tavi.WaitFor("main , StartSearchBonjourService")) << tavi.Text();
    ::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM);
    EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
    QFile f(stage.PairbookFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), mine);
}

TEST(Startup, AutoModeArgument) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    struct Case {
        const char* arg;
        bool hidden;
    };
    for (const Case c : {Case{"automode=true", true}, Case{"automode=x", false}, Case{"automode", false}}) {
        SCOPED_TRACE(c.arg);
        StagedProgram stage(web.server.HostPort());
        ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
        TaviRun tavi(stage);
        ASSERT_TRUE(tavi.Start({QString::fromLatin1(c.arg)}));
        ASSERT_TRUE(tavi.WaitFor("main , StartSearchBonjourService")) << tavi.Text();
        EXPECT_EQ(tavi.Output().contains("ulexGame::ShowMe , hidden in the notification area"), c.hidden);
        EXPECT_EQ(tavi.Output().contains("ulexGame::ShowMe , shown"), !c.hidden);
        ::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM);
        EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
    }
}

TEST(Startup, CommandLineTable) {
    struct Case {
        QStringList args;
        bool automode;
    };
    const Case cases[] = {
        {{"Tavi", "automode=true"}, true},
        {{"Tavi", "AutoMode=true"}, true},
        {{"Tavi", "  automode=true  "}, true},
        {{"Tavi", "automode=TRUE"}, false},
        {{"Tavi", "automode=x"}, false},
        {{"Tavi", "automode"}, false},
        {{"Tavi", "=automode=true"}, false},
        {{"Tavi", "automode=true", "automode=no"}, false},
        {{"Tavi", "automode=no", "other=1", "automode=true"}, true},
        {{"automode=true"}, false},  // the program name is never read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.args.join(QLatin1Char('|'))));
        bool automode = false;
        tavi::shell::ReadCommandLine(c.args, automode);
        EXPECT_EQ(automode, c.automode);
    }
}

TEST(Startup, SecondInstanceWakesTheFirst) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    StagedProgram stage(web.server.HostPort());
    ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
    TaviRun first(stage);
    ASSERT_TRUE(first.Start({QStringLiteral("automode=true")}));
    ASSERT_TRUE(first.WaitFor("main , StartSearchBonjourService")) << first.Text();
    ASSERT_TRUE(first.Output().contains("hidden in the notification area"));

    TaviRun second(stage);
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.Finish(), 0) << second.Text();
    EXPECT_TRUE(second.Output().contains("main , existing instance, so exit.")) << second.Text();
    EXPECT_FALSE(second.Output().contains("main , Login"));
    EXPECT_TRUE(first.WaitFor("ulexGame::winEvent , wake-up", 20000)) << first.Text();

    ::kill(static_cast<pid_t>(first.Pid()), SIGTERM);
    EXPECT_EQ(first.Finish(), 0) << first.Text();
}

TEST(Startup, SecondStartDuringLoginExitsAndTheWakeUpIsIgnored) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    StagedProgram stage(web.server.HostPort());
    // No stored login: the first instance waits at its login dialog.
    TaviRun first(stage);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitFor("main , Login")) << first.Text();

    TaviRun second(stage);
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.Finish(), 0) << second.Text();
    EXPECT_TRUE(second.Output().contains("existing instance, so exit."));
    EXPECT_TRUE(first.WaitFor("wake-up before the start-up finished: ignored", 20000)) << first.Text();

    ::kill(static_cast<pid_t>(first.Pid()), SIGTERM);
    EXPECT_EQ(first.Finish(), 0) << first.Text();
    EXPECT_FALSE(first.Output().contains("main , Init"));
}

TEST(Startup, KilledInstanceDoesNotBlock) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    StagedProgram stage(web.server.HostPort());
    ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
    {
        TaviRun first(stage);
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(first.WaitFor("main , StartSearchBonjourService")) << first.Text();
        ::kill(static_cast<pid_t>(first.Pid()), SIGKILL);
        EXPECT_EQ(first.Finish(), -1001);
    }
    // Its lock and socket are left behind.
    EXPECT_TRUE(QFileInfo::exists(stage.Runtime() + QStringLiteral("/CInstanceChecker_MMF_Tavi.lock")));
    TaviRun next(stage);
    ASSERT_TRUE(next.Start());
    ASSERT_TRUE(next.WaitFor("main , StartSearchBonjourService")) << next.Text();
    EXPECT_FALSE(next.Output().contains("existing instance"));
    // And it serves the socket itself: a third start finds it.
    TaviRun third(stage);
    ASSERT_TRUE(third.Start());
    EXPECT_EQ(third.Finish(), 0);
    EXPECT_TRUE(third.Output().contains("existing instance, so exit."));
    ::kill(static_cast<pid_t>(next.Pid()), SIGTERM);
    EXPECT_EQ(next.Finish(), 0) << next.Text();
}

// ---- Login tries, in this process --------------------------------------------

namespace {

TAVILogin* VisibleLogin() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<TAVILogin*>(w); login && login->isVisible()) return login;
    return nullptr;
}

}  // namespace

TEST(Startup, RefusedLoginsEndWithMinusOne) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    AppInfo* info = AppInfo::GetInstance();
    const AppInfo saved{QString()};  // the defaults, to put back
    info->m_ServerHost = QString::fromStdString(web.server.HostPort());
    info->m_InterfaceHost = info->m_ServerHost;
    info->m_AccountPage = QLatin1String(shelltest::kAccountPage);
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
    info->m_AutoLogin = false;

    struct Case {
        const char* name;
        bool closeButton;  // the dialog's close button instead of three refusals
        int requests;
    };
    for (const Case c : {Case{"three refusals", false, 3}, Case{"close button", true, 1}}) {
        SCOPED_TRACE(c.name);
        web.account.ClearRequests();
        qttest::LogCapture capture(qttest::LogCapture::Echo::Previous);
        int tries = 0;
        bool driving = true;
        // Each try: type a wrong password, wait for the refusal, then leave
        // the dialog (Escape) or press its close button.
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            TAVILogin* login = VisibleLogin();
            if (!login || !driving) return;
            driving = false;
            ++tries;
            login->UserNameEdit()->setText(QStringLiteral("player"));
            login->PasswordEdit()->setText(QStringLiteral("wrong"));
            QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
            WaitUntil([&] { return web.account.Requests().size() >= static_cast<size_t>(tries); }, 20000);
            WaitUntil([&] { return !login->IsTimeoutRunning(); }, 20000);
            if (c.closeButton)
                QTest::mouseClick(login->CloseButton(), Qt::LeftButton);
            else
                QTest::keyClick(login, Qt::Key_Escape);
            driving = true;
        });
        driver.start(50);
        const int rc = tavi::shell::RunProgram(*qApp);
        driver.stop();
        capture.Stop();

        EXPECT_EQ(rc, -1);
        EXPECT_EQ(tries, c.requests);
        EXPECT_EQ(web.account.Requests().size(), static_cast<size_t>(c.requests));
        EXPECT_TRUE(info->m_CurUserID.isEmpty());
        EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
        const QStringList log = capture.Lines();
        EXPECT_TRUE(log.contains(QStringLiteral("main Login Failed."))) << S(log.join(QLatin1Char('\n')));
        EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("main , Init")));
    }
    info->m_ServerHost = saved.m_ServerHost;
    info->m_InterfaceHost = saved.m_InterfaceHost;
    info->m_AccountPage = saved.m_AccountPage;
    // The options the run saved are the test main's again.
    TAVIMsgBox::GetInstance(true);
}
