/*
 * Opens an X connection of its own and creates a plain window on it, so the window manager sees a
 * separate client. The constructor sets state and frame hints before mapping, because a window
 * manager reads them when the window is first shown; activate() later asks for focus over the same
 * connection.
 */
#include "support/ForeignWindow.h"

#include "platform/XcbConnection.h"

#include <QTest>

#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace testsupport {

struct ForeignWindow::X {
    xcb_connection_t* c = nullptr;
    xcb_ewmh_connection_t e{};
    xcb_window_t w = XCB_NONE;
};

ForeignWindow::ForeignWindow(QSize size, Look look) : x_(std::make_unique<X>())
{
    x_->c = xcb_connect(nullptr, nullptr);
    // Loads the atoms that the _NET_ calls below use; the wipe in the destructor frees them.
    xcb_ewmh_init_atoms_replies(&x_->e, xcb_ewmh_init_atoms(x_->c, &x_->e), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_->c)).data;
    x_->w = xcb_generate_id(x_->c);
    const uint32_t background[] = {0x2040a0};
    xcb_create_window(x_->c, XCB_COPY_FROM_PARENT, x_->w, screen->root, 0, 0, uint16_t(size.width()),
                      uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, background);
    std::vector<xcb_atom_t> states;
    if (look.fullscreen)
        states.push_back(x_->e._NET_WM_STATE_FULLSCREEN);
    if (look.above)
        states.push_back(x_->e._NET_WM_STATE_ABOVE);
    if (!states.empty())
        xcb_ewmh_set_wm_state(&x_->e, x_->w, uint32_t(states.size()), states.data());
    if (look.frameless) {
        // Flags: decorations given; decorations: none.
        const uint32_t motif[5] = {2, 0, 0, 0, 0};
        // Not among the atoms loaded above, so it is looked up by name, and created if the server
        // has none yet.
        const QByteArray name = "_MOTIF_WM_HINTS";
        const platform::XcbReply atom(xcb_intern_atom_reply(
            x_->c, xcb_intern_atom(x_->c, 0, uint16_t(name.size()), name.constData()), nullptr));
        if (atom)
            xcb_change_property(x_->c, XCB_PROP_MODE_REPLACE, x_->w, atom->atom, atom->atom, 32, 5, motif);
    }
    xcb_map_window(x_->c, x_->w);
    // Requests wait in a buffer on this side; without the flush the window might not appear.
    xcb_flush(x_->c);
}

ForeignWindow::~ForeignWindow()
{
    xcb_destroy_window(x_->c, x_->w);
    xcb_flush(x_->c);
    xcb_ewmh_connection_wipe(&x_->e);
    xcb_disconnect(x_->c);
}

uint32_t ForeignWindow::id() const
{
    return x_->w;
}

bool ForeignWindow::activate()
{
    return QTest::qWaitFor(
        [&] {
            // Sent again at each poll, since a request made before the window manager has taken up
            // the window can be lost.
            xcb_ewmh_request_change_active_window(&x_->e, 0, x_->w, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL,
                                                  XCB_CURRENT_TIME, XCB_NONE);
            xcb_flush(x_->c);
            xcb_window_t active = XCB_NONE;
            return xcb_ewmh_get_active_window_reply(&x_->e, xcb_ewmh_get_active_window(&x_->e, 0), &active,
                                                    nullptr) &&
                   active == x_->w;
        },
        10000);
}

} // namespace testsupport
