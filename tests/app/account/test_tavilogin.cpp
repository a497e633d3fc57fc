// The start-up login dialog driven as a user drives it, against the
// account service and its pages on loopback: the login request as the
// service decodes it, the outcomes of its replies, the time-out, the stored
// login, the registration and partner pages and their results, the close
// button in each place, a store window asked for by the reply, the
// forgot-password page (and the notice when no browser starts), pages that
// fail to load, and what the request log and the debug log hold.
#include "accounttest.h"
#include "qt_contrast.h"

#include <tavi/account/tavilogin.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/account/weblogin.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/downloadgame.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <utility>
#include <vector>

using namespace accounttest;
using namespace std::chrono_literals;

namespace {

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.Start());
        for (auto* service : {site.service.get(), site.ifaceService.get()}) {
            fakeweb::AccountUser alice;
            alice.userId = "alice";
            alice.password = "pw-alice-1";
            service->AddUser(alice);
        }
        Recorder().m_Entries.clear();
        QFile::remove(TAVILogin::TestLogPath());
        ClearLog();
    }

    void TearDown() override {
        // Nothing of a password or a data parameter in the debug log.
        for (const QString& secret : m_Secrets) EXPECT_TRUE(LogLines().filter(secret).isEmpty()) << S(secret);
        EXPECT_TRUE(LogLines().filter(QStringLiteral("data=")).isEmpty());
    }

    static void Type(TAVILogin& d, const QString& user, const QString& password) {
        d.UserNameEdit()->setText(user);
        d.PasswordEdit()->setText(password);
    }
    static void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    static QString Message(const TAVILogin& d) { return d.MessageLabel()->text(); }
    // The start-up login dialog or the web login, shown, under a watchdog.
    static std::unique_ptr<tavi::account::LoginDialogBase> ShowDialog(bool startup) {
        std::unique_ptr<tavi::account::LoginDialogBase> d;
        if (startup)
            d = std::make_unique<TAVILogin>(Info(), Shell());
        else
            d = std::make_unique<WEBLogin>(Info(), Shell());
        Watchdog(d.get());
        d->show();
        return d;
    }

    std::vector<fakeweb::AccountRequest> Logins() const { return site.service->Requests(); }
    bool WaitForLogins(size_t n) const {
        return WaitUntil([&] { return Logins().size() >= n; });
    }

    AccountSite site;
    QStringList m_Secrets = {QStringLiteral("pw-alice-1"), QStringLiteral("pw-wrong-9")};
};

}  // namespace

TEST_F(LoginTest, LoginSucceeds) {
    TAVILogin d(Info(), Shell());
    Watchdog(&d);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("TAVI"));
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(d.GetResult(), 2);
    EXPECT_EQ(tavi::account::LoginTimings{}.loginTimeoutMs, 60000);
    // A login from the panel starts no web engine: the web view comes with
    // the first page (Registration checks it).
    EXPECT_EQ(d.findChild<QWebEngineView*>(), nullptr);
    EXPECT_EQ(d.findChild<QWebEngineProfile*>(), nullptr);
    WhenVisible(&d, [&] {
        EXPECT_TRUE(d.UserNameEdit()->text().isEmpty());
        Type(d, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
        d.AutoLoginBox()->setChecked(true);
        Press(d.LoginButton());
    });
    d.Exec();
    EXPECT_EQ(d.GetResult(), 1);
    EXPECT_FALSE(d.isVisible());
    AppInfo* info = AppInfo::GetInstance();
    EXPECT_EQ(info->m_CurUserID, QStringLiteral("alice"));
    EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-alice-1"));
    EXPECT_TRUE(info->m_AutoLogin);
    EXPECT_TRUE(d.UserNameEdit()->text().isEmpty());
    EXPECT_TRUE(d.PasswordEdit()->text().isEmpty());
    EXPECT_FALSE(d.IsTimeoutRunning());

    // The request as the service decoded it: the four lines in their
    // exact keys, the check id with "#", no "lang".
    const auto requests = Logins();
    ASSERT_EQ(requests.size(), 1u);
    const fakeweb::AccountRequest& r = requests[0];
    EXPECT_TRUE(r.frameErrors.empty()) << (r.frameErrors.empty() ? "" : r.frameErrors[0]);
    EXPECT_EQ(r.command, "VUSR");
    EXPECT_EQ(r.text, "Cmd=VUSR\r\nUserid=alice\r\nPWD=pw-alice-1\r\nCheckID=" + S(d.CheckId()));
    EXPECT_EQ(r.checkId.size(), 9u);
    EXPECT_EQ(r.checkId.back(), '#');
    EXPECT_FALSE(r.hasLang);
    EXPECT_TRUE(site.ifaceService->Requests().empty());

    // The request log: lines without the password, host and page, the
    // reply without its PWD line.
    QFile log(TAVILogin::TestLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" : \r\nCmd=VUSR\r\nUserid=alice\r\nCheckID=") + d.CheckId() +
                              QStringLiteral("\r\n\t\tHost = ") + Q(site.Host()) +
                              QStringLiteral("\r\n\t\tUrl = /Account/Verify.aspx\r\n") +
                              QString(100, QLatin1Char('=')) + QStringLiteral("\r\n")))
        << S(text);
    EXPECT_TRUE(text.contains(QStringLiteral("SUCCESS=Y")));
    EXPECT_TRUE(text.contains(QString(67, QLatin1Char('='))));
    EXPECT_FALSE(text.contains(QStringLiteral("pw-alice-1")));
    EXPECT_FALSE(text.contains(QStringLiteral("PWD")));
    EXPECT_FALSE(text.contains(QStringLiteral("data")));
}

// Refused logins, each on the panel of one open dialog: the message, the
// fields kept or cleared, the result still 2; the check ids all differ.
TEST_F(LoginTest, RefusedLogins) {
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        fakeweb::Fault fault;
        const char* message;
        bool userKept;
        bool passwordKept;
        bool sent;
    };
    using fakeweb::AccountFault;
    const std::vector<Case> cases = {
        {"250", "nobody", "x", {}, "Username is invalid.", false, false, true},
        {"251", "alice", "pw-wrong-9", {}, "Password is invalid.", true, false, true},
        {"other code",
         "alice",
         "pw-alice-1",
         {AccountFault::ErrorCode, "999"},
         "Unknown Error.",
         false,
         false,
         true},
        {"success in lower case",
         "alice",
         "pw-alice-1",
         {AccountFault::LowerCaseSuccess},
         "Unknown Error.",
         false,
         false,
         true},
        {"empty reply",
         "alice",
         "pw-alice-1",
         {AccountFault::EmptyBody},
         "Unable to load page in server...",
         true,
         true,
         true},
        {"error page",
         "alice",
         "pw-alice-1",
         {AccountFault::HtmlPage},
         "Unable to load page in server...",
         true,
         true,
         true},
        {"blank user name", "   ", "x", {}, "User Name Cannot be empty.", true, true, false},
    };
    TAVILogin d(Info(), Shell());
    d.show();
    std::set<std::string> checkIds;
    size_t sent = 0;
    for (const Case& c : cases) {
        site.service->SetFault(c.fault, 1);
        Type(d, QString::fromLatin1(c.user), QString::fromLatin1(c.password));
        d.MessageLabel()->clear();
        Press(d.LoginButton());
        if (c.sent) {
            ++sent;
            ASSERT_TRUE(WaitForLogins(sent)) << c.name;
            checkIds.insert(Logins().back().checkId);
        }
        EXPECT_TRUE(WaitUntil([&] { return Message(d) == QString::fromLatin1(c.message); }))
            << c.name << ": " << S(Message(d));
        EXPECT_EQ(d.UserNameEdit()->text().isEmpty(), !c.userKept) << c.name;
        EXPECT_EQ(d.PasswordEdit()->text().isEmpty(), !c.passwordKept) << c.name;
        EXPECT_EQ(d.GetResult(), 2) << c.name;
        EXPECT_TRUE(d.isVisible()) << c.name;
        EXPECT_FALSE(d.IsTimeoutRunning()) << c.name;
    }
    EXPECT_EQ(Logins().size(), sent);
    EXPECT_EQ(checkIds.size(), sent);
    EXPECT_TRUE(AppInfo::GetInstance()->m_CurUserID.isEmpty());

    // A reason stays after the time-out's time: the reply stopped it.
    d.hide();
    TAVILogin quick(Info(), Shell(), nullptr, {.loginTimeoutMs = 200});
    quick.show();
    Type(quick, QStringLiteral("alice"), QStringLiteral("pw-wrong-9"));
    QTest::keyClick(quick.PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return Message(quick) == QStringLiteral("Password is invalid."); }));
    Spin(400);
    EXPECT_EQ(Message(quick), QStringLiteral("Password is invalid."));

    QFile log(TAVILogin::TestLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("ERRORCODE=251\r\n")));
    EXPECT_TRUE(
        text.contains(QString(67, QLatin1Char('=')) + QStringLiteral("\r\nPassword is invalid.\r\n")));
    for (const char* secret : {"pw-alice-1", "pw-wrong-9", "data="})
        EXPECT_FALSE(text.contains(QLatin1String(secret)));
}

// The animation looks like loading: it shows and turns only while a login
// request waits for its reply, and an idle dialog shows none of it.
TEST_F(LoginTest, AnimationOnlyWhileWaiting) {
    struct Case {
        const char* name;
        int timeoutMs;
        const char* message;
    } cases[] = {
        {"refused reply", 60000, "Password is invalid."},
        {"time-out", 200, "Timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAVILogin d(Info(), Shell(), nullptr, {.loginTimeoutMs = c.timeoutMs});
        d.show();
        QLabel* animation = d.Animation();
        ASSERT_NE(animation, nullptr);
        ASSERT_NE(animation->movie(), nullptr);
        Spin(50);
        EXPECT_FALSE(animation->isVisible()) << "idle at start";
        EXPECT_NE(animation->movie()->state(), QMovie::Running);
        // The second request shows that an ended wait leaves the animation
        // ready to turn again.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            site.service->SetFault({fakeweb::AccountFault::Late, std::string(), 800ms}, 1);
            Type(d, QStringLiteral("alice"), QStringLiteral("pw-wrong-9"));
            Press(d.LoginButton());
            ASSERT_TRUE(WaitUntil([&] { return Message(d) == QStringLiteral("Logging...."); }));
            EXPECT_TRUE(animation->isVisible());
            EXPECT_EQ(animation->movie()->state(), QMovie::Running);
            ASSERT_TRUE(WaitUntil([&] { return Message(d) == QString::fromLatin1(c.message); }))
                << S(Message(d));
            EXPECT_FALSE(animation->isVisible());
            EXPECT_NE(animation->movie()->state(), QMovie::Running);
            // The late reply of the timed-out request comes and goes.
            ASSERT_TRUE(WaitUntil([&] { return Message(d) == QStringLiteral("Password is invalid."); }));
            EXPECT_FALSE(animation->isVisible());
        }
    }
}

// A line break in the user name or password would add request lines of
// its own: nothing is sent and the panel says why.
TEST_F(LoginTest, LineBreakInTheLoginIsNotSent) {
    const struct {
        const char* user;
        const char* password;
    } cases[] = {{"alice", "pw-x\r\nCmd=REG"}, {"ali\nce", "pw-alice-1"}, {"alice", "pw\rx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        d.show();
        Type(d, QString::fromLatin1(c.user), QString::fromLatin1(c.password));
        Press(d.LoginButton());
        ASSERT_TRUE(WaitUntil([&] {
            return Message(d) == QStringLiteral("User name and password cannot contain a line break.");
        }));
        EXPECT_FALSE(d.IsTimeoutRunning());
        EXPECT_FALSE(d.Animation()->isVisible()) << "nothing waits";
        EXPECT_EQ(d.GetResult(), 2);
        EXPECT_TRUE(d.isVisible());
    }
    Spin(300);
    EXPECT_TRUE(Logins().empty());
    m_Secrets << QStringLiteral("pw-x");
}

TEST_F(LoginTest, TimeoutThenALateReply) {
    site.service->SetFault({fakeweb::AccountFault::Late, std::string(), 1500ms}, 1);
    TAVILogin d(Info(), Shell(), nullptr, {.loginTimeoutMs = 300});
    Watchdog(&d);
    bool sawTimeout = false;
    WhenVisible(&d, [&] {
        Type(d, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
        Press(d.LoginButton());
        When(
            &d, [&] { return Message(d) == QStringLiteral("Timeout"); },
            [&] {
                sawTimeout = true;
                EXPECT_EQ(d.GetResult(), 2);
                EXPECT_TRUE(d.isVisible());
            });
    });
    d.Exec();
    EXPECT_TRUE(sawTimeout);
    EXPECT_EQ(d.GetResult(), 1);
    EXPECT_EQ(AppInfo::GetInstance()->m_CurUserID, QStringLiteral("alice"));
}

// A login reply counts only for the request it answers. One that names no
// request changes nothing and the time-out keeps running; a late success
// for an earlier request does not log in the name typed since, and a
// success logs in the name and password that were sent.
TEST_F(LoginTest, RepliesCountOnlyForTheirRequest) {
    AppInfo* info = AppInfo::GetInstance();
    m_Secrets << QStringLiteral("pw-guess");
    // Alice's login from the shown dialog, as the service got it.
    const auto sendAlice = [&](TAVILogin& d) {
        Watchdog(&d);
        d.show();
        Type(d, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
        const size_t before = Logins().size();
        Press(d.LoginButton());
        return WaitForLogins(before + 1);
    };
    {
        SCOPED_TRACE("a check id no request carried");
        site.service->SetFault({fakeweb::AccountFault::ForeignCheckId}, 1);
        TAVILogin d(Info(), Shell());
        ASSERT_TRUE(sendAlice(d));
        // Handled: ignored, or (wrongly) taken.
        ASSERT_TRUE(WaitUntil([&] {
            return LogLines().filter(QStringLiteral("a reply to no waiting login request")).size() == 1 ||
                   Message(d) != QStringLiteral("Logging....") || d.GetResult() != 2;
        }));
        EXPECT_EQ(Message(d), QStringLiteral("Logging...."));
        EXPECT_TRUE(d.IsTimeoutRunning());
        EXPECT_EQ(d.GetResult(), 2);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(info->m_CurUserID.isEmpty());
    }
    {
        SCOPED_TRACE("a late success for an earlier request");
        site.service->ClearRequests();
        site.service->SetFault({fakeweb::AccountFault::Late, std::string(), 1000ms}, 1);
        TAVILogin d(Info(), Shell());
        ASSERT_TRUE(sendAlice(d));
        // Another name before the answer: its request waits behind the first.
        Type(d, QStringLiteral("mallory"), QStringLiteral("pw-guess"));
        Press(d.LoginButton());
        ASSERT_TRUE(WaitUntil([&] { return Message(d) == QStringLiteral("Username is invalid."); }));
        ASSERT_EQ(Logins().size(), 2u);
        EXPECT_EQ(Logins()[1].Value("Userid"), "mallory");
        EXPECT_EQ(d.GetResult(), 2);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(info->m_CurUserID.isEmpty());
        EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
    }
    {
        SCOPED_TRACE("fields changed while the answer comes");
        site.service->SetFault({fakeweb::AccountFault::Late, std::string(), 1000ms}, 1);
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        WhenVisible(&d, [&] {
            Type(d, QStringLiteral(" alice "), QStringLiteral("pw-alice-1"));
            Press(d.LoginButton());
            When(
                &d, [&] { return Logins().size() == 3; },
                [&] { Type(d, QStringLiteral("mallory"), QStringLiteral("pw-guess")); });
        });
        d.Exec();
        EXPECT_EQ(d.GetResult(), 1);
        EXPECT_EQ(info->m_CurUserID, QStringLiteral("alice"));
        EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-alice-1"));
    }
}

// The stored login as the catalogue saved it: with auto-login on, the try
// sends it at once and ends on success; a refused one leaves the dialog
// open with the reason until a login succeeds. With auto-login off the
// dialog opens with empty fields and sends nothing.
TEST_F(LoginTest, StoredLogin) {
    AppInfo* info = AppInfo::GetInstance();
    const auto store = [&](const QString& user, const QString& password, bool autoLogin) {
        GameItemSet catalogue{*AppInfo::GetInstance()};
        catalogue.m_sLanguage = QStringLiteral("enu");
        catalogue.m_LoginUserID = user;
        catalogue.m_LoginPassword = password;
        info->m_AutoLogin = autoLogin;
        ASSERT_TRUE(catalogue.Save());
        info->m_AutoLogin = !autoLogin;
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
    };

    store(QStringLiteral("alice"), QStringLiteral("pw-alice-1"), true);
    {
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        d.LoadLoginInfo();
        EXPECT_EQ(info->m_CurUserID, QStringLiteral("alice"));
        EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-alice-1"));
        EXPECT_TRUE(info->m_AutoLogin);
        EXPECT_TRUE(d.AutoLoginBox()->isChecked());
        d.Exec();
        EXPECT_EQ(d.GetResult(), 1);
        ASSERT_EQ(Logins().size(), 1u);
        EXPECT_EQ(Logins()[0].Value("Userid"), "alice");
    }

    store(QStringLiteral("alice"), QStringLiteral("pw-old"), true);
    m_Secrets << QStringLiteral("pw-old");
    {
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        d.LoadLoginInfo();
        When(
            &d, [&] { return Message(d) == QStringLiteral("Password is invalid."); },
            [&] {
                EXPECT_TRUE(d.isVisible());
                EXPECT_EQ(d.GetResult(), 2);
                Type(d, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
                Press(d.LoginButton());
            });
        d.Exec();
        EXPECT_EQ(d.GetResult(), 1);
        EXPECT_EQ(Logins().size(), 3u);
    }

    store(QStringLiteral("alice"), QStringLiteral("pw-alice-1"), false);
    {
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        d.LoadLoginInfo();
        EXPECT_FALSE(info->m_AutoLogin);
        WhenVisible(&d, [&] {
            EXPECT_TRUE(d.UserNameEdit()->text().isEmpty());
            EXPECT_TRUE(d.PasswordEdit()->text().isEmpty());
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        d.Exec();
        EXPECT_EQ(d.GetResult(), 2);
        EXPECT_FALSE(d.QuitRequested());
        EXPECT_EQ(Logins().size(), 3u);
    }
}

// The registration page (request as the site decodes it) and its result,
// in either case of the parameter name, with and without success.
TEST_F(LoginTest, Registration) {
    site.pages->SetPage("/member/Done.aspx");
    for (const bool success : {false, true}) {
        const std::string result = fakeweb::ResultAddress(
            site.Url("/member/Done.aspx"), success ? "REG" : "reg",
            {"cmd=REG", "uid= newbie ", "pwd=pw-new=1", "pwd=pw-new", success ? "success= Y " : "state=1"},
            "x=1");
        site.pages->SetPage(kRegisterPage, MovesOn(result));
        site.pages->Clear();
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        d.show();
        EXPECT_EQ(d.findChild<QWebEngineView*>(), nullptr);
        Press(d.NewUserButton());
        ASSERT_TRUE(WaitUntil([&] { return d.WebView() && d.WebView()->isVisible(); }));
        EXPECT_EQ(d.size(), QSize(863, 480));
        EXPECT_TRUE(d.LoginPanel()->isHidden());
        EXPECT_FALSE(d.IsWebPage());
        // The first page's web view: scripts and pictures on, plug-ins and
        // local storage off, on a private profile, under the close button.
        EXPECT_EQ(d.findChild<QWebEngineView*>(QStringLiteral("LoginWebView")), d.WebView());
        const QWebEngineSettings* web = d.WebView()->page()->settings();
        EXPECT_TRUE(web->testAttribute(QWebEngineSettings::JavascriptEnabled));
        EXPECT_TRUE(web->testAttribute(QWebEngineSettings::AutoLoadImages));
        EXPECT_FALSE(web->testAttribute(QWebEngineSettings::PluginsEnabled));
        EXPECT_FALSE(web->testAttribute(QWebEngineSettings::LocalStorageEnabled));
        EXPECT_TRUE(d.WebProfile()->isOffTheRecord());
        EXPECT_EQ(d.WebView()->page()->profile(), d.WebProfile());
        EXPECT_EQ(d.WebView()->geometry(), QRect(0, 0, 863, 480));
        EXPECT_EQ(d.childAt(d.CloseButton()->geometry().center()), d.CloseButton());

        ASSERT_TRUE(WaitUntil([&] { return !site.pages->Requests(kRegisterPage).empty(); }));
        const fakeweb::PageRequest r = site.pages->Requests(kRegisterPage).front();
        EXPECT_TRUE(r.frameErrors.empty());
        EXPECT_EQ(r.text, "Cmd=REG\r\nUID=\r\nPWD=\r\nLANG=enu\r\nOEMCODE=0");
        EXPECT_EQ(r.Query("lang"), "enu");
        EXPECT_EQ(r.query.back().first, "lang");

        ASSERT_TRUE(WaitUntil([&] { return !site.pages->Requests("/member/Done.aspx").empty(); }));
        if (success) {
            EXPECT_TRUE(WaitUntil([&] { return d.GetResult() == 1 && !d.isVisible(); }));
            EXPECT_EQ(AppInfo::GetInstance()->m_CurUserID, QStringLiteral("newbie"));
            EXPECT_EQ(AppInfo::GetInstance()->m_CurUserPassword, QStringLiteral("pw-new"));
        } else {
            EXPECT_TRUE(
                WaitUntil([&] { return d.WebView()->url().path() == QStringLiteral("/member/Done.aspx"); }));
            Spin(300);
            EXPECT_EQ(d.GetResult(), 2);
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(d.WebView()->isVisible());
        }
    }
    m_Secrets << QStringLiteral("pw-new");
}

// A page of another site in either dialog's web view hands over nothing
// through its addresses: neither a registration result (which would log in
// the account it names) nor "returnlogin=true". Another site is another
// address, or the service's address on another port.
TEST_F(LoginTest, ForeignPagesHandNoResults) {
    ForeignSite elsewhere;
    ForeignSite otherPort("127.0.0.1");
    ASSERT_TRUE(elsewhere.Start());
    ASSERT_TRUE(otherPort.Start());
    const std::string result = "/member/Done.aspx";
    const std::vector<std::string> mallory = {"cmd=REG", "uid=mallory", "pwd=pw-mallory", "success=Y"};
    m_Secrets << QStringLiteral("pw-mallory");
    struct Case {
        const char* name;
        ForeignSite* site;
        bool startup;
        bool registration;  // else "returnlogin=true"
    };
    const Case cases[] = {
        {"start-up dialog, registration, another address", &elsewhere, true, true},
        {"start-up dialog, registration, another port", &otherPort, true, true},
        {"start-up dialog, return to login", &elsewhere, true, false},
        {"web login, registration, another address", &elsewhere, false, true},
        {"web login, registration, another port", &otherPort, false, true},
        {"web login, return to login", &otherPort, false, false},
    };
    AppInfo* info = AppInfo::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
        ForeignSite& foreign = *c.site;
        foreign.pages.SetPage(result);
        fakeweb::PageScenario evil;
        evil.report = false;
        evil.navigate = c.registration ? fakeweb::ResultAddress(foreign.Url(result), "reg", mallory, "x=1")
                                       : foreign.Url(result) + "?ReturnLogin=true";
        foreign.pages.SetPage("/evil.aspx", evil);
        foreign.pages.Clear();
        const std::unique_ptr<tavi::account::LoginDialogBase> d = ShowDialog(c.startup);
        Press(d->NewUserButton());
        ASSERT_TRUE(WaitUntil([&] { return d->WebView() && d->WebView()->isVisible(); }));
        d->WebView()->LoadUrl(Q(foreign.Url("/evil.aspx")));
        ASSERT_TRUE(WaitUntil([&] {
            return !foreign.pages.Requests(result).empty() && d->WebView()->url().path() == Q(result);
        }));
        Spin(300);
        EXPECT_EQ(d->GetResult(), 2);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->WebView()->isVisible());
        EXPECT_TRUE(d->LoginPanel()->isHidden());
        EXPECT_TRUE(info->m_CurUserID.isEmpty());
        EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
    }
}

// A page of another site that the registration page leads to (through a
// redirect, or shown and moving the view by its script), or that sits in a
// frame of the registration page, sends the view to a forged registration
// result on the service's own host: neither dialog moves there or logs in,
// and the refusal is logged. The service's own road through a redirect of
// its own logs in, and so does the Lumo return reached from the partner's
// portal on another host.
TEST_F(LoginTest, ForgedResultsFromForeignPages) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    const std::string done = "/member/Done.aspx";
    const std::string hop = "/member/Hop.aspx";
    site.pages->SetPage(done);
    const std::string forged = fakeweb::ResultAddress(
        site.Url(done), "reg", {"cmd=REG", "uid=mallory", "pwd=pw-mallory", "success=Y"});
    const std::string own =
        fakeweb::ResultAddress(site.Url(done), "reg", {"cmd=REG", "uid=newbie", "pwd=pw-new", "success=Y"});
    m_Secrets << QStringLiteral("pw-mallory") << QStringLiteral("pw-new") << QStringLiteral("pw-lumo");
    foreign.SendTo(forged);
    site.account.Route(hop,
                       [own](const httpfixture::Request&) { return httpfixture::Response::Redirect(own); });
    fakeweb::PageScenario portal;
    portal.report = false;
    portal.navigate = fakeweb::ResultAddress(site.Url(accounttest::kLumoReturnPath), "data",
                                             {"userid=lumi", "pwd=pw-lumo", "velkuserid=V-77", "success=Y"});
    foreign.pages.SetPage(kLumoLoginPath, portal);

    struct Road {
        const char* name;
        std::string registration;  // markup of the registration page
        const char* user;          // who is logged in; none when the move is refused
    };
    const Road roads[] = {
        {"redirect through another host", MoveWhileLoading(foreign.Url("/hop")), nullptr},
        {"script of a page of another host", MoveWhileLoading(foreign.Url("/evil.aspx")), nullptr},
        {"frame of another host", FrameOf(foreign.Url("/frame.aspx")), nullptr},
        {"the service's own redirect", MoveWhileLoading(site.Url(hop)), "newbie"},
        {"Lumo portal on another host", std::string(), "lumi"},
    };
    AppInfo* info = AppInfo::GetInstance();
    for (const Road& road : roads) {
        const bool lumo = road.registration.empty();
        info->m_OEMCode = QLatin1String(lumo ? "025" : "0");
        if (lumo) info->m_LumoLoginUrl = Q(foreign.Host() + kLumoLoginPath);
        fakeweb::PageScenario registration;
        registration.report = false;
        registration.html = road.registration;
        site.pages->SetPage(kRegisterPage, registration);
        for (const bool startup : {true, false}) {
            SCOPED_TRACE(std::string(road.name) + (startup ? ", start-up dialog" : ", web login"));
            info->m_CurUserID.clear();
            info->m_CurUserPassword.clear();
            site.pages->Clear();
            ClearLog();
            const std::unique_ptr<tavi::account::LoginDialogBase> d = ShowDialog(startup);
            Press(lumo ? d->LumoButton() : d->NewUserButton());
            if (road.user) {
                ASSERT_TRUE(WaitUntil([&] { return d->GetResult() == 1 && !d->isVisible(); }));
                EXPECT_EQ(info->m_CurUserID, QString::fromLatin1(road.user));
                continue;
            }
            // The refusal, or the login it prevents.
            ASSERT_TRUE(WaitUntil([&] {
                return !LogLines().filter(QStringLiteral("ServicePage ,")).isEmpty() || d->GetResult() != 2;
            }));
            Spin(300);
            EXPECT_EQ(d->GetResult(), 2);
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(d->LoginPanel()->isHidden());
            EXPECT_TRUE(d->WebView()->isVisible());
            EXPECT_NE(d->WebView()->url().path(), Q(done));
            EXPECT_TRUE(site.pages->Requests(done).empty());
            EXPECT_TRUE(info->m_CurUserID.isEmpty());
            EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
        }
    }
}

// Tolm ("026"): the button, the partner page's address, and the login its
// receive page hands back.
TEST_F(LoginTest, TolmPartnerLogin) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_OEMCode = QStringLiteral("026");
    info->m_AutoLogin = true;
    site.ifacePages->SetPage(kTolmSendPage, MovesOn(std::string(kTolmReceivePage) + "?{query}&x=1"));
    fakeweb::PageScenario receive;
    receive.report = false;
    receive.text = fakeweb::ScrambledLines({"cmd=LOGIN", "userid=tolmer", "pwd=pw-tolm", "success=y"});
    site.ifacePages->SetPage(kTolmReceivePage, receive);
    m_Secrets << QStringLiteral("pw-tolm");

    TAVILogin d(Info(), Shell());
    Watchdog(&d);
    EXPECT_EQ(d.TolmButton()->pos(), QPoint(684, 375));
    EXPECT_EQ(d.NewUserButton()->pos(), QPoint(421, 375));
    EXPECT_EQ(d.LoginButton()->pos(), QPoint(553, 375));
    EXPECT_TRUE(d.LumoButton()->size().isEmpty());
    WhenVisible(&d, [&] { Press(d.TolmButton()); });
    d.Exec();
    EXPECT_EQ(d.GetResult(), 1);
    EXPECT_EQ(d.size(), QSize(850, 480));

    ASSERT_EQ(site.ifacePages->Requests(kTolmSendPage).size(), 1u);
    const fakeweb::PageRequest send1 = site.ifacePages->Requests(kTolmSendPage).front();
    EXPECT_EQ(Q(send1.Query("checkid")), d.CheckId());
    EXPECT_EQ(d.CheckId().size(), 8);
    EXPECT_EQ(send1.query.size(), 2u);
    EXPECT_EQ(send1.query[1].first, "mac");
    EXPECT_EQ(Q(send1.Query("mac")), GetMacAddressList().section(QStringLiteral("\r\n"), 0, 0));

    EXPECT_EQ(info->m_CurUserID, QStringLiteral("tolmer"));
    EXPECT_EQ(info->m_TolmUserID, QStringLiteral("tolmer"));
    EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-tolm"));
    EXPECT_EQ(info->m_TolmReply.trimmed(), Q(receive.text));
    EXPECT_EQ(info->m_TolmCheckID, d.CheckId());
    EXPECT_FALSE(info->m_AutoLogin);
    EXPECT_TRUE(WaitUntil([&] { return !site.pages->Requests(kReturnPage).empty(); }));
}

// Lumo ("025"): the portal's return address hands the login back.
TEST_F(LoginTest, LumoPartnerLogin) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_OEMCode = QStringLiteral("025");
    fakeweb::PageScenario portal;
    portal.report = false;
    portal.navigate = fakeweb::ResultAddress(
        site.Url(accounttest::kLumoReturnPath) + "?a=1", "Data",
        {"cmd=x", "userid=lumi", "pwd=pw-lumo", "velkuserid=V-77", "success=Y"}, "b=2");
    site.pages->SetPage(kLumoLoginPath, portal);
    m_Secrets << QStringLiteral("pw-lumo");

    TAVILogin d(Info(), Shell());
    Watchdog(&d);
    EXPECT_EQ(d.LumoButton()->pos(), QPoint(684, 375));
    EXPECT_TRUE(d.TolmButton()->size().isEmpty());
    WhenVisible(&d, [&] { Press(d.LumoButton()); });
    d.Exec();
    EXPECT_EQ(d.GetResult(), 1);
    EXPECT_EQ(d.size(), QSize(950, 600));
    ASSERT_EQ(site.pages->Requests(kLumoLoginPath).size(), 1u);
    EXPECT_EQ(site.pages->Requests(kLumoLoginPath)[0].Query("isvAccount"), "tavi-isv");
    EXPECT_EQ(info->m_CurUserID, QStringLiteral("lumi"));
    EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-lumo"));
    EXPECT_EQ(info->m_VelkUserID, QStringLiteral("V-77"));
    EXPECT_TRUE(WaitUntil([&] { return !site.pages->Requests(kReturnPage).empty(); }));
}

// Lumo ("025") in either dialog: the return address counts only when the
// move to it came from the Lumo portal's host (its own and the service's
// count too). A page of another site that the portal leads to, moving the
// view to the return with another account's data, logs nobody in; its page
// shows, nothing is read from its address and that is logged. The portal on
// its own host handing the return logs in.
TEST_F(LoginTest, LumoReturnFromAPageOfAnotherSite) {
    ForeignSite portalSite("127.0.0.3");
    ForeignSite elsewhere;
    ASSERT_TRUE(portalSite.Start());
    ASSERT_TRUE(elsewhere.Start());
    AppInfo* info = AppInfo::GetInstance();
    info->m_OEMCode = QStringLiteral("025");
    info->m_LumoLoginUrl = Q(portalSite.Host() + kLumoLoginPath);
    m_Secrets << QStringLiteral("pw-mallory") << QStringLiteral("pw-lumo");
    const auto lumoReturn = [&](const char* user, const char* password) {
        return fakeweb::ResultAddress(
            site.Url(accounttest::kLumoReturnPath), "data",
            {std::string("userid=") + user, std::string("pwd=") + password, "velkuserid=V-1", "success=Y"});
    };
    fakeweb::PageScenario evil;
    evil.report = false;
    evil.navigate = lumoReturn("mallory", "pw-mallory");
    elsewhere.pages.SetPage("/evil.aspx", evil);
    for (const bool forged : {true, false}) {
        fakeweb::PageScenario portal;
        portal.report = false;
        portal.navigate = forged ? elsewhere.Url("/evil.aspx") : lumoReturn("lumi", "pw-lumo");
        portalSite.pages.SetPage(kLumoLoginPath, portal);
        for (const bool startup : {true, false}) {
            SCOPED_TRACE(std::string(forged ? "a page of another site" : "the portal") +
                         (startup ? ", start-up dialog" : ", web login"));
            info->m_CurUserID.clear();
            info->m_CurUserPassword.clear();
            info->m_VelkUserID.clear();
            site.pages->Clear();
            ClearLog();
            // The web login opens the portal by itself for "025".
            const std::unique_ptr<tavi::account::LoginDialogBase> d = ShowDialog(startup);
            if (startup) Press(d->LumoButton());
            if (!forged) {
                ASSERT_TRUE(WaitUntil([&] { return d->GetResult() == 1 && !d->isVisible(); }));
                EXPECT_EQ(info->m_CurUserID, QStringLiteral("lumi"));
                EXPECT_TRUE(LogLines().filter(QStringLiteral("Lumo login succeeded")).size() == 1);
                continue;
            }
            ASSERT_TRUE(WaitUntil([&] {
                return !LogLines().filter(QStringLiteral("nothing read from its address")).isEmpty() ||
                       d->GetResult() != 2;
            }));
            Spin(300);
            EXPECT_EQ(d->GetResult(), 2);
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(info->m_CurUserID.isEmpty());
            EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
            EXPECT_TRUE(info->m_VelkUserID.isEmpty());
            // The return page showed: its move was not refused, only not read.
            EXPECT_FALSE(site.pages->Requests(accounttest::kLumoReturnPath).empty());
            EXPECT_EQ(LogLines()
                          .filter(QStringLiteral("On_UrlChanged , a page of another host: nothing read from "
                                                 "its address"))
                          .size(),
                      1);
            EXPECT_TRUE(LogLines().filter(QStringLiteral("Lumo login")).isEmpty());
        }
    }
}

// The close button: on the panel it ends the program (later tries end at
// once), on a partner page it returns to the panel, on the registration
// page it ends the program; "returnlogin=true" returns to the panel too.
TEST_F(LoginTest, CloseButtonAndReturnToLogin) {
    AppInfo* info = AppInfo::GetInstance();
    {
        TAVILogin d(Info(), Shell());
        d.show();
        Press(d.CloseButton());
        ASSERT_TRUE(WaitUntil([&] { return !d.isVisible(); }));
        EXPECT_TRUE(d.QuitRequested());
        EXPECT_EQ(d.GetResult(), 2);
        QElapsedTimer t;
        t.start();
        d.Exec();
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_FALSE(d.isVisible());
    }
    {
        TAVILogin d(Info(), Shell());
        d.show();
        Press(d.NewUserButton());
        ASSERT_TRUE(WaitUntil([&] { return d.WebView() && d.WebView()->isVisible(); }));
        Press(d.CloseButton());
        ASSERT_TRUE(WaitUntil([&] { return !d.isVisible(); }));
        EXPECT_TRUE(d.QuitRequested());
    }
    info->m_OEMCode = QStringLiteral("026");
    fakeweb::PageScenario back;
    back.report = false;
    back.navigate = "/TAVI_Tolm/Back.aspx?step=2&ReturnLogin=TRUE";
    fakeweb::PageScenario quiet;
    quiet.report = false;
    site.ifacePages->SetPage("/TAVI_Tolm/Back.aspx", quiet);
    for (const bool byAddress : {false, true}) {
        site.ifacePages->SetPage(kTolmSendPage, byAddress ? back : fakeweb::PageScenario{});
        site.pages->Clear();
        TAVILogin d(Info(), Shell());
        d.show();
        const QSize panelSize = d.size();
        Press(d.TolmButton());
        ASSERT_TRUE(WaitUntil([&] { return d.WebView() && d.WebView()->isVisible(); })) << byAddress;
        EXPECT_TRUE(d.IsWebPage());
        if (!byAddress) Press(d.CloseButton());
        EXPECT_TRUE(WaitUntil([&] { return d.LoginPanel()->isVisible(); })) << byAddress;
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.QuitRequested());
        EXPECT_FALSE(d.IsWebPage());
        EXPECT_TRUE(d.WebView()->isHidden());
        EXPECT_EQ(d.size(), panelSize);
        EXPECT_EQ(d.CloseButton()->pos(), QPoint(d.width() - d.CloseButton()->width() - 5, 7));
        EXPECT_TRUE(WaitUntil([&] { return !site.pages->Requests(kReturnPage).empty(); })) << byAddress;
    }
}

// A reply asking for the store window ("026"): the window runs first, and
// the login completes when it closes; with another partner code the login
// goes on without it.
TEST_F(LoginTest, OpenDialogReply) {
    fakeweb::AccountUser olga;
    olga.userId = "olga";
    olga.password = "pw-olga";
    olga.cmd = "OpenDialog";
    olga.url = site.Url(std::string(kStoreFolder) + "TAVIPurchase.aspx?shop=1");
    olga.tolmUserId = "T-9";
    site.service->AddUser(olga);
    m_Secrets << QStringLiteral("pw-olga");
    AppInfo* info = AppInfo::GetInstance();
    const std::string storePath = std::string(kStoreFolder) + "TAVIPurchase.aspx";

    for (const char* oem : {"026", "0"}) {
        info->m_OEMCode = QString::fromLatin1(oem);
        site.pages->Clear();
        const bool store = info->m_OEMCode == QLatin1String("026");
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        bool sawStore = false;
        WhenVisible(&d, [&] {
            Type(d, QStringLiteral("olga"), QStringLiteral("pw-olga"));
            Press(d.LoginButton());
            if (!store) return;
            When(
                &d, [&] { return d.PurchaseDlg() && d.PurchaseDlg()->isVisible(); },
                [&] {
                    sawStore = true;
                    // The login waits for the window.
                    EXPECT_EQ(d.GetResult(), 2);
                    EXPECT_TRUE(d.isVisible());
                    EXPECT_EQ(d.PurchaseDlg()->parentWidget(), &d);
                    When(
                        &d, [&] { return !site.pages->Requests(storePath).empty(); },
                        [&] { QTest::mouseClick(d.PurchaseDlg()->CloseButton(), Qt::LeftButton); });
                });
        });
        d.Exec();
        EXPECT_EQ(d.GetResult(), 1) << oem;
        EXPECT_EQ(info->m_CurUserID, QStringLiteral("olga")) << oem;
        EXPECT_EQ(sawStore, store) << oem;
        EXPECT_EQ(d.PurchaseDlg(), nullptr);
        const auto pages = site.pages->Requests(storePath);
        ASSERT_EQ(pages.size(), store ? 1u : 0u) << oem;
        if (store) {
            EXPECT_EQ(pages[0].Query("shop"), "1");
            EXPECT_EQ(pages[0].query.back().first, "data");
            EXPECT_EQ(pages[0].text, "OemCode=026\r\nTolmUserID=T-9");
        }
    }
}

// A store address in the reply that is no http or https address opens no
// window (a local page would run its script there): the login goes on.
TEST_F(LoginTest, OpenDialogReplyOnlyForWebAddresses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ran = std::string(kStoreFolder) + "ran.aspx";
    const QString page = dir.filePath(QStringLiteral("store.html"));
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("<html><body><script>location.href = \"" + site.Url(ran) + "\";</script></body></html>")
                       .c_str());
    }
    const std::vector<std::string> urls = {
        S(QUrl::fromLocalFile(page).toString()),
        "javascript:location.href='" + site.Url(ran) + "'",
        "data:text/html,<script>location.href='" + site.Url(ran) + "'</script>",
        "ftp://" + site.Host() + "/store.html",
    };
    AppInfo* info = AppInfo::GetInstance();
    info->m_OEMCode = QStringLiteral("026");
    for (size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        fakeweb::AccountUser user;
        user.userId = "shopper" + std::to_string(i);
        user.password = "pw-shop";
        user.cmd = "OpenDialog";
        user.url = urls[i];
        site.service->AddUser(user);
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        bool sawStore = false;
        WhenVisible(&d, [&] {
            Type(d, Q(user.userId), QStringLiteral("pw-shop"));
            Press(d.LoginButton());
        });
        When(
            &d, [&] { return d.PurchaseDlg() && d.PurchaseDlg()->isVisible(); },
            [&] {
                sawStore = true;
                QTest::mouseClick(d.PurchaseDlg()->CloseButton(), Qt::LeftButton);
            });
        d.Exec();
        EXPECT_EQ(d.GetResult(), 1);
        EXPECT_EQ(info->m_CurUserID, Q(user.userId));
        EXPECT_FALSE(sawStore);
        EXPECT_TRUE(d.findChildren<TAVIPurchaseDlg*>().isEmpty());
    }
    Spin(500);
    EXPECT_TRUE(site.pages->Requests(ran).empty());
    m_Secrets << QStringLiteral("pw-shop");
}

// "Forgot Password?" opens the site's page in the default browser; the
// site decodes what it gets: the user field untrimmed, no password, the
// bare language code last.
TEST_F(LoginTest, ForgotPassword) {
    TAVILogin d(Info(), Shell());
    d.show();
    Type(d, QStringLiteral(" bob "), QStringLiteral("pw-typed"));
    m_Secrets << QStringLiteral("pw-typed");
    Press(d.ForgotButton());
    ASSERT_TRUE(WaitUntil([&] { return Recorder().Urls().size() == 1; }));
    const QUrl url = Recorder().Urls().first();
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.authority(), Q(site.Host()));
    EXPECT_EQ(url.path(), QString::fromLatin1(kForgotPage));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.UserNameEdit()->text(), QStringLiteral(" bob "));

    QNetworkAccessManager net;
    net.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = net.get(QNetworkRequest(url));
    ASSERT_TRUE(WaitUntil([&] { return reply->isFinished(); }));
    reply->deleteLater();
    ASSERT_EQ(site.pages->Requests(kForgotPage).size(), 1u);
    const fakeweb::PageRequest r = site.pages->Requests(kForgotPage).front();
    EXPECT_TRUE(r.frameErrors.empty());
    EXPECT_EQ(r.text, "UID= bob \r\nPWD=\r\nUDID=\r\nOEMCODE=0\r\nenu");
    EXPECT_EQ(r.lines.back(), std::make_pair(std::string(), std::string("enu")));
    EXPECT_EQ(r.Query("lang"), "enu");
}

// "mgb": the login goes to the interface host and its reply must carry
// the digest.
TEST_F(LoginTest, MgbLoginGoesToTheInterfaceHost) {
    AppInfo::GetInstance()->m_Language = QStringLiteral("mgb");
    site.ifaceService->SetWrap(fakeweb::Wrap::BrokenDigest);
    TAVILogin d(Info(), Shell());
    Watchdog(&d);
    d.show();
    Type(d, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    Press(d.LoginButton());
    EXPECT_TRUE(WaitUntil([&] { return Message(d) == QStringLiteral("Unable to load page in server..."); }));
    site.ifaceService->SetWrap(fakeweb::Wrap::Digest);
    Type(d, QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    Press(d.LoginButton());
    EXPECT_TRUE(WaitUntil([&] { return d.GetResult() == 1 && !d.isVisible(); }));
    const auto requests = site.ifaceService->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].frameErrors.empty());
    EXPECT_FALSE(requests[1].hasLang);
    EXPECT_TRUE(Logins().empty());
    AppInfo::GetInstance()->m_Language = QStringLiteral("enu");
}

// A partner page that fails to load hides the web view with a message;
// the close button leads back to the panel and the next try loads it.
TEST_F(LoginTest, PageThatFailsToLoad) {
    AppInfo::GetInstance()->m_OEMCode = QStringLiteral("026");
    site.ifacePages->FailLoads(kTolmSendPage, 1);
    TAVILogin d(Info(), Shell());
    d.show();
    Press(d.TolmButton());
    EXPECT_TRUE(WaitUntil([&] { return Message(d) == QStringLiteral("Cannot Load Page....."); }));
    EXPECT_TRUE(d.WebView()->isHidden());
    EXPECT_TRUE(d.IsWebPage());
    Press(d.CloseButton());
    ASSERT_TRUE(WaitUntil([&] { return d.LoginPanel()->isVisible(); }));
    Press(d.TolmButton());
    EXPECT_TRUE(WaitUntil([&] { return site.ifacePages->Requests(kTolmSendPage).size() == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return Message(d).isEmpty() && d.WebView() && d.WebView()->isVisible(); }));
    Spin(200);
    EXPECT_TRUE(d.WebView()->isVisible());
}

// A page shown in place of the login panel that does not load (an error
// answer, a page the site lacks, no page path at all, a partner page)
// leaves the background with the message in its place, never an empty
// window; its close button goes back to the panel instead of ending the
// program. Once the page loads, the registration page's close button ends
// the program as before.
TEST_F(LoginTest, PageThatFailsInPlaceOfThePanel) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool partner;
    };
    AppInfo* info = AppInfo::GetInstance();
    const std::vector<Case> cases = {
        {"error answer", [&] { site.pages->FailLoads(kRegisterPage, 1); }, false},
        {"missing page", [&] { info->m_RegisterPage = QStringLiteral("/member/Missing.aspx"); }, false},
        {"no page path", [&] { info->m_RegisterPage.clear(); }, false},
        {"partner page",
         [&] {
             info->m_OEMCode = QStringLiteral("026");
             site.ifacePages->FailLoads(kTolmSendPage, 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info->m_RegisterPage = QString::fromLatin1(kRegisterPage);
        info->m_OEMCode = QStringLiteral("0");
        c.arrange();
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        d.show();
        const QSize panelSize = d.size();
        Press(c.partner ? d.TolmButton() : d.NewUserButton());
        ASSERT_TRUE(WaitUntil([&] { return Message(d) == QStringLiteral("Cannot Load Page....."); }));
        EXPECT_TRUE(d.IsPageFailed());
        EXPECT_TRUE(d.MessageLabel()->isVisible());
        EXPECT_TRUE(d.Background()->isVisible());
        EXPECT_TRUE(d.CloseButton()->isVisible());
        EXPECT_TRUE(d.WebView()->isHidden());
        EXPECT_TRUE(d.LoginPanel()->isHidden());
        EXPECT_EQ(d.size(), panelSize);
        EXPECT_EQ(d.IsWebPage(), c.partner);

        Press(d.CloseButton());
        ASSERT_TRUE(WaitUntil([&] { return d.LoginPanel()->isVisible(); }));
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.QuitRequested());
        EXPECT_FALSE(d.IsPageFailed());
        EXPECT_FALSE(d.IsWebPage());
        EXPECT_TRUE(d.Background()->isVisible());
        EXPECT_TRUE(d.NewUserButton()->isVisible());
        EXPECT_EQ(d.size(), panelSize);
        if (c.partner) continue;

        info->m_RegisterPage = QString::fromLatin1(kRegisterPage);
        Press(d.NewUserButton());
        ASSERT_TRUE(WaitUntil([&] { return d.WebView() && d.WebView()->isVisible(); }));
        EXPECT_FALSE(d.IsPageFailed());
        EXPECT_TRUE(d.MessageLabel()->isHidden());
        Press(d.CloseButton());
        ASSERT_TRUE(WaitUntil([&] { return !d.isVisible(); }));
        EXPECT_TRUE(d.QuitRequested());
    }
}

// "Forgot Password?" when no browser can be started, or when the address is
// refused: the message box says so, with the page's address but not its
// query; the dialog stays as it was.
TEST_F(LoginTest, ForgotPasswordWithoutBrowser) {
    struct Case {
        const char* name;
        bool browserStarts;
        QString host;
    };
    AppInfo* info = AppInfo::GetInstance();
    const std::vector<Case> cases = {
        {"no browser", false, Q(site.Host())},
        {"no host", true, QString()},
    };
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info->m_ServerHost = c.host;
        const QString shown = QStringLiteral("http://") + c.host + QString::fromLatin1(kForgotPage);
        Recorder().m_Entries.clear();
        Recorder().m_Result = c.browserStarts;
        TAVILogin d(Info(), Shell());
        Watchdog(&d);
        d.show();
        Type(d, QStringLiteral("bob"), QStringLiteral("pw-typed"));
        QString text;
        When(
            box, [box] { return box->isVisible(); },
            [&] {
                text = box->TextLabel()->text();
                QTest::mouseClick(box->m_pOK, Qt::LeftButton);
            });
        Press(d.ForgotButton());
        ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty() && !box->isVisible(); }));
        EXPECT_TRUE(text.startsWith(QStringLiteral("No web browser could be started"))) << S(text);
        EXPECT_TRUE(text.contains(QStringLiteral("<br>") + shown + QStringLiteral("<br>"))) << S(text);
        EXPECT_FALSE(text.contains(QLatin1Char('?'))) << S(text);
        EXPECT_EQ(box->CurrentStyle(), MBS_OK | MBS_WARNING);
        EXPECT_EQ(Recorder().Urls().size(), c.browserStarts ? 0 : 1);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.LoginPanel()->isVisible());
        EXPECT_EQ(d.UserNameEdit()->text(), QStringLiteral("bob"));
    }
    Recorder().m_Result = true;
    m_Secrets << QStringLiteral("pw-typed");
    TAVIMsgBox::ReleaseInstance();

    // With a browser, no box.
    info->m_ServerHost = Q(site.Host());
    Recorder().m_Entries.clear();
    TAVILogin d(Info(), Shell());
    d.show();
    Press(d.ForgotButton());
    ASSERT_TRUE(WaitUntil([&] { return Recorder().Urls().size() == 1; }));
    Spin(200);
    EXPECT_EQ(TAVIMsgBox::GetInstance(false), nullptr);
    const auto boxes = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(boxes.begin(), boxes.end(),
                             [](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->isVisible(); }));
}

// Dragging: a press on the background moves the dialog with the pointer,
// a press on the panel does not.
TEST_F(LoginTest, Dragging) {
    TAVILogin d(Info(), Shell());
    d.show();
    d.move(100, 100);
    QWindow* win = d.windowHandle();
    ASSERT_NE(win, nullptr);
    const auto at = [&](QPoint global) { return d.mapFromGlobal(global); };
    const QPoint start = d.pos();
    const QPoint grab = d.mapToGlobal(QPoint(20, 420));
    QTest::mousePress(win, Qt::LeftButton, {}, at(grab));
    QTest::mouseMove(win, at(grab + QPoint(30, 15)));
    QTest::mouseRelease(win, Qt::LeftButton, {}, at(grab + QPoint(30, 15)));
    EXPECT_EQ(d.pos(), start + QPoint(30, 15));

    const QPoint moved = d.pos();
    const QPoint onPanel = d.mapToGlobal(d.LoginPanel()->geometry().topLeft() + QPoint(20, 20));
    QTest::mousePress(win, Qt::LeftButton, {}, at(onPanel));
    QTest::mouseMove(win, at(onPanel + QPoint(30, 15)));
    QTest::mouseRelease(win, Qt::LeftButton, {}, at(onPanel + QPoint(30, 15)));
    EXPECT_EQ(d.pos(), moved);
}

// The "Auto Login." check box reaches down into the row of the Login and
// New-user buttons: in both login dialogs its text shows above the row,
// with room between them.
TEST_F(LoginTest, AutoLoginTextClearsTheButtons) {
    TAVILogin startup(Info(), Shell());
    WEBLogin web(Info(), Shell());
    for (tavi::account::LoginDialogBase* d : std::initializer_list<tavi::account::LoginDialogBase*>{&startup, &web}) {
        SCOPED_TRACE(d->metaObject()->className());
        d->show();
        const QRect ink = qttest::LabelTextInk(d, d->AutoLoginBox());
        ASSERT_FALSE(ink.isEmpty());
        const std::pair<const char*, QPushButton*> row[] = {{"Login", d->LoginButton()},
                                                             {"New user", d->NewUserButton()},
                                                             {"Tolm", d->TolmButton()},
                                                             {"Lumo", d->LumoButton()}};
        for (const auto& [name, button] : row) {
            if (!button->size().isEmpty()) {
                EXPECT_GE(button->y() - (ink.bottom() + 1), 3) << name;
            }
        }
        d->hide();
    }
}

// The fonts of the dialog's style texts at the DPI of this run
// (TAVI_TEST_EXPECT_DPI, 96 by default; other runs turn high-DPI scaling
// off and set QT_FONT_DPI).
TEST_F(LoginTest, Fonts) {
    const int dpi = qEnvironmentVariableIsSet("TAVI_TEST_EXPECT_DPI")
                        ? qEnvironmentVariableIntValue("TAVI_TEST_EXPECT_DPI")
                        : 96;
    ASSERT_EQ(GetScreenDpiX(), dpi);
    const bool scaled = dpi > 112 && dpi <= 120;
    const auto pt = [&](int points) {
        return QStringLiteral("font-size: %1pt").arg(scaled ? points * 96 / dpi : points);
    };
    TAVILogin d(Info(), Shell());
    EXPECT_TRUE(d.UserNameEdit()->styleSheet().contains(pt(12)));
    EXPECT_TRUE(d.MessageLabel()->styleSheet().contains(pt(12)));
    EXPECT_TRUE(d.AutoLoginBox()->styleSheet().contains(pt(12)));
    EXPECT_TRUE(d.ForgotButton()->styleSheet().contains(pt(10)));
    // The web view, made with the first page.
    d.show();
    Press(d.NewUserButton());
    ASSERT_TRUE(WaitUntil([&] { return d.WebView() != nullptr; }));
    EXPECT_TRUE(d.WebView()->styleSheet().contains(pt(15)));
}
