// The texts tests' run: offscreen with HOME and the XDG folders in a private
// temp folder, the configuration object and options loaded, and the
// shell-open layer on a recording backend. The page walk starts the main
// window, whose services search for phones: the tests refuse to run outside
// a namespace that holds only loopback (shell_netns.sh).
#include "qt_cataloguesuite.h"
#include "qt_phonesuite.h"
#include "qt_recordshell.h"

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithProgramSettings(qttest::WithPhoneSettings(
    qttest::WithCatalogueSettings({.app = testmain::App::Widgets, .onlyLoopback = "texts_tests"}))));
}  // namespace
