// Runs every updater test offscreen with HOME, the XDG folders and
// XDG_RUNTIME_DIR in a private temp folder (one per test process, so each
// test has its own instance lock).
#include <QApplication>

#include <gtest/gtest.h>

#include "qt_testkit.h"

int main(int argc, char** argv) {
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    QApplication app(argc, argv);
    // Boxes and windows come and go inside the tests.
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
