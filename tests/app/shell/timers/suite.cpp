// The main window timer tests' run: offscreen with HOME and the XDG folders
// in a private temp folder, the configuration object and options loaded,
// and the shell-open layer on a recording backend. The main window makes
// the phone proxy, so they refuse to run outside a namespace that holds
// only loopback (shell_netns.sh).
#include "qt_recordshell.h"
#include "timerstest.h"

#include <tavi/catalogue/catalogueservices.h>

namespace {
// The main window's downloader and download page read their folders from
// the configuration object, handed to them as the program does.
bool ProvideConfiguration() {
    tavi::catalogue::ProvideAppInfo(*AppInfo::GetInstance());
    return true;
}

[[maybe_unused]] const bool kSuite =
    testmain::Register(qttest::WithProgramSettings({.app = testmain::App::Widgets,
                                                    .onlyLoopback = "shelltimers_tests",
                                                    .quietLog = true,
                                                    .setUp = ProvideConfiguration}));
}  // namespace

namespace timerstest {
// A test may put the desktop backend in for a while; a fresh recorder comes
// back then.
RecordingShellBackend& Recorder() { return qttest::ShellRecorder(); }
}  // namespace timerstest
