// The phone proxy tests' run: offscreen with HOME and the XDG folders in a
// private temp folder and the configuration object built. They bind the
// phone link libraries' fixed ports and own a discovery object: they refuse
// to run outside a namespace that holds only loopback.
#include "qt_appsuite.h"
#include "qt_phonesuite.h"

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithAppInfo(
    qttest::WithPhoneSettings({.app = testmain::App::Widgets, .onlyLoopback = "phone_proxy_tests"})));
}  // namespace
