// For the suites whose code makes the downloader or the download page
// (directly, or through the main window or the home page): they read their
// folders from the configuration object the suite keeps for its whole run,
// handed to them as the program does.
#pragma once

#include <tavi/catalogue/catalogueservices.h>
#include <tavi/core/appinfo.h>

#include <utility>

#include "test_main.h"

namespace qttest {

// Inside WithAppInfo or WithProgramSettings, which make the object first.
inline testmain::Suite WithCatalogueSettings(testmain::Suite suite) {
    suite.setUp = [setUp = std::move(suite.setUp)] {
        tavi::catalogue::ProvideAppInfo(*AppInfo::GetInstance());
        return !setUp || setUp();
    };
    return suite;
}

}  // namespace qttest
