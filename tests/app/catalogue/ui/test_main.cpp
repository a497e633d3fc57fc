// Runs the game list widget tests offscreen with HOME and the XDG folders in
// a private temp folder and the configuration object built. The program
// folder is the test's own, whose "images/game" the build drew from the
// picture lists.
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    // Printed only with TAVI_TEST_VERBOSE: the install check logs a few
    // lines per tile.
    qInstallMessageHandler(&qttest::EchoWhenVerbose);
    QApplication app(argc, argv);
    AppInfo::GetInstance();
    qttest::KeepProgramBase();
    const int rc = RUN_ALL_TESTS();
    AppInfo::ReleaseInstance();
    return rc;
}
