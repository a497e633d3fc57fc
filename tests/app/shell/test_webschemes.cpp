// Every web view of the program showing a page of another site that tries
// to hand the desktop an address of a scheme the engine does not show
// itself (mailto: and an unknown one): by a script's move after a click, by
// a clicked link and by a window opened after a click. Nothing reaches the
// desktop's own handlers nor the shell-open layer, and each page logs its
// refusal once, with the scheme alone. In a view that hands its links on,
// a clicked web link still opens once, through the shell-open layer.
#include "qt_desktoprecorder.h"
#include "qt_testkit.h"
#include "qt_webscript.h"
#include "shelltest.h"

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavilogin.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/account/weblogin.h>
#include <tavi/catalogue/detailtab.h>
#include <tavi/core/appinfo.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/mywebview.h>
#include <tavi/ui/qaxwgt.h>
#include <tavi/ui/sealedwebpage.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/tavimsgbox03.h>
#include <tavi/ui/taviwebview.h>
#include <tavi/ui/welcomemsgbox.h>

#include "httpserver.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using shelltest::Recorder;
using shelltest::RunScript;
using shelltest::S;
using shelltest::Spin;
using shelltest::WaitUntil;

namespace webschemes {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The foreign site's pages. Each has the element "target" in its top left
// corner, where the test clicks; "to" is the address it hands on, and
// window.done tells that its script made its move.
httpfixture::Response Page(const std::string& body, const std::string& script) {
    return httpfixture::Response::Text(
        200,
        "<html><body style='margin:0'>" + body +
            "<script>var to = new URLSearchParams(location.search).get('to');" + script +
            "</script></body></html>",
        "text/html");
}

const std::string kPlainText = "<div id='target' style='width:120px;height:40px'>plain text</div>";

// The target as a link to href (markup, HTML-escaped); without one the
// page's script sets it.
std::string TargetLink(const std::string& href, const std::string& text) {
    return "<a id='target'" + (href.empty() ? std::string() : " href='" + href + "'") +
           " style='display:block;width:120px;height:40px'>" + text + "</a>";
}

enum class Move { Script, Link, Window };

struct MoveRow {
    const char* name;
    Move move;
    const char* path;
};

const MoveRow kMoves[] = {
    {"a script's move after a click", Move::Script, "/move.html"},
    {"a clicked link", Move::Link, "/link.html"},
    {"window.open after a click", Move::Window, "/window.html"},
};

// A web view of the program, as its owner shows it.
struct ViewCase {
    const char* name;
    // Makes the owner, shows it and calls drive with the view's page while
    // it shows; the owner goes afterwards.
    std::function<void(const std::function<void(TaviWebPage*)>& drive)> show;
    // Whether the page hands its clicked links (and new windows) to its
    // owner instead of following them.
    bool delegates;
    // Whether the owner opens a clicked web link through the shell-open
    // layer.
    bool opensWebLinks;
    // Whether the page's scripts run.
    bool scripts = true;
};

template <typename Dialog>
std::function<void(const std::function<void(TaviWebPage*)>&)> LoginDialog() {
    return [](const std::function<void(TaviWebPage*)>& drive) {
        Dialog dialog(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
        dialog.show();
        dialog.ShowLoginPanel(false);
        drive(dialog.WebView()->Page());
    };
}

// The detail panel shown, with the page it shows in its view.
void DetailPanel(bool introduction, const std::function<void(TaviWebPage*)>& drive) {
    DetailTab tab(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
    tab.show();
    ASSERT_TRUE(WaitUntil([&] { return tab.WebView() != nullptr; }));
    // The Introduction's page (markup from outside, without scripts) or
    // the game pages' one.
    TaviWebPage* shown = nullptr;
    for (TaviWebPage* page : tab.findChildren<TaviWebPage*>())
        if ((qobject_cast<SealedWebPage*>(page) != nullptr) == introduction) shown = page;
    ASSERT_NE(shown, nullptr);
    tab.WebView()->SetPage(shown);
    tab.WebView()->show();
    drive(shown);
}

const std::vector<ViewCase>& Views() {
    static const std::vector<ViewCase> views = {
        {"StartupLogin", LoginDialog<TAVILogin>(), false, false},
        {"WebLogin", LoginDialog<WEBLogin>(), false, false},
        {"StoreWindow",
         [](const auto& drive) {
             QPointer<TAVIPurchaseDlg> store =
                 new TAVIPurchaseDlg(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
             store->show();
             drive(store->StoreView()->Page());
             delete store.data();
         },
         false, false},
        {"AccountPage",
         [](const auto& drive) {
             AccountSetting page(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
             page.show();
             ASSERT_TRUE(WaitUntil([&] { return page.WebView() != nullptr; }));
             page.WebView()->show();
             drive(page.WebView()->Page());
         },
         true, true},
        {"WelcomeBox",
         [](const auto& drive) {
             WelcomeMsgBox box(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
             box.show();
             drive(box.FirstView()->Page());
         },
         // Opens a link only while its welcome page is the one shown.
         true, false},
        {"AdvertisementBox",
         [](const auto& drive) {
             WelcomeMsgBox box(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
             box.show();
             // Its page goes to the first view once it has loaded.
             drive(box.AdPage());
         },
         true, true},
        {"DetailGamePage", [](const auto& drive) { DetailPanel(false, drive); }, false, false},
        {"DetailIntroduction", [](const auto& drive) { DetailPanel(true, drive); }, true, true, false},
        {"MessageBox",
         [](const auto& drive) {
             TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
             MsgBoxInfo info;
             info.sText = QStringLiteral("<html><body>notice</body></html>");
             info.iStyle = 0x28401;
             shelltest::WhenVisible(box, [&] {
                 box->WebView()->resize(300, 150);
                 drive(box->WebView()->Page());
                 QTest::mouseClick(box->m_pOK, Qt::LeftButton);
             });
             box->ShowMsg(info);
             TAVIMsgBox::ReleaseInstance();
         },
         false, false},
        {"WebPageBox",
         [](const auto& drive) {
             QWidget owner;
             QPointer<TAVIMsgBox03> box = new TAVIMsgBox03(&owner, QStringLiteral("about:blank"));
             box->show();
             drive(box->WebWindow()->WebView()->Page());
             delete box.data();
         },
         false, false},
        {"PreGameDialog",
         [](const auto& drive) {
             TAVIIntro intro(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
             intro.show();
             TaviWebView* view = intro.WebHost()->View();
             view->show();
             drive(view->Page());
         },
         true, true},
    };
    return views;
}

class WebSchemes : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        server.Route("/move.html", [](const httpfixture::Request&) {
            return Page(kPlainText,
                        "document.addEventListener('mouseup', function () {"
                        " setTimeout(function () { location.href = to; window.done = true; }, 0); });");
        });
        server.Route("/link.html", [](const httpfixture::Request&) {
            return Page(TargetLink("", "a link"),
                        "document.getElementById('target').href = to;"
                        "document.addEventListener('click', function () {"
                        " setTimeout(function () { window.done = true; }, 0); });");
        });
        server.Route("/window.html", [](const httpfixture::Request&) {
            return Page(kPlainText,
                        "document.addEventListener('click', function () {"
                        " window.open(to); window.done = true; });");
        });
        // Without a script: the link is in the markup.
        server.Route("/web.html", [this](const httpfixture::Request&) {
            return Page(TargetLink(server.Url("/opened.html"), "a web link"), "");
        });
        server.Route("/opened.html", [](const httpfixture::Request&) { return Page("opened", ""); });
        ASSERT_TRUE(server.Start());
        Recorder().m_Entries.clear();
    }

    // Loads url into page and waits until it shows.
    static bool Load(TaviWebPage* page, const QUrl& url) {
        page->load(url);
        return shelltest::WaitForPage(page, url);
    }

    // Shows the body's markup in a page that runs no script, on the
    // foreign site's address.
    bool ShowHtml(TaviWebPage* page, const std::string& body) {
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->setHtml(Q("<body style='margin:0'>" + body + "</body>"), QUrl(Q(server.Url("/"))));
        return WaitUntil([&] { return !loaded.isEmpty(); }, 20000);
    }

    // What reached the desktop and the shell-open layer since a row began:
    // each row checks only what it handed on itself.
    struct HandedOn {
        explicit HandedOn(const qttest::DesktopRecorder& recorder)
            : desktop(recorder), desktopFrom(recorder.urls.size()), shellFrom(Recorder().Urls().size()) {}
        QList<QUrl> Desktop() const { return desktop.urls.mid(desktopFrom); }
        QList<QUrl> Shell() const { return Recorder().Urls().mid(shellFrom); }

        const qttest::DesktopRecorder& desktop;
        const qsizetype desktopFrom;
        const qsizetype shellFrom;
    };

    // What a row leaves: nothing reached the desktop or the shell-open
    // layer, and the page logged `lines` refusals, with the scheme alone.
    static void ExpectNothingHandedOn(const qttest::LogCapture& log, const QString& refusal, int lines,
                                      const QString& scheme, const HandedOn& handed) {
        const QStringList refused = log.Matching(refusal);
        EXPECT_EQ(refused.size(), lines) << S(refused.join(QLatin1Char('\n')));
        if (!refused.isEmpty()) {
            EXPECT_TRUE(refused.first().endsWith(QStringLiteral(": ") + scheme + QLatin1Char(':')));
        }
        EXPECT_TRUE(log.Matching(QStringLiteral("payload")).isEmpty());
        EXPECT_TRUE(handed.Desktop().isEmpty()) << S(handed.Desktop().value(0).toString());
        EXPECT_TRUE(handed.Shell().isEmpty()) << S(handed.Shell().value(0).toString());
    }

    // A person's click on the page's target, again only while the page does
    // not have it (the engine takes input a while after a page shows); then
    // waits until done holds.
    void ClickUntil(TaviWebPage* page, const std::function<bool()>& done) {
        EXPECT_TRUE(WaitUntil([&] { return ClickOnce(page); }, 20000));
        EXPECT_TRUE(WaitUntil(done, 20000));
    }
    // One click; true when the page had it. Returns once the page has acted
    // on it (Settle).
    bool ClickOnce(TaviWebPage* page) {
        const int before = Settle(page);
        Click(page);
        return Settle(page) > before;
    }
    static void Click(TaviWebPage* page) {
        QWidget* input = InputOf(page);
        if (input == nullptr) return;
        // As a person does: the pointer onto the target (from elsewhere: a
        // page shown since reports only a move), then the click.
        QTest::mouseMove(input, QPoint(60, 100));
        QTest::mouseMove(input, QPoint(20, 20));
        Spin(200);
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(20, 20));
    }
    // The widget of the view showing page that takes its input; null while
    // none shows it (a page may move to another view of its owner once it
    // has loaded).
    static QWidget* InputOf(TaviWebPage* page) {
        QWebEngineView* view = QWebEngineView::forPage(page);
        return view != nullptr && view->isVisible() ? view->focusProxy() : nullptr;
    }

    // Waits until the page has acted on every click sent to it so far: its
    // handlers ran and the timers they set fired. A click's move that comes
    // after the next load was asked takes that load's place (a move with a
    // person's click wins over a load under way), and its refusal, reported
    // once that load has begun, reads as the load's failure (the account
    // page then loads its page before again). A key pressed after the
    // clicks reaches the page after them (a pointer move can wait for a
    // frame), and the page notes it from a timer set after theirs, in a
    // script world of the test's own (which runs in a page without scripts
    // too, where no timer runs nor waits). The clicks the page had.
    int Settle(TaviWebPage* page) {
        // Two keys by turns: a press left over from the wait before may
        // still come, none from an earlier one.
        otherMark = !otherMark;
        const Qt::Key key = otherMark ? Qt::Key_F14 : Qt::Key_F13;
        const QString mark = otherMark ? QStringLiteral("F14") : QStringLiteral("F13");
        const bool timers = page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled);
        const QString answer =
            kMarkAnswer.arg(timers ? QStringLiteral("answered") : QStringLiteral("noted"), mark);
        int clicks = -1;
        EXPECT_TRUE(WaitUntil(
            [&] {
                QWidget* input = InputOf(page);
                if (input == nullptr) return false;
                InTestWorld(page, kArmMark.arg(mark));
                QTest::keyClick(input, key);
                return WaitUntil(
                    [&] {
                        const QVariant had = InTestWorld(page, answer);
                        clicks = had.isValid() ? had.toInt() : -1;
                        return clicks >= 0;
                    },
                    500);
            },
            20000));
        return clicks;
    }
    static QVariant InTestWorld(TaviWebPage* page, const QString& script) {
        return qttest::RunScript(page, script, 2000, shelltest::kPace, QWebEngineScript::UserWorld);
    }
    // Counts the page's clicks, and notes a press of the mark's key at once
    // and from a timer.
    static inline const QString kArmMark = QStringLiteral(R"((function () {
  var t = window.taviTest;
  if (!t) {
    t = window.taviTest = {mark: '', noted: '', answered: '', clicks: 0};
    window.addEventListener('click', function (e) { if (e.isTrusted) ++t.clicks; }, true);
    window.addEventListener('keydown', function (e) {
      var mark = t.mark;
      if (!e.isTrusted || e.key !== mark) return;
      t.noted = mark;
      setTimeout(function () { t.answered = mark; }, 0);
    }, true);
  }
  t.mark = '%1';
})())");
    // The clicks the page had once it noted the mark (%2) in %1; -1 before.
    static inline const QString kMarkAnswer =
        QStringLiteral("window.taviTest && taviTest.%1 === '%2' ? taviTest.clicks : -1");

    bool otherMark = false;

    httpfixture::HttpServer server{"127.0.0.2"};
};

TEST_P(WebSchemes, NothingReachesTheDesktop) {
    const ViewCase& c = Views()[GetParam()];
    const QStringList schemes = {QStringLiteral("x-test"), QStringLiteral("mailto")};
    qttest::DesktopRecorder desktop(schemes);
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    c.show([&](TaviWebPage* page) {
        ASSERT_NE(page, nullptr);
        for (const QString& scheme : schemes) {
            const QString to = scheme == QLatin1String("mailto")
                                   ? QStringLiteral("mailto:someone@example.com?subject=payload")
                                   : QStringLiteral("x-test://payload/path?q=1");
            if (!c.scripts) {
                // Markup without scripts: its link, clicked.
                SCOPED_TRACE(S(scheme));
                log.Clear();
                const HandedOn handed(desktop);
                const QString refusal = QStringLiteral("a move to an address of another scheme refused");
                ASSERT_TRUE(ShowHtml(page, TargetLink(S(to.toHtmlEscaped()), "a link")));
                ClickUntil(page, [&] { return log.Holds(refusal); });
                ExpectNothingHandedOn(log, refusal, 1, scheme, handed);
                continue;
            }
            for (const MoveRow& m : kMoves) {
                SCOPED_TRACE(std::string(m.name) + ", " + S(scheme));
                // A page of its own for each row: its refusals are logged
                // afresh.
                QUrl url(Q(server.Url(m.path)));
                url.setQuery(QStringLiteral("to=") + QString::fromLatin1(QUrl::toPercentEncoding(to)));
                log.Clear();
                const HandedOn handed(desktop);
                ASSERT_TRUE(Load(page, url));
                // A view that follows its links opens no window at all.
                const bool noWindow = m.move == Move::Window && !c.delegates;
                const QString refusal =
                    m.move == Move::Window ? QStringLiteral("a new window of another scheme refused")
                                           : QStringLiteral("a move to an address of another scheme refused");
                ClickUntil(page, [&] {
                    return noWindow ? RunScript(page, QStringLiteral("window.done === true")).toBool()
                                    : log.Holds(refusal);
                });
                // More clicks, more tries: still one line for the page.
                EXPECT_TRUE(ClickOnce(page));
                Spin(500);
                ExpectNothingHandedOn(log, refusal, noWindow ? 0 : 1, scheme, handed);
            }
        }
        if (c.opensWebLinks) {
            // The control: a person's click on a web link opens it once.
            const HandedOn handed(desktop);
            if (c.scripts) {
                ASSERT_TRUE(Load(page, QUrl(Q(server.Url("/web.html")))));
            } else {
                ASSERT_TRUE(ShowHtml(page, TargetLink(server.Url("/opened.html"), "a web link")));
            }
            ClickUntil(page, [&] { return !handed.Shell().isEmpty(); });
            Spin(300);
            EXPECT_EQ(handed.Shell(), QList<QUrl>{QUrl(Q(server.Url("/opened.html")))});
            EXPECT_TRUE(server.RequestsFor("/opened.html").empty());
        }
    });
    EXPECT_TRUE(desktop.urls.isEmpty());
}

}  // namespace webschemes

using webschemes::WebSchemes;

INSTANTIATE_TEST_SUITE_P(EveryView, WebSchemes, ::testing::Range<size_t>(0, webschemes::Views().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(webschemes::Views()[info.param].name);
                         });
