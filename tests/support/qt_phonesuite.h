// For the suites whose code makes the phone proxy (directly, or through the
// main window or the home page): the proxy reads the configuration object
// the suite keeps for its whole run.
#pragma once

#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneproxy.h>

#include <utility>

#include "test_main.h"

namespace qttest {

// Inside WithAppInfo or WithProgramSettings, which make the object first.
inline testmain::Suite WithPhoneSettings(testmain::Suite suite) {
    suite.setUp = [setUp = std::move(suite.setUp)] {
        iPhoneProxy::ProvideSettings(*AppInfo::GetInstance());
        return !setUp || setUp();
    };
    return suite;
}

}  // namespace qttest
