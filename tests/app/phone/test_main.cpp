// Runs the phone proxy tests offscreen with HOME and the XDG folders in a
// private temp folder. They bind the phone link libraries' fixed ports and
// own a discovery object: they refuse to run outside a namespace that holds
// only loopback.
#include <tavi/core/appinfo.h>

#include <QApplication>

#include <gtest/gtest.h>

#include "netns_guard.h"
#include "qt_testkit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests sends nothing; running them needs the namespace.
    if (!::testing::GTEST_FLAG(list_tests)) testnet::RequireOnlyLoopback("phone_proxy_tests");
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    QApplication app(argc, argv);
    AppInfo::GetInstance();
    qttest::KeepProgramBase();
    const int rc = RUN_ALL_TESTS();
    AppInfo::ReleaseInstance();
    return rc;
}
