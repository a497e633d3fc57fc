// Runs the shell-open tests with HOME and the XDG folders in a private temp
// folder and a GUI application object (the desktop backend needs one).
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "qt_testhome.h"

int main(int argc, char** argv) {
    if (!testhome::Setup()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
