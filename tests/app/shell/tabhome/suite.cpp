// The home page tests' run: offscreen with HOME and the XDG folders in a
// private temp folder and the configuration object built. The home page
// makes the phone proxy, so they refuse to run outside a namespace that
// holds only loopback (shell_netns.sh).
#include "qt_appsuite.h"
#include "qt_cataloguesuite.h"
#include "qt_phonesuite.h"

namespace {
[[maybe_unused]] const bool kSuite =
    testmain::Register(qttest::WithAppInfo(qttest::WithPhoneSettings(qttest::WithCatalogueSettings(
        {.app = testmain::App::Widgets, .onlyLoopback = "tabhome_tests", .quietLog = true}))));
}  // namespace
