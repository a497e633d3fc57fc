// For the suites of the program's own code: the configuration object made
// before the suite's own set-up and released after its tear-down, so that
// the Qt main keeps it between cases.
#pragma once

#include <tavi/core/appinfo.h>

#include <utility>

#include "test_main.h"

namespace qttest {

inline testmain::Suite WithAppInfo(testmain::Suite suite) {
    suite.setUp = [setUp = std::move(suite.setUp)] {
        AppInfo::GetInstance();
        return !setUp || setUp();
    };
    suite.tearDown = [tearDown = std::move(suite.tearDown)] {
        if (tearDown) tearDown();
        AppInfo::ReleaseInstance();
    };
    return suite;
}

}  // namespace qttest
