/*
 * These barriers let a test wait until the program, and then the window manager, has worked
 * through what was sent to it before. Each sends a question that is answered in its turn and waits
 * up to ten seconds for the answer while the event loop keeps running. The program is asked with a
 * ping over a separate X connection, the window manager with a request for frame extents over the
 * program's own connection. The program's barrier ends by running the window manager's.
 */
#include "support/XBarriers.h"

#include <QGuiApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace testsupport {

namespace {

// Waits for the server's reply and creates the atom if it does not exist yet. A failed request
// gives XCB_ATOM_NONE; the reply belongs to the caller, and free() accepts null.
xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4), nullptr);
    // The server answers for a missing property too, with type NONE, so having a reply is not
    // enough.
    const bool present = r && r->type != XCB_ATOM_NONE;
    std::free(r);
    return present;
}

void askFrameExtents(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t request)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    // A window manager selects these masks on the root window, which is how the message reaches
    // it.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// A connection of its own that hears the answers programs send to the root window.
class Listener {
public:
    // xcb_connect() returns an object even when it fails, so the destructor can always disconnect.
    // After a failure the atoms stay unset; check ok() before using ping().
    Listener() : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Qt sends its answer to the root window for those that hear the root's structure change.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = atomNamed(c_, "WM_PROTOCOLS");
        ping_ = atomNamed(c_, "_NET_WM_PING");
    }
    ~Listener() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }
    void ping(xcb_window_t window, uint32_t token)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = ping_;
        message.data.data32[1] = token;
        message.data.data32[2] = window;
        // With an empty mask the server delivers the event to the client that created the window.
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
    }
    // Whether the answer to the ping with `token` has come (other events are dropped).
    bool answered(uint32_t token)
    {
        bool seen = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            // Events sent by a client carry the top bit 0x80: a client message, 33, arrives as
            // 161. The mask removes that bit.
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                // Keeps an earlier match while the rest of the queue is drained. As the events are
                // freed, an answer is reported by one call only.
                seen = seen ||
                       (m->type == protocols_ && m->data.data32[0] == ping_ && m->data.data32[1] == token);
            }
            std::free(e);
        }
        return seen;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t ping_ = XCB_ATOM_NONE;
};

} // namespace

// Each call has its own token, 0x5A000001 for the first, so a late answer to an earlier ping that
// timed out is not taken for this one.
bool programCaughtUp(uint32_t window)
{
    static uint32_t tokens = 0;
    const uint32_t token = 0x5A000000u + ++tokens;
    Listener listener;
    if (!listener.ok())
        return false;
    listener.ping(window, token);
    // Waiting this way processes Qt's events, so a window of this same process can answer the
    // ping.
    if (!QTest::qWaitFor([&] { return listener.answered(token); }, 10000))
        return false;
    return windowManagerCaughtUp();
}

bool windowManagerCaughtUp()
{
    // The interface is null when Qt does not run on X11, and the result is then false without any
    // waiting.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return false;
    // The program's own connection: what it asked of the X server before is done before the question.
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A fresh window has no frame extents yet, so the property can only appear as the answer to
    // this request. The window is never mapped and stays invisible.
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t extents = atomNamed(c, "_NET_FRAME_EXTENTS");
    askFrameExtents(c, root, window, atomNamed(c, "_NET_REQUEST_FRAME_EXTENTS"));
    const bool answered = QTest::qWaitFor([&] { return hasProperty(c, window, extents); }, 10000);
    // Runs after a timeout as well, so no window is left behind.
    xcb_destroy_window(c, window);
    // Takes in, and handles, what the X server sent this program before the answer.
    QGuiApplication::sync();
    return answered;
}

} // namespace testsupport
