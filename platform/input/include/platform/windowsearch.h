// Finding the top-level window of a running program and bringing it up
// maximised, on the X display. The program is named by its executable
// path; a window belongs to it when its _NET_WM_PID names a process whose
// /proc/<pid>/exe is the same file. Windows come from the window manager's
// client list (_NET_CLIENT_LIST), or, without a window manager, from the
// root window's children.
#pragma once

#include <string>

namespace platform::input {

// The first shown top-level window (not transient for another one) of the
// program at exePath; 0 when there is none or no display opens.
// displayName null: $DISPLAY.
unsigned long FindWindowOfProgram(const std::string& exePath, const char* displayName = nullptr);

// Brings the window up maximised: with a window manager, asks it
// (_NET_WM_STATE maximised both ways, then _NET_ACTIVE_WINDOW); without
// one, maps and raises the window and sizes it to the screen itself.
// False when no display opens or the window is gone.
bool MaximiseWindow(unsigned long window, const char* displayName = nullptr);

}  // namespace platform::input
