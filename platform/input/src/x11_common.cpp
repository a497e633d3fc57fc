#include "x11_common.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::input::detail {
namespace {

// Never destroyed: backends held in static storage close their displays
// during exit, possibly after this file's statics would be gone.
struct Registry {
    std::mutex mutex;
    std::vector<Display*> quiet;
    XErrorHandler previous = nullptr;
    bool installed = false;
};
Registry& R() {
#ifdef TAVI_INPUT_UNLOADABLE
    // A game module's copy goes with the module (see input.cpp).
    static Registry registry;
    return registry;
#else
    static Registry* registry = new Registry;
    return *registry;
#endif
}

int QuietErrorHandler(Display* display, XErrorEvent* event) {
    XErrorHandler previous;
    {
        std::lock_guard lock(R().mutex);
        if (std::find(R().quiet.begin(), R().quiet.end(), display) != R().quiet.end()) return 0;
        previous = R().previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

}  // namespace

Display* OpenQuietDisplay(const char* displayName) {
    static std::once_flag threadsInit;
    // Before the first connection; libX11 1.8 does this itself, older ones not.
    std::call_once(threadsInit, [] { XInitThreads(); });
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return nullptr;
    std::lock_guard lock(R().mutex);
    R().quiet.push_back(display);
    if (!R().installed) {
        R().previous = XSetErrorHandler(QuietErrorHandler);
        R().installed = true;
    }
    return display;
}

void KeepQuietRegistry() { (void)R(); }

void CloseQuietDisplay(Display* display) {
    if (display == nullptr) return;
    XCloseDisplay(display);
    // Removed only after closing: XCloseDisplay may still report errors.
    std::lock_guard lock(R().mutex);
    // One entry only: the address may already belong to a newer connection.
    const auto it = std::find(R().quiet.begin(), R().quiet.end(), display);
    if (it != R().quiet.end()) R().quiet.erase(it);
}

}  // namespace platform::input::detail
