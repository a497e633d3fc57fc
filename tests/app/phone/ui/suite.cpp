// The phone page tests' run: offscreen with HOME and the XDG folders in a
// private temp folder and the configuration object built. The page makes
// the phone proxy (a discovery object, the phone link libraries' fixed
// ports): they refuse to run outside a namespace that holds only loopback.
#include "qt_appsuite.h"
#include "qt_phonesuite.h"

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithAppInfo(qttest::WithPhoneSettings(
    {.app = testmain::App::Widgets, .onlyLoopback = "phone_ui_tests", .quietLog = true})));
}  // namespace
