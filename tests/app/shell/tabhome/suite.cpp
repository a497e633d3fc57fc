// The home page tests' run: offscreen with HOME and the XDG folders in a
// private temp folder and the configuration object built. The home page
// makes the phone proxy, so they refuse to run outside a namespace that
// holds only loopback (shell_netns.sh).
#include "qt_appsuite.h"

#include <tavi/catalogue/catalogueservices.h>

namespace {
// The page's downloader and download page read their folders from the
// configuration object.
bool ProvideConfiguration() {
    tavi::catalogue::ProvideAppInfo(*AppInfo::GetInstance());
    return true;
}

[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithAppInfo({.app = testmain::App::Widgets,
                                                                             .onlyLoopback = "tabhome_tests",
                                                                             .quietLog = true,
                                                                             .setUp = ProvideConfiguration}));
}  // namespace
