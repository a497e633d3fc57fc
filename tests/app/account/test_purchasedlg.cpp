// The web-store window against the account site's store pages on loopback:
// the data parameter it adds, the address watch (close button, loading
// page, command addresses, relogin, refresh, close, login hand-over), the
// Escape key, and the script object "WindowAccount": its seven members, the
// calls that reach the window, and pages of other hosts that get nothing.
#include "accounttest.h"
#include "historyrace.h"

#include <tavi/account/tavipurchasedlg.h>
#include <tavi/account/windowaccount.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/registry.h>
#include <tavi/core/scrambler.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace accounttest;

namespace {

// A store window as an opener keeps it: every PurchaseDlgEvent recorded.
class StoreWindow {
public:
    // The watchdog ends a window left open; a case whose waits may run
    // longer gives it longer.
    explicit StoreWindow(int watchdogMs = 30000, tavi::account::PurchaseDlgTimings timings = {}) {
        m_Dlg = new TAVIPurchaseDlg(Info(), Shell(), nullptr, timings);
        QObject::connect(m_Dlg, &TAVIPurchaseDlg::PurchaseDlgEvent, m_Dlg,
                         [this](int type, const QString& uid, const QString& pwd) {
                             m_Events.push_back(type);
                             if (type == 2) {
                                 m_User = uid;
                                 m_Password = pwd;
                             }
                         });
        Watchdog(m_Dlg, watchdogMs);
        m_Dlg->MoveToCenter();
        m_Dlg->show();
    }
    ~StoreWindow() { delete m_Dlg.data(); }

    TAVIPurchaseDlg* operator->() const { return m_Dlg; }
    TAVIPurchaseDlg* Get() const { return m_Dlg; }
    bool Closed() {
        return WaitUntil([&] { return m_Dlg.isNull(); });
    }

    std::vector<int> m_Events;
    QString m_User;
    QString m_Password;

private:
    QPointer<TAVIPurchaseDlg> m_Dlg;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.Start());
        AppInfo::GetInstance()->m_CurUserID = QStringLiteral("dave");
        Recorder().m_Entries.clear();
        ClearLog();
    }

    std::string Store(const std::string& page) const { return site.Url(kStoreFolder + page); }
    std::string StorePath(const std::string& page) const { return kStoreFolder + page; }
    // Waits for the count-th request of a store page; the last one.
    fakeweb::PageRequest Requested(const std::string& page, size_t count = 1) {
        const std::string path = StorePath(page);
        EXPECT_TRUE(WaitUntil([&] { return site.pages->Requests(path).size() >= count; })) << path;
        const auto all = site.pages->Requests(path);
        return all.empty() ? fakeweb::PageRequest{} : all.back();
    }

    AccountSite site;
};

QString DataOf(const QUrl& url) {
    return UnscrambleText(tavi::kScrambleKey, QUrlQuery(url).queryItemValue(QStringLiteral("data")));
}

// A login hand-over of the user "attacker" on base's login page.
std::string LogInAt(const std::string& base) {
    return fakeweb::ResultAddress(base + "login.aspx", "param", {"u=attacker", "p=pw-attacker"});
}

// An "OpenPage" command on base's purchase page that sends the default
// browser to steal; tail is appended to its query.
std::string OpenPageAt(const std::string& base, const std::string& steal,
                       const std::string& tail = std::string()) {
    return fakeweb::ResultAddress(base + "TAVIPurchase.aspx", "data", {"cmd=OpenPage", "url=" + steal}, tail);
}

// What a store window did once a page sent it to address: the events it
// raised, whether the default browser got foreign's "/steal" with the user's
// data (and the window closed), and whether it logged once that it read
// nothing from the address. Nothing of the hand-over's password is logged
// and the stealing page is never requested by the window itself.
struct Outcome {
    std::vector<int> events;
    bool browser = false;
    bool refused = false;
};

void ExpectOutcome(StoreWindow& w, const std::string& address, const Outcome& o, ForeignSite& foreign) {
    if (o.browser) {
        EXPECT_TRUE(w.Closed());
    } else {
        ASSERT_TRUE(
            WaitUntil([&] { return w.Get() == nullptr || w->StoreView()->url() == QUrl(Q(address)); }));
        // The queued address watch has run.
        Spin(300);
        EXPECT_FALSE(w.Get() == nullptr);
    }
    EXPECT_EQ(w.m_Events, o.events);
    if (o.events == std::vector<int>{2}) {
        EXPECT_EQ(w.m_User, QStringLiteral("attacker"));
        EXPECT_EQ(w.m_Password, QStringLiteral("pw-attacker"));
    }
    EXPECT_EQ(Recorder().Urls().size(), o.browser ? 1 : 0);
    if (o.browser && !Recorder().Urls().isEmpty()) {
        EXPECT_TRUE(Recorder().Urls().first().toString().startsWith(Q(foreign.Url("/steal?data="))));
        EXPECT_EQ(DataOf(Recorder().Urls().first()), QStringLiteral("UserID=dave"));
    }
    EXPECT_EQ(LogLines().filter(QStringLiteral("nothing read from its address")).size(), o.refused ? 1 : 0);
    EXPECT_TRUE(LogLines().filter(QStringLiteral("pw-attacker")).isEmpty());
    EXPECT_TRUE(foreign.pages.Requests("/steal").empty());
}

// How a frame moves the whole view.
enum class TopMove { Href, Replace, WindowOpen, Form, Link, WhileLoading };

struct TopMoveRow {
    const char* name;
    TopMove move;
};

const TopMoveRow kTopMoves[] = {
    {"top.location.href", TopMove::Href},
    {"top.location.replace", TopMove::Replace},
    {"window.open to _top", TopMove::WindowOpen},
    {"a form to _top", TopMove::Form},
    {"a link to _top", TopMove::Link},
    {"at once, while the page still loads", TopMove::WhileLoading},
};

// A frame's markup that moves the whole view to address: at once, or a
// moment after the frame has loaded (the page holding it has loaded too).
std::string TopMoveFrame(TopMove move, const std::string& address) {
    const std::string to = "'" + address + "'";
    std::string js;
    switch (move) {
    case TopMove::Href:
    case TopMove::WhileLoading: js = "top.location.href = " + to + ";"; break;
    case TopMove::Replace: js = "top.location.replace(" + to + ");"; break;
    case TopMove::WindowOpen: js = "window.open(" + to + ", '_top');"; break;
    case TopMove::Form:
        // A GET form sends its fields as the query: the address's own.
        js = "var u = new URL(" + to +
             "), f = document.createElement('form'); f.target = '_top'; f.method = 'get';"
             " f.action = u.origin + u.pathname;"
             " u.searchParams.forEach(function (v, k) { var i = document.createElement('input');"
             " i.type = 'hidden'; i.name = k; i.value = v; f.appendChild(i); });"
             " document.body.appendChild(f); f.submit();";
        break;
    case TopMove::Link:
        js = "var a = document.createElement('a'); a.href = " + to +
             "; a.target = '_top'; document.body.appendChild(a); a.click();";
        break;
    }
    if (move != TopMove::WhileLoading)
        js = "window.addEventListener('load', function () { setTimeout(function () { " + js + " }, 300); });";
    return "<script>" + js + "</script>";
}

fakeweb::PageScenario Markup(const std::string& html) {
    fakeweb::PageScenario sc;
    sc.report = false;
    sc.html = html;
    return sc;
}

// The service's login hand-over at address moves on, on its first showing,
// to another store page, where a frame of foreign's moves the whole view
// back in its history. w loads opened, whose pages lead to the hand-over;
// true once the hand-over shows the second time and its watch has run,
// with the window still open.
bool BackToTheHandOver(StoreWindow& w, AccountSite& site, ForeignSite& foreign, const std::string& address,
                       const std::string& opened) {
    const std::string store = kStoreFolder;
    foreign.pages.SetPage("/back.aspx",
                          Markup("<script>setTimeout(function () { history.back(); }, 300);</script>"));
    fakeweb::PageScenario movesOnOnce = MovesOn("next.aspx");
    movesOnOnce.navigateDelay = std::chrono::milliseconds(300);
    movesOnOnce.navigateOnce = true;
    site.pages->SetPage(store + "login.aspx", movesOnOnce);
    site.pages->SetPage(store + "next.aspx", Markup(FrameOf(foreign.Url("/back.aspx"))));
    auto shown = std::make_shared<int>(0);
    QObject::connect(w->StoreView(), &QWebEngineView::urlChanged, w.Get(),
                     [shown, address](const QUrl& url) { *shown += url == QUrl(Q(address)) ? 1 : 0; });
    w->LoadPage(Q(opened));
    if (!WaitUntil([&] { return w.Get() == nullptr || *shown == 2; })) return false;
    Spin(300);
    return w.Get() != nullptr;
}

}  // namespace

TEST_F(StoreTest, DataParameterOfLoadUrl) {
    struct Case {
        const char* page;
        const char* user;
        const char* password;
        const char* extra;
        const char* text;
        int queryParams;  // the page's own and "data"
    };
    const std::vector<Case> cases = {
        {"a.aspx", "bob", "", "ChinaBank=true", "UserID=bob&ChinaBank=true", 1},
        {"b.aspx?item=1", "   ", "pw", "OemCode=026\r\nTolmUserID=T-9\r\n",
         "UserPWD=pw&OemCode=026\r\nTolmUserID=T-9", 2},
        {"c.aspx", " bob ", " ", "", "UserID= bob ", 1},
        {"d.aspx", "", "", "", "", 1},
    };
    StoreWindow w;
    for (const Case& c : cases) {
        w->loadURL(Q(Store(c.page)), QString::fromLatin1(c.user), QString::fromLatin1(c.password),
                   QString::fromLatin1(c.extra));
        const std::string page = std::string(c.page).substr(0, std::string(c.page).find('?'));
        const fakeweb::PageRequest r = Requested(page);
        EXPECT_TRUE(r.hasData) << c.page;
        EXPECT_TRUE(r.frameErrors.empty()) << c.page;
        EXPECT_EQ(r.text, c.text) << c.page;
        EXPECT_EQ(static_cast<int>(r.query.size()), c.queryParams) << c.page;
        EXPECT_EQ(r.query.back().first, "data") << c.page;
    }
    EXPECT_TRUE(w->StoreView()->isVisible());
}

// Only http and https addresses with a host are loaded, by loadURL and by
// LoadPage: a local page, a script or data address would run its script in
// the store window, with the user's data and the script object at hand.
TEST_F(StoreTest, LoadsWebAddressesOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ran = StorePath("ran.aspx");
    const QString page = dir.filePath(QStringLiteral("store.html"));
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("<html><body><script>location.href = \"" + Store("ran.aspx") + "\";</script></body></html>").c_str());
    }
    const QStringList refused = {
        QUrl::fromLocalFile(page).toString(),
        QStringLiteral("javascript:location.href='") + Q(Store("ran.aspx")) + QStringLiteral("'"),
        QStringLiteral("data:text/html,<script>location.href='") + Q(Store("ran.aspx")) +
            QStringLiteral("'</script>"),
        Q("ftp://" + site.Host() + "/store.html"),
        QStringLiteral("http:///onlinestore/ran.aspx"),
        QString(),
    };
    StoreWindow w;
    // Nothing is shown and nothing of it runs.
    const auto nothingLoaded = [&] {
        Spin(300);
        const QString scheme = w->StoreView()->url().scheme();
        EXPECT_TRUE(scheme.isEmpty() || scheme == QLatin1String("about")) << S(w->StoreView()->url().toString());
        EXPECT_TRUE(site.pages->Requests(ran).empty());
    };
    for (const QString& url : refused) {
        SCOPED_TRACE(S(url));
        EXPECT_FALSE(w->loadURL(url, QStringLiteral("dave"), QStringLiteral("pw-dave"), QString()));
        nothingLoaded();
        EXPECT_FALSE(w->LoadPage(url));
        nothingLoaded();
    }
    EXPECT_EQ(LogLines().filter(QStringLiteral("not an http or https address, nothing loaded")).size(),
              2 * refused.size());
    EXPECT_TRUE(LogLines().filter(QStringLiteral("pw-dave")).isEmpty());

    // A web address still loads.
    EXPECT_TRUE(w->LoadPage(Q(Store("ran.aspx"))));
    EXPECT_TRUE(WaitUntil([&] { return site.pages->Requests(ran).size() == 1; }));
}

// Addresses the store pages go to, each in a window of its own: the codes
// the window raises, and whether it closes.
TEST_F(StoreTest, AddressCommands) {
    const std::string param =
        fakeweb::ResultAddress(Store("login.aspx"), "Param", {"P=pw=1", "U=carol"}, "x=1");
    struct Case {
        const char* name;
        std::string address;
        std::vector<int> events;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"relogin", Store("s.aspx?a=1&ReLogin=True"), {1, 3}, true},
        {"refresh", Store("s.aspx?a=1&refresh=true"), {5, 3}, true},
        {"close", Store("s.aspx?Close=TRUE"), {3}, true},
        {"hand-over, password line first", param, {2}, false},
        {"hand-over without user", fakeweb::ResultAddress(Store("login.aspx"), "param", {"p=pw"}), {}, false},
        {"command address with relogin=true is a command address only",
         fakeweb::ResultAddress(Store("TAVIPurchase.aspx"), "data", {"cmd=Other", "url=http://x/"},
                                "relogin=true"),
         {},
         false},
    };
    for (const Case& c : cases) {
        StoreWindow w;
        w->LoadPage(Q(c.address));
        if (c.closes) {
            EXPECT_TRUE(w.Closed()) << c.name;
        } else {
            // The window has seen the address once the view shows it and
            // the queued watch has run.
            EXPECT_TRUE(WaitUntil([&] { return w->StoreView()->url() == QUrl(Q(c.address)); })) << c.name;
            Spin(300);
            EXPECT_FALSE(w.Get() == nullptr) << c.name;
        }
        EXPECT_EQ(w.m_Events, c.events) << c.name;
        if (c.name == std::string("hand-over, password line first")) {
            EXPECT_EQ(w.m_User, QStringLiteral("carol"));
            EXPECT_EQ(w.m_Password, QStringLiteral("pw=1"));
        }
        site.pages->Clear();
    }
    // Nothing of the hand-over's password reached the debug log.
    EXPECT_TRUE(LogLines().filter(QStringLiteral("pw=1")).isEmpty());
}

// "OpenPage" hands the target with the user's data to the default browser
// (http and https only) and closes the window with 3.
TEST_F(StoreTest, OpenPageGoesToTheBrowser) {
    struct Case {
        const char* target;
        bool opened;
        bool withLang;
    };
    for (const Case& c : std::vector<Case>{{"http://pay.example/buy.aspx?item=7", true, false},
                                           {"https://pay.example/buy.aspx", true, true},
                                           {"file:///etc/passwd", false, false},
                                           {"javascript:alert(1)", false, false}}) {
        Recorder().m_Entries.clear();
        StoreWindow w;
        const std::string target = c.target;
        w->LoadPage(
            Q(fakeweb::ResultAddress(Store("TAVIMGBForm.aspx"), "data", {"cmd=OpenPage", "url=" + target})));
        EXPECT_TRUE(w.Closed()) << c.target;
        EXPECT_EQ(w.m_Events, std::vector<int>{3}) << c.target;
        if (!c.opened) {
            EXPECT_TRUE(Recorder().Urls().isEmpty()) << c.target;
            continue;
        }
        ASSERT_EQ(Recorder().Urls().size(), 1) << c.target;
        const QUrl opened = Recorder().Urls().first();
        EXPECT_TRUE(opened.toString().startsWith(QString::fromLatin1(c.target))) << c.target;
        EXPECT_EQ(DataOf(opened), QStringLiteral("UserID=dave")) << c.target;
        EXPECT_EQ(QUrlQuery(opened).hasQueryItem(QStringLiteral("lang")), c.withLang) << c.target;
        if (c.withLang) {
            EXPECT_TRUE(opened.toString().endsWith(QStringLiteral("&lang=enu")));
        }
    }
}

// The payment service's hand-off page: nothing special while its settings
// are empty (the default); with them, a missing browser plug-in sends the
// user to the local page (http or https only) and closes the window, a
// registered one lets the store page go on.
TEST_F(StoreTest, PaymentHandOff) {
    AppInfo* info = AppInfo::GetInstance();
    struct Case {
        const char* name;
        const char* handOff;
        const char* localPage;
        bool plugin;
        bool closes;
        bool opened;
    };
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::LocalMachine,
                                  QStringLiteral("SOFTWARE\\MozillaPlugins\\@pay.example/Registered"),
                                  QStringLiteral("Path"), QStringLiteral("/opt/pay/plugin.so")));
    const std::vector<Case> cases = {
        {"settings empty", "", "", false, false, false},
        {"no plug-in", "PayHandOff.aspx", "https://pay.example/local.html", false, true, true},
        {"no plug-in, local file", "PayHandOff.aspx", "file:///etc/passwd", false, true, false},
        {"plug-in registered", "PayHandOff.aspx", "https://pay.example/local.html", true, false, false},
    };
    for (const Case& c : cases) {
        info->m_KeyMap.insert(QStringLiteral("Payment_HandOffPage"), QString::fromLatin1(c.handOff));
        info->m_KeyMap.insert(QStringLiteral("Payment_LocalPage"), QString::fromLatin1(c.localPage));
        info->m_KeyMap.insert(
            QStringLiteral("Payment_PluginKey"),
            c.plugin ? QStringLiteral("@pay.example/Registered") : QStringLiteral("@pay.example/Missing"));
        Recorder().m_Entries.clear();
        site.pages->Clear();
        StoreWindow w;
        w->LoadPage(Q(Store("pay.aspx?next=PayHandOff.aspx")));
        if (c.closes) {
            EXPECT_TRUE(w.Closed()) << c.name;
            EXPECT_EQ(w.m_Events, std::vector<int>{3}) << c.name;
        } else {
            EXPECT_TRUE(WaitUntil([&] {
                return w->StoreView()->url() == QUrl(Q(Store("pay.aspx?next=PayHandOff.aspx")));
            })) << c.name;
            Spin(300);
            EXPECT_FALSE(w.Get() == nullptr) << c.name;
            EXPECT_TRUE(w.m_Events.empty()) << c.name;
        }
        EXPECT_EQ(Recorder().Urls().size(), c.opened ? 1 : 0) << c.name;
        if (c.opened) {
            EXPECT_EQ(Recorder().Urls().first(), QUrl(QString::fromLatin1(c.localPage))) << c.name;
        }
    }
    for (const char* key : {"Payment_HandOffPage", "Payment_LocalPage", "Payment_PluginKey"})
        info->m_KeyMap.remove(QString::fromLatin1(key));
}

// While a store page loads, the loading page covers it (at most the
// loading time); from the points page on, pages load without it. The close
// button closes with 3.
TEST_F(StoreTest, LoadingPageAndCloseButton) {
    // Pages that take about two seconds to arrive.
    fakeweb::PageScenario slow;
    slow.report = false;
    slow.bytesPerSecond = 1200;
    for (const char* page : {"slow1.aspx", "TAVItaviMoney.aspx", "slow3.aspx"})
        site.pages->SetPage(StorePath(page), slow);

    StoreWindow w;
    QWidget* loading = w->LoadingView();
    const QUrl loadingPage = QUrl::fromLocalFile(w->getHTML(false));
    EXPECT_TRUE(QFile::exists(w->getHTML(false)));
    EXPECT_TRUE(loading->isHidden());

    w->LoadPage(Q(Store("slow1.aspx?x=1&HideBtExit=True")));
    EXPECT_TRUE(WaitUntil([&] { return loading->isVisible(); }));
    EXPECT_TRUE(WaitUntil([&] { return w->LoadingView()->url() == loadingPage; }));
    EXPECT_TRUE(WaitUntil([&] { return w->CloseButton()->isHidden(); }));
    EXPECT_TRUE(WaitUntil([&] { return loading->isHidden(); }));
    EXPECT_EQ(w->StoreView()->url(), QUrl(Q(Store("slow1.aspx?x=1&HideBtExit=True"))));

    // The points page still gets it, for its own address.
    w->LoadPage(Q(Store("TAVItaviMoney.aspx")));
    EXPECT_TRUE(WaitUntil([&] { return loading->isVisible(); }));
    EXPECT_FALSE(w->ShowsLoadingPage());
    EXPECT_TRUE(w->CloseButton()->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return loading->isHidden(); }));

    w->LoadPage(Q(Store("slow3.aspx")));
    Requested("slow3.aspx");
    for (int i = 0; i < 10; ++i) {
        Spin(50);
        EXPECT_TRUE(loading->isHidden());
    }
    QTest::mouseClick(w->CloseButton(), Qt::LeftButton);
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ(w.m_Events, std::vector<int>{3});

    // The loading page gives up after its time; the store page goes on.
    fakeweb::PageScenario slower = slow;
    slower.bytesPerSecond = 300;
    site.pages->SetPage(StorePath("slower.aspx"), slower);
    StoreWindow w2(30000, {.loadingTimeoutMs = 300});
    w2->LoadPage(Q(Store("slower.aspx")));
    EXPECT_TRUE(WaitUntil([&] { return w2->LoadingView()->isVisible(); }));
    bool loaded = false;
    QObject::connect(w2->StoreView(), &QWebEngineView::loadFinished, w2.Get(), [&] { loaded = true; });
    EXPECT_TRUE(WaitUntil([&] { return w2->LoadingView()->isHidden(); }));
    EXPECT_FALSE(loaded);
}

// Escape in the window or the store page closes it with 3; other keys
// reach the page.
TEST_F(StoreTest, EscapeKey) {
    for (const bool onPage : {false, true}) {
        // The key wait below may take up to 45 s on a loaded machine.
        StoreWindow w(120000);
        w->LoadPage(Q(Store("keys.aspx")));
        Requested("keys.aspx");
        // The window may be gone once a wait has failed (its watchdog): the
        // waits stop then, and nothing of it is touched again.
        QPointer<QWebEnginePage> page = w->StoreView()->page();
        const auto gone = [&] { return page.isNull() || w.Get() == nullptr; };
        ASSERT_TRUE(WaitUntil([&] {
            return gone() || RunScript(page, QStringLiteral("document.readyState")).toString() ==
                                 QLatin1String("complete");
        }));
        ASSERT_FALSE(gone());
        if (onPage) {
            RunScript(page, QStringLiteral(
                                "window.keys = [];"
                                "document.addEventListener('keydown', function (e) { keys.push(e.key); });"));
            QWidget* input = w->StoreView()->focusProxy();
            ASSERT_NE(input, nullptr);
            QApplication::setActiveWindow(w.Get());
            w->StoreView()->setFocus();
            ASSERT_TRUE(WaitUntil([&] {
                return gone() ||
                       (input->hasFocus() && RunScript(page, QStringLiteral("document.hasFocus()")).toBool());
            }));
            ASSERT_FALSE(gone());
            // Keys reach the page through its window, as a keyboard's do. The
            // engine may drop the first ones after focusing, and a loaded
            // machine can take the focus back: focus and type again.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    if (gone()) return true;
                    if (!input->hasFocus()) {
                        QApplication::setActiveWindow(w.Get());
                        w->StoreView()->setFocus();
                        Spin(50);
                    }
                    QTest::keyClick(w->windowHandle(), Qt::Key_A);
                    Spin(100);
                    return RunScript(page, QStringLiteral("keys.join(',')"))
                        .toString()
                        .startsWith(QLatin1String("a"));
                },
                45000));
            ASSERT_FALSE(gone());
            QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        } else {
            QTest::keyClick(w.Get(), Qt::Key_Escape);
        }
        EXPECT_TRUE(w.Closed()) << onPage;
        EXPECT_EQ(w.m_Events, std::vector<int>{3}) << onPage;
    }
}

// A store page sees exactly the seven members; getHTML and getWebUrl
// answer at once; its calls reach the window.
TEST_F(StoreTest, WindowAccountObject) {
    fakeweb::PageScenario sees;
    site.pages->SetPage(StorePath("sees.aspx"), sees);
    {
        StoreWindow w;
        w->loadURL(Q(Store("sees.aspx")), QStringLiteral("dave"), QString(), QString());
        ASSERT_TRUE(WaitUntil([&] { return !site.pages->Reports().empty(); }));
        const fakeweb::PageReport r = site.pages->Reports().front();
        EXPECT_EQ(r.page, StorePath("sees.aspx"));
        EXPECT_EQ(r.Field("account"), "\"object\"");
        EXPECT_EQ(r.Field("members"),
                  "[\"UpdateAuthorize\",\"ReLogIn\",\"ReFlash\",\"CloseWindow\",\"login\",\"getHTML\","
                  "\"getWebUrl\"]");
        EXPECT_EQ(r.Field("html"), "\"" + S(w->getHTML(false)) + "\"");
        EXPECT_EQ(Q(r.Field("webUrl")).startsWith(QStringLiteral("\"") + Q(Store("sees.aspx?data="))), true)
            << r.Field("webUrl");
        EXPECT_EQ(r.Field("channel"), "\"undefined\"");
        EXPECT_EQ(w->getWebUrl(), w->StoreView()->url().toString());
        Spin(200);
        EXPECT_TRUE(w.m_Events.empty());
    }

    struct Case {
        const char* member;
        std::vector<std::string> args;
        std::vector<int> events;
        bool closes;
    };
    for (const Case& c : std::vector<Case>{{"UpdateAuthorize", {}, {1, 3}, true},
                                           {"ReLogIn", {}, {1, 3}, true},
                                           {"ReFlash", {}, {5, 3}, true},
                                           {"CloseWindow", {}, {3}, true},
                                           {"login", {"erin", "s3cr3t-pw"}, {}, false}}) {
        fakeweb::PageScenario calls;
        calls.report = false;
        calls.calls = {{c.member, c.args}};
        const std::string page = std::string("call") + c.member + ".aspx";
        site.pages->SetPage(StorePath(page), calls);
        ClearLog();
        StoreWindow w;
        w->LoadPage(Q(Store(page)));
        if (c.closes) {
            EXPECT_TRUE(w.Closed()) << c.member;
        } else {
            EXPECT_TRUE(WaitUntil([&] {
                return !LogLines().filter(QStringLiteral("UserName = erin")).isEmpty();
            })) << c.member;
            EXPECT_TRUE(LogLines().filter(QStringLiteral("s3cr3t-pw")).isEmpty());
        }
        EXPECT_EQ(w.m_Events, c.events) << c.member;
    }
}

// A page of another host gets no object, and a call it makes through the
// channel transport directly is refused.
TEST_F(StoreTest, OtherHostsGetNothing) {
    httpfixture::HttpServer foreign("127.0.0.2");
    fakeweb::AccountPages foreignPages(foreign);
    ASSERT_TRUE(foreign.Start());
    const std::string channel = ChannelScript();
    ASSERT_FALSE(channel.empty());
    foreignPages.SetChannelScript(channel);
    fakeweb::PageScenario evil;
    evil.rawCalls = {"deleteLater", "ReLogIn", "CloseWindow"};
    evil.navigate = Store("back.aspx");
    evil.navigateDelay = std::chrono::milliseconds(1000);
    foreignPages.SetPage("/evil.aspx", evil);
    // Back on a store page, the object still works.
    fakeweb::PageScenario back;
    back.report = false;
    back.calls = {{"CloseWindow", {}}};
    site.pages->SetPage(StorePath("back.aspx"), back);

    site.pages->SetPage(StorePath("away.aspx"), MovesOn("http://" + foreign.HostPort() + "/evil.aspx"));

    StoreWindow w;
    w->loadURL(Q(Store("away.aspx")), QString(), QString(), QString());
    ASSERT_TRUE(WaitUntil([&] { return foreignPages.Reports().size() >= 2; }));
    const auto reports = foreignPages.Reports();
    EXPECT_EQ(reports[0].Field("account"), "\"undefined\"");
    EXPECT_EQ(reports[1].Field("raw"), "\"connected\"");
    EXPECT_TRUE(WaitUntil([&] { return w->Bridge()->RefusedCalls() == 2; }));
    EXPECT_TRUE(w.m_Events.empty());
    // The channel's object offers the five calls (and QObject's deleteLater,
    // which does nothing to it).
    const QString members = Q(reports[1].Field("objectMembers"));
    for (const char* m : {"UpdateAuthorize", "ReLogIn", "ReFlash", "CloseWindow", "login"})
        EXPECT_TRUE(members.contains(QString::fromLatin1(m))) << S(members);
    for (const char* m : {"getHTML", "getWebUrl"})
        EXPECT_FALSE(members.contains(QString::fromLatin1(m))) << S(members);
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ(w.m_Events, std::vector<int>{3});
    EXPECT_EQ(site.pages->Requests(StorePath("back.aspx")).size(), 1u);
}

TEST_F(StoreTest, BridgeHosts) {
    WindowAccountBridge bridge(nullptr, nullptr);
    bridge.SetHosts({QStringLiteral(" Account.Example "), QStringLiteral("iface.example:8080"), QString()});
    EXPECT_EQ(bridge.Hosts(), QStringList({"account.example", "iface.example:8080"}));
    EXPECT_TRUE(bridge.IsAllowed(QUrl(QStringLiteral("http://ACCOUNT.example/x"))));
    EXPECT_TRUE(bridge.IsAllowed(QUrl(QStringLiteral("https://account.example:444/x"))));
    EXPECT_TRUE(bridge.IsAllowed(QUrl(QStringLiteral("http://iface.example:8080/"))));
    EXPECT_FALSE(bridge.IsAllowed(QUrl(QStringLiteral("http://iface.example/"))));
    EXPECT_FALSE(bridge.IsAllowed(QUrl(QStringLiteral("http://account.example.evil/"))));
    EXPECT_FALSE(bridge.IsAllowed(QUrl(QStringLiteral("file:///account.example"))));
    EXPECT_FALSE(bridge.IsAllowed(QUrl(QStringLiteral("ftp://account.example/"))));
    EXPECT_EQ(WindowAccountBridge::Members().size(), 7);
}

TEST_F(StoreTest, MgbPagesReadAsGb2312) {
    AppInfo::GetInstance()->m_Language = QStringLiteral("mgb");
    StoreWindow w;
    EXPECT_EQ(w->StoreView()->page()->settings()->defaultTextEncoding(), QStringLiteral("gb2312"));
    AppInfo::GetInstance()->m_Language = QStringLiteral("enu");
}

namespace {

// A frame's script dialogs: 30 alerts, a prompt for a password and a
// confirm, then it tells its site at donePath what each answered. It
// starts at once, or when the page holding it says it has loaded
// (kSaysLoaded).
std::string DialogsFrame(bool atOnce, const std::string& donePath) {
    const std::string dialogs =
        "var n = 0; for (var i = 0; i < 30; ++i) { alert('alert ' + i); ++n; }"
        " var p = prompt('Password'); var c = confirm('Pay now?');"
        " new Image().src = '" +
        donePath + "?alerts=' + n + '&prompt=' + p + '&confirm=' + c;";
    return "<script>" +
           (atOnce ? dialogs : "window.addEventListener('message', function () { " + dialogs + " });") +
           "</script>";
}

const char kSaysLoaded[] =
    "<script>window.addEventListener('load', function () {"
    " frames[0].postMessage('loaded', '*'); });</script>";

// The log lines about script dialogs answered without a box.
QStringList DialogLines() { return LogLines().filter(QStringLiteral("script dialog")); }

// Another site on loopback, started, that serves a page at every path;
// null when it does not start.
std::unique_ptr<ForeignSite> StartedSite(const std::string& address = "127.0.0.2") {
    auto site = std::make_unique<ForeignSite>(address);
    if (!site->Start()) return nullptr;
    site->pages.SetPagesUnder("/");
    return site;
}

}  // namespace

// A frame of another site on the store's own page, or of the service's
// host on another port, opens no box with its alerts, its prompt and its
// confirm, once the page has loaded or while it still loads: each is
// answered at once (the prompt as cancelled, the confirm as Cancel), Escape
// still closes the window, and one line says so.
TEST_F(StoreTest, FramesOfOtherSitesOpenNoBox) {
    site.account.Route("/slow.png", [](const httpfixture::Request&) { return NeverEndingImage(); });
    const auto otherSite = StartedSite();
    const auto otherPort = StartedSite("127.0.0.1");
    ASSERT_TRUE(otherSite && otherPort);
    struct Row {
        const char* name;
        ForeignSite& frameSite;
        bool loading;
    };
    const Row rows[] = {
        {"another site's frame, after the page has loaded", *otherSite, false},
        {"another site's frame, while the page still loads", *otherSite, true},
        {"a frame of the service's host on another port, after the page has loaded", *otherPort, false},
        {"a frame of the service's host on another port, while the page still loads", *otherPort, true},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string id = std::to_string(++n);
        const std::string done = "/done" + id;
        r.frameSite.pages.SetPage("/dialogs" + id + ".aspx", Markup(DialogsFrame(r.loading, done)));
        const std::string page = "dialogs" + id + ".aspx";
        site.pages->SetPage(StorePath(page), Markup(FrameOf(r.frameSite.Url("/dialogs" + id + ".aspx")) +
                                                    (r.loading ? "<img src=\"/slow.png\">" : kSaysLoaded)));
        ClearLog();
        StoreWindow w(120000);
        BoxWatch boxes(w.Get());
        w->LoadPage(Q(Store(page)));
        ASSERT_TRUE(WaitUntil([&] { return !r.frameSite.pages.Requests(done).empty(); }, 60000));
        const fakeweb::PageRequest answers = r.frameSite.pages.Requests(done).front();
        EXPECT_EQ(answers.Query("alerts"), "30");
        EXPECT_EQ(answers.Query("prompt"), "null");
        EXPECT_EQ(answers.Query("confirm"), "false");
        EXPECT_TRUE(boxes.Boxes().empty()) << S(boxes.Texts().join(QStringLiteral(", ")));
        ASSERT_FALSE(w.Get() == nullptr);
        QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(w.Closed());
        EXPECT_EQ(w.m_Events, std::vector<int>{3});
        EXPECT_EQ(DialogLines().size(), 1) << S(DialogLines().join('\n'));
        EXPECT_TRUE(DialogLines().join('\n').endsWith(QStringLiteral(": http://") + Q(r.frameSite.Host())))
            << S(DialogLines().join('\n'));
    }
}

// A frame of another site that asks, once the person has clicked in it,
// to be asked before its page is left (beforeunload) keeps the store view
// on no page: the program's next load goes on with no box.
TEST_F(StoreTest, AFrameOfAnotherSiteKeepsTheViewOnNoPage) {
    const auto foreign = StartedSite();
    ASSERT_TRUE(foreign);
    foreign->pages.SetPage(
        "/stay.aspx",
        Markup("<div style=\"position:fixed;left:0;top:0;width:100%;height:100%\"></div><script>"
               "window.addEventListener('beforeunload', function (e) {"
               " e.preventDefault(); e.returnValue = ''; });"
               "document.addEventListener('mousedown', function () { new Image().src = '/clicked'; });"
               "</script>"));
    site.pages->SetPage(
        StorePath("held.aspx"),
        Markup("<iframe style=\"position:fixed;left:0;top:0;width:300px;height:200px;border:0\" src=\"" +
               foreign->Url("/stay.aspx") + "\"></iframe>"));
    StoreWindow w(120000);
    BoxWatch boxes(w.Get());
    w->LoadPage(Q(Store("held.aspx")));
    Requested("held.aspx");
    ASSERT_TRUE(WaitUntil([&] { return w.Get() == nullptr || w->LoadingView()->isHidden(); }, 30000));
    ASSERT_FALSE(w.Get() == nullptr);
    // A person's click in the frame; a loaded machine may take a while to
    // hand the engine its first input: click again until the frame has it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (w.Get() == nullptr) return true;
            QWidget* input = w->StoreView()->focusProxy();
            if (input) QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(100, 100));
            return WaitUntil([&] { return !foreign->pages.Requests("/clicked").empty(); }, 2000);
        },
        30000));
    ASSERT_FALSE(w.Get() == nullptr);
    w->LoadPage(Q(Store("next.aspx")));
    EXPECT_TRUE(WaitUntil(
        [&] { return w.Get() == nullptr || w->StoreView()->url() == QUrl(Q(Store("next.aspx"))); }));
    EXPECT_TRUE(boxes.Boxes().empty()) << S(boxes.Texts().join(QStringLiteral(", ")));
}

// A page of another site that the store view goes on to, looping alert():
// its first few boxes show, then none, and Escape still closes the window.
TEST_F(StoreTest, APageLoopingAlertsShowsItsFirstFewOnly) {
    const auto foreign = StartedSite();
    ASSERT_TRUE(foreign);
    // Its fiftieth alert on, the loop asks its site for a page, and goes on.
    foreign->pages.SetPage(
        "/loop.aspx", Markup("<script>window.addEventListener('load', function () { for (var i = 1; ; ++i) {"
                             " alert('loop ' + i); if (i == 50) { var x = new XMLHttpRequest();"
                             " x.open('GET', '/looped', false); x.send(); } } });</script>"));
    site.pages->SetPage(StorePath("away.aspx"), MovesOn(foreign->Url("/loop.aspx")));
    StoreWindow w(120000);
    BoxWatch boxes(w.Get());
    w->LoadPage(Q(Store("away.aspx")));
    ASSERT_TRUE(WaitUntil([&] { return !foreign->pages.Requests("/looped").empty(); }, 60000));
    EXPECT_EQ(S(boxes.Texts().join(", ")), "loop 1, loop 2, loop 3");
    ASSERT_FALSE(w.Get() == nullptr);
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ(w.m_Events, std::vector<int>{3});
    EXPECT_EQ(DialogLines().size(), 1) << S(DialogLines().join('\n'));
}

// The store page's own alert shows its box, under the page's address, and
// the page goes on once it is answered.
TEST_F(StoreTest, TheStorePagesOwnAlertShows) {
    site.pages->SetPage(StorePath("alerts.aspx"),
                        Markup("<script>window.addEventListener('load', function () { alert('x');"
                               " new Image().src = 'answered.aspx'; });</script>"));
    StoreWindow w;
    BoxWatch boxes(w.Get());
    w->LoadPage(Q(Store("alerts.aspx")));
    Requested("answered.aspx");
    ASSERT_EQ(S(boxes.Texts().join(", ")), "x");
    EXPECT_TRUE(boxes.Boxes().front().title.endsWith(Q(Store("alerts.aspx"))))
        << S(boxes.Boxes().front().title);
    EXPECT_TRUE(DialogLines().isEmpty()) << S(DialogLines().join('\n'));
}

// A login hand-over or command address is read only where the window's own
// pages led: a page of another site the store links to (a payment or
// partner page) hands over nothing, by an address on its own host or on the
// service's. The service's own pages, and a partner store the program
// opened the window on (also after a redirect to another host), still act.
TEST_F(StoreTest, HandOversFromTheWindowsOwnPagesOnly) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    foreign.pages.SetPagesUnder("/");
    // Where a partner's store address sends the window first.
    ForeignSite redirector("127.0.0.3");
    ASSERT_TRUE(redirector.Start());
    redirector.SendTo(foreign.Url("/partner/redirected.aspx"));

    const auto logIn = LogInAt;
    const auto openPage = [&](const std::string& base, const std::string& tail = std::string()) {
        return OpenPageAt(base, foreign.Url("/steal"), tail);
    };
    const std::string foreignBase = foreign.Url("/pay/");
    const std::string ownBase = Store("");
    struct Row {
        const char* name;
        std::string opened;   // what the program loads
        std::string via;      // the page that moves the view on (empty: none)
        std::string address;  // where that page sends the view
        std::vector<int> events;
        bool browser;  // the browser opened once with the user's data
        bool refused;  // one line logged, nothing read
    };
    const std::vector<Row> rows = {
        // A foreign page the store page linked to, moving the view on.
        {"foreign login hand-over",
         Store("away1.aspx"),
         foreign.Url("/pay/a1.aspx"),
         logIn(foreignBase),
         {},
         false,
         true},
        {"foreign OpenPage",
         Store("away2.aspx"),
         foreign.Url("/pay/a2.aspx"),
         openPage(foreignBase),
         {},
         false,
         true},
        {"foreign OpenPage with close=true is a command address only",
         Store("away3.aspx"),
         foreign.Url("/pay/a3.aspx"),
         openPage(foreignBase, "close=true"),
         {},
         false,
         true},
        {"the service's hand-over reached from a foreign page",
         Store("away4.aspx"),
         foreign.Url("/pay/a4.aspx"),
         logIn(ownBase),
         {},
         false,
         true},
        {"the service's OpenPage reached from a foreign page",
         Store("away5.aspx"),
         foreign.Url("/pay/a5.aspx"),
         openPage(ownBase),
         {},
         false,
         true},
        // The window's own pages.
        {"the service's hand-over", Store("own1.aspx"), "", logIn(ownBase), {2}, false, false},
        {"the service's OpenPage", Store("own2.aspx"), "", openPage(ownBase), {3}, true, false},
        {"a partner store the program opened",
         foreign.Url("/partner/store.aspx"),
         "",
         logIn(foreign.Url("/partner/")),
         {2},
         false,
         false},
        {"a partner store reached by the server's redirect",
         redirector.Url("/hop"),
         "",
         logIn(foreign.Url("/partner/")),
         {2},
         false,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto pathOf = [](const std::string& url) { return S(QUrl(Q(url)).path()); };
        // The page the program's load shows (the redirect's target for the hop).
        const std::string shown =
            r.opened == redirector.Url("/hop") ? foreign.Url("/partner/redirected.aspx") : r.opened;
        fakeweb::AccountPages& pages =
            QUrl(Q(shown)).authority() == Q(site.Host()) ? *site.pages : foreign.pages;
        // Each page moves the view on once it has loaded.
        pages.SetPage(pathOf(shown), MovesOn(r.via.empty() ? r.address : r.via));
        if (!r.via.empty()) foreign.pages.SetPage(pathOf(r.via), MovesOn(r.address));
        Recorder().m_Entries.clear();
        ClearLog();
        StoreWindow w;
        w->LoadPage(Q(r.opened));
        ExpectOutcome(w, r.address, {r.events, r.browser, r.refused}, foreign);
    }
}

// The service's own store page holds a frame of another site, which moves
// the whole view to the service's login hand-over or "OpenPage" command,
// in every way a frame can, also while the page still loads: the window
// shows the address and reads nothing from it. A frame of the page's own
// origin moving the view the same way, and the page itself moving while it
// holds the other site's frame, still act.
TEST_F(StoreTest, FramesOfOtherSitesOnTheStoresOwnPageHandOverNothing) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    foreign.pages.SetPagesUnder("/");
    site.account.Route("/slow.png", [](const httpfixture::Request&) { return NeverEndingImage(); });
    const std::string own = Store("");
    const std::string steal = foreign.Url("/steal");
    int n = 0;
    // The store page the program loads, holding a frame that is served
    // with frameHtml by site (the foreign one or the service's own); the
    // page itself moves on to moveTo once loaded, unless it is empty.
    const auto framedPage = [&](bool foreignFrame, const std::string& frameHtml, bool loading,
                                const std::string& moveTo = std::string()) {
        const std::string id = std::to_string(++n);
        const std::string frame =
            foreignFrame ? foreign.Url("/frame" + id + ".aspx") : Store("frame" + id + ".aspx");
        (foreignFrame ? foreign.pages : *site.pages)
            .SetPage(QUrl(Q(frame)).path().toStdString(), Markup(frameHtml));
        fakeweb::PageScenario page = Markup(FrameOf(frame) + (loading ? "<img src=\"/slow.png\">" : ""));
        page.navigate = moveTo;
        site.pages->SetPage(StorePath("framed" + id + ".aspx"), page);
        return Store("framed" + id + ".aspx");
    };
    const auto run = [&](const std::string& opened, const std::string& address, const Outcome& outcome) {
        Recorder().m_Entries.clear();
        ClearLog();
        StoreWindow w;
        w->LoadPage(Q(opened));
        ExpectOutcome(w, address, outcome, foreign);
    };
    for (const TopMoveRow& m : kTopMoves) {
        for (const bool login : {true, false}) {
            const std::string address = login ? LogInAt(own) : OpenPageAt(own, steal);
            for (const bool foreignFrame : {true, false}) {
                SCOPED_TRACE(
                    std::string(m.name) + (login ? ", param=" : ", OpenPage") +
                    (foreignFrame ? ", a frame of another site" : ", a frame of the page's own origin"));
                const Outcome outcome = foreignFrame ? Outcome{{}, false, true}
                                        : login      ? Outcome{{2}, false, false}
                                                     : Outcome{{3}, true, false};
                run(framedPage(foreignFrame, TopMoveFrame(m.move, address), m.move == TopMove::WhileLoading),
                    address, outcome);
            }
        }
    }
    // The page's own move, with the other site's frame on it.
    for (const bool login : {true, false}) {
        SCOPED_TRACE(login ? "the page's own move to param=" : "the page's own move to OpenPage");
        const std::string address = login ? LogInAt(own) : OpenPageAt(own, steal);
        run(framedPage(true, "idle", false, address), address,
            login ? Outcome{{2}, false, false} : Outcome{{3}, true, false});
    }
}

// A frame of another site sends the view to the service's login hand-over,
// which shows and is not read; that page moves on to another store page by
// its own script, where a frame of the other site moves the whole view back
// in its history: the hand-over shows again and is still not read.
TEST_F(StoreTest, AFramesBackMoveBringsNoHandOverBack) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    const std::string address = LogInAt(Store(""));
    foreign.pages.SetPage("/plant.aspx", Markup(TopMoveFrame(TopMove::Href, address)));
    site.pages->SetPage(StorePath("start.aspx"), Markup(FrameOf(foreign.Url("/plant.aspx"))));

    StoreWindow w;
    ASSERT_TRUE(BackToTheHandOver(w, site, foreign, address, Store("start.aspx")));
    EXPECT_EQ(w->StoreView()->url(), QUrl(Q(address)));
    EXPECT_EQ(site.pages->Requests(StorePath("next.aspx")).size(), 1u);
    EXPECT_TRUE(w.m_Events.empty());
    EXPECT_EQ(LogLines().filter(QStringLiteral("nothing read from its address")).size(), 2);
}

// The store page itself sends the view to the service's login hand-over,
// which is read; that page moves on to another store page by its own
// script, where a frame of another site moves the whole view back in its
// history: the hand-over shows again and is not read again.
TEST_F(StoreTest, AFramesBackMoveToAHandOverReadBeforeReadsNothing) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    const std::string address = LogInAt(Store(""));
    site.pages->SetPage(StorePath("start.aspx"), MovesOn(address));

    StoreWindow w;
    ASSERT_TRUE(BackToTheHandOver(w, site, foreign, address, Store("start.aspx")));
    EXPECT_EQ(w->StoreView()->url(), QUrl(Q(address)));
    EXPECT_EQ(site.pages->Requests(StorePath("next.aspx")).size(), 1u);
    EXPECT_EQ(w.m_Events, std::vector<int>{2});
    EXPECT_EQ(w.m_User, QStringLiteral("attacker"));
    EXPECT_EQ(LogLines().filter(QStringLiteral("nothing read from its address")).size(), 1);
}

// A frame whose origin is opaque (sandboxed, inside a frame of another site
// on the store's own page) moves the whole view to the service's login
// hand-over, once the page has loaded or while it still loads: its move
// tells no starter, as only the program's own loads may, and the window
// reads nothing from the address.
TEST_F(StoreTest, ASandboxedFramesMoveHandsOverNothing) {
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    site.account.Route("/slow.png", [](const httpfixture::Request&) { return NeverEndingImage(); });
    const std::string address = LogInAt(Store(""));
    for (const TopMove move : {TopMove::Href, TopMove::WhileLoading}) {
        const bool loading = move == TopMove::WhileLoading;
        SCOPED_TRACE(loading ? "while the page still loads" : "once the page has loaded");
        const std::string n = loading ? "2" : "1";
        foreign.pages.SetPage("/sandboxed" + n + ".aspx", Markup(TopMoveFrame(move, address)));
        foreign.pages.SetPage(
            "/holder" + n + ".aspx",
            Markup("<iframe sandbox=\"allow-scripts allow-top-navigation\" src=\"/sandboxed" + n +
                   ".aspx\"></iframe>"));
        site.pages->SetPage(StorePath("framed" + n + ".aspx"),
                            Markup(FrameOf(foreign.Url("/holder" + n + ".aspx")) +
                                   (loading ? "<img src=\"/slow.png\">" : "")));
        Recorder().m_Entries.clear();
        ClearLog();
        StoreWindow w;
        w->LoadPage(Q(Store("framed" + n + ".aspx")));
        ExpectOutcome(w, address, {{}, false, true}, foreign);
    }
}

// A page that calls the bridge in a loop fills no log: each refusal line is
// logged once per page shown and method; every call is still refused and
// counted.
TEST_F(StoreTest, RefusedCallsAreLoggedOncePerPage) {
    const std::string channel = ChannelScript();
    ASSERT_FALSE(channel.empty());
    const auto loop = [](const std::vector<std::string>& methods, int calls) {
        fakeweb::PageScenario sc;
        sc.report = false;
        for (int i = 0; i < calls; ++i) sc.rawCalls.push_back(methods[i % methods.size()]);
        return sc;
    };
    const QString refused = QStringLiteral("WindowAccountBridge::Forward , call refused");

    // Calls from pages of another host the store page leads to.
    ForeignSite foreign;
    ASSERT_TRUE(foreign.Start());
    foreign.pages.SetChannelScript(channel);
    foreign.pages.SetPage("/loop.aspx", loop({"UpdateAuthorize", "ReLogIn", "ReFlash", "CloseWindow"}, 5000));
    foreign.pages.SetPage("/second.aspx", loop({"UpdateAuthorize"}, 10));
    site.pages->SetPage(StorePath("away.aspx"), MovesOn(foreign.Url("/loop.aspx")));
    site.pages->SetPage(StorePath("away2.aspx"), MovesOn(foreign.Url("/second.aspx")));
    StoreWindow w;
    w->LoadPage(Q(Store("away.aspx")));
    ASSERT_TRUE(WaitUntil([&] { return w.Get() == nullptr || w->Bridge()->RefusedCalls() == 5000; }, 60000));
    ASSERT_FALSE(w.Get() == nullptr);
    Spin(300);
    EXPECT_EQ(LogLines().filter(refused).size(), 4) << S(LogLines().filter(refused).join('\n'));
    w->LoadPage(Q(Store("away2.aspx")));
    ASSERT_TRUE(WaitUntil([&] { return w.Get() == nullptr || w->Bridge()->RefusedCalls() == 5010; }));
    ASSERT_FALSE(w.Get() == nullptr);
    Spin(300);
    EXPECT_EQ(LogLines().filter(refused).size(), 5);
    EXPECT_EQ(LogLines().filter(QStringLiteral("UpdateAuthorize from host")).size(), 2);
    EXPECT_TRUE(w.m_Events.empty());
    EXPECT_FALSE(w.Get() == nullptr);

    // Calls of a member the bridge does not offer, from a page it serves.
    ClearLog();
    site.pages->SetChannelScript(channel);
    site.pages->SetPage(StorePath("loop.aspx"), loop({"ReLogIn"}, 1000));
    TaviWebView view;
    WindowAccountBridge bridge(&view, nullptr, nullptr,
                               {QStringLiteral("UpdateAuthorize"), QStringLiteral("CloseWindow")});
    bridge.SetHosts({Q(site.Host())});
    view.LoadUrl(Q(Store("loop.aspx")));
    ASSERT_TRUE(WaitUntil([&] { return bridge.RefusedCalls() == 1000; }, 60000));
    Spin(300);
    EXPECT_EQ(LogLines().filter(QStringLiteral("ReLogIn is not offered")).size(), 1);
}
