#include "x11_common.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::input::detail {
namespace {

std::mutex g_mutex;
std::vector<Display*> g_quiet;
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int QuietErrorHandler(Display* display, XErrorEvent* event) {
    XErrorHandler previous;
    {
        std::lock_guard lock(g_mutex);
        if (std::find(g_quiet.begin(), g_quiet.end(), display) != g_quiet.end()) return 0;
        previous = g_previous;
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
    std::lock_guard lock(g_mutex);
    g_quiet.push_back(display);
    if (!g_installed) {
        g_previous = XSetErrorHandler(QuietErrorHandler);
        g_installed = true;
    }
    return display;
}

void CloseQuietDisplay(Display* display) {
    if (display == nullptr) return;
    XCloseDisplay(display);
    // Removed only after closing: XCloseDisplay may still report errors.
    std::lock_guard lock(g_mutex);
    // One entry only: the address may already belong to a newer connection.
    const auto it = std::find(g_quiet.begin(), g_quiet.end(), display);
    if (it != g_quiet.end()) g_quiet.erase(it);
}

}  // namespace platform::input::detail
