// Web views made after their window is shown, on a real X server (Xvfb):
// there the first view in a window drawn without the GPU makes the window's
// native window anew, and the window puts the engine's texture together
// with its widgets, which offscreen runs do not show. The views of the
// program made at their first showing are checked under a window manager
// (openbox, started by x11_wm_run.sh), by reading the screen.
#include <tavi/account/accountsetting.h>
#include <tavi/catalogue/detailtab.h>
#include <tavi/catalogue/gameitem.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/mywebview.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "fakeweb/account_pages.h"
#include "httpserver.h"
#include "qt_recordshell.h"
#include "qt_testhome.h"
#include "qt_testkit.h"
#include "test_main.h"

namespace {

[[maybe_unused]] const bool kSuite =
    testmain::Register(qttest::WithProgramSettings({.app = testmain::App::Widgets}));

// A window readied for web views keeps its native window when the first
// view comes; unreadied, it gets a new one (and the window manager forgets
// what it knew of the old: the boxes kept above it).
TEST(WebViewWindow, AWindowReadiedForWebViewsKeepsItsNativeWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const bool readied : {true, false}) {
        SCOPED_TRACE(readied ? "readied" : "not readied");
        QWidget window;
        window.resize(400, 300);
        if (readied) PrepareForWebViews(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const WId before = window.winId();
        auto* view = new TaviWebView(&window);
        view->resize(400, 300);
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        view->setHtml(QStringLiteral("<html><body>page</body></html>"));
        view->show();
        ASSERT_TRUE(loaded.wait(20000));
        QTest::qWait(100);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.winId() == before, readied);
    }
}

// The pages every view shows here: a green field, opaque.
constexpr char kGreenStyle[] = "<style>html,body{background:#00c000}</style>";
const QString kGreenPage = QStringLiteral("<html><head>") + QLatin1String(kGreenStyle) +
                           QStringLiteral("</head><body>page</body></html>");

bool Greenish(const QColor& c) { return c.red() < 24 && std::abs(c.green() - 0xc0) < 24 && c.blue() < 24; }

// What the X server shows at a point of the screen (the windows as the
// window manager stacks them).
QColor ScreenAt(const QPoint& global) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

// A window like the main window: frameless, translucent, readied for the
// web views of its pages, a dark picture behind them.
std::unique_ptr<QWidget> MainLikeWindow(const QSize& size) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    PrepareForWebViews(window.get());
    QPixmap dark(size);
    dark.fill(QColor(0x30, 0x20, 0x28));
    auto* background = new QLabel(window.get());
    background->setPixmap(dark);
    background->setGeometry(QRect(QPoint(), size));
    window->resize(size);
    return window;
}

// What one row builds and keeps until its end; the window goes first.
struct Scene {
    std::unique_ptr<httpfixture::HttpServer> server;
    std::unique_ptr<fakeweb::AccountPages> pages;
    std::function<void()> end;
    std::unique_ptr<QWidget> window;
    ~Scene() {
        window.reset();
        if (end) end();
    }
};

bool ShowWindow(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// A bare view made after its window shows; on a transparent page (the
// detail tab's pages) the document's own background arrives with its first
// frame.
TaviWebView* BareView(Scene& scene, bool transparentPage) {
    scene.window = MainLikeWindow(QSize(500, 400));
    if (!ShowWindow(scene.window.get())) return nullptr;
    auto* view = new TaviWebView(scene.window.get());
    view->setGeometry(40, 40, 420, 320);
    if (transparentPage) view->page()->setBackgroundColor(Qt::transparent);
    view->ShowHtml(kGreenPage);
    view->show();
    return view;
}

// The account page of a user logged in before the page was ever shown (the
// start-up's automatic login), shown on the home page's place.
TaviWebView* AccountPage(Scene& scene) {
    scene.server = std::make_unique<httpfixture::HttpServer>("127.0.0.1");
    if (!scene.server->Start()) return nullptr;
    scene.pages = std::make_unique<fakeweb::AccountPages>(*scene.server);
    fakeweb::PageScenario home;
    home.report = false;
    home.html = kGreenStyle;
    scene.pages->SetPage("/member/Home.aspx", home);
    AppInfo& info = *AppInfo::GetInstance();
    info.m_ServerHost = QString::fromStdString(scene.server->HostPort());
    info.m_AccountHomePage = QStringLiteral("/member/Home.aspx");
    info.m_Language = QStringLiteral("enu");
    info.m_OEMCode = QStringLiteral("0");

    scene.window = MainLikeWindow(QSize(900, 640));
    auto* page = new AccountSetting(info, *ShellOpen::GetInstance(), scene.window.get());
    page->move(5, 5);
    page->SetLoginInfo(QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    page->OnCallback(0);
    if (!ShowWindow(scene.window.get())) return nullptr;
    page->show();
    return page->WebView();
}

// The detail panel's tab opening a game: its Operation page, from the
// game's folder.
TaviWebView* DetailOperationPage(Scene& scene) {
    AppInfo& info = *AppInfo::GetInstance();
    info.m_Language = QStringLiteral("enu");
    const QString folder = JoinPath(info.m_GamesPath, QStringLiteral("TV0000A1"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/motion_enu.html"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(kGreenPage.toUtf8()) < 0) return nullptr;
    file.close();

    scene.window = MainLikeWindow(QSize(900, 640));
    auto item = std::make_shared<GameItem>();
    item->GameID = QStringLiteral("TV0000A1");
    auto* tab = new DetailTab(info, *ShellOpen::GetInstance(), scene.window.get());
    tab->move(300, 110);
    tab->hide();
    tab->SetGameItem(item.get());
    tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
    scene.end = [item, folder] { QDir(folder).removeRecursively(); };
    if (!ShowWindow(scene.window.get())) return nullptr;
    tab->show();
    return tab->findChild<TaviWebView*>(QStringLiteral("DetailWebView"));
}

// The message box's web text: its view is made for its first web request.
TaviWebView* MessageBoxText(Scene& scene) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
    scene.end = [] { TAVIMsgBox::ReleaseInstance(); };
    MsgBoxInfo request;
    request.sText = kGreenPage;
    request.iStyle = MBS_WEB | MBS_OK;
    request.iMode = MBM_MODELESS;
    box->ShowMsg(request);
    return box->WebView();
}

// The web page window, opened over a main window already shown.
TaviWebView* PageWindow(Scene& scene) {
    scene.window = MainLikeWindow(QSize(700, 500));
    if (!ShowWindow(scene.window.get())) return nullptr;
    const QString file = QDir(testhome::Home()).filePath(QStringLiteral("green-page.html"));
    QFile page(file);
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(kGreenPage.toUtf8()) < 0) return nullptr;
    page.close();
    auto* pageWindow = new myWebView(scene.window.get());
    pageWindow->resize(600, 400);
    pageWindow->LoadUrl(file);
    pageWindow->show();
    return pageWindow->WebView();
}

struct FirstShowing {
    const char* name;
    std::function<TaviWebView*(Scene&)> show;
};

// Every view made at its first showing shows its page there: the screen
// shows the page's green in the middle of the view once it has loaded.
TEST(WebViewFirstShowing, EachViewShowsItsPageAtItsFirstShowing) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const FirstShowing rows[] = {
        {"a view on the default page", [](Scene& s) { return BareView(s, false); }},
        {"a view on a transparent page", [](Scene& s) { return BareView(s, true); }},
        {"the account page", AccountPage},
        {"the detail tab's Operation page", DetailOperationPage},
        {"the message box's web text", MessageBoxText},
        {"the web page window", PageWindow},
    };
    for (const FirstShowing& row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene;
        TaviWebView* view = row.show(scene);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(qttest::WaitUntil([&] { return view->isVisible() && !view->url().isEmpty(); }, 20000,
                                      {.eventMs = 20, .napMs = 2}));
        // The window manager may still place the window: its middle is read
        // at each look, from where Qt last heard the (frameless) window is.
        // A page that never shows ends the wait after a generous time; a
        // page that shows ends it at once.
        const auto middle = [view] {
            return view->window()->geometry().topLeft() + view->mapTo(view->window(), view->rect().center());
        };
        const bool shown =
            qttest::WaitUntil([&] { return Greenish(ScreenAt(middle())); }, 20000, {.eventMs = 20, .napMs = 5});
        EXPECT_TRUE(shown) << "the screen shows " << ScreenAt(middle()).name().toStdString();
    }
}

}  // namespace
