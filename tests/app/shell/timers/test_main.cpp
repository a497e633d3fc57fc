// Runs the main window timer tests offscreen with HOME and the XDG folders
// in a private temp folder, the configuration object and options loaded,
// and the shell-open layer on a recording backend. The main window makes
// the phone proxy, so they refuse to run outside a namespace that holds
// only loopback (shell_netns.sh).
#include "netns_guard.h"
#include "timerstest.h"

#include <tavi/core/appoptions.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace timerstest {
RecordingShellBackend& Recorder() {
    // A test may put the desktop backend in for a while; a fresh recorder
    // comes back then.
    auto* recorder = dynamic_cast<RecordingShellBackend*>(ShellOpen::GetInstance()->Backend());
    if (!recorder) {
        ShellOpen::GetInstance()->SetBackend(std::make_unique<RecordingShellBackend>());
        recorder = dynamic_cast<RecordingShellBackend*>(ShellOpen::GetInstance()->Backend());
    }
    return *recorder;
}
}  // namespace timerstest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) testnet::RequireOnlyLoopback("shelltimers_tests");
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    qInstallMessageHandler(&qttest::EchoWhenVerbose);
    QApplication app(argc, argv);
    AppInfo* info = AppInfo::GetInstance();
    LoadAppSettings(*info);

    ShellOpen::GetInstance()->SetBackend(std::make_unique<RecordingShellBackend>());

    qttest::KeepProgramBase();
    const int rc = RUN_ALL_TESTS();
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return rc;
}
