// myWebView: a blank page until told otherwise, the page capped at
// 1280 x 800 in the corner, and dragging only from outside the page with
// the left button. The script dialogs of any web view's pages.
#include <tavi/ui/mywebview.h>
#include <tavi/ui/taviwebview.h>

#include "accounttest.h"
#include "httpserver.h"
#include "qt_webscript.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using accounttest::BoxWatch;
using accounttest::LogLines;
using accounttest::Q;
using accounttest::RunScript;
using accounttest::S;
using accounttest::WaitUntil;

// The document at url (any, when empty) loaded and painted once.
bool WaitForPage(QWebEnginePage* page, const QUrl& url = QUrl()) {
    const bool loaded = WaitUntil(
        [&] {
            const QVariantList s =
                RunScript(page, QStringLiteral("[document.readyState, document.URL]")).toList();
            return s.size() == 2 && s[0].toString() == "complete" &&
                   (url.isEmpty() || QUrl(s[1].toString()) == url);
        },
        20000);
    if (loaded)
        RunScript(page, QStringLiteral("new Promise(function(r){requestAnimationFrame(function(){r(1)})})"));
    return loaded;
}

}  // namespace

TEST(WebWindow, PageSizeBlankStartAndDragging) {
    httpfixture::HttpServer server;
    server.Route("/page.html", [](const httpfixture::Request&) {
        return httpfixture::Response::Text(
            200,
            "<html><body style='height:2000px'>page<script>window.presses=0;"
            "document.addEventListener('mousedown',function(){window.presses++;});</script></body></html>",
            "text/html");
    });
    ASSERT_TRUE(server.Start());
    QWidget parent;
    parent.resize(1400, 900);
    QPointer<myWebView> window = new myWebView(&parent);
    EXPECT_EQ(window->size(), QSize(1400, 900));
    EXPECT_EQ(window->WebView()->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TAVI"));
    window->show();
    window->move(10, 10);
    ASSERT_TRUE(WaitForPage(window->WebView()->page()));
    // Blank before LoadUrl.
    EXPECT_TRUE(window->WebView()->url().isEmpty() || window->WebView()->url() == QUrl("about:blank"));
    EXPECT_EQ(RunScript(window->WebView()->page(), QStringLiteral("document.body.innerText")).toString(),
              QString());

    window->resize(1000, 600);
    EXPECT_EQ(window->WebView()->geometry(), QRect(0, 0, 1000, 600));
    window->resize(1400, 900);
    EXPECT_EQ(window->WebView()->geometry(), QRect(0, 0, 1280, 800));
    window->LoadUrl(Q(server.Url("/page.html")));
    ASSERT_TRUE(WaitForPage(window->WebView()->page(), QUrl(Q(server.Url("/page.html")))));

    // Events go to whatever is under the pointer, as on a screen.
    QWindow* win = window->windowHandle();
    ASSERT_NE(win, nullptr);
    // Each event at the window position of a fixed screen point, as a
    // pointer that stays put while the window moves under it.
    const auto at = [&](QPoint global) { return window->mapFromGlobal(global); };
    const QPoint start = window->pos();
    // Outside the page: the window follows the left button.
    const QPoint grab = window->mapToGlobal(QPoint(1350, 850));
    QTest::mousePress(win, Qt::LeftButton, {}, at(grab));
    QTest::mouseMove(win, at(grab + QPoint(-50, -20)));
    QTest::mouseRelease(win, Qt::LeftButton, {}, at(grab + QPoint(-50, -20)));
    EXPECT_EQ(window->pos(), start + QPoint(-50, -20));
    // On the page: the page gets it, the window stays.
    const QPoint moved = window->pos();
    const QPoint onPage = window->mapToGlobal(QPoint(100, 100));
    const auto presses = [&] {
        return RunScript(window->WebView()->page(), QStringLiteral("window.presses")).toInt();
    };
    // A loaded machine may hand the first press to the page before the
    // engine takes input: press again until the page has one, the window
    // staying put each time.
    for (int attempt = 0; attempt < 5 && presses() == 0; ++attempt) {
        QTest::mousePress(win, Qt::LeftButton, {}, at(onPage));
        QTest::mouseMove(win, at(onPage + QPoint(50, 50)));
        QTest::mouseRelease(win, Qt::LeftButton, {}, at(onPage + QPoint(50, 50)));
        EXPECT_EQ(window->pos(), moved);
        WaitUntil([&] { return presses() > 0; }, 3000);
    }
    EXPECT_GE(presses(), 1);
    // No button, or the right one: no move.
    const QPoint outside = window->mapToGlobal(QPoint(1350, 850));
    QTest::mouseMove(win, at(outside));
    QTest::mouseMove(win, at(outside + QPoint(-40, -40)));
    EXPECT_EQ(window->pos(), moved);
    QTest::mousePress(win, Qt::RightButton, {}, at(outside));
    QTest::mouseMove(win, at(outside + QPoint(-40, -40)));
    QTest::mouseRelease(win, Qt::RightButton, {}, at(outside + QPoint(-40, -40)));
    EXPECT_EQ(window->pos(), moved);

    window->close();
    EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }, 3000));
}

// In any web view the page shown keeps its script dialogs, the first three
// of each showing: a same-document move, or a load that brings no page, is
// no new showing; a reload is. A frame of an opaque origin (sandboxed, a
// data address) opens no box, one of the page's own origin does; a page
// shown from markup, with or without a base address, keeps its own.
TEST(WebViewDialogs, ThePageShownKeepsItsFirstThreePerShowing) {
    httpfixture::HttpServer server;
    const auto html = [&server](const char* path, const std::string& body) {
        server.Route(path, [body](const httpfixture::Request&) {
            return httpfixture::Response::Text(200, body, "text/html");
        });
    };
    // The page, and where its script's same-document move leaves it.
    for (const char* path : {"/page.html", "/moved.html"})
        html(path, "<script>for (var i = 1; i <= 5; ++i) alert('page ' + i);</script>");
    server.Route("/nothing",
                 [](const httpfixture::Request&) { return httpfixture::Response::Text(204, ""); });
    html("/framed.html",
         "<iframe sandbox=\"allow-scripts allow-modals\" src=\"/inner.html\"></iframe>"
         "<iframe src=\"data:text/html,<script>alert('data')</script>\"></iframe>"
         "<iframe srcdoc=\"<script>alert('srcdoc')</script>\"></iframe>"
         "<script>window.addEventListener('load', function () { alert('own'); });</script>");
    html("/inner.html", "<script>alert('sandboxed')</script>");
    ASSERT_TRUE(server.Start());

    TaviWebView view;
    view.resize(400, 300);
    view.show();
    BoxWatch boxes;
    QSignalSpy loads(&view, &QWebEngineView::loadFinished);
    // Whether the load that act starts ends (well or not), its scripts run.
    const auto loadEnds = [&](const std::function<void()>& act) {
        const qsizetype before = loads.size();
        act();
        return WaitUntil([&] { return loads.size() > before; }, 20000);
    };
    // Whether a script of the page shown ran to its end.
    const auto ran = [&](const char* script) {
        return RunScript(view.page(), QString::fromLatin1(script) + QStringLiteral(";'ran'")).toString() ==
               QLatin1String("ran");
    };
    const char* beyond = "script dialog beyond the first 3 of the page's showing";
    struct Row {
        const char* name;
        std::function<bool()> act;  // false when it did not get to its end
        const char* boxes;          // the texts of the boxes shown
        const char* logged;         // the dialog line logged once, if any
    };
    const Row rows[] = {
        {"the page's load", [&] { return loadEnds([&] { view.LoadUrl(Q(server.Url("/page.html"))); }); },
         "page 1, page 2, page 3", beyond},
        {"a same-document move",
         [&] { return ran("history.pushState({}, '', '/moved.html'); location.hash = 'x'; alert('moved')"); },
         "", nullptr},
        {"a load that brings no page",
         [&] {
             return loadEnds([&] { ran("location.href = '/nothing'"); }) && ran("alert('after nothing')");
         },
         "", beyond},
        {"a reload", [&] { return loadEnds([&] { view.reload(); }); }, "page 1, page 2, page 3", beyond},
        {"frames of opaque origins and of the page's own",
         [&] { return loadEnds([&] { view.LoadUrl(Q(server.Url("/framed.html"))); }); }, "srcdoc, own",
         "of a frame of another origin answered at once: an opaque origin"},
        {"markup",
         [&] { return loadEnds([&] { view.ShowHtml(QStringLiteral("<script>alert('markup')</script>")); }); },
         "markup", nullptr},
        {"markup on a base address",
         [&] {
             return loadEnds([&] {
                 view.ShowHtml(QStringLiteral("<script>alert('on a base')</script>"),
                               QUrl(Q(server.Url("/x.html"))));
             });
         },
         "on a base", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qsizetype before = boxes.Boxes().size();
        accounttest::ClearLog();
        ASSERT_TRUE(r.act());
        EXPECT_EQ(S(boxes.Texts().mid(before).join(", ")), r.boxes);
        const QStringList lines = LogLines().filter(QStringLiteral("script dialog"));
        EXPECT_EQ(lines.size(), r.logged ? 1 : 0) << S(lines.join('\n'));
        if (r.logged)
            EXPECT_TRUE(lines.join('\n').contains(QString::fromLatin1(r.logged))) << S(lines.join('\n'));
    }
}
