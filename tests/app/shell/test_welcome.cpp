// The welcome and advertisement box: the local welcome page and its
// option, the advertisement from the loopback server in time, late and
// never, and where clicked links go (and the notice when no browser starts).
#include "shelltest.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/taviwebview.h>
#include <tavi/ui/welcomemsgbox.h>

#include "httpserver.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using shelltest::Recorder;
using shelltest::RunScript;
using shelltest::S;
using shelltest::Spin;
using shelltest::WaitForPage;
using shelltest::WaitUntil;
using shelltest::WhenVisible;

namespace {

// Runs the welcome box with a loopback HTTP server as the source of its advertisement and a
// recorder that notes what would be opened in the browser. A test sets up the shared AppInfo,
// builds a box and hands a step to WhenVisible before it calls ShowPage. The step drives the box,
// copies what it sees into locals and closes the box by key or button; the checks after ShowPage
// count on that. AppInfo and the recorder outlive a single test, so what one test changes must be
// set anew or put back.
QString Title(QWebEnginePage* page) { return RunScript(page, QStringLiteral("document.title")).toString(); }

// Asks the page for the middle of the element and clicks there on the view's focus proxy, the
// child widget through which Qt WebEngine takes its input; a click sent to the view itself would
// not reach the page. A missing element makes the script throw, so no pair comes back and the
// first check fails. That check leaves only this helper: the calling step runs on.
void ClickElement(QWebEngineView* view, const QString& id) {
    const QVariantList xy =
        RunScript(view->page(),
                  QStringLiteral("(function(){var r=document.getElementById('%1')"
                                 ".getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()")
                      .arg(id))
            .toList();
    ASSERT_EQ(xy.size(), 2);
    ASSERT_NE(view->focusProxy(), nullptr);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(xy[0].toInt(), xy[1].toInt()));
}

// Opens the file through a new QSettings at each call and gives the value as text, so switches are
// compared with "true" and "false". A key not yet written gives an empty string, which equals
// neither.
QString StoredOption(const QString& key) {
    QSettings s(AppInfo::GetInstance()->m_SettingsFile, QSettings::IniFormat);
    return s.value(key).toString();
}

class WelcomeTest : public ::testing::Test {
protected:
    // AppInfo still holds the host of an earlier test's server, so the host is set again once this
    // test's own server has started. If the start fails, GoogleTest skips the test body.
    void SetUp() override {
        Recorder().m_Entries.clear();
        info = AppInfo::GetInstance();
        server.Route("/ads/now.html", [](const httpfixture::Request&) {
            return httpfixture::Response::Text(
                200,
                "<html><head><title>AD now</title></head><body>"
                "<a id='buy' href='https://shop.example.com/item' style='display:block;height:40px'>buy</a>"
                "</body></html>",
                "text/html");
        });
        server.Route("/ads/late.html", [](const httpfixture::Request&) {
            httpfixture::Response r = httpfixture::Response::Text(
                200, "<html><head><title>AD late</title></head><body>late</body></html>", "text/html");
            r.delay = std::chrono::milliseconds(6000);
            return r;
        });
        server.Route("/ads/stalled.html", [](const httpfixture::Request&) {
            httpfixture::Response r = httpfixture::Response::Text(
                200, "<html><head><title>never</title></head></html>", "text/html");
            // This answer never completes, so its title "never" must not turn up: the stalled case
            // expects the offline page to the end.
            r.stallAfter = 10;
            return r;
        });
        ASSERT_TRUE(server.Start());
        info->m_ServerHost = QString::fromStdString(server.HostPort());
        info->m_Language = QStringLiteral("enu");
    }

    AppInfo* info = nullptr;
    // GoogleTest builds a new fixture for each test, so the server's routes and request log belong
    // to one test and the count of requests can be checked exactly.
    httpfixture::HttpServer server;
};

}  // namespace

TEST_F(WelcomeTest, WelcomePage) {
    info->m_ShowWelcome = true;
    SaveAppSettings(*info);
    auto box = std::make_unique<WelcomeMsgBox>(*info, *ShellOpen::GetInstance());
    // The expected places follow from the background picture's size. With a picture of 600 x 400
    // the view would be 540 x 330 at (30, 30) and the checkbox would start at y 361, one free row
    // below the view.
    const QSize bg = LoadCachedPixmap(GetGameImagePath(QStringLiteral("TabHome_BackGround_2.png"))).size();
    EXPECT_EQ(box->size(), bg);
    EXPECT_EQ(box->FirstView()->geometry(), QRect(30, 30, bg.width() - 60, bg.height() - 70));
    EXPECT_EQ(box->CheckBox()->geometry(), QRect(45, bg.height() - 39, 500, 30));

    QString title, status;
    // Each flag starts as the opposite of what is expected, so a step that never ran fails the
    // checks.
    bool ticked = false, checkShown = false, firstOpened = true;
    QPoint closeAt;
    QList<QUrl> opened;
    WhenVisible(box.get(), [&] {
        WaitForPage(box->FirstView()->page(), QUrl::fromLocalFile(WelcomeMsgBox::WelcomePagePath()));
        title = Title(box->FirstView()->page());
        status = info->m_CurUserStatus;
        ticked = box->CheckBox()->isChecked();
        checkShown = box->CheckBox()->isVisible();
        closeAt = box->CloseButton()->pos();
        // The first click opens nothing, the second opens the browser.
        ClickElement(box->FirstView(), QStringLiteral("guide"));
        // That nothing opens cannot be waited for; the fixed pause gives a wrongly opened link
        // time to reach the recorder before it is read.
        Spin(700);
        firstOpened = !Recorder().m_Entries.isEmpty();
        ClickElement(box->FirstView(), QStringLiteral("guide"));
        WaitUntil([] { return !Recorder().m_Entries.isEmpty(); }, 5000);
        opened = Recorder().Urls();
        // Unticked: written at once.
        QTest::mouseClick(box->CheckBox(), Qt::LeftButton, {}, QPoint(8, 15));
        WaitUntil([] { return StoredOption(QStringLiteral("ShowWelcome")) == QLatin1String("false"); }, 3000);
        // The key goes to the box itself, which closes. Sent to the checkbox, Space would toggle
        // the option again.
        QTest::keyClick(box.get(), Qt::Key_Space);
    });
    box->ShowPage(true);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(title, QStringLiteral("TAVI Welcome"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("TAVI Welcome"));
    EXPECT_EQ(status, QStringLiteral("7"));
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(checkShown);
    EXPECT_EQ(closeAt, QPoint(bg.width() - box->CloseButton()->width() - 45, bg.height() - 40));
    EXPECT_FALSE(firstOpened);
    // Exactly one entry after two clicks: the first left nothing behind and the second opened the
    // page once.
    ASSERT_EQ(opened.size(), 1);
    // The opened address has its symbolic links and ".." parts resolved, so the expected path is
    // made canonical too.
    EXPECT_EQ(opened[0],
              QUrl::fromLocalFile(QFileInfo(WelcomeMsgBox::WelcomePagePath()).canonicalFilePath()));
    EXPECT_EQ(StoredOption(QStringLiteral("ShowWelcome")), QStringLiteral("false"));
    EXPECT_FALSE(info->m_ShowWelcome);
    info->m_ShowWelcome = true;
    SaveAppSettings(*info);
}

TEST_F(WelcomeTest, AdvertisementInTime) {
    info->m_AdsPath = QStringLiteral("/ads/now.html");
    auto box = std::make_unique<WelcomeMsgBox>(*info, *ShellOpen::GetInstance());
    // The ad answers at once, well inside the 10 s limit, which must not
    // fire afterwards.
    ASSERT_EQ(tavi::ui::WelcomeTimings{}.adTimeoutMs, 10000);
    QString shown, status;
    bool replaced = false, timedOut = true, checkShown = true, scriptOnly = false;
    QList<QUrl> opened;
    QElapsedTimer t;
    t.start();
    WhenVisible(box.get(), [&] {
        WaitUntil([&] { return box->IsAdLoaded(); }, 15000);
        // The advertisement takes over the existing view as its new page, so FirstView must be
        // asked for its page again after the load.
        replaced = box->FirstView()->page() == box->AdPage();
        WaitForPage(box->FirstView()->page());
        shown = Title(box->FirstView()->page());
        status = info->m_CurUserStatus;
        checkShown = box->CheckBox()->isVisible();
        // A page from the network runs script, nothing more.
        scriptOnly =
            box->FirstView()->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled) &&
            !box->FirstView()->page()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled);
        // Clicks on the advertisement open at once, the first too.
        ClickElement(box->FirstView(), QStringLiteral("buy"));
        WaitUntil([] { return !Recorder().m_Entries.isEmpty(); }, 5000);
        opened = Recorder().Urls();
        // Past the limit, the advertisement stays.
        WaitUntil([&] { return t.elapsed() > 10600; }, 20000);
        timedOut = box->IsTimedOut();
        // Joins the titles from before and after the limit. A failure page put in at the limit
        // would give "AD now|TAVI Offline".
        shown += QLatin1Char('|') + Title(box->FirstView()->page());
        QTest::keyClick(box.get(), Qt::Key_Escape);
    });
    box->ShowPage(false);
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(scriptOnly);
    EXPECT_EQ(shown, QStringLiteral("AD now|AD now"));
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(checkShown);
    EXPECT_EQ(status, QStringLiteral("8"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("TAVI ADS"));
    EXPECT_EQ(box->CloseButton()->x(), 394);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://shop.example.com/item")));
    const auto requests = server.RequestsFor("/ads/now.html");
    // The advertisement is fetched once, and the request carries the language from AppInfo as
    // "lang".
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].QueryValue("lang"), "enu");
}

TEST_F(WelcomeTest, AdvertisementLateOrNever) {
    struct Case {
        const char* path;
        bool arrives;
    };
    for (const Case& c : {Case{"/ads/stalled.html", false}, Case{"/ads/late.html", true}}) {
        SCOPED_TRACE(c.path);
        Recorder().m_Entries.clear();
        info->m_AdsPath = QLatin1String(c.path);
        // The limit lies well before the late answer (6 s after its request),
        // and leaves a loaded machine time to show the loading page first.
        auto box = std::make_unique<WelcomeMsgBox>(*info, *ShellOpen::GetInstance(), nullptr,
                                                   tavi::ui::WelcomeTimings{.adTimeoutMs = 3000});
        // Kept from before the showing, because a late advertisement gives the view another page
        // while the checks on the failure page still need this one.
        QWebEnginePage* first = box->FirstView()->page();
        QStringList firstPages;
        // Connected before ShowPage so that the loading page is caught as well; only the file name
        // of each address is kept.
        QObject::connect(first, &QWebEnginePage::urlChanged,
                         [&](const QUrl& url) { firstPages << url.fileName(); });
        QString failed, after;
        bool timedOut = false, loadedLate = false, clickOpened = true;
        WhenVisible(box.get(), [&] {
            WaitUntil([&] { return box->IsTimedOut(); }, 20000);
            timedOut = box->IsTimedOut();
            // The timeout flag can be set before the failure page has loaded, so its title is
            // polled. The assignment keeps the last title read, which the check below reports if
            // the wait runs out.
            WaitUntil([&] { return (failed = Title(first)) == QLatin1String("TAVI Offline"); }, 20000);
            // Links of the failure page open nothing.
            RunScript(first, QStringLiteral("var a=document.createElement('a');a.href='https://x.example/';"
                                            "document.body.appendChild(a);a.click();a.click();"));
            Spin(500);
            clickOpened = !Recorder().m_Entries.isEmpty();
            if (c.arrives) {
                WaitUntil([&] { return box->IsAdLoaded(); }, 20000);
                loadedLate = box->IsAdLoaded() && box->FirstView()->page() == box->AdPage();
                WaitForPage(box->FirstView()->page());
            } else {
                // Gives the stalled answer time in which it could wrongly replace the failure
                // page.
                Spin(1500);
            }
            after = Title(box->FirstView()->page());
            QTest::mouseClick(box->CloseButton(), Qt::LeftButton);
        });
        box->ShowPage(false);
        ASSERT_GE(firstPages.size(), 2);
        // Only the first two addresses are fixed; later changes on this page are left open.
        EXPECT_EQ(firstPages.mid(0, 2), (QStringList{"loading.html", "ad_Failed.html"}));
        EXPECT_TRUE(timedOut);
        EXPECT_EQ(failed, QStringLiteral("TAVI Offline"));
        EXPECT_FALSE(clickOpened);
        EXPECT_EQ(loadedLate, c.arrives);
        EXPECT_EQ(after, c.arrives ? QStringLiteral("AD late") : QStringLiteral("TAVI Offline"));
        EXPECT_FALSE(box->isVisible());
    }
}

// Links that no browser can open, on the welcome page and on the
// advertisement: the message box says so (the address without its query),
// and the welcome box stays open.
TEST_F(WelcomeTest, LinkWithoutBrowser) {
    info->m_AdsPath = QStringLiteral("/ads/now.html");
    struct Case {
        bool welcome;
        const char* element;
        QString shown;
    };
    const std::vector<Case> cases = {
        {true, "guide", QUrl::fromLocalFile(WelcomeMsgBox::WelcomePagePath()).toString()},
        {false, "buy", QStringLiteral("https://shop.example.com/item")},
    };
    TAVIMsgBox* msg = TAVIMsgBox::GetInstance(true);
    // Makes the recorder report that nothing could be opened. It is shared with other tests, so it
    // is set back after the loop.
    Recorder().m_Result = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recorder().m_Entries.clear();
        auto box = std::make_unique<WelcomeMsgBox>(*info, *ShellOpen::GetInstance());
        QString text;
        bool stayed = false;
        WhenVisible(box.get(), [&] {
            if (c.welcome) {
                WaitForPage(box->FirstView()->page(), QUrl::fromLocalFile(WelcomeMsgBox::WelcomePagePath()));
                // The first click of a welcome box opens nothing.
                ClickElement(box->FirstView(), QLatin1String(c.element));
                Spin(500);
            } else {
                WaitUntil([&] { return box->IsAdLoaded(); }, 15000);
                WaitForPage(box->FirstView()->page());
            }
            // The click below brings up the notice, so the step that reads and closes it has to be
            // in place first.
            WhenVisible(msg, [&] {
                text = msg->TextLabel()->text();
                QTest::mouseClick(msg->m_pOK, Qt::LeftButton);
            });
            ClickElement(box->FirstView(), QLatin1String(c.element));
            // Both parts are needed: the notice is also invisible before it appears, and its text
            // is already read while it is still open.
            WaitUntil([&] { return !text.isEmpty() && !msg->isVisible(); }, 10000);
            stayed = box->isVisible();
            QTest::keyClick(box.get(), Qt::Key_Escape);
        });
        box->ShowPage(c.welcome);
        // The recorder notes the attempt even when it reports failure, so one entry means one try.
        EXPECT_EQ(Recorder().Urls().size(), 1);
        EXPECT_TRUE(text.startsWith(QStringLiteral("No web browser could be started"))) << S(text);
        // The line breaks on both sides pin the whole address: a query left on it would stand
        // before the second one and fail the check.
        EXPECT_TRUE(text.contains(QStringLiteral("<br>") + c.shown + QStringLiteral("<br>"))) << S(text);
        EXPECT_EQ(msg->CurrentStyle(), MBS_OK | MBS_WARNING);
        EXPECT_TRUE(stayed);
    }
    Recorder().m_Result = true;
    TAVIMsgBox::ReleaseInstance();
}
