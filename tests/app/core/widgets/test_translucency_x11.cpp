// Translucent top-level windows against a real X server: Xvfb with no window
// manager, so nothing composites until a case owns the screen's compositing
// selection itself, as a compositing manager does.
#include <tavi/core/translucency.h>

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_main.h"

namespace {

[[maybe_unused]] const bool kSuite = testmain::Register({.app = testmain::App::Widgets});

// The compositing selection held on a connection of its own for the
// object's lifetime; given up (and seen by the server) before it goes.
class CompositorSelection {
public:
    CompositorSelection() {
        int screenNumber = 0;
        m_Conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_Conn)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_Conn));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return;
        m_Window = xcb_generate_id(m_Conn);
        xcb_create_window(m_Conn, XCB_COPY_FROM_PARENT, m_Window, it.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
        auto* atom = xcb_intern_atom_reply(
            m_Conn, xcb_intern_atom(m_Conn, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        if (!atom) return;
        m_Atom = atom->atom;
        std::free(atom);
        xcb_set_selection_owner(m_Conn, m_Window, m_Atom, XCB_CURRENT_TIME);
        Sync();
    }
    ~CompositorSelection() {
        if (m_Atom != XCB_ATOM_NONE) {
            xcb_set_selection_owner(m_Conn, XCB_NONE, m_Atom, XCB_CURRENT_TIME);
            Sync();
        }
        xcb_disconnect(m_Conn);
    }
    CompositorSelection(const CompositorSelection&) = delete;
    CompositorSelection& operator=(const CompositorSelection&) = delete;
    bool Held() const { return m_Atom != XCB_ATOM_NONE; }

private:
    // A round trip, so the server has done every request before it.
    void Sync() { std::free(xcb_get_input_focus_reply(m_Conn, xcb_get_input_focus(m_Conn), nullptr)); }

    xcb_connection_t* m_Conn = nullptr;
    xcb_window_t m_Window = XCB_NONE;
    xcb_atom_t m_Atom = XCB_ATOM_NONE;
};

// The depth of the widget's native window as the X server has it; 0 when
// it cannot be asked.
int NativeDepth(QWidget* w) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return 0;
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(w->winId());
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!geometry) return 0;
    const int depth = geometry->depth;
    std::free(geometry);
    return depth;
}

TEST(Translucency, OnlyWhereAManagerComposites) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case {
        bool manager;
        bool translucent;
        int depth;
    };
    // Without a manager the box is an ordinary 24-bit window with black
    // corners; with one, a 32-bit window the manager blends.
    for (const Case& c : {Case{false, false, 24}, Case{true, true, 32}, Case{false, false, 24}}) {
        SCOPED_TRACE(c.manager ? "with a compositing manager" : "without one");
        std::optional<CompositorSelection> selection;
        if (c.manager) {
            selection.emplace();
            ASSERT_TRUE(selection->Held());
        }
        EXPECT_EQ(WindowsComposited(), c.manager);
        QWidget box(nullptr, Qt::Window | Qt::FramelessWindowHint);
        box.setPalette(QPalette(Qt::gray));
        box.resize(120, 80);
        SetTranslucentWhereComposited(&box, Qt::black);
        EXPECT_EQ(box.testAttribute(Qt::WA_TranslucentBackground), c.translucent);
        if (!c.translucent) {
            EXPECT_EQ(box.palette().color(QPalette::Window), QColor(Qt::black));
        }
        EXPECT_EQ(NativeDepth(&box), c.depth);
    }
}

}  // namespace
