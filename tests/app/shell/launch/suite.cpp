// The game-launch tests' run: offscreen with HOME and the XDG folders in a
// private temp folder, the configuration object built and the shell layer
// recording instead of opening. The home page makes the phone proxy and the
// phone link libraries bind their fixed ports, so they refuse to run
// outside a namespace that holds only loopback (shell_netns.sh).
#include "launchtest.h"
#include "qt_appsuite.h"
#include "qt_cataloguesuite.h"
#include "qt_phonesuite.h"
#include "qt_recordshell.h"

#include <QtGlobal>

namespace {

RecordingShellBackend* g_recorder = nullptr;

[[maybe_unused]] const bool kSuite =
    testmain::Register(qttest::WithAppInfo(qttest::WithPhoneSettings(qttest::WithCatalogueSettings({
        .app = testmain::App::Widgets,
        .onlyLoopback = "launch_tests",
        .quietLog = true,
        .prepare =
            [] {
#ifndef LAUNCH_KEEP_DISPLAY
                // No X display: the window search finds nothing here.
                qunsetenv("DISPLAY");
#endif
            },
        .setUp =
            [] {
                g_recorder = qttest::RecordShellOpen();
                return true;
            },
        .tearDown = [] { ShellOpen::ReleaseInstance(); },
    }))));

}  // namespace

RecordingShellBackend& Recorder() { return *g_recorder; }
