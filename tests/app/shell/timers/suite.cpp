// The main window timer tests' run: offscreen with HOME and the XDG folders
// in a private temp folder, the configuration object and options loaded,
// and the shell-open layer on a recording backend. The main window makes
// the phone proxy, so they refuse to run outside a namespace that holds
// only loopback (shell_netns.sh).
#include "qt_appsuite.h"
#include "qt_recordshell.h"
#include "timerstest.h"

#include <tavi/core/appoptions.h>

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithAppInfo({
    .app = testmain::App::Widgets,
    .onlyLoopback = "shelltimers_tests",
    .quietLog = true,
    .setUp =
        [] {
            LoadAppSettings(*AppInfo::GetInstance());
            qttest::RecordShellOpen();
            return true;
        },
    .tearDown = [] { ShellOpen::ReleaseInstance(); },
}));
}  // namespace

namespace timerstest {
RecordingShellBackend& Recorder() {
    // A test may put the desktop backend in for a while; a fresh recorder
    // comes back then.
    auto* recorder = dynamic_cast<RecordingShellBackend*>(ShellOpen::GetInstance()->Backend());
    if (!recorder) recorder = qttest::RecordShellOpen();
    return *recorder;
}
}  // namespace timerstest
