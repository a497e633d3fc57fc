// The program's start-up as the user meets it: real Tavi processes against
// the loopback account service (single instance, wake-up, log order, what
// the default log level shows, the paired-device file, auto mode, portal
// commands from the real tavi_portalsend, a second start against a busy or
// silent first one), and in this process the login tries that end in
// "Login Failed." and a login at the dialog that the home page then shows.
#include "stagedprogram.h"

#include <fakeweb/account_service.h>
#include <httpserver.h>

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavilogin.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/shell/tabhome.h>
#include <tavi/shell/taviprogram.h>
#include <tavi/ui/tavimsgbox.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QLockFile>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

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

// The instance's socket and lock in the staged runtime folder.
QString InstanceSocket(const StagedProgram& stage) {
    return stage.Runtime() + QStringLiteral("/CInstanceChecker_MMF_Tavi");
}
QString InstanceLock(const StagedProgram& stage) { return InstanceSocket(stage) + QStringLiteral(".lock"); }

// The build's tavi_portalsend with the staged environment; its exit status
// (-1 when it did not end).
int PortalSend(const StagedProgram& stage, const QStringList& args) {
    QProcess tool;
    tool.setProcessEnvironment(stage.Environment());
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(GetProgramFolder() + QStringLiteral("/tavi_portalsend"), args);
    if (!tool.waitForStarted(10000) || !tool.waitForFinished(30000)) return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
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

TEST(Startup, TheDefaultLogShowsWhatAPersonFollows) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    StagedProgram stage(web.server.HostPort());
    ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
    TaviRun tavi(stage);
    QProcessEnvironment env = stage.Environment();
    env.remove(QStringLiteral("TAVI_LOG"));
    env.remove(QStringLiteral("AVAHI_COMPAT_NOWARN"));
    tavi.Process().setProcessEnvironment(env);
    ASSERT_TRUE(tavi.Start());
    ASSERT_TRUE(tavi.WaitFor("main , StartSearchBonjourService")) << tavi.Text();
    ASSERT_EQ(::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM), 0);
    EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
    // The start and the login show; the window's own trace and the DNS-SD
    // library's warning at its first use do not.
    const QByteArray out = tavi.Output();
    EXPECT_TRUE(InOrder(out, {"main , Login", "TAVILogin::On_RegisterResponse , logged in", "main , ShowMe",
                              "main , StartSearchBonjourService"}))
        << tavi.Text();
    EXPECT_FALSE(out.contains("ulexGame::ShowMe , shown")) << tavi.Text();
    EXPECT_FALSE(out.contains("*** WARNING ***")) << tavi.Text();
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

// A game portal's commands from the real tavi_portalsend: at the login
// dialog (the window is not built yet) they are logged and ignored, and the
// program lives on; after the start-up they act. Either way it ends cleanly
// and leaves neither socket nor lock behind.
TEST(Startup, PortalCommandsAtTheLoginAndAfter) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    struct Command {
        QStringList args;
        const char* logged;
    };
    const char* ignored = "before the start-up finished: ignored";
    struct Case {
        const char* name;
        bool storedLogin;
        const char* reached;
        std::vector<Command> commands;
    };
    const Case cases[] = {
        {"at the login dialog",
         false,
         "main , Login",
         {{{"command", "set;close"}, ignored},
          {{"command", "set;minimized"}, ignored},
          {{"command", "set;minimized\\nset;close"}, ignored},
          {{"command", "set;bogus"}, ignored},
          {{"command", "bogus;close"}, ignored},
          {{"wake"}, ignored},
          {{"command", "set;close"}, ignored}}},
        {"after the start-up",
         true,
         "main , StartSearchBonjourService",
         {{{"command", "set;minimized"}, "ulexGame::ParsePortalCommand , set minimized"},
          {{"command", "set;close"}, "ulexGame::ParsePortalCommand , set close"},
          {{"wake"}, "ulexGame::winEvent , wake-up\n"},
          {{"command", "set;close"}, "ulexGame::ParsePortalCommand , set close"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StagedProgram stage(web.server.HostPort());
        ASSERT_TRUE(stage.IsReady());
        if (c.storedLogin) {
            ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
        }
        TaviRun tavi(stage);
        ASSERT_TRUE(tavi.Start());
        ASSERT_TRUE(tavi.WaitFor(c.reached)) << tavi.Text();
        for (const Command& command : c.commands) {
            SCOPED_TRACE(S(command.args.join(QLatin1Char(' '))));
            const qsizetype before = tavi.Output().count(command.logged);
            EXPECT_EQ(PortalSend(stage, command.args), 0);
            EXPECT_TRUE(WaitUntil(
                [&] {
                    return tavi.Output().count(command.logged) > before ||
                           tavi.Process().state() != QProcess::Running;
                },
                30000));
            ASSERT_EQ(tavi.Process().state(), QProcess::Running) << "it ended: " << tavi.Finish() << "\n"
                                                                 << tavi.Text();
            EXPECT_GT(tavi.Output().count(command.logged), before) << tavi.Text();
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(tavi.Pid()), SIGTERM), 0);
        EXPECT_EQ(tavi.Finish(), 0) << tavi.Text();
        EXPECT_EQ(tavi.Output().contains("main , Init"), c.storedLogin);
        EXPECT_FALSE(QFileInfo::exists(InstanceSocket(stage)));
        EXPECT_FALSE(QFileInfo::exists(InstanceLock(stage)));
    }
}

// A second start while something else holds every slot of the first one's
// socket still wakes it; when the first takes no frames at all, the start
// tries twice, logs that it could not, and exits 0 all the same.
TEST(Startup, SecondStartAgainstABusyOrSilentInstance) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    {
        SCOPED_TRACE("eight idle peers hold every slot");
        StagedProgram stage(web.server.HostPort());
        ASSERT_TRUE(stage.StoreLogin(QStringLiteral("player"), QStringLiteral("secret"), true));
        TaviRun first(stage);
        ASSERT_TRUE(first.Start({QStringLiteral("automode=true")}));
        ASSERT_TRUE(first.WaitFor("main , StartSearchBonjourService")) << first.Text();
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 8; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(InstanceSocket(stage));
            ASSERT_TRUE(idle.back()->waitForConnected(5000));
        }
        TaviRun second(stage);
        ASSERT_TRUE(second.Start());
        EXPECT_EQ(second.Finish(), 0) << second.Text();
        EXPECT_TRUE(second.Output().contains("main , existing instance, so exit.")) << second.Text();
        EXPECT_TRUE(first.WaitFor("ulexGame::winEvent , wake-up\n", 30000)) << first.Text();
        ::kill(static_cast<pid_t>(first.Pid()), SIGTERM);
        EXPECT_EQ(first.Finish(), 0) << first.Text();
    }
    {
        SCOPED_TRACE("the lock is held and nobody serves");
        StagedProgram stage(web.server.HostPort());
        QLockFile held(InstanceLock(stage));
        ASSERT_TRUE(held.tryLock(0));
        TaviRun second(stage);
        ASSERT_TRUE(second.Start());
        EXPECT_EQ(second.Finish(), 0) << second.Text();
        EXPECT_TRUE(second.Output().contains("main , existing instance, so exit.")) << second.Text();
        EXPECT_EQ(second.Output().count("the running instance does not answer: trying once more"), 1)
            << second.Text();
        EXPECT_TRUE(second.Output().contains("the wake-up could not be delivered")) << second.Text();
    }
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

// Requests after the first `from` whose data text names the user.
// The paths of the requests from the from-th on that carry user's name.
std::vector<std::string> SentFor(const httpfixture::HttpServer& server, size_t from, const QString& user) {
    const std::vector<httpfixture::Request> all = server.Requests();
    std::vector<std::string> paths;
    for (size_t i = from; i < all.size(); ++i) {
        const QString data = QString::fromStdString(all[i].QueryValue("data"));
        const QString text = UnscrambleText(tavi::kScrambleKey, data);
        if (text.contains(QStringLiteral("=") + user + QStringLiteral("\r\n"))) paths.push_back(all[i].path);
    }
    return paths;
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

// A login at the start-up's dialog is the home page's login too: the
// log-out button on top, the user's name, the account page showing the
// account site for that login once it is first shown; no login request of the home page's own, no
// tab switched, "WasRun" as it was. After the log-out button nothing goes
// out for that user any more (the status report did before), the account
// page's reload button included.
TEST(Startup, LoginAtTheDialogShowsOnTheHomePage) {
    FakeService web;
    ASSERT_TRUE(web.ok);
    constexpr char kSite[] = "/member/Home.aspx";
    web.server.ServeText(kSite, "<html><body>account</body></html>");
    AppInfo* info = AppInfo::GetInstance();
    const AppInfo saved{QString()};  // the defaults, to put back
    const bool savedWelcome = info->m_ShowWelcome;
    const bool savedWasRun = info->m_WasRun;
    const QString host = QString::fromStdString(web.server.HostPort());
    for (QString* h :
         {&info->m_ServerHost, &info->m_InterfaceHost, &info->m_UpdateServer, &info->m_UpdateCheckServer})
        *h = host;
    info->m_UpdateURL = QStringLiteral("http://") + host;
    info->m_AccountPage = QLatin1String(shelltest::kAccountPage);
    info->m_AccountHomePage = QLatin1String(kSite);
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
    info->m_AutoLogin = false;
    // Neither the welcome page nor the wizard: the first start after a
    // first login, no phone paired.
    info->m_ShowWelcome = false;
    info->m_WasRun = false;
    SaveAppSettings(*info);
    QFile::remove(PairbookSetting::DefaultFilePath());
    // A monthly member: the status poll reports to the service.
    info->m_MonthMember = true;

    // Only whole steps per tick, never a wait inside one: a box the window
    // opens runs its own loop, and the ticks go on in it.
    enum class Step { Dialog, Window, SiteShown, StatusSent, LoggingOut, Quiet, Done };
    Step step = Step::Dialog;
    ulexGame* window = nullptr;
    bool accountShown = false;
    size_t atLogOut = 0;
    QDeadlineTimer quiet;
    const QDeadlineTimer giveUp(90000);
    const auto end = [&] {
        step = Step::Done;
        QCoreApplication::exit(0);
    };
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == Step::Done) return;
        if (giveUp.hasExpired()) {
            ADD_FAILURE() << "stopped at step " << static_cast<int>(step);
            end();
            return;
        }
        switch (step) {
        case Step::Dialog:
            if (TAVILogin* login = VisibleLogin()) {
                login->UserNameEdit()->setText(QStringLiteral("player"));
                login->PasswordEdit()->setText(QStringLiteral("secret"));
                QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
                step = Step::Window;
            }
            break;
        case Step::Window: {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* main = qobject_cast<ulexGame*>(w); main && main->IsStartupFinished()) window = main;
            if (!window) break;
            TabHome* home = window->Home();
            const QObjectList& kids = home->children();
            EXPECT_GT(kids.indexOf(home->LogoutButton()), kids.indexOf(home->LoginButton()))
                << "the log-out button on top";
            EXPECT_EQ(S(home->UserNameLabel()->text()), "player");
            AccountSetting* account = home->AccountPage();
            EXPECT_EQ(S(account->UserNameEdit()->text()), "player");
            EXPECT_EQ(S(account->PasswordEdit()->text()), "secret");
            EXPECT_TRUE(account->LoginPanel()->isHidden());
            EXPECT_TRUE(account->LoginButton()->isHidden());
            EXPECT_TRUE(account->AutoLoginBox()->isHidden());
            EXPECT_EQ(home->CurrentPage(), HP_PHONE) << "no pairing: the Setting tab, kept";
            EXPECT_FALSE(info->m_WasRun);
            EXPECT_FALSE(home->GameUpdateTimer()->isActive());
            step = Step::SiteShown;
            break;
        }
        case Step::SiteShown:
            // The account site for that login, loaded when its page is
            // first shown: nothing of it at start.
            if (!accountShown) {
                EXPECT_TRUE(web.server.RequestsFor(kSite).empty());
                EXPECT_EQ(window->Home()->findChild<QWebEngineView*>(), nullptr);
                window->TabButton(3)->click();
                accountShown = true;
                break;
            }
            if (web.server.RequestsFor(kSite).empty()) break;
            EXPECT_TRUE(
                UnscrambleText(tavi::kScrambleKey,
                               QString::fromStdString(web.server.RequestsFor(kSite)[0].QueryValue("data")))
                    .startsWith(QStringLiteral("UID=player\r\nPWD=secret\r\n")));
            // The status report goes out for the user logged in.
            window->On_CheckUserStatusTimer();
            step = Step::StatusSent;
            break;
        case Step::StatusSent:
            if (web.account.Requests().size() < 2) break;
            // click(): a box the window may have opened by now holds the
            // pointer, not the button.
            atLogOut = web.server.Requests().size();
            window->Home()->LogoutButton()->click();
            step = Step::LoggingOut;
            break;
        case Step::LoggingOut: {
            TabHome* home = window->Home();
            const QObjectList& kids = home->children();
            // The log-out ran: the login button lies on top again.
            if (kids.indexOf(home->LoginButton()) < kids.indexOf(home->LogoutButton())) break;
            EXPECT_TRUE(home->UserNameLabel()->text().isEmpty());
            EXPECT_TRUE(home->AccountPage()->UserNameEdit()->text().isEmpty());
            EXPECT_TRUE(home->AccountPage()->PasswordEdit()->text().isEmpty());
            EXPECT_FALSE(home->AccountPage()->LoginPanel()->isHidden());
            // Whatever asks for that user's account now sends nothing.
            window->On_CheckUserStatusTimer();
            home->On_AccountEvent(7);
            home->OnPurchaseDlgEvent(1, QString(), QString());
            home->On_RefrashAccountTimer();
            home->ReloadButton()->click();
            quiet.setRemainingTime(300);
            step = Step::Quiet;
            break;
        }
        case Step::Quiet:
            if (quiet.hasExpired()) end();
            break;
        case Step::Done: break;
        }
    });
    driver.start(20);
    qttest::LogCapture capture(qttest::LogCapture::Echo::WhenVerbose);
    const int rc = tavi::shell::RunProgram(*qApp);
    capture.Stop();
    driver.stop();

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(static_cast<int>(step), static_cast<int>(Step::Done));
    const std::vector<fakeweb::AccountRequest> requests = web.account.Requests();
    ASSERT_EQ(requests.size(), 2u) << "the dialog's login and one status report";
    EXPECT_EQ(requests[0].command, "VUSR");
    EXPECT_EQ(requests[1].command, "UserStatus");
    EXPECT_EQ(requests[1].Value("Userid"), "player");
    EXPECT_EQ(SentFor(web.server, atLogOut, QStringLiteral("player")), std::vector<std::string>{});
    EXPECT_FALSE(capture.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("secret")));

    info->m_ServerHost = saved.m_ServerHost;
    info->m_InterfaceHost = saved.m_InterfaceHost;
    info->m_UpdateServer = saved.m_UpdateServer;
    info->m_UpdateCheckServer = saved.m_UpdateCheckServer;
    info->m_UpdateURL = saved.m_UpdateURL;
    info->m_AccountPage = saved.m_AccountPage;
    info->m_AccountHomePage = saved.m_AccountHomePage;
    info->m_ShowWelcome = savedWelcome;
    info->m_WasRun = savedWasRun;
    info->m_MonthMember = saved.m_MonthMember;
    SaveAppSettings(*info);
    TAVIMsgBox::GetInstance(true);
}
