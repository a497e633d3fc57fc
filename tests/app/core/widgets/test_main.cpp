// Runs the widget tests offscreen with a QApplication, HOME and the XDG
// folders in a private temp folder.
#include <QApplication>

#include <gtest/gtest.h>

#include "qt_testhome.h"

int main(int argc, char** argv) {
    if (!testhome::Setup()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
