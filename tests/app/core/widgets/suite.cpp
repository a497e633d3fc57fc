// The widget tests' run: offscreen with a QApplication, HOME and the XDG
// folders in a private temp folder.
#include "test_main.h"

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register({.app = testmain::App::Widgets});
}  // namespace
