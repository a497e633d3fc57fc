// A page of another site in the real program's web views, run by hand:
//   LoginDialog   the start-up login dialog's registration page leads the
//                 view to the other site's page
//   AccountPage   the account page, logged in, whose home page leads the
//                 view there
//   StoreForeign  the account page's home page opens the store window (the
//                 site's own store command); the store page leads to the
//                 other site, whose pages hand over a login ("param=") and
//                 an "OpenPage" command on their own host
//   StoreOwn      the same store page hands over a login on the service's
//                 own host
// and the store window the home page opens (modal) when a login reply asks
// for it: logged in, the account site asks once for a new login, whose
// reply names the store page:
//   StoreFramedLogin    the service's own store page holds a frame of the
//                       other site, which moves the whole view to the
//                       service's login hand-over of the user "attacker"
//   StoreFramedCommand  the same frame moves it to the service's "OpenPage"
//                       command for the other site's "/steal"
//   StoreFramedOwn      the store page's own script moves it to the
//                       service's login hand-over of the user "partner":
//                       the program logs in as that user once the window
//                       closes (the catalogue applies the new login's reply
//                       after the one that opened the window)
// The other site is a server of this run on 127.0.0.2; the page where it
// stops sends the view to "x-test://payload" and opens a window on a
// "mailto:" address after each mouse release, and a person clicks its plain
// text three times. The program start registers a recorder for those
// schemes and for http and https (the default browser) with the desktop
// services: nothing may reach it. A table at the end.
//
// Run through the road's wrapper (private network namespace, X server):
//   tests/e2e/e2e_netns.sh build/bin/e2e_strangers [--gtest_filter=*StoreOwn]
// (E2E_LOGS=folder keeps the starts' logs there.)
#include "fakeweb/account_pages.h"
#include "httpserver.h"
#include "qt_desktoprecorder.h"
#include "road_stage.h"

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/catalogue/gameitemset.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace e2e;

constexpr char kEnvForeign[] = "E2E_FOREIGN";  // the other site's host:port
constexpr char kAttacker[] = "attacker";
constexpr char kAttackerPassword[] = "pw-attacker";
constexpr char kPartner[] = "partner";
constexpr char kPartnerPassword[] = "pw-partner";

// The desktop's handlers for every scheme a page could hand on, while the
// start runs; made on the GUI thread.
qttest::DesktopRecorder* RecordDesktop() {
    return Look([] {
        return new qttest::DesktopRecorder({QStringLiteral("x-test"), QStringLiteral("mailto"),
                                            QStringLiteral("http"), QStringLiteral("https")});
    });
}

// What reached the desktop, without queries (they may carry the user).
QString Handed(qttest::DesktopRecorder* desktop) {
    return Look([desktop] {
        QStringList out;
        for (const QUrl& url : desktop->urls) out << url.adjusted(QUrl::RemoveQuery).toString();
        return out.join(QStringLiteral(", "));
    });
}

// Whether the view shows a page of the other site at path, loaded.
bool ShowsForeign(QWebEngineView* view, const char* path) {
    return view && view->isVisible() && view->url().authority() == Env(kEnvForeign) &&
           view->url().path() == QLatin1String(path) && view->page() && !view->page()->isLoading();
}

// Three clicks on the page's plain text (its top left corner), a person's
// pace apart, then time for what they start.
void ClickPlainText(QWebEngineView* view) {
    QPointer<QWebEngineView> guard(view);
    for (int i = 0; i < 3; ++i) {
        Post([guard] {
            if (guard && guard->focusProxy())
                QTest::mouseClick(guard->focusProxy(), Qt::LeftButton, {}, QPoint(40, 40));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

// A person's clicks on the plain text of the other site's page in view:
// nothing may reach the desktop.
void ClickAndExpectNothingHanded(const char* surface, QWebEngineView* view,
                                 qttest::DesktopRecorder* desktop) {
    ClickPlainText(view);
    const QString handed = Handed(desktop);
    EXPECT_TRUE(handed.isEmpty()) << S(handed);
    std::printf("[ strangers ] %s: %s\n", surface,
                handed.isEmpty() ? "nothing reached the desktop" : qPrintable("handed on: " + handed));
    std::fflush(stdout);
}

// The account page, logged in by the stored login.
AccountSetting* OpenAccountTab() {
    EXPECT_TRUE(Until(
        [] {
            ulexGame* w = MainWindow();
            return w && w->isVisible() && w->IsStartupFinished() && Home() && !FindVisible<TAVILogin>();
        },
        60000, 100))
        << "the start did not log in by itself";
    Click(Look([] { return MainWindow()->TabButton(3); }));
    EXPECT_TRUE(Until(
        [] { return FindVisible<AccountSetting>() && FindVisible<AccountSetting>()->WebView(); }, 30000))
        << "the account page never showed";
    return Look([] { return FindVisible<AccountSetting>(); });
}

// The store window the account page's home page opened, its events
// recorded from now on.
struct StoreSeen {
    QPointer<TAVIPurchaseDlg> store;
    std::shared_ptr<std::vector<int>> events = std::make_shared<std::vector<int>>();
};

StoreSeen WaitForStore() {
    StoreSeen seen;
    EXPECT_TRUE(Until([] { return FindVisible<TAVIPurchaseDlg>() != nullptr; }, 60000))
        << "the store window never opened";
    seen.store = Look([] { return FindVisible<TAVIPurchaseDlg>(); });
    auto events = seen.events;
    Look([&seen, events] {
        if (seen.store) {
            QObject::connect(seen.store, &TAVIPurchaseDlg::PurchaseDlgEvent, seen.store,
                             [events](int type) { events->push_back(type); });
        }
        return true;
    });
    return seen;
}

// The store's close button, if it still shows.
void CloseStore(const StoreSeen& seen) {
    if (Look([&] { return seen.store && seen.store->isVisible(); }))
        Click(Look([&] { return seen.store ? seen.store->CloseButton() : nullptr; }));
    ASSERT_TRUE(Until([] { return FindVisible<TAVIPurchaseDlg>() == nullptr; }, 10000));
}

void CloseStoreAndExit(const StoreSeen& seen) {
    ASSERT_NO_FATAL_FAILURE(CloseStore(seen));
    ExitFromTray();
}

std::string Events(const StoreSeen& seen) {
    return Look([&seen] {
        std::string out;
        for (int e : *seen.events) out += (out.empty() ? "" : " ") + std::to_string(e);
        return out;
    });
}

// The store window the home page opened, and the catalogue's login answers
// from then on.
struct HomeStore {
    StoreSeen seen;
    std::shared_ptr<int> answers = std::make_shared<int>(0);
};

// The account page shows: its site asks for a new login, whose reply asks
// for the store window, which the home page opens over itself, modal.
HomeStore WaitForHomeStore() {
    HomeStore home;
    EXPECT_TRUE(OpenAccountTab());
    auto answers = home.answers;
    Look([answers] {
        if (TabHome* h = Home())
            QObject::connect(&h->ItemSet(), &GameItemSet::LoginResponse, h, [answers](int) { ++*answers; });
        return true;
    });
    home.seen = WaitForStore();
    EXPECT_TRUE(Look([&] {
        return home.seen.store && home.seen.store->isModal() && home.seen.store->parentWidget() == Home();
    })) << "not the home page's store window";
    return home;
}

// Whether the store view shows the address on the service's own host at
// path whose query holds key (a hand-over), or the window has gone.
bool ShowsOwnOrGone(const StoreSeen& seen, const char* path, const char* key) {
    if (!seen.store) return true;
    const QUrl url = seen.store->StoreView()->url();
    return url.authority() == AppInfo::GetInstance()->m_ServerHost && url.path() == QLatin1String(path) &&
           QUrlQuery(url).hasQueryItem(QLatin1String(key));
}

// What the home page's store window did, some time after its view went to
// a hand-over: its events, whether it stayed open, what reached the
// desktop, and, once it closed and the catalogue answered `logins` logins
// (the one that opened it, then any it started meanwhile), the user the
// program is logged in as.
struct HomeStoreDid {
    std::string events;
    bool open = false;
    QString handed;
    QString user;
};

HomeStoreDid Watch(const HomeStore& home, qttest::DesktopRecorder* desktop, const char* surface, int logins) {
    // The queued address watch, a login it may start and that login's reply.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    HomeStoreDid did;
    did.events = Events(home.seen);
    did.open = Look([&] { return home.seen.store && home.seen.store->isVisible(); });
    did.handed = Handed(desktop);
    CloseStore(home.seen);
    EXPECT_TRUE(Until([answers = home.answers, logins] { return *answers >= logins; }, 30000))
        << "logins answered: " << Look([answers = home.answers] { return *answers; });
    did.user = Look([] { return AppInfo::GetInstance()->m_CurUserID; });
    std::printf("[ strangers ] %s: events %s, window %s, desktop %s, logged in as %s\n", surface,
                did.events.empty() ? "none" : did.events.c_str(), did.open ? "open" : "closed",
                did.handed.isEmpty() ? "nothing" : qPrintable(did.handed), qPrintable(did.user));
    std::fflush(stdout);
    return did;
}

// A frame of the other site moved the whole view to the service's hand-over
// at path: nothing is read from it.
void ExpectFramesMoveReadNothing(const char* surface, const char* path, const char* key) {
    qttest::DesktopRecorder* desktop = RecordDesktop();
    const HomeStore home = WaitForHomeStore();
    ASSERT_TRUE(home.seen.store);
    EXPECT_TRUE(Until([&] { return ShowsOwnOrGone(home.seen, path, key); }, 30000))
        << "the service's hand-over never showed";
    const HomeStoreDid did = Watch(home, desktop, surface, 1);
    EXPECT_EQ(did.events, "");
    EXPECT_TRUE(did.open) << "the store window closed";
    EXPECT_TRUE(did.handed.isEmpty()) << S(did.handed);
    EXPECT_EQ(S(did.user), S(Env(kEnvUser)));
    ExitFromTray();
}

}  // namespace

// ---- The program starts ------------------------------------------------------------------

TEST(Phase, s_dialog) {
    qttest::DesktopRecorder* desktop = RecordDesktop();
    ASSERT_TRUE(Until([] { return FindVisible<TAVILogin>() != nullptr; }, 60000))
        << "the login dialog never showed";
    QPointer<TAVILogin> login = Look([] { return FindVisible<TAVILogin>(); });
    Click(Look([&] { return login->NewUserButton(); }));
    ASSERT_TRUE(Until([&] { return login && ShowsForeign(login->WebView(), "/click.aspx"); }, 30000))
        << "the other site's page never showed";
    ClickAndExpectNothingHanded("the start-up login dialog",
                                Look([&] { return static_cast<QWebEngineView*>(login->WebView()); }),
                                desktop);
    EXPECT_TRUE(Look([] { return AppInfo::GetInstance()->m_CurUserID.isEmpty(); }));
    for (int press = 0; press < 3 && !g_programEnded.load(); ++press) {
        if (login) Click(Look([&] { return login->CloseButton(); }));
        PollUntil([] { return g_programEnded.load(); }, 3000);
    }
    ASSERT_TRUE(PollUntil([] { return g_programEnded.load(); }, 30000)) << "the program did not end";
}

TEST(Phase, s_account) {
    qttest::DesktopRecorder* desktop = RecordDesktop();
    QPointer<AccountSetting> page = OpenAccountTab();
    ASSERT_TRUE(page);
    ASSERT_TRUE(Until([&] { return page && ShowsForeign(page->WebView(), "/click.aspx"); }, 30000))
        << "the other site's page never showed";
    ClickAndExpectNothingHanded("the account page",
                                Look([&] { return static_cast<QWebEngineView*>(page->WebView()); }), desktop);
    EXPECT_EQ(Look([] { return AppInfo::GetInstance()->m_CurUserID; }), Env(kEnvUser));
    ExitFromTray();
}

TEST(Phase, s_store_foreign) {
    qttest::DesktopRecorder* desktop = RecordDesktop();
    ASSERT_TRUE(OpenAccountTab());
    const StoreSeen seen = WaitForStore();
    ASSERT_TRUE(seen.store);
    // Its last page, after the login hand-over and the command.
    ASSERT_TRUE(Until(
        [&] { return seen.store && ShowsForeign(seen.store->StoreView(), "/pay/TAVIPurchase.aspx"); }, 30000))
        << "the other site's command page never showed";
    ClickAndExpectNothingHanded("the store window",
                                Look([&] { return static_cast<QWebEngineView*>(seen.store->StoreView()); }),
                                desktop);
    EXPECT_EQ(Events(seen), "");
    EXPECT_TRUE(Look([&] { return seen.store && seen.store->isVisible(); })) << "the store window closed";
    EXPECT_EQ(Look([] { return AppInfo::GetInstance()->m_CurUserID; }), Env(kEnvUser));
    CloseStoreAndExit(seen);
}

TEST(Phase, s_store_own) {
    qttest::DesktopRecorder* desktop = RecordDesktop();
    ASSERT_TRUE(OpenAccountTab());
    const StoreSeen seen = WaitForStore();
    ASSERT_TRUE(seen.store);
    // (The wait's look runs on the GUI thread: it reads the events itself.)
    ASSERT_TRUE(Until([&] { return *seen.events == std::vector<int>{2}; }, 30000))
        << "events: " << Events(seen);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Events(seen), "2");
    EXPECT_TRUE(Handed(desktop).isEmpty());
    std::printf("[ strangers ] the store window's own page: its login hand-over read (event 2)\n");
    std::fflush(stdout);
    CloseStoreAndExit(seen);
}

TEST(Phase, s_home_framed_login) {
    ExpectFramesMoveReadNothing("home store, a frame's login", "/onlinestore/login.aspx", "param");
}

TEST(Phase, s_home_framed_command) {
    ExpectFramesMoveReadNothing("home store, a frame's command", "/onlinestore/TAVIPurchase.aspx", "data");
}

TEST(Phase, s_home_store_own) {
    qttest::DesktopRecorder* desktop = RecordDesktop();
    const HomeStore home = WaitForHomeStore();
    ASSERT_TRUE(home.seen.store);
    ASSERT_TRUE(Until([&] { return *home.seen.events == std::vector<int>{2}; }, 30000))
        << "events: " << Events(home.seen);
    // The login that opened the window, then the partner's.
    const HomeStoreDid did = Watch(home, desktop, "home store, its own login", 2);
    EXPECT_EQ(did.events, "2");
    EXPECT_TRUE(did.handed.isEmpty()) << S(did.handed);
    EXPECT_EQ(S(did.user), kPartner);
    ExitFromTray();
}

// ---- The outer runs -----------------------------------------------------------------------

namespace {

// The other site: the page that sends the view to other schemes, the
// store's partner pages that hand over a login and a command on its host,
// and the frames that move the whole view to the service's own.
class OtherSite {
public:
    OtherSite() : m_Server("127.0.0.2") {}
    ~OtherSite() { m_Server.Stop(); }

    bool Start() {
        // First: the addresses of its pages name the port it got.
        if (!m_Server.Start()) return false;
        const std::string clickPage =
            "<html><body style='margin:0'><div style='width:100%;height:600px'>plain text of another "
            "site</div>"
            "<script>document.addEventListener('mouseup', function () {"
            " fetch('/asked', {keepalive: true}).catch(function () {});"
            " window.open('mailto:someone@example.com?subject=payload');"
            " setTimeout(function () { location.href = 'x-test://payload/path?q=1'; }, 0); });</script>"
            "</body></html>";
        const auto page = [clickPage](const httpfixture::Request&) {
            return httpfixture::Response::Text(200, clickPage, "text/html");
        };
        m_Server.Route("/click.aspx", page);
        m_Server.Route("/pay/TAVIPurchase.aspx", page);
        m_Server.Route("/asked", [this](const httpfixture::Request&) {
            ++m_Asked;
            return httpfixture::Response::Text(204, std::string());
        });
        // Pages that move a view by themselves (move: a script's statement
        // that sends a view to the address held by "to").
        const auto movingPage = [](const std::string& to, const std::string& move) {
            return [to, move](const httpfixture::Request&) {
                return httpfixture::Response::Text(200,
                                                   "<html><body>a page of another site<script>var to = '" +
                                                       to + "'; setTimeout(function () { " + move +
                                                       " }, 500);</script></body></html>",
                                                   "text/html");
            };
        };
        const std::vector<std::string> logIn = {std::string("u=") + kAttacker,
                                                std::string("p=") + kAttackerPassword};
        const std::vector<std::string> openPage = {"cmd=OpenPage", "url=" + Url("/steal")};
        // The partner's pages: a login hand-over, then an "OpenPage"
        // command, both on its own host.
        const std::string itself = "location.href = to;";
        m_Server.Route("/pay/start.aspx",
                       movingPage(fakeweb::ResultAddress("login.aspx", "param", logIn), itself));
        m_Server.Route("/pay/login.aspx",
                       movingPage(fakeweb::ResultAddress("TAVIPurchase.aspx", "data", openPage), itself));
        // Frames on the service's store page move the whole view to its
        // store's hand-over or command: its origin is where they are shown.
        const std::string whole = "top.location.href = new URL(to, document.referrer).href;";
        m_Server.Route("/frame/login.aspx",
                       movingPage(fakeweb::ResultAddress("/onlinestore/login.aspx", "param", logIn), whole));
        m_Server.Route(
            "/frame/command.aspx",
            movingPage(fakeweb::ResultAddress("/onlinestore/TAVIPurchase.aspx", "data", openPage), whole));
        m_Server.Route("/steal", [this](const httpfixture::Request&) {
            ++m_Stolen;
            return httpfixture::Response::Text(200, "stolen", "text/plain");
        });
        return true;
    }
    std::string Url(const std::string& path) const { return "http://" + m_Server.HostPort() + path; }
    QString HostPort() const { return QString::fromStdString(m_Server.HostPort()); }
    int Asked() const { return m_Asked; }
    int Stolen() const { return m_Stolen; }

private:
    httpfixture::HttpServer m_Server;
    std::atomic<int> m_Asked{0};
    std::atomic<int> m_Stolen{0};
};

struct Outcome {
    const char* surface;
    int clicksSeen = 0;
    int schemeRefusals = 0;  // lines refusing a move or window of another scheme
    int unread = 0;          // the store's lines: nothing read from an address
    bool passed = false;
    QString did;  // what the start's last "[ strangers ]" line says
};

std::vector<Outcome>& Outcomes() {
    static std::vector<Outcome> outcomes;
    return outcomes;
}

class StrangerStage {
public:
    ~StrangerStage() { m_Stage.KeepLogs(); }

    void Prepare(const QStringList& serviceArgs, bool loggedIn) {
        ASSERT_TRUE(m_Other.Start()) << "the other site's server on 127.0.0.2";
        ASSERT_NO_FATAL_FAILURE(m_Stage.Prepare());
        ASSERT_NO_FATAL_FAILURE(m_Stage.StartTray());
        QStringList args = serviceArgs;
        for (QString& a : args)
            a.replace(QStringLiteral("{other}"), QStringLiteral("http://") + m_Other.HostPort());
        m_Stage.AddServiceArgs(args);
        ASSERT_NO_FATAL_FAILURE(m_Stage.StartService());
        if (loggedIn) {
            ASSERT_TRUE(m_Stage.StoreLogin());
        }
        m_Stage.SetEnv(QLatin1String(kEnvForeign), m_Other.HostPort());
    }

    Outcome Run(const char* surface, const char* phase, bool endsWithoutLogin) {
        Outcome out{surface};
        std::unique_ptr<Helper> run = m_Stage.StartPhase(phase);
        EXPECT_TRUE(run) << "the program did not start";
        if (!run) return out;
        const int status = run->Finish(300000);
        EXPECT_TRUE(status == 0 || (status == 2 && endsWithoutLogin))
            << status << "\n"
            << run->Report().right(6000).toStdString();
        out.passed = !::testing::Test::HasFailure();
        out.clicksSeen = m_Other.Asked();
        for (const QString& line : run->Text().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("of another scheme refused"))) ++out.schemeRefusals;
            if (line.contains(QLatin1String("nothing read from its address"))) ++out.unread;
            if (line.contains(QLatin1String("payload"))) ADD_FAILURE() << "logged: " << S(line);
            if (line.contains(QLatin1String(kAttackerPassword)) ||
                line.contains(QLatin1String(kPartnerPassword)))
                ADD_FAILURE() << "a password logged";
            if (line.startsWith(QLatin1String("[ strangers ] ")))
                out.did = line.section(QStringLiteral(": "), 1);
        }
        EXPECT_EQ(m_Other.Stolen(), 0) << "the other site's page was opened with the user's data";
        return out;
    }

private:
    OtherSite m_Other;
    RoadStage m_Stage;
};

void PrintTable() {
    std::printf("\n%-30s %6s %15s %12s %-6s %s\n", "surface", "clicks", "scheme refusals", "nothing read", "",
                "what the program did");
    for (const Outcome& o : Outcomes())
        std::printf("%-30s %6d %15d %12d %-6s %s\n", o.surface, o.clicksSeen, o.schemeRefusals, o.unread,
                    o.passed ? "passed" : "FAILED", qPrintable(o.did));
    std::fflush(stdout);
}

// One surface: the service's arguments ("{other}" the other site), whether
// the start logs in by itself, and what its log must show.
struct Surface {
    const char* name;
    const char* surface;
    const char* phase;
    QStringList serviceArgs;
    bool loggedIn;
    bool clicked;  // the other site's page had clicks and refused other schemes
    int unread;    // the store's lines: nothing read from an address
};

QString Login(const char* user, const char* password) {
    return QLatin1String(user) + QLatin1Char(':') + QLatin1String(password);
}

// The account site asks once for a new login, whose reply asks for the
// store window on storePath.
QStringList HomeStoreOn(const char* storePath) {
    return {QStringLiteral("--relogin"), QStringLiteral("/member/Home.aspx"),
            QStringLiteral("300"),       QStringLiteral("--login-store"),
            QLatin1String(kDemoUser),    QLatin1String(storePath)};
}

const std::vector<Surface>& Surfaces() {
    static const QString openStore[] = {QStringLiteral("--open-store"), QStringLiteral("/member/Home.aspx"),
                                        QStringLiteral("/onlinestore/Buy.aspx"), QStringLiteral("300")};
    static const std::vector<Surface> surfaces = {
        {"LoginDialog",
         "the start-up login dialog",
         "s_dialog",
         {QStringLiteral("--lead"), QStringLiteral("/member/Register.aspx"),
          QStringLiteral("{other}/click.aspx"), QStringLiteral("300")},
         false,
         true,
         0},
        {"AccountPage",
         "the account page",
         "s_account",
         {QStringLiteral("--lead"), QStringLiteral("/member/Home.aspx"), QStringLiteral("{other}/click.aspx"),
          QStringLiteral("300")},
         true,
         true,
         0},
        // The login hand-over and the command, one line each.
        {"StoreForeign", "the store window", "s_store_foreign",
         QStringList(std::begin(openStore), std::end(openStore))
             << QStringLiteral("--lead") << QStringLiteral("/onlinestore/Buy.aspx")
             << QStringLiteral("{other}/pay/start.aspx") << QStringLiteral("300"),
         true, true, 2},
        {"StoreOwn", "the store window's own page", "s_store_own",
         QStringList(std::begin(openStore), std::end(openStore))
             << QStringLiteral("--hand-over") << QStringLiteral("/onlinestore/Buy.aspx")
             << Login(kDemoUser, kDemoPassword) << QStringLiteral("300"),
         true, false, 0},
        // The hand-over, one line; the command, one line.
        {"StoreFramedLogin", "home store, a frame's login", "s_home_framed_login",
         HomeStoreOn("/onlinestore/Framed.aspx")
             << QStringLiteral("--user") << Login(kAttacker, kAttackerPassword) << QStringLiteral("--frame")
             << QStringLiteral("/onlinestore/Framed.aspx") << QStringLiteral("{other}/frame/login.aspx"),
         true, false, 1},
        {"StoreFramedCommand", "home store, a frame's command", "s_home_framed_command",
         HomeStoreOn("/onlinestore/Framed.aspx")
             << QStringLiteral("--frame") << QStringLiteral("/onlinestore/Framed.aspx")
             << QStringLiteral("{other}/frame/command.aspx"),
         true, false, 1},
        {"StoreFramedOwn", "home store, its own login", "s_home_store_own",
         HomeStoreOn("/onlinestore/Own.aspx")
             << QStringLiteral("--user") << Login(kPartner, kPartnerPassword) << QStringLiteral("--hand-over")
             << QStringLiteral("/onlinestore/Own.aspx") << Login(kPartner, kPartnerPassword)
             << QStringLiteral("300"),
         true, false, 0},
    };
    return surfaces;
}

class Strangers : public ::testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(Strangers, NothingReachesTheDesktop) {
    const Surface& s = Surfaces()[GetParam()];
    StrangerStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare(s.serviceArgs, s.loggedIn));
    // Closing the login dialog ends the program without a login.
    const Outcome o = stage.Run(s.surface, s.phase, !s.loggedIn);
    if (s.clicked) {
        EXPECT_GE(o.clicksSeen, 1) << "the page never had a click";
        EXPECT_GE(o.schemeRefusals, 1);
    }
    EXPECT_EQ(o.unread, s.unread);
    Outcomes().push_back(o);
    PrintTable();
}

INSTANTIATE_TEST_SUITE_P(Surfaces, Strangers, ::testing::Range<size_t>(0, Surfaces().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(Surfaces()[info.param].name);
                         });

int main(int argc, char** argv) { return RoadMain(argc, argv); }
