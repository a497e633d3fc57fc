// The shell-open tests' run: HOME and the XDG folders in a private temp
// folder and a GUI application object (the desktop backend needs one).
#include "test_main.h"

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register({.app = testmain::App::Gui});
}  // namespace
