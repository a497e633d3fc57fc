// The game list widget tests' run: offscreen with HOME and the XDG folders
// in a private temp folder and the configuration object built. The program
// folder is the test's own, whose "images/game" the build drew from the
// picture lists.
#include "qt_appsuite.h"
#include "qt_cataloguesuite.h"

namespace {

// Printed only with TAVI_TEST_VERBOSE: the install check logs a few lines per
// tile.
[[maybe_unused]] const bool kSuite = testmain::Register(
    qttest::WithAppInfo(qttest::WithCatalogueSettings({.app = testmain::App::Widgets, .quietLog = true})));

}  // namespace
