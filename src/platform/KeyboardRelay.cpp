#include "platform/KeyboardRelay.h"

#include "platform/XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Whether a focus event on a window is about the window itself having (or losing) the keyboard, rather
// than a window inside it (virtual), or the pointer standing in it while the keyboard follows the pointer.
bool aboutTheWindowItself(uint8_t detail)
{
    return detail == XCB_NOTIFY_DETAIL_ANCESTOR || detail == XCB_NOTIFY_DETAIL_INFERIOR ||
           detail == XCB_NOTIFY_DETAIL_NONLINEAR;
}

} // namespace

struct KeyboardRelay::State : QAbstractNativeEventFilter {
    xcb_connection_t* c = nullptr;
    xcb_window_t outer = XCB_NONE;
    xcb_window_t inner = XCB_NONE;
    std::vector<xcb_window_t> innerAndBetween; // the inner window and those between it and the outer one
    xcb_atom_t activeWindow = XCB_ATOM_NONE;   // _NET_ACTIVE_WINDOW
    bool outerHasKeyboard = false;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
            if (e->event != outer || !aboutTheWindowItself(e->detail))
                break;
            outerHasKeyboard = (event->response_type & 0x7f) == XCB_FOCUS_IN;
            if (outerHasKeyboard)
                pass();
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (outerHasKeyboard &&
                std::find(innerAndBetween.begin(), innerAndBetween.end(), e->window) != innerAndBetween.end())
                pass();
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // A request to activate the outer window, copied to this program as one that listens on
            // the root window: not Qt's to take as the keyboard having come.
            return e->window == outer && e->type == activeWindow && activeWindow != XCB_ATOM_NONE;
        }
        default:
            break;
        }
        return false;
    }

    // Gives the inner window the keyboard, if it is on the screen. At the server's current time: a time
    // from the last event seen could lie before the window manager's own focus change, and the server
    // would then ignore the request; and a request of the manager's that was sent before this one, with
    // a time of its own, is then ignored in turn.
    void pass()
    {
        XcbReply attributes(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, inner), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return;
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, inner, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
};

std::unique_ptr<KeyboardRelay> KeyboardRelay::start(QWindow* outer, QWindow* inner)
{
    xcb_connection_t* c = qtXcbConnection();
    if (!c || !outer || !inner || !outer->handle() || !inner->handle())
        return nullptr;
    auto state = std::make_unique<State>();
    state->c = c;
    state->outer = xcb_window_t(outer->winId());
    state->inner = xcb_window_t(inner->winId());
    for (QWindow* w = inner; w && w != outer; w = w->parent())
        state->innerAndBetween.push_back(xcb_window_t(w->winId()));
    state->activeWindow = atomNamed(c, "_NET_ACTIVE_WINDOW");
    // The outer window may have the keyboard already.
    if (XcbReply focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); focus)
        state->outerHasKeyboard = focus->focus == state->outer;
    if (state->outerHasKeyboard)
        state->pass();
    QCoreApplication::instance()->installNativeEventFilter(state.get());
    return std::unique_ptr<KeyboardRelay>(new KeyboardRelay(std::move(state)));
}

KeyboardRelay::KeyboardRelay(std::unique_ptr<State> state) : state_(std::move(state)) {}

KeyboardRelay::~KeyboardRelay() = default; // the filter takes itself out as it goes

} // namespace platform
