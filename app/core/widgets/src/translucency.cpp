#include <tavi/core/translucency.h>

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The default screen of the display the program was started on: the number
// after the dot in DISPLAY, as the X connection itself picks it.
int DefaultScreenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) return 0;
    std::free(host);
    return screen < 0 ? 0 : screen;
}

bool X11Composited(xcb_connection_t* c) {
    if (!c || xcb_connection_has_error(c)) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreenNumber());
    // Only an existing atom: a selection no one has named has no owner.
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

}  // namespace

bool WindowsComposited() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return true;
    return X11Composited(x11->connection());
}

void SetTranslucentWhereComposited(QWidget* window, const QColor& fill) {
    if (!window) return;
    if (WindowsComposited()) {
        window->setAttribute(Qt::WA_TranslucentBackground);
        return;
    }
    window->setAttribute(Qt::WA_TranslucentBackground, false);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, fill);
    window->setPalette(palette);
}
