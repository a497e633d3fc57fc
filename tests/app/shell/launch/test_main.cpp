// Runs the game-launch tests offscreen with HOME and the XDG folders in a
// private temp folder, the configuration object built and the shell layer
// recording instead of opening. The home page makes the phone proxy and the
// phone link libraries bind their fixed ports, so they refuse to run
// outside a namespace that holds only loopback (shell_netns.sh).
#include "launchtest.h"
#include "netns_guard.h"
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>

#include <QApplication>

#include <gtest/gtest.h>

namespace {
RecordingShellBackend* g_recorder = nullptr;
}  // namespace

RecordingShellBackend& Recorder() { return *g_recorder; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) testnet::RequireOnlyLoopback("launch_tests");
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
#ifndef LAUNCH_KEEP_DISPLAY
    // No X display: the window search finds nothing here.
    qunsetenv("DISPLAY");
#endif
    qInstallMessageHandler(&qttest::EchoWhenVerbose);
    QApplication app(argc, argv);
    AppInfo::GetInstance();
    auto recorder = std::make_unique<RecordingShellBackend>();
    g_recorder = recorder.get();
    ShellOpen::GetInstance()->SetBackend(std::move(recorder));
    qttest::KeepProgramBase();
    const int rc = RUN_ALL_TESTS();
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return rc;
}
