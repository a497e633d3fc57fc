// The main window timer tests' run: offscreen with HOME and the XDG folders
// in a private temp folder, the configuration object and options loaded,
// and the shell-open layer on a recording backend. The main window makes
// the phone proxy, so they refuse to run outside a namespace that holds
// only loopback (shell_netns.sh).
#include "qt_cataloguesuite.h"
#include "qt_phonesuite.h"
#include "qt_recordshell.h"
#include "timerstest.h"

namespace {
[[maybe_unused]] const bool kSuite =
    testmain::Register(qttest::WithProgramSettings(qttest::WithPhoneSettings(qttest::WithCatalogueSettings(
        {.app = testmain::App::Widgets, .onlyLoopback = "shelltimers_tests", .quietLog = true}))));
}  // namespace

namespace timerstest {
// A test may put the desktop backend in for a while; a fresh recorder comes
// back then.
RecordingShellBackend& Recorder() { return qttest::ShellRecorder(); }
}  // namespace timerstest
