// Runs the phone page tests offscreen with HOME and the XDG folders in a
// private temp folder. The page makes the phone proxy (a discovery object,
// the phone link libraries' fixed ports): they refuse to run outside a
// namespace that holds only loopback.
#include "netns_guard.h"
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) testnet::RequireOnlyLoopback("phone_ui_tests");
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    qInstallMessageHandler(&qttest::EchoWhenVerbose);
    QApplication app(argc, argv);
    AppInfo::GetInstance();
    qttest::KeepProgramBase();
    const int rc = RUN_ALL_TESTS();
    AppInfo::ReleaseInstance();
    return rc;
}
