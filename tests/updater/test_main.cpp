// Runs every updater test offscreen with HOME, the XDG folders and
// XDG_RUNTIME_DIR in a private temp folder (one per test process, so each
// test has its own instance lock).
#include <QApplication>

#include <gtest/gtest.h>

#include "qt_testhome.h"

int main(int argc, char** argv) {
    if (!testhome::Setup()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Boxes and windows come and go inside the tests.
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
