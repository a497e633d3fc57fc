// A program with one top-level X window that names its process
// (_NET_WM_PID), for the window search tests. Runs until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XStoreName(d, w, "tavi window helper");
    XMapWindow(d, w);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
