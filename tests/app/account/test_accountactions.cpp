// The account actions without a home page: a real catalogue logging in
// against the account service on loopback, the real account page, two
// buttons at one place and a plain window for the store; what a person
// sees comes as the actions' signals, the buttons' stacking, the page's
// fields, the opened links and the store windows.
#include "accounttest.h"

#include <tavi/account/accountactions.h>
#include <tavi/account/accountsetting.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/tavimsgbox.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

using namespace accounttest;
using tavi::account::AccountActions;

namespace {

// What the actions asked of the rest of the home page, in order.
struct Asked {
    explicit Asked(AccountActions& a) {
        QObject::connect(&a, &AccountActions::ShowStatus, &a,
                         [this](const QString& t) { lines << "status " + t; });
        QObject::connect(&a, &AccountActions::RepeatStatus, &a, [this] { lines << "status again"; });
        QObject::connect(&a, &AccountActions::ShowUserName, &a,
                         [this](const QString& n) { lines << "name " + n; });
        QObject::connect(&a, &AccountActions::HomeTabAsked, &a, [this] { lines << "home tab"; });
        QObject::connect(&a, &AccountActions::LoginPageAsked, &a, [this] { lines << "login page"; });
        QObject::connect(&a, &AccountActions::LoginAnswered, &a, [this] { lines << "answered"; });
        QObject::connect(&a, &AccountActions::LoginTaken, &a, [this] { lines << "taken"; });
        QObject::connect(&a, &AccountActions::LoggingOut, &a, [this] { lines << "logging out"; });
    }
    QStringList lines;
};

class Actions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.Start());
        fakeweb::AccountUser alice;
        alice.userId = "alice";
        alice.password = "pw-alice-1";
        alice.firstName = "Alice";
        site.service->AddUser(alice);
        m_SavedPages = {info.m_RegisterPage, info.m_ForgotPwdPage};
        info.m_WasRun = true;
        info.m_LoginFlag = 0;
        info.m_PromptShown = false;
        Recorder().m_Entries.clear();
        ClearLog();
        login = new QPushButton(&window);
        logout = new QPushButton(&window);
        // As the home page lays them out: the login button on top.
        logout->stackUnder(login);
        page = new AccountSetting(Info(), Shell(), &window);
        actions = std::make_unique<AccountActions>(AccountActions::Context{
            catalogue, info, *ShellOpen::GetInstance(), *page, *login, *logout, window});
        asked = std::make_unique<Asked>(*actions);
        // The catalogue's results reach the actions as the home page wires them.
        QObject::connect(&catalogue, &GameItemSet::LoginResponse, actions.get(),
                         &AccountActions::LoginResponse);
    }
    void TearDown() override {
        actions.reset();
        EXPECT_TRUE(LogLines().filter(QStringLiteral("pw-")).isEmpty());
        info.m_CurUserID.clear();
        info.m_CurUserPassword.clear();
        info.m_LoginFlag = 0;
        info.m_RegisterPage = m_SavedPages.first;
        info.m_ForgotPwdPage = m_SavedPages.second;
    }

    bool LoginOnTop() const { return window.children().indexOf(login) > window.children().indexOf(logout); }
    QList<TAVIPurchaseDlg*> StoreWindows() const { return window.findChildren<TAVIPurchaseDlg*>(); }

    // Sends the account page's login and waits for its result.
    void LogIn(const QString& user, const QString& pwd) {
        QSignalSpy results(&catalogue, &GameItemSet::LoginResponse);
        actions->AccountLogin(user, pwd);
        ASSERT_TRUE(WaitUntil([&] { return !results.isEmpty(); }));
    }

    AppInfo& info = *AppInfo::GetInstance();
    AccountSite site;
    GameItemSet catalogue{*AppInfo::GetInstance()};
    QWidget window;
    QPushButton* login = nullptr;
    QPushButton* logout = nullptr;
    AccountSetting* page = nullptr;
    std::unique_ptr<AccountActions> actions;
    std::unique_ptr<Asked> asked;

private:
    std::pair<QString, QString> m_SavedPages;
};

TEST_F(Actions, LoginResults) {
    struct Case {
        const char* user;
        const char* pwd;
        QStringList asked;
        bool loggedIn;
    };
    const Case cases[] = {
        {"nobody",
         "pw-x",
         {"status Logging...", "name ", "answered", "status Not registered.", "name ", "taken"},
         false},
        {"alice",
         "pw-alice-1",
         {"status Logging...", "name Alice", "answered", "status Login Succeed.", "home tab", "taken"},
         true},
        // The same user again: the login forgot him, the home tab comes again.
        {"alice",
         "pw-alice-1",
         {"status Logging...", "name Alice", "answered", "status Login Succeed.", "home tab", "taken"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        asked->lines.clear();
        LogIn(c.user, c.pwd);
        EXPECT_EQ(asked->lines, c.asked);
        EXPECT_EQ(LoginOnTop(), !c.loggedIn);
        EXPECT_EQ(info.m_LoginFlag, c.loggedIn ? 1 : 0);
        EXPECT_EQ(actions->IsLoggedIn(), c.loggedIn);
        EXPECT_EQ(S(page->UserNameEdit()->text()), c.loggedIn ? "alice" : "");
    }
    // Another user's success after a first one: no home tab.
    asked->lines.clear();
    info.m_CurUserID = QStringLiteral("bob");
    actions->LoginResponse(0);
    EXPECT_FALSE(asked->lines.contains(QStringLiteral("home tab")));
    // Codes without a text show the status line's text again.
    asked->lines.clear();
    actions->LoginResponse(42);
    EXPECT_TRUE(asked->lines.contains(QStringLiteral("status again")));
}

TEST_F(Actions, LogOutIgnoresALateResultUntilTheNextLogin) {
    LogIn("alice", "pw-alice-1");
    asked->lines.clear();
    catalogue.SetDownloadEnabled(true);
    actions->LogOut();
    EXPECT_EQ(asked->lines, (QStringList{"logging out", "name ", "status Logout."}));
    EXPECT_TRUE(LoginOnTop());
    EXPECT_TRUE(page->UserNameEdit()->text().isEmpty());
    EXPECT_FALSE(catalogue.IsDownloadBusy()) << "the download queue let go";
    EXPECT_FALSE(actions->IsLoggedIn());
    EXPECT_EQ(S(catalogue.GetLoginUserID()), "alice") << "the stored login stays";

    asked->lines.clear();
    info.m_CurUserID = QStringLiteral("alice");
    info.m_LoginFlag = 1;
    actions->LoginResponse(0);
    EXPECT_EQ(asked->lines, (QStringList{"name Alice", "answered"}));
    EXPECT_EQ(info.m_LoginFlag, 0);
    EXPECT_TRUE(LoginOnTop());
    EXPECT_FALSE(LogLines().filter(QStringLiteral(" , m_bOnLogout = true --> return")).isEmpty());

    asked->lines.clear();
    LogIn("alice", "pw-alice-1");
    EXPECT_TRUE(asked->lines.contains(QStringLiteral("status Login Succeed.")));
    EXPECT_TRUE(asked->lines.contains(QStringLiteral("home tab")));
    EXPECT_FALSE(LoginOnTop());
}

TEST_F(Actions, LogInButton) {
    actions->LogIn();
    EXPECT_EQ(asked->lines, QStringList{"login page"});
    // After the account notice it logs out first.
    asked->lines.clear();
    info.m_PromptShown = true;
    actions->LogIn();
    EXPECT_EQ(asked->lines.first(), QStringLiteral("logging out"));
    EXPECT_EQ(asked->lines.last(), QStringLiteral("login page"));
    EXPECT_FALSE(info.m_PromptShown);
    // ... and clears the log-out's flag: a result is taken again.
    asked->lines.clear();
    actions->LoginResponse(2);
    EXPECT_TRUE(asked->lines.contains(QStringLiteral("status Can not connect to server.")));
}

TEST_F(Actions, AccountPageCodes) {
    // 2 and 3: the account site's pages in the browser, the password only
    // scrambled in the link.
    info.m_CurUserID = QStringLiteral("alice");
    info.m_CurUserPassword = QStringLiteral("pw-alice-1");
    info.m_RegisterPage = QStringLiteral("/member/Register.aspx");
    info.m_ForgotPwdPage = QStringLiteral("/member/Forgot.aspx");
    for (int code : {2, 3}) {
        SCOPED_TRACE(code);
        Recorder().m_Entries.clear();
        actions->AccountEvent(code);
        ASSERT_EQ(Recorder().Urls().size(), 1);
        const QUrl url = Recorder().Urls().first();
        EXPECT_EQ(S(url.authority()), site.Host());
        EXPECT_EQ(S(url.path()), code == 2 ? "/member/Register.aspx" : "/member/Forgot.aspx");
        EXPECT_EQ(S(UnscrambleText(tavi::kScrambleKey, QUrlQuery(url).queryItemValue("data"))),
                  "UID=alice\r\nPWD=pw-alice-1\r\nUDID=\r\nOEMCODE=0\r\nLANG=enu");
    }
    // 6 holds the catalogue's queue, 8 lets it go.
    actions->AccountEvent(6);
    EXPECT_TRUE(catalogue.IsDownloadBusy());
    actions->AccountEvent(8);
    EXPECT_FALSE(catalogue.IsDownloadBusy());
    // 7 logs in again with AppInfo's user.
    const size_t before = site.service->Requests().size();
    actions->AccountEvent(7);
    ASSERT_TRUE(site.service->WaitForRequests(before + 1, std::chrono::seconds(15)));
    ASSERT_TRUE(WaitUntil([&] { return asked->lines.contains(QStringLiteral("status Login Succeed.")); }));
}

TEST_F(Actions, RefreshOnlyWhileLoggedIn) {
    const QString reload =
        QStringLiteral("AccountSetting::OnPurchaseDlgEvent , Call Force Reflash Function.");
    actions->RefreshAccount();
    EXPECT_TRUE(LogLines().filter(reload).isEmpty());
    info.m_CurUserID = QStringLiteral("alice");
    actions->RefreshAccount();
    EXPECT_EQ(LogLines().filter(reload).size(), 1);
}

TEST_F(Actions, StartupLoginTakesTheLoggedInLook) {
    actions->TakeStartupLogin();
    EXPECT_TRUE(asked->lines.isEmpty()) << "nobody logged in";
    EXPECT_TRUE(LoginOnTop());
    info.m_CurUserID = QStringLiteral("bob");
    info.m_CurUserPassword = QStringLiteral("pw-bob-1");
    actions->TakeStartupLogin();
    EXPECT_EQ(asked->lines, QStringList{"name bob"});
    EXPECT_FALSE(LoginOnTop());
    EXPECT_EQ(S(page->UserNameEdit()->text()), "bob");
    EXPECT_TRUE(page->LoginPanel()->isHidden());
    // bob is remembered: another user's success does not switch tabs.
    asked->lines.clear();
    LogIn("alice", "pw-alice-1");
    EXPECT_TRUE(asked->lines.contains(QStringLiteral("status Login Succeed.")));
    EXPECT_FALSE(asked->lines.contains(QStringLiteral("home tab")));
}

TEST_F(Actions, StoreWindows) {
    const QString url = Q(site.Url("/onlinestore/page.aspx"));
    // No window for an address that is no web address, whichever way it
    // opens, and none remembered: the next one opens.
    for (const QString& refused :
         {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
          QStringLiteral("http:///no-host"), QString()}) {
        SCOPED_TRACE(S(refused));
        actions->OpenDialog(refused, QString(), QStringLiteral("Widget"));
        EXPECT_TRUE(StoreWindows().isEmpty());
        actions->OpenStoreWindow(refused);
        EXPECT_TRUE(StoreWindows().isEmpty());
    }
    // One non-modal window at a time, whichever way it opens.
    actions->OpenDialog(url, QStringLiteral("x=1"), QStringLiteral("Widget"));
    ASSERT_EQ(StoreWindows().size(), 1);
    TAVIPurchaseDlg* first = StoreWindows().first();
    EXPECT_FALSE(first->isHidden());
    actions->OpenDialog(url, QString(), QStringLiteral("Widget"));
    actions->OpenStoreWindow(url);
    EXPECT_EQ(StoreWindows(), QList<TAVIPurchaseDlg*>{first});
    // Its events: 1 logs in again with the user it hands over.
    const size_t before = site.service->Requests().size();
    emit first->PurchaseDlgEvent(1, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    ASSERT_TRUE(site.service->WaitForRequests(before + 1, std::chrono::seconds(15)));
    EXPECT_FALSE(
        LogLines().filter(QStringLiteral("TabHome::OnPurchaseDlgEvent , Call ReLogIn Function.")).isEmpty());
    // 2 puts the user into the account page's fields for its login.
    QSignalSpy pageLogins(page, &AccountSetting::AccountLogin);
    emit first->PurchaseDlgEvent(2, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    EXPECT_EQ(S(page->UserNameEdit()->text()), "alice");
    ASSERT_TRUE(WaitUntil([&] { return !pageLogins.isEmpty(); }));
    // 3: the window is forgotten, the next one opens.
    emit first->PurchaseDlgEvent(3);
    actions->OpenStoreWindow(url);
    const QList<TAVIPurchaseDlg*> windows = StoreWindows();
    EXPECT_EQ(windows.size(), 2);
    for (TAVIPurchaseDlg* w : windows) {
        emit w->PurchaseDlgEvent(3);
        w->close();
    }
}

// A login reply's "Dialog" runs the window modally; once it ends, it is not
// remembered: the next one opens.
TEST_F(Actions, ModalStoreWindowIsNotRemembered) {
    const QString url = Q(site.Url("/onlinestore/page.aspx"));
    QPointer<TAVIPurchaseDlg> modal;
    bool shown = false;
    When(
        &window, [&] { return !StoreWindows().isEmpty() && StoreWindows().first()->isVisible(); },
        [&] {
            shown = true;
            modal = StoreWindows().first();
            EXPECT_TRUE(modal->isModal());
            modal->reject();
        });
    actions->OpenDialog(url, QString(), QStringLiteral("Dialog"));
    ASSERT_TRUE(shown) << "the modal run showed the window";
    actions->OpenStoreWindow(url);
    const QList<TAVIPurchaseDlg*> windows = StoreWindows();
    const auto opened = std::count_if(windows.begin(), windows.end(),
                                      [&](TAVIPurchaseDlg* w) { return w != modal && w->isVisible(); });
    EXPECT_EQ(opened, 1);
    for (TAVIPurchaseDlg* w : windows) {
        emit w->PurchaseDlgEvent(3);
        w->close();
    }
}

// Buying: without a user a warning box and the login page; with one, the
// purchase page for that user and game, in the browser for "mgb" and in the
// store window otherwise.
TEST_F(Actions, BuyGame) {
    const QString savedLanguage = info.m_Language;
    const QString savedPurchase = info.m_PurchaseURL;
    info.m_PurchaseURL = QStringLiteral("/Store/Buy.aspx");
    struct Case {
        const char* user;
        const char* language;
        bool box, link, window;
    };
    const Case cases[] = {
        {"", "enu", true, false, false},
        {"alice", "mgb", false, true, false},
        {"alice", "enu", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.language);
        info.m_CurUserID = QLatin1String(c.user);
        info.m_Language = QLatin1String(c.language);
        Recorder().m_Entries.clear();
        QStringList boxes;
        AccountActions buyer({catalogue, info, *ShellOpen::GetInstance(), *page, *login, *logout, window,
                              nullptr, [&](const QString& text, int style) {
                                  boxes << text + QStringLiteral(" %1").arg(style, 0, 16);
                                  return int(MBR_OK);
                              }});
        QSignalSpy loginPage(&buyer, &AccountActions::LoginPageAsked);
        buyer.BuyGame(QStringLiteral("G0001"));
        EXPECT_EQ(boxes,
                  c.box
                      ? QStringList{QStringLiteral("Please login first! %1").arg(MBS_WARNING | MBS_OK, 0, 16)}
                      : QStringList{});
        EXPECT_EQ(loginPage.size(), c.box ? 1 : 0);
        ASSERT_EQ(Recorder().Urls().size(), c.link ? 1 : 0);
        if (c.link) {
            const QUrl url = Recorder().Urls().first();
            EXPECT_EQ(S(url.authority()), site.Host());
            EXPECT_EQ(S(url.path()), "/Store/Buy.aspx");
            EXPECT_EQ(S(QUrlQuery(url).queryItemValue("lang")), "mgb");
            EXPECT_EQ(S(UnscrambleText(tavi::kScrambleKey, QUrlQuery(url).queryItemValue("data"))),
                      "GameID=G0001&UserID=alice&ChinaBank=true");
        }
        const QList<TAVIPurchaseDlg*> windows = StoreWindows();
        EXPECT_EQ(windows.size(), c.window ? 1 : 0);
        for (TAVIPurchaseDlg* w : windows) {
            emit w->PurchaseDlgEvent(3);
            w->close();
        }
    }
    info.m_Language = savedLanguage;
    info.m_PurchaseURL = savedPurchase;
}

}  // namespace
