// Runs the texts tests offscreen with HOME and the XDG folders in a private
// temp folder and the shell-open layer on a recording backend. The page
// walk starts the main window, whose services search for phones: the tests
// refuse to run outside a namespace that holds only loopback
// (shell_netns.sh).
#include "netns_guard.h"
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/shellopen.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) testnet::RequireOnlyLoopback("texts_tests");
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    QApplication app(argc, argv);
    AppInfo* info = AppInfo::GetInstance();
    LoadAppSettings(*info);
    ShellOpen::GetInstance()->SetBackend(std::make_unique<RecordingShellBackend>());
    const int rc = RUN_ALL_TESTS();
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return rc;
}
