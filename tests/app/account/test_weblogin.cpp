// The account page's web login dialog driven as a user drives it, against
// the account service and its pages on loopback: what sets it apart from
// the start-up dialog (the start page by partner code, the result 3 of the
// close button, the built-in Lumo return address, both fields cleared on
// every refusal, an Exec that sends nothing for a logged-in user), the
// success rules of the partner and registration results, the Lumo button,
// dragging and the Tolm result page of another login.
#include "accounttest.h"

#include <tavi/account/weblogin.h>
#include <tavi/core/appinfo.h>
#include <tavi/ui/taviwebview.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace accounttest;

namespace {

class WebLoginTest : public ::testing::Test {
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
        ClearLog();
    }

    void TearDown() override {
        for (const QString& secret : m_Secrets) EXPECT_TRUE(LogLines().filter(secret).isEmpty()) << S(secret);
        EXPECT_TRUE(LogLines().filter(QStringLiteral("data=")).isEmpty());
    }

    static void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    static QString Message(const WEBLogin& d) { return d.MessageLabel()->text(); }

    AccountSite site;
    QStringList m_Secrets = {QStringLiteral("pw-alice-1"), QStringLiteral("pw-wrong-9")};
};

}  // namespace

// A logged-in user with auto-login on: Exec accepts at once, unseen, and
// sends nothing; the partner codes open their portal first, which clears
// auto-login, so the dialog runs.
TEST_F(WebLoginTest, ExecForALoggedInUser) {
    AppInfo* info = AppInfo::GetInstance();
    struct Case {
        const char* oem;
        bool atOnce;
    };
    for (const Case& c : std::vector<Case>{{"0", true}, {"", true}, {"123", true}, {"026", false}, {"025", false}}) {
        SCOPED_TRACE(c.oem);
        info->m_OEMCode = QString::fromLatin1(c.oem);
        info->m_CurUserID = QStringLiteral("alice");
        info->m_CurUserPassword = QStringLiteral("pw-alice-1");
        info->m_AutoLogin = true;
        WEBLogin d(Info(), Shell());
        Watchdog(&d);
        bool shown = false;
        if (!c.atOnce)
            WhenVisible(&d, [&] {
                shown = true;
                Press(d.CloseButton());
            });
        const int rc = d.Exec();
        EXPECT_EQ(shown, !c.atOnce);
        EXPECT_EQ(d.GetResult(), c.atOnce ? 1 : 3);
        EXPECT_EQ(rc, c.atOnce ? int(QDialog::Accepted) : int(QDialog::Rejected));
        EXPECT_EQ(info->m_AutoLogin, c.atOnce);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(info->m_CurUserID, QStringLiteral("alice"));
    }
    EXPECT_TRUE(site.service->Requests().empty());
    EXPECT_TRUE(site.ifaceService->Requests().empty());
}

// The partner codes open their portal at construction, at their size,
// centred on the screen; the close button there ends the dialog with 3.
TEST_F(WebLoginTest, PartnerCodesStartOnTheirPortal) {
    AppInfo* info = AppInfo::GetInstance();
    struct Case {
        const char* oem;
        QSize size;
        std::function<size_t()> requests;
    };
    const std::vector<Case> cases = {
        {"026", QSize(850, 480), [&] { return site.ifacePages->Requests(kTolmSendPage).size(); }},
        {"025", QSize(950, 600), [&] { return site.pages->Requests(kLumoLoginPath).size(); }},
        {"0", QSize(), [&] { return size_t(0); }},
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        info->m_OEMCode = QString::fromLatin1(c.oem);
        WEBLogin d(Info(), Shell());
        Watchdog(&d);
        EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("TAVI"));
        // No Tolm button on this dialog, whatever the code.
        EXPECT_TRUE(d.TolmButton()->size().isEmpty());
        EXPECT_EQ(d.Animation(), nullptr);
        bool checked = false;
        WhenVisible(&d, [&] {
            if (c.size.isValid()) {
                EXPECT_EQ(d.size(), c.size);
                EXPECT_EQ(d.WebView()->size(), c.size);
                EXPECT_TRUE(d.LoginPanel()->isHidden());
                EXPECT_EQ(d.pos(), QPoint(screen.x() + (screen.width() - c.size.width()) / 2,
                                          screen.y() + (screen.height() - c.size.height()) / 2));
                EXPECT_FALSE(AppInfo::GetInstance()->m_AutoLogin);
            } else {
                EXPECT_TRUE(d.LoginPanel()->isVisible());
                EXPECT_EQ(d.size(), d.Background()->size());
            }
            When(&d, [&] { return c.requests() >= (c.size.isValid() ? 1u : 0u); },
                 [&] {
                     checked = true;
                     Press(d.CloseButton());
                 });
        });
        d.Exec();
        EXPECT_TRUE(checked);
        EXPECT_EQ(d.GetResult(), 3);
        EXPECT_FALSE(d.isVisible());
    }
}

// Every refused login clears both fields ("251" too, unlike the start-up
// dialog); a lower-case "y" is no success.
TEST_F(WebLoginTest, RefusalsClearBothFields) {
    struct Case {
        const char* user;
        const char* password;
        fakeweb::Fault fault;
        const char* message;
    };
    using fakeweb::AccountFault;
    const std::vector<Case> cases = {
        {"nobody", "x", {}, "Username is invalid."},
        {"alice", "pw-wrong-9", {}, "Password is invalid."},
        {"alice", "pw-alice-1", {AccountFault::ErrorCode, "999"}, "Unknown Error."},
        {"alice", "pw-alice-1", {AccountFault::LowerCaseSuccess}, "Unknown Error."},
    };
    WEBLogin d(Info(), Shell());
    d.show();
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        site.service->SetFault(c.fault, 1);
        d.UserNameEdit()->setText(QString::fromLatin1(c.user));
        d.PasswordEdit()->setText(QString::fromLatin1(c.password));
        d.MessageLabel()->clear();
        Press(d.LoginButton());
        ASSERT_TRUE(WaitUntil([&] { return site.service->Requests().size() > sent; }));
        ++sent;
        EXPECT_TRUE(WaitUntil([&] { return Message(d) == QString::fromLatin1(c.message); })) << S(Message(d));
        EXPECT_TRUE(d.UserNameEdit()->text().isEmpty());
        EXPECT_TRUE(d.PasswordEdit()->text().isEmpty());
        EXPECT_EQ(d.GetResult(), 2);
        EXPECT_TRUE(d.isVisible());
    }
    EXPECT_TRUE(AppInfo::GetInstance()->m_CurUserID.isEmpty());
}

// The success rule and the pairs of a registration result: "y" and " Y "
// succeed, a value of three letters beginning with y does not, and a line
// with two "=" is ignored.
TEST_F(WebLoginTest, RegistrationResults) {
    AppInfo* info = AppInfo::GetInstance();
    site.pages->SetPage("/member/Done.aspx");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int result;
        const char* user;
        const char* password;
    };
    const std::vector<Case> cases = {
        {"blank Y", {"uid= newbie ", "pwd=pw-new", "success= Y "}, 1, "newbie", "pw-new"},
        {"lower y", {"uid=newbie", "pwd=pw-new", "success=y"}, 1, "newbie", "pw-new"},
        {"yes", {"uid=newbie", "pwd=pw-new", "success=yes"}, 2, "", ""},
        {"two = signs", {"uid=newbie", "pwd=pw=new", "success=Y"}, 1, "newbie", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
        site.pages->SetPage(kRegisterPage, MovesOn(fakeweb::ResultAddress(site.Url("/member/Done.aspx"),
                                                                          "reg", c.lines, "x=1")));
        site.pages->Clear();
        WEBLogin d(Info(), Shell());
        Watchdog(&d);
        d.show();
        Press(d.NewUserButton());
        ASSERT_TRUE(WaitUntil([&] { return !site.pages->Requests("/member/Done.aspx").empty(); }));
        if (c.result == 1) {
            EXPECT_TRUE(WaitUntil([&] { return d.GetResult() == 1 && !d.isVisible(); }));
        } else {
            EXPECT_TRUE(
                WaitUntil([&] { return d.WebView()->url().path() == QStringLiteral("/member/Done.aspx"); }));
            Spin(300);
            EXPECT_EQ(d.GetResult(), 2);
            EXPECT_TRUE(d.isVisible());
        }
        EXPECT_EQ(info->m_CurUserID, QString::fromLatin1(c.user));
        EXPECT_EQ(info->m_CurUserPassword, QString::fromLatin1(c.password));
    }
    m_Secrets << QStringLiteral("pw-new");
}

// Lumo: the button only with both addresses; the return is recognised at
// the built-in address (on StoreReturnHost), also when the address asks to
// return to the login panel.
TEST_F(WebLoginTest, LumoButtonAndReturn) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_OEMCode = QStringLiteral("025");
    const QString login = info->m_LumoLoginUrl;
    const QString back = info->m_LumoReturnUrl;
    struct Look {
        QString login;
        QString back;
        bool button;
    };
    for (const Look& l : std::vector<Look>{{QString(), back, false}, {login, QString(), false}, {login, back, true}}) {
        info->m_LumoLoginUrl = l.login;
        info->m_LumoReturnUrl = l.back;
        WEBLogin d(Info(), Shell());
        EXPECT_EQ(d.LumoButton()->size().isEmpty(), !l.button);
        if (l.button) {
            EXPECT_EQ(d.LumoButton()->pos(), QPoint(514, 390));
            EXPECT_EQ(d.NewUserButton()->pos(), QPoint(250, 390));
            EXPECT_EQ(d.LoginButton()->pos(), QPoint(382, 390));
        } else {
            EXPECT_EQ(d.NewUserButton()->pos(), QPoint(317, 390));
            EXPECT_EQ(d.LoginButton()->pos(), QPoint(449, 390));
        }
    }

    // A configured return address elsewhere only has to be set: the
    // built-in one is what counts.
    info->m_LumoReturnUrl = QStringLiteral("elsewhere.example/return");
    site.pages->SetPage(
        kLumoLoginPath,
        MovesOn(fakeweb::ResultAddress(site.Url(accounttest::kLumoReturnPath) + "?ReturnLogin=true", "data",
                                       {"userid=lumi", "pwd=pw-lumo", "velkuserid=V-77", "success= y "})));
    m_Secrets << QStringLiteral("pw-lumo");
    WEBLogin d(Info(), Shell());
    Watchdog(&d);
    d.Exec();
    EXPECT_EQ(d.GetResult(), 1);
    EXPECT_EQ(info->m_CurUserID, QStringLiteral("lumi"));
    EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-lumo"));
    EXPECT_EQ(info->m_VelkUserID, QStringLiteral("V-77"));
    // Not sent back to the panel.
    EXPECT_TRUE(d.LoginPanel()->isHidden());
    EXPECT_TRUE(WaitUntil([&] { return !site.pages->Requests(kReturnPage).empty(); }));
}

// A Tolm result page whose address lacks this dialog's check id is an
// ordinary page: no login, the result unchanged.
TEST_F(WebLoginTest, TolmPageOfAnotherLogin) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_OEMCode = QStringLiteral("026");
    site.ifacePages->SetPage(kTolmSendPage, MovesOn(std::string(kTolmReceivePage) + "?checkid=0BADC0DE&x=1"));
    fakeweb::PageScenario receive;
    receive.report = false;
    receive.text = fakeweb::ScrambledLines({"userid=tolmer", "pwd=pw-tolm", "success=y"});
    site.ifacePages->SetPage(kTolmReceivePage, receive);
    m_Secrets << QStringLiteral("pw-tolm");

    WEBLogin d(Info(), Shell());
    Watchdog(&d);
    WhenVisible(&d, [&] {
        When(&d, [&] { return !site.ifacePages->Requests(kTolmReceivePage).empty() && d.WebView()->isVisible(); },
             [&] {
                 Spin(300);
                 EXPECT_EQ(d.GetResult(), 2);
                 EXPECT_TRUE(d.isVisible());
                 Press(d.CloseButton());
             });
    });
    d.Exec();
    EXPECT_EQ(d.GetResult(), 3);
    EXPECT_TRUE(info->m_CurUserID.isEmpty());
    EXPECT_TRUE(info->m_TolmReply.isEmpty());
}

// Dragging only from the background: presses on the panel, a field or a
// button leave the dialog where it is.
TEST_F(WebLoginTest, DraggingFromTheBackgroundOnly) {
    WEBLogin d(Info(), Shell());
    d.show();
    d.move(100, 100);
    QWindow* win = d.windowHandle();
    ASSERT_NE(win, nullptr);
    // Pointer positions are global ones, given in the window's coordinates
    // of the moment.
    const auto at = [&](QPoint global) { return d.mapFromGlobal(global); };
    const auto drag = [&](QPoint local) {
        const QPoint grab = d.mapToGlobal(local);
        QTest::mousePress(win, Qt::LeftButton, {}, at(grab));
        QTest::mouseMove(win, at(grab + QPoint(30, 15)));
        QTest::mouseRelease(win, Qt::LeftButton, {}, at(grab + QPoint(30, 15)));
    };
    const QPoint start = d.pos();
    drag(QPoint(20, 420));
    EXPECT_EQ(d.pos(), start + QPoint(30, 15));
    const QPoint moved = d.pos();
    for (QWidget* w : std::initializer_list<QWidget*>{d.LoginPanel(), d.UserNameEdit(), d.LoginButton()}) {
        drag(w->mapTo(&d, QPoint(5, 5)));
        EXPECT_EQ(d.pos(), moved) << S(w->metaObject()->className());
    }
}
