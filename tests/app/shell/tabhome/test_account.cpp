// The home page's account and store actions: a login against the account
// service stand-in on loopback, the login results, log-out and a late
// result after it, the account page's action codes and the store window's
// events.
#include "tabhometest.h"

#include "actionboxes.h"

#include "fakeweb/account_service.h"
#include "httpserver.h"

#include <tavi/account/accountactions.h>
#include <tavi/account/accountsetting.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using tabhometest::HomePage;
using tabhometest::S;

constexpr char kPage[] = "/Account/Verify.aspx";

// Whether the login button lies on top of the log-out button.
bool LoginOnTop(TabHome* h) {
    const QObjectList& kids = h->children();
    return kids.indexOf(h->LoginButton()) > kids.indexOf(h->LogoutButton());
}

// The store windows open on the home page.
QList<TAVIPurchaseDlg*> StoreWindows(TabHome* h) { return h->findChildren<TAVIPurchaseDlg*>(); }

// How often the account page was told to reload its view.
constexpr char kReloadLine[] = "AccountSetting::OnPurchaseDlgEvent , Call Force Reflash Function.";

// How often the main window was asked for the home tab.
int HomeTabAsks(const QSignalSpy& events) {
    int n = 0;
    for (const QList<QVariant>& args : events) n += args.at(0).toInt() == 5 ? 1 : 0;
    return n;
}

class Account : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        AppInfo* info = AppInfo::GetInstance();
        m_Saved = {info->m_ServerHost,   info->m_AccountPage,   info->m_Language,    info->m_OEMCode,
                   info->m_RegisterPage, info->m_ForgotPwdPage, info->m_PurchaseURL, info->m_CurUserPassword};
        m_SavedWasRun = info->m_WasRun;
        info->m_ServerHost = QString::fromStdString(server.HostPort());
        info->m_AccountPage = QString::fromLatin1(kPage);
        info->m_Language = "enu";
        info->m_OEMCode = "7";
        info->m_RegisterPage = "/Account/Register.aspx";
        info->m_ForgotPwdPage = "/Account/Forgot.aspx";
        info->m_PurchaseURL = "/Store/Buy.aspx";
        info->m_CurUserPassword.clear();
        info->m_WasRun = true;
        fakeweb::AccountUser alice;
        alice.userId = "alice";
        alice.password = "pw-alice-1";
        alice.firstName = "Alice";
        service.AddUser(alice);
        fakeweb::AccountUser bob;
        bob.userId = "bob";
        bob.password = "pw-bob-1";
        bob.firstName = "Bob";
        service.AddUser(bob);
        auto backend = std::make_unique<RecordingShellBackend>();
        shell = backend.get();
        ShellOpen::GetInstance()->SetBackend(std::move(backend));
    }
    void TearDown() override {
        page.home.reset();
        ShellOpen::GetInstance()->SetBackend(nullptr);
        AppInfo* info = AppInfo::GetInstance();
        info->m_ServerHost = m_Saved[0];
        info->m_AccountPage = m_Saved[1];
        info->m_Language = m_Saved[2];
        info->m_OEMCode = m_Saved[3];
        info->m_RegisterPage = m_Saved[4];
        info->m_ForgotPwdPage = m_Saved[5];
        info->m_PurchaseURL = m_Saved[6];
        info->m_CurUserPassword = m_Saved[7];
        info->m_WasRun = m_SavedWasRun;
        info->m_LoginFlag = 0;
        info->m_PromptShown = false;
        EXPECT_TRUE(log.Matching("pw-").isEmpty()) << S(log.Matching("pw-").join('\n'));
    }
    TabHome* home() const { return page.home.get(); }

    // Logs in through the account page's signal and waits until the home
    // page has taken the result.
    void LogIn(const QString& user, const QString& pwd) {
        QSignalSpy results(&home()->ItemSet(), &GameItemSet::LoginResponse);
        emit home()->AccountPage()->AccountLogin(user, pwd);
        ASSERT_TRUE(tabhometest::WaitUntil([&] { return !results.isEmpty(); }, 20000));
    }

    qttest::LogCapture log{qttest::LogCapture::Echo::WhenVerbose};
    HomePage page;
    httpfixture::HttpServer server;
    fakeweb::AccountService service{server, kPage};
    RecordingShellBackend* shell = nullptr;

private:
    std::array<QString, 8> m_Saved;
    bool m_SavedWasRun = false;
};

TEST_F(Account, LoginResultsAgainstTheService) {
    struct Case {
        const char* user;
        const char* pwd;
        const char* status;
        bool loggedIn;
    };
    const Case cases[] = {
        {"nobody", "pw-x", "Not registered.", false},
        {"alice", "pw-wrong", "Password error.", false},
        {"alice", "pw-alice-1", "Login Succeed.", true},
    };
    AppInfo* info = AppInfo::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        home()->ResumeTimer()->stop();
        QSignalSpy resumed(home()->ResumeTimer(), &QTimer::timeout);
        QSignalSpy events(home(), &TabHome::TabEvent);
        LogIn(c.user, c.pwd);
        EXPECT_EQ(S(home()->StatusText()), c.status);
        EXPECT_EQ(LoginOnTop(home()), !c.loggedIn);
        EXPECT_EQ(info->m_LoginFlag, c.loggedIn ? 1 : 0);
        // A refused login forgot the user: the first success switches tabs.
        EXPECT_EQ(HomeTabAsks(events), c.loggedIn ? 1 : 0);
        EXPECT_EQ(S(info->m_CurUserID), c.loggedIn ? "alice" : "");
        if (!c.loggedIn) {
            EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
        }
        EXPECT_TRUE(home()->ResumeTimer()->isActive() || !resumed.isEmpty())
            << "the resumption started again";
    }
    EXPECT_EQ(S(home()->UserNameLabel()->text()), "Alice");
    EXPECT_EQ(S(home()->AccountPage()->UserNameEdit()->text()), "alice");
}

TEST_F(Account, SameUserTwiceShowsTheHomeTabBothTimes) {
    QSignalSpy events(home(), &TabHome::TabEvent);
    LogIn("alice", "pw-alice-1");
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toInt(), 5);
    LogIn("alice", "pw-alice-1");
    EXPECT_EQ(events.count(), 2) << "On_AccountLogin cleared the remembered user";
    // A success for another user after a first one does not.
    events.clear();
    AppInfo::GetInstance()->m_CurUserID = "bob";
    home()->On_LoginResponse(0);
    EXPECT_EQ(events.count(), 0);
    // That success remembered bob: his own login forgets him again, so its
    // success switches to the home tab.
    LogIn("bob", "pw-bob-1");
    EXPECT_EQ(S(home()->StatusText()), "Login Succeed.");
    EXPECT_EQ(HomeTabAsks(events), 1);
}

TEST_F(Account, LateResultAfterLogOutIsIgnored) {
    LogIn("alice", "pw-alice-1");
    ASSERT_FALSE(LoginOnTop(home()));
    home()->On_LogOut();
    EXPECT_TRUE(LoginOnTop(home()));
    EXPECT_EQ(S(home()->StatusText()), "Logout.");
    EXPECT_TRUE(home()->UserNameLabel()->text().isEmpty());
    EXPECT_TRUE(home()->AccountPage()->UserNameEdit()->text().isEmpty());
    const QString accountLine = home()->AccountPage()->StatusLine()->text();
    home()->ResumeTimer()->start();
    home()->GameUpdateTimer()->stop();
    AppInfo::GetInstance()->m_LoginFlag = 1;
    AppInfo::GetInstance()->m_CurUserID = "alice";

    QSignalSpy events(home(), &TabHome::TabEvent);
    home()->On_LoginResponse(0);
    EXPECT_FALSE(home()->ResumeTimer()->isActive()) << "stopped";
    EXPECT_FALSE(home()->GameUpdateTimer()->isActive()) << "not started";
    EXPECT_EQ(AppInfo::GetInstance()->m_LoginFlag, 0);
    EXPECT_EQ(S(home()->StatusText()), "Logout.");
    EXPECT_TRUE(LoginOnTop(home()));
    EXPECT_EQ(events.count(), 0) << "no tab switched";
    EXPECT_EQ(S(AppInfo::GetInstance()->m_CurUserID), "alice") << "credentials untouched";
    EXPECT_EQ(home()->AccountPage()->StatusLine()->text(), accountLine) << "the account page is not told";
    EXPECT_TRUE(log.Holds(" , m_bOnLogout = true --> return"));
    // The next login clears the flag: its result is taken.
    LogIn("alice", "pw-alice-1");
    EXPECT_EQ(S(home()->StatusText()), "Login Succeed.");
    EXPECT_FALSE(LoginOnTop(home()));
    EXPECT_EQ(HomeTabAsks(events), 1);
}

// Log-out forgets the user and password (nobody is logged in), the stored
// automatic login stays; nothing goes out for that user afterwards: no new
// login from the account page or the store window, no store window for
// "Buy", no refresh of the account page.
TEST_F(Account, LogOutForgetsTheUserButNotTheStoredLogin) {
    AppInfo* info = AppInfo::GetInstance();
    home()->AccountPage()->AutoLoginBox()->setChecked(true);
    LogIn("alice", "pw-alice-1");
    ASSERT_EQ(S(info->m_CurUserID), "alice");
    ASSERT_TRUE(info->m_AutoLogin);
    home()->On_LogOut();
    EXPECT_TRUE(info->m_CurUserID.isEmpty());
    EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
    EXPECT_TRUE(info->m_AutoLogin);
    EXPECT_EQ(S(home()->ItemSet().GetLoginUserID()), "alice");

    const size_t sent = service.Requests().size();
    const int reloads = log.Matching(kReloadLine).size();
    home()->On_AccountEvent(7);
    home()->OnPurchaseDlgEvent(1, QString(), QString());
    home()->On_RefrashAccountTimer();
    {
        tabhometest::BoxTexts boxes;
        GameItem game;
        game.GameID = "G0001";
        home()->On_DetailAction(static_cast<Detail>(5), game);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Please login first!")});
    }
    EXPECT_TRUE(StoreWindows(home()).isEmpty());
    EXPECT_TRUE(shell->Urls().isEmpty());
    EXPECT_EQ(log.Matching(kReloadLine).size(), reloads) << "the account page is not reloaded";
    tabhometest::Spin(300);
    EXPECT_EQ(service.Requests().size(), sent);
}

// The user the start-up's dialog logged in takes the same look as a login
// here, with no request: the catalogue's first name when it stored this
// user's login, else the user name; nobody logged in leaves the page as it is.
TEST_F(Account, StartupLoginTakesTheLoggedInLook) {
    LogIn("alice", "pw-alice-1");
    home()->On_LogOut();
    ASSERT_EQ(S(home()->ItemSet().GetLoginUserID()), "alice");
    home()->ResumeTimer()->stop();
    home()->GameUpdateTimer()->stop();
    QSignalSpy events(home(), &TabHome::TabEvent);
    const size_t sent = service.Requests().size();
    AppInfo* info = AppInfo::GetInstance();
    info->m_WasRun = false;
    struct Case {
        const char* user;
        const char* label;
    };
    for (const Case c : {Case{"", ""}, Case{"alice", "Alice"}, Case{"bob", "bob"}}) {
        SCOPED_TRACE(c.user);
        info->m_CurUserID = c.user;
        info->m_CurUserPassword = *c.user ? "pw-x" : "";
        home()->TakeStartupLogin();
        const bool in = *c.user != '\0';
        EXPECT_EQ(LoginOnTop(home()), !in);
        EXPECT_EQ(S(home()->UserNameLabel()->text()), c.label);
        EXPECT_EQ(S(home()->AccountPage()->UserNameEdit()->text()), c.user);
        EXPECT_EQ(S(home()->AccountPage()->PasswordEdit()->text()), in ? "pw-x" : "");
        EXPECT_EQ(home()->AccountPage()->LoginPanel()->isHidden(), in);
    }
    EXPECT_EQ(events.count(), 0) << "no tab switched";
    EXPECT_FALSE(info->m_WasRun);
    EXPECT_FALSE(home()->ResumeTimer()->isActive()) << "no download resumed";
    EXPECT_FALSE(home()->GameUpdateTimer()->isActive());
    tabhometest::Spin(300);
    EXPECT_EQ(service.Requests().size(), sent);
    // The last one, bob, is remembered as logged in: another user's success
    // then does not switch to the home tab.
    info->m_WasRun = true;
    LogIn("alice", "pw-alice-1");
    EXPECT_EQ(S(home()->StatusText()), "Login Succeed.");
    EXPECT_EQ(HomeTabAsks(events), 0);
    info->m_CurUserPassword.clear();
}

// A page behind another tab costs nothing at start: the home page holds no
// web view until a page with one is shown, and the account site of the
// start-up's login loads when the account page is first shown, for that
// login.
TEST_F(Account, TheAccountSiteLoadsWhenItsPageIsFirstShown) {
    constexpr char kSite[] = "/member/Home.aspx";
    server.ServeText(kSite, "<html><body>account</body></html>");
    AppInfo* info = AppInfo::GetInstance();
    const QString savedSite = info->m_AccountHomePage;
    info->m_AccountHomePage = QLatin1String(kSite);
    info->m_CurUserID = QStringLiteral("alice");
    info->m_CurUserPassword = QStringLiteral("pw-alice-1");
    // On screen as at start: the home tab (the game detail panel hidden).
    home()->ShowPage(HP_HOME);
    ASSERT_TRUE(home()->isVisible());
    home()->TakeStartupLogin();
    EXPECT_EQ(home()->findChild<QWebEngineView*>(), nullptr);
    EXPECT_EQ(home()->findChild<QWebEnginePage*>(), nullptr);

    home()->ShowPage(HP_ACCOUNT);
    // Made once the page's showing is done.
    QWebEngineView* view = nullptr;
    ASSERT_TRUE(tabhometest::WaitUntil([&] {
        return (view = home()->findChild<QWebEngineView*>(QStringLiteral("AccountWebView"))) != nullptr;
    }));
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(home()->AccountPage()->LoginPanel()->isHidden());
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !server.RequestsFor(kSite).empty(); }));
    EXPECT_TRUE(UnscrambleText(tavi::kScrambleKey,
                               QString::fromStdString(server.RequestsFor(kSite)[0].QueryValue("data")))
                    .startsWith(QStringLiteral("UID=alice\r\nPWD=pw-alice-1\r\n")));
    // The other pages still hold none.
    EXPECT_EQ(home()->findChildren<QWebEngineView*>().size(), 1);

    home()->hide();
    info->m_AccountHomePage = savedSite;
    info->m_CurUserID.clear();
}

TEST_F(Account, ResultTwoWithAFirstNameKnown) {
    LogIn("alice", "pw-alice-1");
    ASSERT_EQ(S(home()->ItemSet().GetLoginFirstName()), "Alice");
    AppInfo* info = AppInfo::GetInstance();
    info->m_AutoLogin = true;
    home()->On_LoginResponse(2);
    EXPECT_EQ(S(home()->StatusText()), "Can not connect to server.");
    EXPECT_TRUE(info->m_CurUserID.isEmpty());
    EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
    EXPECT_FALSE(info->m_AutoLogin);
    EXPECT_FALSE(LoginOnTop(home())) << "buttons unchanged";
    // alice stays remembered for codes 2 and 7: another user's success then
    // does not switch to the home tab.
    QSignalSpy events(home(), &TabHome::TabEvent);
    LogIn("bob", "pw-bob-1");
    EXPECT_EQ(S(home()->StatusText()), "Login Succeed.");
    EXPECT_EQ(HomeTabAsks(events), 0);
}

TEST_F(Account, OtherResultCodes) {
    struct Case {
        int code;
        const char* status;
        bool loginOnTop;
    };
    const Case cases[] = {{7, "Timeout.", false}, {8, "Server error.", true}, {42, "Login Succeed.", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LogIn("alice", "pw-alice-1");
        home()->On_LoginResponse(c.code);
        EXPECT_EQ(S(home()->StatusText()), c.status);
        EXPECT_EQ(LoginOnTop(home()), c.loginOnTop);
        EXPECT_TRUE(AppInfo::GetInstance()->m_CurUserID.isEmpty());
        EXPECT_EQ(AppInfo::GetInstance()->m_LoginFlag, 0);
    }
}

TEST_F(Account, RegisterAndForgotPagesOpenInTheBrowser) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
    struct Case {
        int code;
        const char* path;
    };
    for (const Case c : {Case{2, "/Account/Register.aspx"}, Case{3, "/Account/Forgot.aspx"}}) {
        SCOPED_TRACE(c.code);
        shell->m_Entries.clear();
        home()->On_AccountEvent(c.code);
        ASSERT_EQ(shell->Urls().size(), 1);
        const QUrl url = shell->Urls().first();
        EXPECT_EQ(S(url.scheme()), "http");
        EXPECT_EQ(S(url.authority()), server.HostPort());
        EXPECT_EQ(S(url.path()), c.path);
        const QUrlQuery query(url);
        EXPECT_EQ(S(query.queryItemValue("lang")), "enu");
        EXPECT_EQ(S(UnscrambleText(tavi::kScrambleKey, query.queryItemValue("data"))),
                  "UID=\r\nPWD=\r\nUDID=\r\nOEMCODE=7\r\nLANG=enu");
    }
    // With a user the text carries the scrambled password, never the log.
    info->m_CurUserID = "alice";
    info->m_CurUserPassword = "pw-alice-1";
    shell->m_Entries.clear();
    home()->On_AccountEvent(2);
    ASSERT_EQ(shell->Urls().size(), 1);
    EXPECT_EQ(S(UnscrambleText(tavi::kScrambleKey, QUrlQuery(shell->Urls().first()).queryItemValue("data"))),
              "UID=alice\r\nPWD=pw-alice-1\r\nUDID=\r\nOEMCODE=7\r\nLANG=enu");
    info->m_CurUserPassword.clear();
}

TEST_F(Account, DownloadQueueEventsAndLoginAgain) {
    GameItemSet& set = home()->ItemSet();
    // The catalogue's flag: true holds its queue, false lets it run.
    home()->On_AccountEvent(6);
    EXPECT_TRUE(set.IsDownloadBusy()) << "held, nothing under way";
    home()->On_AccountEvent(8);
    EXPECT_FALSE(set.IsDownloadBusy());
    home()->On_AccountEvent(6);
    AppInfo::GetInstance()->m_CurUserID = "alice";
    AppInfo::GetInstance()->m_CurUserPassword = "pw-alice-1";
    const size_t before = service.Requests().size();
    home()->On_AccountEvent(7);
    ASSERT_TRUE(service.WaitForRequests(before + 1, std::chrono::seconds(20)));
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return home()->StatusText() == "Login Succeed."; }, 20000));
    // Log-out hands it false.
    home()->On_LogOut();
    EXPECT_FALSE(set.IsDownloadBusy());
    EXPECT_FALSE(AppInfo::GetInstance()->m_PromptShown);
}

TEST_F(Account, StoreWindowEvents) {
    // 1 logs in again with the window's user, else AppInfo's.
    const size_t before = service.Requests().size();
    home()->OnPurchaseDlgEvent(1, "alice", "pw-alice-1");
    ASSERT_TRUE(service.WaitForRequests(before + 1, std::chrono::seconds(20)));
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return home()->StatusText() == "Login Succeed."; }, 20000));
    EXPECT_TRUE(log.Holds("TabHome::OnPurchaseDlgEvent , Call ReLogIn Function."));
    // 2 logs in through the account page, which hands the login back.
    const size_t sentBefore = service.Requests().size();
    // "Logging..." shows only until the reply: every status shown is kept.
    auto* actions = home()->findChild<tavi::account::AccountActions*>();
    ASSERT_NE(actions, nullptr);
    QSignalSpy shown(actions, &tavi::account::AccountActions::ShowStatus);
    home()->OnPurchaseDlgEvent(2, "alice", "pw-alice-1");
    EXPECT_EQ(S(home()->AccountPage()->UserNameEdit()->text()), "alice");
    ASSERT_TRUE(tabhometest::WaitUntil([&] {
        return std::any_of(shown.cbegin(), shown.cend(), [](const QList<QVariant>& args) {
            return args.value(0).toString() == "Logging...";
        });
    }));
    ASSERT_TRUE(service.WaitForRequests(sentBefore + 1, std::chrono::seconds(20)));
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return home()->StatusText() == "Login Succeed."; }, 20000));
    // 3 without a remembered window does nothing; the short forms work.
    home()->OnPurchaseDlgEvent(3);
    home()->OnPurchaseDlgEvent(9, "x");
    EXPECT_TRUE(StoreWindows(home()).isEmpty());
}

TEST_F(Account, OpenDialogOnlyOnceAndForgetsItOnClose) {
    const QString url = QString::fromStdString(server.Url("/Store/Page.aspx"));
    home()->On_OpenDialog(url, "u", "p", "x=1", "Widget");
    ASSERT_EQ(StoreWindows(home()).size(), 1);
    TAVIPurchaseDlg* first = StoreWindows(home()).first();
    EXPECT_FALSE(first->isHidden());
    EXPECT_EQ(first->parentWidget(), home());
    home()->On_OpenDialog(url, "u", "p", "", "Widget");
    EXPECT_EQ(StoreWindows(home()), QList<TAVIPurchaseDlg*>{first}) << "a second one is ignored";
    // Closing, the window is forgotten: the next one opens.
    emit first->PurchaseDlgEvent(3);
    home()->On_OpenDialog(url, "u", "p", "", "Widget");
    const QList<TAVIPurchaseDlg*> windows = StoreWindows(home());
    ASSERT_EQ(windows.size(), 2);
    for (TAVIPurchaseDlg* w : windows) {
        emit w->PurchaseDlgEvent(3);
        w->close();
    }
}

// A store address that is no http or https address opens no window; a
// later web address still does.
TEST_F(Account, OpenDialogOnlyForWebAddresses) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        home()->On_OpenDialog(QString::fromLatin1(url), "u", "p", "x=1", "Widget");
        EXPECT_TRUE(StoreWindows(home()).isEmpty());
    }
    home()->On_OpenDialog(QString::fromStdString(server.Url("/Store/Page.aspx")), "u", "p", "x=1", "Widget");
    ASSERT_EQ(StoreWindows(home()).size(), 1);
    TAVIPurchaseDlg* window = StoreWindows(home()).first();
    emit window->PurchaseDlgEvent(3);
    window->close();
}

// The catalogue's signals reach the account actions inside the emit; the
// account page's signals and the two buttons only from the event loop.
TEST_F(Account, SignalsReachTheActions) {
    GameItemSet& set = home()->ItemSet();
    AccountSetting* account = home()->AccountPage();
    emit set.OpenDialog(QString::fromStdString(server.Url("/Store/Page.aspx")), "", "", "", "Widget");
    ASSERT_EQ(StoreWindows(home()).size(), 1);
    TAVIPurchaseDlg* window = StoreWindows(home()).first();
    emit window->PurchaseDlgEvent(3);
    window->close();
    emit set.LoginResponse(2);
    EXPECT_EQ(S(home()->StatusText()), "Can not connect to server.");

    set.SetDownloadEnabled(false);
    QSignalSpy events(home(), &TabHome::TabEvent);
    struct Case {
        const char* what;
        std::function<void()> fire;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        {"account login", [&] { emit account->AccountLogin("alice", "pw-alice-1"); },
         [&] { return home()->StatusText() == "Login Succeed."; }},
        {"account event", [&] { emit account->AccountEvent(6); }, [&] { return set.IsDownloadBusy(); }},
        {"log-out button", [&] { home()->LogoutButton()->click(); },
         [&] { return home()->StatusText() == "Logout."; }},
        {"log-in button", [&] { home()->LoginButton()->click(); }, [&] { return events.count() == 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fire();
        EXPECT_FALSE(c.done()) << "not before the event loop";
        ASSERT_TRUE(tabhometest::WaitUntil(c.done, 20000));
    }
    ASSERT_EQ(events.count(), 2) << "the first login switched tabs, then the button asked for the login page";
    EXPECT_EQ(events.at(1).at(0).toInt(), 8);
}

}  // namespace
