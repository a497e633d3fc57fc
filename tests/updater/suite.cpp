// The updater tests' run: offscreen with HOME, the XDG folders and
// XDG_RUNTIME_DIR in a private temp folder (one per test process, so each
// test has its own instance lock).
#include <QGuiApplication>

#include "test_main.h"

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register({
    .app = testmain::App::Widgets,
    .setUp =
        [] {
            // Boxes and windows come and go inside the tests.
            QGuiApplication::setQuitOnLastWindowClosed(false);
            return true;
        },
});
}  // namespace
