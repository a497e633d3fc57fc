// Web views made after their window is shown, on a real X server (Xvfb, no
// window manager): there the first view in a window drawn without the GPU
// makes the window's native window anew, which offscreen runs do not show.
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "test_main.h"

namespace {

[[maybe_unused]] const bool kSuite = testmain::Register({.app = testmain::App::Widgets});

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

}  // namespace
