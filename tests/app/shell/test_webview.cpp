// The web-view layer, the web-page box and the message box
// web variant, on pages from the loopback server.
#include "shelltest.h"

#include <tavi/core/accountframe.h>
#include <tavi/ui/mywebview.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/tavimsgbox03.h>
#include <tavi/ui/taviwebview.h>

#include "httpserver.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

using shelltest::Recorder;
using shelltest::RunScript;
using shelltest::S;
using shelltest::Spin;
using shelltest::WaitForPage;
using shelltest::WaitUntil;
using shelltest::WhenVisible;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

httpfixture::Response Html(const std::string& body) {
    return httpfixture::Response::Text(200, body, "text/html");
}

// Each test gets a fresh fixture, so the server's request records start empty and the request
// counts in a test cover only what that test caused.
class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The page's title is its marker: it stays "start" until markCalled sets it to "called".
        // The anchor "next" has a fixed block size in a body without margin, which gives it a
        // known place to click.
        server.Route("/start.html", [](const httpfixture::Request&) {
            return Html(
                "<html><head><title>start</title><script>function markCalled(){document.title='called';}"
                "</script></head><body style='margin:0'>"
                "<a id='next' href='/next.html' style='display:block;width:200px;height:40px'>next</a>"
                "<a id='popup' href='/popup.html' target='_blank'>popup</a></body></html>");
        });
        server.Route("/next.html", [](const httpfixture::Request&) {
            return Html("<html><head><title>next</title></head><body>next page</body></html>");
        });
        // A fatal failure here keeps the test body from running, so no test works without its
        // server.
        ASSERT_TRUE(server.Start());
    }
    QString Url(const char* path) const { return Q(server.Url(path)); }

    // A user's click on an element of the page shown in view.
    static void ClickElement(QWebEngineView* view, const QString& id) {
        // The script returns the centre of the element relative to the viewport, which serves as
        // the position in the input widget. For "next", 200 by 40 at the origin, that is (100,
        // 20). An id the page lacks makes the script throw, and the list then lacks its two
        // numbers.
        const QVariantList xy =
            RunScript(view->page(),
                      QStringLiteral("(function(){var r=document.getElementById('%1')"
                                     ".getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()")
                          .arg(id))
                .toList();
        ASSERT_EQ(xy.size(), 2);
        // Qt WebEngine takes mouse input in the view's focus proxy, not in the view itself, so the
        // click has to go there.
        ASSERT_NE(view->focusProxy(), nullptr);
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(xy[0].toInt(), xy[1].toInt()));
    }

    httpfixture::HttpServer server;
};

}  // namespace

// Runs one page through both modes: first its clicks only emit LinkClicked, then, with delegation
// off, the same link navigates.
TEST_F(WebTest, LinkClicksGoToTheOwner) {
    TaviWebView view;
    view.resize(400, 300);
    view.show();
    TaviWebPage* page = view.Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->profile(), TaviWebProfile());
    // Every page of the program shares one cache, in memory.
    EXPECT_EQ(page->profile()->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    // In bytes: 5 * 1024 * 1024, or 5 MiB.
    EXPECT_EQ(page->profile()->httpCacheMaximumSize(), 5242880);
    EXPECT_FALSE(page->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    EXPECT_TRUE(page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    // Delegation concerns clicked links only: the LoadUrl below still loads its page with it on.
    page->SetDelegateLinks(true);
    QSignalSpy links(page, &TaviWebPage::LinkClicked);
    view.LoadUrl(Url("/start.html"));
    ASSERT_TRUE(WaitForPage(page, QUrl(Url("/start.html"))));

    ClickElement(&view, QStringLiteral("next"));
    ASSERT_TRUE(WaitUntil([&] { return links.count() == 1; }));
    EXPECT_EQ(links[0][0].toUrl(), QUrl(Url("/next.html")));
    // A link asking for a new window is handed over too.
    ClickElement(&view, QStringLiteral("popup"));
    ASSERT_TRUE(WaitUntil([&] { return links.count() == 2; }));
    EXPECT_EQ(links[1][0].toUrl(), QUrl(Url("/popup.html")));
    // A navigation that should not happen gives no signal to wait for, so leave it time to show
    // before checking that the address and the request records are unchanged.
    Spin(300);
    EXPECT_EQ(view.url(), QUrl(Url("/start.html")));
    EXPECT_TRUE(server.RequestsFor("/next.html").empty());
    EXPECT_TRUE(server.RequestsFor("/popup.html").empty());

    // Not delegated: the page follows its link itself.
    page->SetDelegateLinks(false);
    // Needs the start page still in the view, since the link is looked up there again.
    ClickElement(&view, QStringLiteral("next"));
    ASSERT_TRUE(WaitUntil([&] { return view.url() == QUrl(Url("/next.html")); }));
    EXPECT_EQ(links.count(), 2);
    // Exactly one request over the whole test: the delegated click on the same link fetched
    // nothing.
    EXPECT_EQ(server.RequestsFor("/next.html").size(), 1u);
}

TEST(HostList, AddressesOfTheListedHostsOnly) {
    // Padding, letter case, blank entries and a repeated host must not matter. An entry with a
    // port matches that port only, whichever of http and https is used.
    const QStringList hosts{" Own.Example ", "", "api.example:8080", "own.example", "  "};
    struct Case {
        const char* url;
        bool listed;
    } cases[] = {
        {"http://own.example/a.png", true},
        {"https://OWN.example:9443/a.png", true},  // a bare name takes any port
        {"http://api.example:8080/x", true},
        {"http://api.example/x", false},  // port 80
        {"https://api.example:8080/x", true},
        {"http://other.example/a.png", false},
        {"http://own.example.other.example/", false},
        {"http://user@other.example/?own.example", false},
        {"ftp://own.example/a", false},
        {"file:///etc/passwd", false},
        {"data:image/png;base64,AAAA", false},
        {"own.example", false},
    };
    // The rows compare the whole parsed host: a listed name that merely begins a longer host, or
    // stands in the query, does not count. Nor does a listed host under ftp.
    for (const Case& c : cases)
        EXPECT_EQ(tavi::net::IsOnHosts(QUrl(QString::fromLatin1(c.url)), hosts), c.listed) << c.url;
}

TEST_F(WebTest, PageFunctionsByName) {
    TaviWebView view;
    view.LoadUrl(Url("/start.html"));
    ASSERT_TRUE(WaitForPage(view.page(), QUrl(Url("/start.html"))));
    TaviWebPage* page = view.Page();
    // Names that are not plain identifiers never run.
    for (const char* bad :
         {"markCalled()", "alert(1)", "x;document.title='bad'", "", "a b", "1abc", "document.title='bad'//"})
        EXPECT_FALSE(page->CallPageFunction(QLatin1String(bad))) << bad;
    // True means that the name was accepted, not that such a function exists. Dotted names are
    // accepted too, and calling a missing one leaves the page as it was.
    EXPECT_TRUE(page->CallPageFunction(QStringLiteral("noSuchFunction")));
    EXPECT_TRUE(page->CallPageFunction(QStringLiteral("document.noSuch")));
    // Time for a script wrongly let through to change the title, which must still be "start".
    Spin(300);
    EXPECT_EQ(RunScript(page, QStringLiteral("document.title")).toString(), QStringLiteral("start"));
    EXPECT_TRUE(page->CallPageFunction(QStringLiteral("markCalled")));
    EXPECT_TRUE(
        WaitUntil([&] { return RunScript(page, QStringLiteral("document.title")).toString() == "called"; }));

    // Every view uses the one profile.
    TaviWebView other;
    EXPECT_EQ(other.page()->profile(), view.page()->profile());
}

TEST_F(WebTest, WebPageBoxKeepsItsSizeAndClosesOnEscape) {
    QWidget owner;
    // On the heap, because the box deletes itself when closed; the QPointer turns null when that
    // has happened.
    QPointer<TAVIMsgBox03> box = new TAVIMsgBox03(&owner, Url("/next.html"));
    EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    QSize shownBackground, bigBackground;
    QPoint closeAt;
    QSize shownSize;
    // Set up before exec(), which blocks until the box closes. The callback copies what it sees
    // into locals, as the box may be gone by the time they are checked.
    WhenVisible(box, [&] {
        myWebView* page = box->WebWindow();
        WaitForPage(page->WebView()->page(), QUrl(Url("/next.html")));
        // Maximized (centring the picture then moves it, which Qt counts as
        // leaving the maximized state, so the size tells).
        shownSize = box->size();
        shownBackground = box->Background()->size();
        // Larger than the background's limit in both directions, so the size read next is the
        // limit itself. The close button's place is read at this size too.
        box->resize(1600, 1000);
        bigBackground = box->Background()->size();
        closeAt = box->CloseButton()->pos();
        // The key goes to the web page's input widget, so this also shows that Escape reaches the
        // box while the page has the focus. It ends exec().
        QTest::keyClick(page->WebView()->focusProxy(), Qt::Key_Escape);
    });
    box->exec();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(shownSize, QGuiApplication::primaryScreen()->availableGeometry().size());
    // The screen's size, capped at 1280 by 800, less 30 in height: a 1920 by 1080 screen gives
    // 1280 by 770, a 1024 by 768 one gives 1024 by 738.
    EXPECT_EQ(shownBackground, QSize(std::min(screen.width(), 1280), std::min(screen.height(), 800) - 30));
    EXPECT_EQ(bigBackground, QSize(1280, 770));
    EXPECT_EQ(closeAt, QPoint(1280 - 30 - 18, 18));
    // Deletion on close is deferred to the event loop, so it can come after exec() has returned.
    EXPECT_TRUE(WaitUntil([&] { return box.isNull(); }, 3000));
}

TEST_F(WebTest, MessageBoxWebPage) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
    QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
    MsgBoxInfo info;
    info.sText = QStringLiteral("<html><body><p id='t'>Web notice</p></body></html>");
    info.iStyle = 0x28401;
    QString shownText;
    bool browserHidden = false, checkShown = false;
    int tick = 0;
    // ShowMsg below blocks until a button is clicked, so the checks and clicks run from this
    // callback while the box is up.
    WhenVisible(box, [&] {
        ASSERT_NE(box->WebView(), nullptr);
        WaitUntil(
            [&] {
                // The body may not exist yet while the markup loads; the script then gives an
                // empty text and the wait goes on.
                shownText = RunScript(box->WebView()->page(),
                                      QStringLiteral("document.body ? document.body.innerText : ''"))
                                .toString();
                return shownText.contains(QStringLiteral("Web notice"));
            },
            20000);
        // Sampled while the box shows, since isVisible() is false for the children of a closed
        // box.
        browserHidden = !box->TextLabel()->isVisible() && box->WebView()->isVisible();
        checkShown = box->CheckBox()->isVisible();
        QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
        WaitUntil([&] { return clicked.count() == 1; }, 5000);
        // Read between the two clicks: ticking the check box sets a result of its own, and OK then
        // ends ShowMsg with the ticked variant.
        tick = box->GetResult();
        QTest::mouseClick(box->m_pOK, Qt::LeftButton);
    });
    EXPECT_EQ(box->ShowMsg(info), MBR_OK_TICKED);
    EXPECT_EQ(shownText.trimmed(), QStringLiteral("Web notice"));
    EXPECT_TRUE(browserHidden);
    EXPECT_TRUE(checkShown);
    EXPECT_EQ(tick, MBR_CHECK3_ON);
    // The view follows the box's size: a box of 500 by 400 would hold a view of 420 by 205. The
    // box outlives ShowMsg, so it can be measured until ReleaseInstance.
    EXPECT_EQ(box->WebView()->size(), QSize(box->width() - 80, box->height() - 195));
    TAVIMsgBox::ReleaseInstance();
}
