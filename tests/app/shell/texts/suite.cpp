// The texts tests' run: offscreen with HOME and the XDG folders in a private
// temp folder, the configuration object and options loaded, and the
// shell-open layer on a recording backend. The page walk starts the main
// window, whose services search for phones: the tests refuse to run outside
// a namespace that holds only loopback (shell_netns.sh).
#include "qt_recordshell.h"

#include <tavi/catalogue/catalogueservices.h>

namespace {
// The main window's downloader and download page read their folders from
// the configuration object, handed to them as the program does.
bool ProvideConfiguration() {
    tavi::catalogue::ProvideAppInfo(*AppInfo::GetInstance());
    return true;
}

[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithProgramSettings(
    {.app = testmain::App::Widgets, .onlyLoopback = "texts_tests", .setUp = ProvideConfiguration}));
}  // namespace
