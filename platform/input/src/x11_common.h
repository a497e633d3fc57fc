// Helpers shared by the X11 backend's two connections.
#pragma once

#include <X11/Xlib.h>

namespace platform::input::detail {

// Opens a connection whose protocol errors (a window that vanished while we
// read its title, a focus change the server refuses) are ignored instead of
// reaching Xlib's default handler, which would end the process. Errors on
// other connections of the process still go to the handler set before ours.
Display* OpenQuietDisplay(const char* displayName);
void CloseQuietDisplay(Display* display);
// Builds the registry of quiet connections now, so that in a copy that is
// destroyed when its game module is unloaded it outlives the backends.
void KeepQuietRegistry();

}  // namespace platform::input::detail
