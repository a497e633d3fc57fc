// The account page driven as a user and the home page drive it, against the
// account site's pages on loopback: the input check, the outcomes of a
// login, the account site's address and its loads (reloads, the failure
// overlay), the commands of the addresses the site goes to, registration,
// links, the store window, the partner logins and the script object the
// site's pages see.
#include "accounttest.h"

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/account/weblogin.h>
#include <tavi/account/windowaccount.h>
#include <tavi/core/appinfo.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPushButton>
#include <QTest>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace accounttest;

namespace {

// What the page raised, in order.
struct Raised {
    explicit Raised(AccountSetting* page) {
        QObject::connect(page, &AccountSetting::AccountEvent, page,
                         [this](int code) { events.push_back(code); });
        QObject::connect(page, &AccountSetting::AccountLoading, page,
                         [this](bool on) { loading.push_back(on); });
        QObject::connect(page, &AccountSetting::AccountLogin, page,
                         [this](const QString& user, const QString& password) {
                             logins << user + QLatin1Char('/') + password;
                         });
    }
    int Count(int code) const { return int(std::count(events.begin(), events.end(), code)); }
    std::vector<int> events;
    std::vector<bool> loading;
    QStringList logins;
};

// Calls back when a watched widget is shown.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void(QWidget*)> shown) : m_Shown(std::move(shown)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) m_Shown(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> m_Shown;
};

class AccountPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.Start());
        Recorder().m_Entries.clear();
        ClearLog();
        tavi::account::AccountPageTimings timings;
        timings.reloadIntervalMs = 30;
        page = std::make_unique<AccountSetting>(Info(), Shell(), nullptr, timings);
        raised = std::make_unique<Raised>(page.get());
        page->show();
        // The web view comes once the first showing is done.
        ASSERT_TRUE(WaitUntil([&] { return page->WebView() != nullptr; }));
    }

    void TearDown() override {
        raised.reset();
        page.reset();
        // No password and no address with its data in the debug log.
        for (const QString& secret : m_Secrets) EXPECT_TRUE(LogLines().filter(secret).isEmpty()) << S(secret);
        EXPECT_TRUE(LogLines().filter(QStringLiteral("data=")).isEmpty());
    }

    static void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QString Status() const { return page->StatusLine()->text(); }
    QString ViewPath() const { return page->WebView()->url().path(); }
    size_t HomeLoads() const { return site.pages->Requests(kHomePage).size(); }

    // The home page's part of a successful login: the user in the fields,
    // then the outcome; waits until the account site has loaded.
    void LogIn(const QString& user = QStringLiteral("alice"),
               const QString& password = QStringLiteral("pw-alice-1")) {
        const size_t before = HomeLoads();
        const int ends = raised->Count(8);
        page->SetLoginInfo(user, password);
        page->OnCallback(0);
        ASSERT_TRUE(WaitUntil([&] { return HomeLoads() > before && raised->Count(8) > ends; }));
    }

    AccountSite site;
    std::unique_ptr<AccountSetting> page;
    std::unique_ptr<Raised> raised;
    QStringList m_Secrets = {QStringLiteral("pw-alice-1")};
};

}  // namespace

// The page's widgets where they belong, for each partner code.
TEST_F(AccountPageTest, Looks) {
    EXPECT_EQ(page->Background()->pos(), QPoint(5, 40));
    EXPECT_EQ(page->WebView()->geometry(), QRect(QPoint(5, 40), page->Background()->size()));
    EXPECT_TRUE(page->WebView()->isHidden());
    EXPECT_EQ(page->LoginPanel()->pos(), QPoint(245, 200));
    EXPECT_EQ(page->UserNameEdit()->geometry(), QRect(145, 28, 175, 24));
    EXPECT_EQ(page->PasswordEdit()->geometry(), QRect(145, 66, 175, 24));
    EXPECT_EQ(page->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->ForgotButton()->geometry(), QRect(140, 93, 180, 30));
    EXPECT_EQ(page->HelpButton1()->pos(), QPoint(340, 28));
    EXPECT_EQ(page->HelpButton2()->pos(), QPoint(340, 64));
    EXPECT_EQ(page->StatusLine()->geometry(), QRect(265, 330, page->LoginPanel()->width() - 30, 45));
    EXPECT_EQ(page->AutoLoginBox()->geometry(), QRect(265, 365, 400, 25));
    EXPECT_FALSE(page->AutoLoginBox()->isChecked());
    EXPECT_EQ(page->LoginButton()->pos(), QPoint(449, 390));
    EXPECT_EQ(page->NewUserButton()->pos(), QPoint(317, 390));
    EXPECT_TRUE(page->TolmButton()->size().isEmpty());
    EXPECT_TRUE(page->LumoButton()->size().isEmpty());
    EXPECT_EQ(page->FailureOverlay()->parentWidget(), page->WebView());
    EXPECT_EQ(page->FailureOverlay()->pos(), QPoint(-5, -5));
    EXPECT_TRUE(page->FailureOverlay()->isHidden());
    EXPECT_EQ(page->FailureAnimation()->geometry(), QRect(100, 10, 55, 70));
    const QSize bg = page->Background()->size();
    EXPECT_EQ(page->LoadingAnimation()->geometry(),
              QRect(bg.width() / 2 - 350, bg.height() / 2 - 270, 700, 540));
    for (QPushButton* b :
         {page->LoginButton(), page->NewUserButton(), page->ForgotButton(), page->HelpButton1()})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    const QWebEngineSettings* web = page->WebView()->page()->settings();
    EXPECT_TRUE(web->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_TRUE(web->testAttribute(QWebEngineSettings::AutoLoadImages));
    EXPECT_TRUE(web->testAttribute(QWebEngineSettings::LocalStorageEnabled));
    EXPECT_EQ(page->WebView()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(page->Bridge()->OfferedMembers(), QStringList({QStringLiteral("UpdateAuthorize")}));

    AppInfo* info = AppInfo::GetInstance();
    struct Partner {
        const char* oem;
        bool tolm;
        bool lumo;
        std::function<void()> arrange;
    };
    const std::vector<Partner> partners = {
        {"026", true, false, [] {}},
        {"026", false, false, [info] { info->m_TolmSendPage.clear(); }},
        {"025", false, true, [] {}},
        {"025", false, false, [info] { info->m_LumoReturnUrl.clear(); }},
    };
    for (const Partner& p : partners) {
        SCOPED_TRACE(p.oem);
        ASSERT_TRUE(site.Start());
        info->m_OEMCode = QString::fromLatin1(p.oem);
        info->m_AutoLogin = true;
        p.arrange();
        AccountSetting other(Info(), Shell());
        EXPECT_TRUE(other.AutoLoginBox()->isChecked());
        EXPECT_EQ(other.TolmButton()->size().isEmpty(), !p.tolm);
        EXPECT_EQ(other.LumoButton()->size().isEmpty(), !p.lumo);
        QPushButton* shown = p.tolm ? other.TolmButton() : p.lumo ? other.LumoButton() : nullptr;
        if (shown) {
            EXPECT_EQ(shown->pos(), QPoint(519, 390));
        }
        EXPECT_EQ(other.NewUserButton()->pos(), shown ? QPoint(255, 390) : QPoint(317, 390));
        EXPECT_EQ(other.LoginButton()->pos(), shown ? QPoint(387, 390) : QPoint(449, 390));
    }
}

// The input check of the panel: what it refuses with which message, and
// what it hands on as typed.
TEST_F(AccountPageTest, InputCheck) {
    struct Case {
        const char* user;
        const char* password;
        const char* message;
        bool byReturn;
    };
    const std::vector<Case> cases = {
        {"   ", "pw-alice-1", "Please enter your account name", false},
        {"alice", "abc", "Invalid Password (require 4 or more letters).", true},
        {" alice ", "    ", "", false},
        {"alice", "pw-alice-1", "", true},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + std::string("|") + c.password);
        page->SetLoginInfo(QString::fromLatin1(c.user), QString::fromLatin1(c.password));
        page->SetStatusText(QStringLiteral("before"));
        if (c.byReturn)
            QTest::keyClick(page->PasswordEdit(), Qt::Key_Return);
        else
            Press(page->LoginButton());
        const bool passes = *c.message == '\0';
        if (passes) {
            ASSERT_TRUE(WaitUntil([&] { return raised->logins.size() > sent; }));
            ++sent;
            EXPECT_EQ(raised->logins.last(),
                      QString::fromLatin1(c.user) + QLatin1Char('/') + QString::fromLatin1(c.password));
            // Connecting: the controls wait for the outcome.
            EXPECT_TRUE(Status().isEmpty());
            EXPECT_FALSE(page->LoginButton()->isEnabled());
            EXPECT_FALSE(page->UserNameEdit()->isEnabled());
            EXPECT_EQ(page->UserName(), QString::fromLatin1(c.user));
            page->OnCallback(8);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return Status() == QString::fromLatin1(c.message); })) << S(Status());
            EXPECT_TRUE(page->LoginButton()->isEnabled());
            EXPECT_TRUE(page->LoginPanel()->isVisible());
        }
    }
    EXPECT_EQ(raised->logins.size(), sent);

    // The help buttons and "Forgot Password?".
    Press(page->HelpButton1());
    EXPECT_TRUE(
        WaitUntil([&] { return Status() == QStringLiteral("UserName used to be your email address."); }));
    Press(page->HelpButton2());
    EXPECT_TRUE(WaitUntil([&] { return Status() == QStringLiteral("Password required 4 letters or more"); }));
    Press(page->ForgotButton());
    EXPECT_TRUE(WaitUntil([&] { return raised->Count(3) == 1; }));
}

// A failed login shows its code's text and clears the fields it names; a
// code the page does not know changes nothing.
TEST_F(AccountPageTest, FailedLogins) {
    struct Case {
        std::function<void()> act;
        const char* message;
        bool userKept;
    };
    const std::vector<Case> cases = {
        {[&] { page->OnCallback(2); }, "Unable to get infos, Please check your network status", false},
        {[&] { page->OnCallback(3); }, "Username is invalid.", false},
        {[&] { page->OnCallback(4, true); }, "Password is invalid.", true},
        {[&] { page->OnCallback(7); }, "Timeout.", false},
        {[&] { page->On_PostError(-1); }, "Timeout.", false},
        {[&] { page->OnCallback(8); }, "Unknown Error.", false},
        {[&] { page->OnCallback(5); }, "Connecting...", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        page->SetLoginState(AccountSetting::State_Connecting, QStringLiteral("alice"),
                            QStringLiteral("pw-x1"), true);
        EXPECT_EQ(Status(), QStringLiteral("Connecting..."));
        EXPECT_EQ(page->UserNameEdit()->text(), QStringLiteral("alice"));
        c.act();
        EXPECT_EQ(Status(), QString::fromLatin1(c.message));
        EXPECT_EQ(page->UserNameEdit()->text().isEmpty(), !c.userKept);
        if (c.message != std::string("Connecting...")) {
            EXPECT_TRUE(page->PasswordEdit()->text().isEmpty());
            EXPECT_TRUE(page->LoginPanel()->isVisible());
            EXPECT_TRUE(page->LoginButton()->isEnabled());
            EXPECT_TRUE(page->WebView()->isHidden());
        }
    }
    EXPECT_TRUE(raised->logins.isEmpty());
    m_Secrets << QStringLiteral("pw-x1");
}

// A login: the account site's address for the user, the page shown; the
// same login again loads nothing; the home page's log-out brings the panel
// back.
TEST_F(AccountPageTest, LoginShowsTheAccountSite) {
    page->AutoLoginBox()->setChecked(true);
    LogIn();
    EXPECT_EQ(Status(), QStringLiteral("Login Succeed"));
    EXPECT_TRUE(AppInfo::GetInstance()->m_AutoLogin);
    ASSERT_TRUE(WaitUntil([&] { return page->WebView()->isVisible(); }));
    EXPECT_TRUE(page->LoginPanel()->isHidden());
    EXPECT_TRUE(page->Background()->isHidden());
    const fakeweb::PageRequest r = site.pages->Requests(kHomePage).front();
    EXPECT_TRUE(r.frameErrors.empty());
    EXPECT_EQ(r.text, "UID=alice\r\nPWD=pw-alice-1\r\nUDID=\r\nOEMCODE=0\r\nLANG=enu");
    EXPECT_EQ(r.Query("lang"), "enu");
    EXPECT_EQ(r.query.back().first, "lang");
    EXPECT_EQ(raised->events.front(), 6);
    EXPECT_EQ(raised->events.back(), 8);
    EXPECT_EQ(page->PageReloads(), 0);

    const std::vector<int> before = raised->events;
    page->OnCallback(1);
    Spin(300);
    EXPECT_EQ(HomeLoads(), 1u);
    EXPECT_EQ(raised->events, before);

    // Another user: another address.
    LogIn(QStringLiteral("bob"), QStringLiteral("pw-bob-22"));
    EXPECT_EQ(site.pages->Requests(kHomePage).back().Value("UID"), "bob");
    m_Secrets << QStringLiteral("pw-bob-22");

    page->SetLoginInfo(QString(), QString());
    page->SetLoginState(AccountSetting::State_LoggedOut);
    EXPECT_TRUE(page->LoginPanel()->isVisible());
    EXPECT_TRUE(page->WebView()->isHidden());
    EXPECT_TRUE(page->UserNameEdit()->text().isEmpty());
}

// A page that keeps failing is loaded six times, each load raising 6 and 8,
// then the failure overlay stays; a success on the third load resets the
// count and hides the overlay.
TEST_F(AccountPageTest, FailingLoads) {
    site.pages->FailLoads(kHomePage, 6);
    LogIn();
    // Six loads through the web engine: a loaded machine takes its time.
    ASSERT_TRUE(WaitUntil([&] { return !page->FailureOverlay()->isHidden(); }, 60000));
    EXPECT_EQ(raised->Count(6), 6);
    EXPECT_EQ(raised->Count(8), 6);
    EXPECT_EQ(page->PageReloads(), 0);
    EXPECT_TRUE(page->FailurePicture()->isVisibleTo(page->FailureOverlay()));
    EXPECT_TRUE(page->FailureAnimation()->isVisibleTo(page->FailureOverlay()));
    EXPECT_FALSE(page->LoadingAnimation()->isVisibleTo(page->FailureOverlay()));
    ASSERT_FALSE(raised->loading.empty());
    EXPECT_TRUE(raised->loading.front());
    EXPECT_FALSE(raised->loading.back());
    Spin(300);
    EXPECT_EQ(raised->Count(6), 6);

    // The reload button of the home page; two more failures, then a page.
    raised->events.clear();
    site.pages->FailLoads(kHomePage, 2);
    page->Reload();
    ASSERT_TRUE(WaitUntil([&] { return raised->Count(8) == 3; }));
    EXPECT_TRUE(WaitUntil([&] { return page->FailureOverlay()->isHidden(); }));
    EXPECT_EQ(page->PageReloads(), 0);
    EXPECT_EQ(raised->Count(6), 3);
    EXPECT_TRUE(page->WebView()->isVisible());
    EXPECT_FALSE(raised->loading.back());
}

// The account site's address holds the login. Once logged out, nothing
// sends it again: not the home page's reload button nor the store's
// refresh pressed before the blank page is in, nor the retry of a load
// that failed.
TEST_F(AccountPageTest, NothingSendsTheLoginAfterLogOut) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the site failing" : "the site shown");
        if (failing) site.pages->FailLoads(kHomePage, 6);
        LogIn();
        const size_t before = HomeLoads();
        page->SetLoginInfo(QString(), QString());
        page->SetLoginState(AccountSetting::State_LoggedOut);
        page->Reload();
        page->OnPurchaseDlgEvent(5, QString(), QString());
        ASSERT_TRUE(WaitUntil([&] { return page->WebView()->url() == QUrl(QStringLiteral("about:blank")); }));
        Spin(300);  // ten retry intervals
        EXPECT_EQ(HomeLoads(), before);
        site.pages->FailLoads(kHomePage, 0);
    }
}

// The commands of the addresses the account site goes to, one row each:
// the first test that holds decides.
TEST_F(AccountPageTest, AddressCommands) {
    const std::string cmdPage = "/member/Cmd.aspx";
    site.pages->SetPage(cmdPage);
    const std::string store = site.Url(std::string(kStoreFolder) + "Buy.aspx?item=7&x=a=b");
    const auto open = [&](const std::vector<std::string>& lines, const std::string& before = std::string(),
                          const std::string& after = std::string()) {
        return fakeweb::ResultAddress(site.Url(cmdPage) + before, "data", lines, after);
    };
    const std::vector<std::string> openDialog = {" CMD = OpenDialog ", "url=" + store};
    struct Case {
        const char* name;
        std::string address;
        int event;  // 0: none
        bool panel;
        bool store;
    };
    // The store's row first, so that the view goes back to the account
    // site; the panel's row last: it leaves the view hidden.
    const std::vector<Case> cases = {
        {"data before reg", open(openDialog, "?x=1", "reg=abc"), 0, false, true},
        {"relogin wins over data", open(openDialog, "?relogin=true"), 7, false, false},
        {"lower-case command", open({"cmd=opendialog", "url=" + store}), 0, false, false},
        {"no target", open({"cmd=OpenDialog"}), 0, false, false},
        {"target no web address", open({"cmd=OpenDialog", "url=file:///etc/passwd"}), 0, false, false},
        {"returnlogin wins", open(openDialog, "?ReturnLogin=true"), 0, true, false},
    };
    LogIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.pages->Clear();
        raised->events.clear();
        page->WebView()->LoadUrl(Q(c.address));
        ASSERT_TRUE(
            WaitUntil([&] { return !site.pages->Requests(cmdPage).empty() && raised->Count(8) >= 1; }));
        if (c.store) {
            ASSERT_TRUE(WaitUntil([&] { return page->PurchaseDlg() && page->PurchaseDlg()->isVisible(); }));
            // The account view went back from the command address.
            EXPECT_TRUE(WaitUntil([&] { return ViewPath() == QString::fromLatin1(kHomePage); }));
            const std::string buyPath = std::string(kStoreFolder) + "Buy.aspx";
            ASSERT_TRUE(WaitUntil([&] { return !site.pages->Requests(buyPath).empty(); }));
            const fakeweb::PageRequest buy = site.pages->Requests(buyPath).front();
            EXPECT_EQ(buy.Query("item"), "7");
            EXPECT_EQ(buy.Query("x"), "a=b");
            EXPECT_EQ(buy.Value("ChinaBank"), "true");
            EXPECT_FALSE(page->PurchaseDlg()->isModal());
            EXPECT_EQ(page->PurchaseDlg()->parentWidget(), page.get());
            // Closing the window tells the page (3).
            QTest::mouseClick(page->PurchaseDlg()->CloseButton(), Qt::LeftButton);
            EXPECT_TRUE(WaitUntil([&] { return page->PurchaseDlg() == nullptr; }));
        } else {
            // What the address does may come after its load under load: wait
            // for it, then nothing more may come.
            EXPECT_TRUE(WaitUntil([&] {
                return ViewPath() == Q(cmdPage) && raised->Count(7) == (c.event == 7 ? 1 : 0) &&
                       page->LoginPanel()->isVisible() == c.panel;
            }));
            Spin(300);
            EXPECT_EQ(page->PurchaseDlg(), nullptr);
            EXPECT_EQ(page->LoginPanel()->isVisible(), c.panel);
            EXPECT_EQ(ViewPath(), Q(cmdPage));
        }
        EXPECT_EQ(raised->Count(7), c.event == 7 ? 1 : 0);
    }
    EXPECT_TRUE(Recorder().Urls().isEmpty());

    // A second "OpenDialog" while the window is open: no second window,
    // and the view stays on the command address.
    LogIn();
    site.pages->Clear();
    page->WebView()->LoadUrl(Q(open(openDialog, "?first=1")));
    ASSERT_TRUE(
        WaitUntil([&] { return page->PurchaseDlg() && ViewPath() == QString::fromLatin1(kHomePage); }));
    TAVIPurchaseDlg* first = page->PurchaseDlg();
    site.pages->Clear();
    page->WebView()->LoadUrl(Q(open(openDialog, "?again=1")));
    // The view takes the address some time after the site has answered (long
    // under load); it must get there, then stay.
    ASSERT_TRUE(
        WaitUntil([&] { return site.pages->Requests(cmdPage).size() == 1 && ViewPath() == Q(cmdPage); }));
    Spin(400);
    EXPECT_EQ(page->PurchaseDlg(), first);
    EXPECT_EQ(ViewPath(), Q(cmdPage));
    QTest::mouseClick(first->CloseButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return page->PurchaseDlg() == nullptr; }));
}

// Addresses of another site (another address, or the service's on another
// port) carry no commands: no registration login, no new login, no return
// to the panel, no store window.
TEST_F(AccountPageTest, ForeignAddressesCarryNoCommands) {
    ForeignSite elsewhere;
    ForeignSite otherPort("127.0.0.1");
    ASSERT_TRUE(elsewhere.Start());
    ASSERT_TRUE(otherPort.Start());
    const std::string cmdPage = "/member/Cmd.aspx";
    const std::string store = site.Url(std::string(kStoreFolder) + "Buy.aspx?item=7");
    LogIn();
    AppInfo* info = AppInfo::GetInstance();
    for (ForeignSite* foreign : {&elsewhere, &otherPort}) {
        foreign->pages.SetPage(cmdPage);
        const std::vector<std::string> addresses = {
            fakeweb::ResultAddress(foreign->Url(cmdPage), "reg",
                                   {"cmd=REG", "uid=mallory", "pwd=pw-mallory", "success=Y"}),
            foreign->Url(cmdPage) + "?relogin=true",
            foreign->Url(cmdPage) + "?returnlogin=true",
            fakeweb::ResultAddress(foreign->Url(cmdPage), "data", {"cmd=OpenDialog", "url=" + store}),
        };
        for (const std::string& address : addresses) {
            SCOPED_TRACE(foreign->Host() + " " + address.substr(0, 60));
            foreign->pages.Clear();
            raised->events.clear();
            const QString before = info->m_CurUserID;
            page->WebView()->LoadUrl(Q(address));
            ASSERT_TRUE(WaitUntil([&] {
                return !foreign->pages.Requests(cmdPage).empty() && ViewPath() == Q(cmdPage) &&
                       raised->Count(8) >= 1;
            }));
            Spin(300);
            EXPECT_EQ(raised->Count(7), 0);
            EXPECT_TRUE(raised->logins.isEmpty());
            EXPECT_EQ(info->m_CurUserID, before);
            EXPECT_TRUE(page->LoginPanel()->isHidden());
            EXPECT_EQ(page->PurchaseDlg(), nullptr);
        }
    }
    EXPECT_TRUE(Recorder().Urls().isEmpty());
    m_Secrets << QStringLiteral("pw-mallory");
}

// A page of another site that the registration page leads to (through a
// redirect, or shown and moving the view by its script), or that sits in a
// frame of the registration page, sends the view to a forged command or
// result on the service's own host: the view does not go there (the
// refusal is logged), nobody logs in, no store window opens. The service's
// own road through a redirect of its own logs in.
TEST_F(AccountPageTest, ForgedCommandsFromForeignPages) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    const std::string done = "/member/Done.aspx";
    const std::string hop = "/member/Hop.aspx";
    site.pages->SetPage(done);
    const std::string store = site.Url(std::string(kStoreFolder) + "Buy.aspx?item=7");
    const std::string own =
        fakeweb::ResultAddress(site.Url(done), "reg", {"cmd=REG", "uid=newbie", "pwd=pw-new", "success=Y"});
    m_Secrets << QStringLiteral("pw-mallory") << QStringLiteral("pw-new");
    site.account.Route(hop,
                       [own](const httpfixture::Request&) { return httpfixture::Response::Redirect(own); });
    const std::vector<std::string> forgeries = {
        fakeweb::ResultAddress(site.Url(done), "reg",
                               {"cmd=REG", "uid=mallory", "pwd=pw-mallory", "success=Y"}),
        fakeweb::ResultAddress(site.Url(done), "data", {"cmd=OpenDialog", "url=" + store}),
        site.Url(done) + "?relogin=true",
        site.Url(done) + "?returnlogin=true",
    };
    struct Road {
        const char* name;
        std::string registration;  // markup of the registration page
    };
    const Road roads[] = {
        {"redirect through another host", MoveWhileLoading(foreign.Url("/hop"))},
        {"script of a page of another host", MoveWhileLoading(foreign.Url("/evil.aspx"))},
        {"frame of another host", FrameOf(foreign.Url("/frame.aspx"))},
    };
    fakeweb::PageScenario registration;
    registration.report = false;
    for (const Road& road : roads) {
        registration.html = road.registration;
        site.pages->SetPage(kRegisterPage, registration);
        for (const std::string& forged : forgeries) {
            SCOPED_TRACE(std::string(road.name) + ", " + forged.substr(forged.find('?'), 12));
            foreign.SendTo(forged);
            site.pages->Clear();
            raised->events.clear();
            raised->logins.clear();
            ClearLog();
            page->SetLoginState(AccountSetting::State_LoggedOut);
            Press(page->NewUserButton());
            // The refusal, or what it prevents.
            ASSERT_TRUE(WaitUntil([&] {
                return !LogLines().filter(QStringLiteral("ServicePage ,")).isEmpty() ||
                       !raised->logins.isEmpty() || raised->Count(7) > 0 || page->PurchaseDlg() ||
                       page->LoginPanel()->isVisible();
            }));
            Spin(300);
            EXPECT_TRUE(raised->logins.isEmpty());
            EXPECT_EQ(raised->Count(7), 0);
            EXPECT_EQ(page->PurchaseDlg(), nullptr);
            EXPECT_TRUE(page->LoginPanel()->isHidden());
            EXPECT_NE(ViewPath(), Q(done));
            EXPECT_TRUE(site.pages->Requests(done).empty());
            EXPECT_TRUE(AppInfo::GetInstance()->m_CurUserID.isEmpty());
        }
    }
    EXPECT_TRUE(Recorder().Urls().isEmpty());

    registration.html = MoveWhileLoading(site.Url(hop));
    site.pages->SetPage(kRegisterPage, registration);
    page->SetLoginState(AccountSetting::State_LoggedOut);
    Press(page->NewUserButton());
    ASSERT_TRUE(WaitUntil([&] { return raised->logins.size() == 1; }));
    EXPECT_EQ(raised->logins.first(), QStringLiteral("newbie/pw-new"));
}

// A move of the account site's page to another host opens the default
// browser only for the link the user's click or Enter was on, once per such
// input, a link that opens a new window included; a clicked link goes where
// the engine follows it for that click, whatever address the page gave it
// meanwhile, and never in the view. A script's move made after a click on
// plain text (to the view, or to a new window) is none. Any other move is
// refused and logged once per page, and the page is not loaded again for
// it.
TEST_F(AccountPageTest, MovesToOtherHosts) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    foreign.pages.SetPagesUnder("/");
    const std::string news = foreign.Url("/news.aspx");
    const std::string more = foreign.Url("/more.aspx");
    // Each page counts the mouse presses it sees.
    const std::string presses =
        "<script>window.presses = 0; document.addEventListener('mousedown', function () { ++window.presses; "
        "});"
        "</script>";
    const auto afterLoad = [&](const std::string& js) {
        return presses + "<script>window.addEventListener('load', function () { " + js + " });</script>";
    };
    const auto moveTo = [](const std::string& address) { return "location.href = '" + address + "';"; };
    // A link (in a new window with target) that also moves the view once
    // more by its script.
    const auto linkTo = [&](const std::string& target, const std::string& address) {
        return presses + "<a id=\"out\" " + target + " href=\"" + address +
               "\" onclick=\"setTimeout(function () { " + moveTo(more) + " }, 0)\">news</a>";
    };
    // Plain text, and what the page's script does after each click.
    const auto textThen = [&](const std::string& js) {
        return "<p id=\"text\" style=\"margin-top: 40px\">plain text</p>" +
               afterLoad("document.addEventListener('mouseup', function () { setTimeout(function () { " + js +
                         " }, 50); });");
    };
    // The case's own page, not the one before it (case names hold no quote).
    const auto shows = [&](const char* name) {
        return RunScript(page->WebView()->page(),
                         QStringLiteral("document.readyState == 'complete' && document.body.dataset.name"))
                   .toString() == QString::fromLatin1(name);
    };
    // The link the page reports under the pointer or in focus, as the
    // browser's status line would show it.
    QString reported;
    QObject::connect(page->WebView()->page(), &QWebEnginePage::linkHovered, page.get(),
                     [&](const QString& link) { reported = link; });
    struct Case {
        const char* name;
        std::string html;  // of the account site's page
        int inputMs;       // how soon after the input a move is the user's
        std::function<void(QWidget* input)> act;
        QStringList opened;
    };
    const auto click = [](QWidget* input) { QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(3, 3)); };
    // The pointer onto the element's middle (the page reports the link
    // there, if any); where it is.
    const auto pointTo =
        [this, &reported](const char* id, QWidget* input) {
            const QVariantList xy =
                RunScript(page->WebView()->page(),
                          QStringLiteral(
                              "(function(){var e=document.getElementById('%1'),r=e.getBoundingClientRect();"
                              "return [r.x+r.width/2,r.y+r.height/2,e.href||''];})()")
                              .arg(QLatin1String(id)))
                    .toList();
            EXPECT_EQ(xy.size(), 3);
            if (xy.size() != 3) return QPoint();
            // From elsewhere: a move to where the pointer already is moves nothing.
            const QPoint at(xy[0].toInt(), xy[1].toInt());
            QTest::mouseMove(input, QPoint(1, 1));
            QTest::mouseMove(input, at);
            const QString link = xy[2].toString();
            if (!link.isEmpty()) {
                EXPECT_TRUE(WaitUntil([&] { return reported == link; }));
            }
            return at;
        };
    // A person's click: the pointer onto the element first, then the click.
    const auto clickOn = [&](const char* id) {
        return [&pointTo, id](QWidget* input) {
            QTest::mouseClick(input, Qt::LeftButton, {}, pointTo(id, input));
        };
    };
    // The link in focus (the page reports it), then Enter. Its address is
    // not the one the pointer was last on: the engine reports a link only
    // when it differs from the one it reported last.
    const std::string keyed = news + "?by=key";
    const auto enterOn = [&](const std::string& link) {
        return [&, link](QWidget* input) {
            RunScript(page->WebView()->page(), QStringLiteral("document.getElementById('out').focus()"));
            ASSERT_TRUE(WaitUntil([&] { return reported == Q(link); }));
            QTest::keyClick(input, Qt::Key_Return);
        };
    };
    // The pointer on the link "rest", Tab until the link "out" has the
    // focus, then Enter.
    const auto tabThenEnter = [&](QWidget* input) {
        pointTo("rest", input);
        const auto focused = [&] {
            return RunScript(page->WebView()->page(), QStringLiteral("document.activeElement.id")).toString();
        };
        for (int i = 0; i < 5 && focused() != QLatin1String("out"); ++i) {
            QTest::keyClick(input, Qt::Key_Tab);
            Spin(100);
        }
        ASSERT_EQ(focused(), QStringLiteral("out"));
        QTest::keyClick(input, Qt::Key_Return);
    };
    // A link to a third site off the screen that the page's script keeps in
    // focus (focus: how), and what the page does with it after a click on
    // plain text (js, with `far` the link).
    const auto farLink = [&](const std::string& how, const std::string& js) {
        return "<p id=\"text\" style=\"margin-top: 40px\">plain text</p><a id=\"far\" href=\"" + news +
               "\" style=\"position: absolute; left: -9999px\">far</a>" +
               afterLoad("var far = document.getElementById('far'); far.focus(); " + how + " " + js);
    };
    // A link drawn by SVG, and one in a closed shadow tree (the page's script
    // alone can focus it: focusLink()), each moving the view once more by
    // its script when clicked.
    const auto svgLinkTo = [&](const std::string& address) {
        return presses +
               "<svg id=\"out\" width=\"120\" height=\"40\" style=\"display: block; margin-top: 40px\">"
               "<a href=\"" +
               address + "\" onclick=\"setTimeout(function () { " + moveTo(more) +
               " }, 0)\"><rect width=\"120\" height=\"40\" fill=\"blue\"/></a></svg>";
    };
    const auto hiddenLinkTo = [&](const std::string& address) {
        return presses +
               "<div id=\"out\" style=\"margin-top: 40px; width: 120px; height: 40px\"></div><script>"
               "(function () { var root = document.getElementById('out').attachShadow({mode: 'closed'});"
               " root.innerHTML = '<a href=\"" +
               address +
               "\" style=\"display: block; height: 40px\">news</a>'; var a = root.querySelector('a');"
               " a.addEventListener('click', function () { setTimeout(function () { " +
               moveTo(more) + " }, 0); }); window.focusLink = function () { a.focus(); }; })();</script>";
    };
    // A text field in a link; on Enter in it the page's script does js.
    const auto fieldInLink = [&](const std::string& js) {
        return presses + "<a id=\"out\" href=\"" + keyed +
               "\" style=\"display: block; margin-top: 40px\"><input id=\"field\"></a><script>"
               "document.getElementById('field').addEventListener('keydown', function (e) {"
               " if (e.key === 'Enter') { " +
               js + " } });</script>";
    };
    // Focus by the page's own script, until the page has it there, then Enter.
    const auto focusThenEnter = [&](const char* focus, const char* id) {
        return [&, focus, id](QWidget* input) {
            ASSERT_TRUE(WaitUntil([&] {
                RunScript(page->WebView()->page(), QLatin1String(focus));
                return RunScript(page->WebView()->page(), QStringLiteral("document.activeElement.id"))
                           .toString() == QLatin1String(id);
            }));
            QTest::keyClick(input, Qt::Key_Return);
        };
    };
    // The service's own pages; the view never shows the one its links go to.
    const std::string ownPath = "/member/Other.aspx";
    site.pages->SetPage(ownPath);
    const std::string own = site.Url(ownPath);
    const std::string ownHome = site.Url(kHomePage) + "?tab=2";
    // A link to `from` whose address the page's script changes to `to` when
    // it sees the press (when: "mousedown") or in its own click handler
    // ("click"), before the engine follows it.
    const auto changingLinkTo = [&](const char* when, const std::string& from, const std::string& to) {
        return linkTo("", from) + "<script>document.getElementById('out').addEventListener('" + when +
               "', function () { this.href = '" + to + "'; });</script>";
    };
    // A server-side image map in a link: the engine follows the link's
    // address with the place of the click in the image, "?x,y".
    const auto mapLinkTo = [&](const std::string& address) {
        return presses + "<a href=\"" + address + "\" onclick=\"setTimeout(function () { " + moveTo(more) +
               " }, 0)\" style=\"display: block; margin-top: 40px; width: 120px\"><img id=\"map\" ismap "
               "width=\"120\" height=\"40\" style=\"display: block\" src=\"data:image/gif;base64,"
               "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\"></a>";
    };
    // A click on a link whose address the page changes from one on the other
    // host to `to` (changingLinkTo): the changed address is handed on.
    const auto clickOnChanged = [&](const char* name, const char* when, const std::string& to) {
        const std::string from = (to == news ? own : news) + "?shown";
        return Case{name, changingLinkTo(when, from, to), 60000, clickOn("out"), {Q(to)}};
    };
    const std::vector<Case> cases = {
        {"script move",
         afterLoad("setTimeout(function () { " + moveTo(news) + " }, 0); setTimeout(function () { " +
                   moveTo(more) + " }, 50);"),
         60000,
         nullptr,
         {}},
        {"timed move after a click",
         "<div id=\"go\" style=\"margin-top: 40px; height: 40px\">go</div>" +
             afterLoad("document.getElementById('go').addEventListener('click', function () { "
                       "setTimeout(function () { " +
                       moveTo(news) + " }, 300); });"),
         50,
         clickOn("go"),
         {}},
        {"click", linkTo("", news), 60000, clickOn("out"), {Q(news)}},
        {"Enter", linkTo("", keyed), 60000, enterOn(keyed), {Q(keyed)}},
        {"Tab to a link and Enter, the pointer on another link",
         "<a id=\"rest\" href=\"" + more + "\" style=\"display: block; margin-top: 40px\">rest</a>" +
             linkTo("", keyed),
         60000,
         tabThenEnter,
         {Q(keyed)}},
        {"click on a link of the service", linkTo("", own), 60000, clickOn("out"), {Q(own)}},
        {"Enter on a link of the service",
         linkTo("", own + "?by=key"),
         60000,
         enterOn(own + "?by=key"),
         {Q(own + "?by=key")}},
        {"click on a link to the account home page", linkTo("", ownHome), 60000, clickOn("out"), {}},
        clickOnChanged("click on a link the page sends elsewhere on the press", "mousedown", news),
        clickOnChanged("click on a link the page sends to the service on the press", "mousedown", own),
        clickOnChanged("click on a link the page sends elsewhere in its click handler", "click", news),
        clickOnChanged("click on a link the page sends to the service in its click handler", "click", own),
        // The pointer goes to the image's middle.
        {"click on an image map link", mapLinkTo(news), 60000, clickOn("map"), {Q(news + "?60,20")}},
        {"click on a link the page passes on to another link by its script",
         linkTo("", own + "?shown") + "<a id=\"other\" href=\"" + news +
             "\"></a><script>document.getElementById('out').addEventListener('click', function (e) {"
             " e.preventDefault(); document.getElementById('other').click(); });</script>",
         60000,
         clickOn("out"),
         {}},
        {"click on an SVG link", svgLinkTo(news), 60000, clickOn("out"), {Q(news)}},
        {"click on an SVG link of the service", svgLinkTo(own), 60000, clickOn("out"), {Q(own)}},
        {"click on an SVG link to the account home page", svgLinkTo(ownHome), 60000, clickOn("out"), {}},
        {"click on a link in a closed shadow tree", hiddenLinkTo(news), 60000, clickOn("out"), {Q(news)}},
        {"click on a link of the service in a closed shadow tree",
         hiddenLinkTo(own),
         60000,
         clickOn("out"),
         {Q(own)}},
        {"Enter on a link in a closed shadow tree",
         hiddenLinkTo(keyed),
         60000,
         focusThenEnter("focusLink()", "out"),
         {Q(keyed)}},
        {"Enter in a text field in a link, the page moving to the link",
         fieldInLink("location.href = document.getElementById('out').href;"),
         60000,
         focusThenEnter("document.getElementById('field').focus()", "field"),
         {}},
        {"Enter in a text field in a link, the page focusing the link",
         fieldInLink("document.getElementById('out').focus();"),
         60000,
         focusThenEnter("document.getElementById('field').focus()", "field"),
         {}},
        {"a focused link the page keeps by cancelling presses, moved to on click",
         farLink("document.addEventListener('mousedown', function (e) { e.preventDefault(); });",
                 "document.addEventListener('click', function () { " + moveTo("' + far.href + '") + " });"),
         60000,
         clickOn("text"),
         {}},
        {"a focused link the page keeps focusing, moved to after mouseup",
         farLink("setInterval(function () { far.focus(); }, 20);",
                 "document.addEventListener('mouseup', function () { setTimeout(function () { " +
                     moveTo("' + far.href + '") + " }, 200); });"),
         60000,
         clickOn("text"),
         {}},
        {"a focused link the page keeps, opened in a window on click",
         farLink("document.addEventListener('mousedown', function (e) { e.preventDefault(); });",
                 "document.addEventListener('click', function () { window.open(far.href); " + moveTo(more) +
                     " });"),
         60000,
         clickOn("text"),
         {}},
        {"click on a link to a new window",
         linkTo("target=\"_blank\"", news),
         60000,
         clickOn("out"),
         {Q(news)}},
        {"click on plain text, then a script move", textThen(moveTo(news)), 60000, clickOn("text"), {}},
        {"click on plain text, then a script window",
         textThen("window.open('" + news + "'); " + moveTo(more)),
         60000,
         clickOn("text"),
         {}},
        {"script moving every 700 ms and a click on plain text",
         "<p id=\"text\" style=\"margin-top: 40px\">plain text</p>" +
             afterLoad("setInterval(function () { " + moveTo(news) + " }, 700);"),
         60000,
         clickOn("text"),
         {}},
    };
    LogIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeweb::PageScenario home;
        home.report = false;
        home.html = "<script>document.body.dataset.name = '" + std::string(c.name) + "';</script>" + c.html;
        site.pages->SetPage(kHomePage, home);
        page->WebView()->Page()->SetTimings({.userInputMs = c.inputMs});
        Recorder().m_Entries.clear();
        ClearLog();
        const size_t before = HomeLoads();
        page->Reload();
        ASSERT_TRUE(WaitUntil([&] { return shows(c.name); }));
        if (c.act) {
            // The engine takes input some time after the load: a click
            // in a corner until the page has seen one.
            QWidget* input = page->WebView()->focusProxy();
            ASSERT_TRUE(WaitUntil([&] {
                click(input);
                return RunScript(page->WebView()->page(), QStringLiteral("window.presses")).toInt() > 0;
            }));
            c.act(input);
        }
        // Every case ends with a move that no input of the user made: its
        // refusal, or the browser or reload it prevents.
        ASSERT_TRUE(WaitUntil([&] {
            return !LogLines()
                        .filter(QStringLiteral("a move to another host without the user's click"))
                        .isEmpty() ||
                   Recorder().Urls().size() > c.opened.size() || HomeLoads() > before + 1;
        }));
        ASSERT_TRUE(WaitUntil([&] { return Recorder().Urls().size() >= c.opened.size(); }));
        Spin(300);
        QStringList opened;
        for (const QUrl& url : Recorder().Urls()) opened << url.toString();
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(LogLines().filter(QStringLiteral("a move to another host without the user's click")).size(),
                  1);
        EXPECT_EQ(HomeLoads(), before + 1);
        EXPECT_EQ(page->PageReloads(), 0);
        EXPECT_EQ(ViewPath(), QString::fromLatin1(kHomePage));
        EXPECT_TRUE(page->FailureOverlay()->isHidden());
        EXPECT_TRUE(foreign.pages.Requests("/news.aspx").empty());
        EXPECT_TRUE(site.pages->Requests(ownPath).empty());
    }
}

// "mgb": the store address goes to the default browser, no window.
TEST_F(AccountPageTest, StoreInTheBrowserForMgb) {
    const std::string cmdPage = "/member/Cmd.aspx";
    site.pages->SetPage(cmdPage);
    LogIn();
    AppInfo::GetInstance()->m_Language = QStringLiteral("mgb");
    const std::string store = site.Url(std::string(kStoreFolder) + "Buy.aspx?item=7");
    page->WebView()->LoadUrl(
        Q(fakeweb::ResultAddress(site.Url(cmdPage), "data", {"cmd=OpenDialog", "url=" + store})));
    ASSERT_TRUE(WaitUntil([&] { return Recorder().Urls().size() == 1; }));
    const QUrl opened = Recorder().Urls().first();
    EXPECT_EQ(opened.path(), QStringLiteral("/onlinestore/Buy.aspx"));
    EXPECT_EQ(opened.authority(), Q(site.Host()));
    EXPECT_EQ(page->PurchaseDlg(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ViewPath() == QString::fromLatin1(kHomePage); }));
    AppInfo::GetInstance()->m_Language = QStringLiteral("enu");
}

// Registration: the page's request, the panel away while it loads, and its
// result logging the user in (" Y "), or nothing without success.
TEST_F(AccountPageTest, Registration) {
    site.pages->SetPage("/member/Done.aspx");
    for (const char* success : {"yes", " Y "}) {
        SCOPED_TRACE(success);
        fakeweb::PageScenario reg;
        reg.report = false;
        reg.navigate = fakeweb::ResultAddress(
            site.Url("/member/Done.aspx"), "reg",
            {"cmd=REG", "uid= newbie ", "pwd=pw-new", std::string("success=") + success});
        reg.navigateDelay = std::chrono::milliseconds(200);
        site.pages->SetPage(kRegisterPage, reg);
        site.pages->Clear();
        raised->logins.clear();
        page->SetLoginState(AccountSetting::State_LoggedOut);
        Press(page->NewUserButton());
        ASSERT_TRUE(WaitUntil([&] { return Status() == QStringLiteral("Loading..."); }));
        EXPECT_FALSE(page->LoginButton()->isEnabled());
        EXPECT_FALSE(page->NewUserButton()->isEnabled());
        EXPECT_TRUE(page->LoginPanel()->isHidden());
        ASSERT_TRUE(WaitUntil([&] { return page->WebView()->isVisible(); }));
        ASSERT_EQ(site.pages->Requests(kRegisterPage).size(), 1u);
        EXPECT_EQ(site.pages->Requests(kRegisterPage)[0].text,
                  "Cmd=REG\r\nUID=\r\nPWD=\r\nLANG=enu\r\nOEMCODE=0");
        ASSERT_TRUE(WaitUntil([&] { return !site.pages->Requests("/member/Done.aspx").empty(); }));
        // The site's script went there: the result stays in the view, it
        // never reaches the default browser.
        EXPECT_TRUE(Recorder().Urls().isEmpty());
        if (success[0] == ' ') {
            EXPECT_TRUE(WaitUntil([&] { return raised->logins.size() == 1; }));
            EXPECT_EQ(raised->logins, QStringList({QStringLiteral("newbie/pw-new")}));
            EXPECT_EQ(AppInfo::GetInstance()->m_CurUserID, QStringLiteral("newbie"));
        } else {
            Spin(300);
            EXPECT_TRUE(raised->logins.isEmpty());
        }
    }
    m_Secrets << QStringLiteral("pw-new");
}

// Links: the account site's own ones are ignored, others go to the default
// browser when they are web addresses.
TEST_F(AccountPageTest, Links) {
    LogIn();
    const QString home = QString::fromLatin1(kHomePage);
    const std::vector<QString> links = {
        Q(site.Url(kHomePage)) + QStringLiteral("?tab=2"),
        QStringLiteral("http://elsewhere.example/news?id=1"),
        QStringLiteral("https://elsewhere.example/secure"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("javascript:alert(1)"),
    };
    for (const QString& link : links) emit page->WebView()->Page()->LinkClicked(QUrl(link));
    Spin(300);
    EXPECT_EQ(Recorder().Urls(), QList<QUrl>({QUrl(QStringLiteral("http://elsewhere.example/news?id=1")),
                                              QUrl(QStringLiteral("https://elsewhere.example/secure"))}));
    // The view stayed where it was.
    EXPECT_EQ(ViewPath(), home);
}

// The store window's events: 5 reloads the account view (with or without a
// window), 3 forgets the window; others change nothing.
TEST_F(AccountPageTest, PurchaseDialogEvents) {
    LogIn();
    for (int type : {1, 3, 4}) page->OnPurchaseDlgEvent(type);
    Spin(200);
    EXPECT_EQ(HomeLoads(), 1u);
    page->OnPurchaseDlgEvent(5);
    EXPECT_TRUE(WaitUntil([&] { return HomeLoads() == 2; }));
    EXPECT_TRUE(
        LogLines()
            .filter(QStringLiteral("AccountSetting::OnPurchaseDlgEvent , Call Force Reflash Function."))
            .size() == 1);
}

// The script object of the account site's pages: UpdateAuthorize alone,
// which asks for a new login (7). What the channel publishes offers
// nothing else either (a page's own channel client sees the published
// object's slots and properties), not the page's other slots.
TEST_F(AccountPageTest, ScriptObject) {
    fakeweb::PageScenario home;
    home.calls = {{"UpdateAuthorize", {}}};
    site.pages->SetPage(kHomePage, home);
    LogIn();
    // The page's channel needs this thread, so the wait runs its events; long,
    // since on two loaded cores under the sanitizers the page takes its time.
    ASSERT_TRUE(WaitUntil([&] { return !site.pages->Reports().empty(); }, 60000));
    const fakeweb::PageReport seen = site.pages->Reports().front();
    EXPECT_EQ(seen.Field("account"), "\"object\"");
    EXPECT_EQ(seen.Field("members"), "[\"UpdateAuthorize\"]");
    EXPECT_EQ(seen.Field("channel"), "\"undefined\"");
    EXPECT_TRUE(WaitUntil([&] { return raised->Count(7) == 1; }));
    Spin(200);
    EXPECT_EQ(raised->Count(7), 1);
    EXPECT_TRUE(raised->logins.isEmpty());
    EXPECT_EQ(page->Bridge()->RefusedCalls(), 0);

    const QWebChannel* channel = page->Bridge()->findChild<QWebChannel*>();
    ASSERT_NE(channel, nullptr);
    const QObject* published = channel->registeredObjects().value(QStringLiteral("WindowAccount"));
    ASSERT_NE(published, nullptr);
    QStringList offered;
    const QMetaObject* meta = published->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
        offered << QString::fromLatin1(meta->method(i).name());
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        offered << QString::fromLatin1(meta->property(i).name());
    EXPECT_EQ(offered, QStringList({QStringLiteral("UpdateAuthorize")}));
}

// The partner buttons: Lumo runs the web login up to three times until it
// logs in; a login there is handed on as AccountLogin.
TEST_F(AccountPageTest, PartnerLogins) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_OEMCode = QStringLiteral("025");
    AccountSetting lumoPage(Info(), Shell());
    Raised lumoRaised(&lumoPage);
    lumoPage.show();
    fakeweb::PageScenario portal;
    portal.report = false;
    portal.navigate = fakeweb::ResultAddress(site.Url(accounttest::kLumoReturnPath), "data",
                                             {"userid=lumi", "pwd=pw-lumo", "velkuserid=V-77", "success=Y"});
    m_Secrets << QStringLiteral("pw-lumo");

    // Each run that shows is closed, until closeRuns; the next one logs in
    // on the portal. Runs are counted by the dialog's show events (one
    // run follows the other at once).
    int runs = 0;
    int closeRuns = 3;
    const auto onShow = [&](WEBLogin* d) {
        ++runs;
        QPointer<WEBLogin> guard(d);
        if (runs <= closeRuns) {
            QTimer::singleShot(20, [guard] {
                if (guard) QTest::mouseClick(guard->CloseButton(), Qt::LeftButton);
            });
        } else {
            site.pages->SetPage(kLumoLoginPath, portal);
            d->WebView()->LoadUrl(QStringLiteral("http://") + info->m_LumoLoginUrl);
        }
    };
    ShowWatcher watcher([&](QWidget* w) { onShow(static_cast<WEBLogin*>(w)); });
    QPointer<WEBLogin> watched;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        WEBLogin* d = lumoPage.WebLogin();
        if (!d || d == watched) return;
        watched = d;
        d->installEventFilter(&watcher);
        if (d->isVisible()) onShow(d);
    });
    poll.start(20);
    Press(lumoPage.LumoButton());
    ASSERT_TRUE(WaitUntil([&] { return runs == 3 && !lumoPage.WebLogin()->isVisible(); }, 30000));
    Spin(500);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(lumoRaised.logins.isEmpty());
    // The dialog stays until the next partner login.
    ASSERT_NE(lumoPage.WebLogin(), nullptr);
    EXPECT_EQ(lumoPage.WebLogin()->GetResult(), 3);
    EXPECT_FALSE(lumoPage.WebLogin()->isVisible());

    // Again: closed once, logged in on the second run.
    runs = 0;
    closeRuns = 1;
    Press(lumoPage.LumoButton());
    ASSERT_TRUE(WaitUntil([&] { return lumoRaised.logins.size() == 1; }, 30000));
    poll.stop();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(lumoRaised.logins.first(), QStringLiteral("lumi/pw-lumo"));
    EXPECT_EQ(info->m_VelkUserID, QStringLiteral("V-77"));
}
