#include "platform/CompositorWatch.h"

#include "platform/WindowHints.h"
#include "platform/XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace platform {

namespace {

// Follows the owner of the compositing manager's selection through the XFixes extension's word of
// every change of owner, its window going and its client closing.
class X11CompositorWatch final : public CompositorWatch, public QAbstractNativeEventFilter {
public:
    explicit X11CompositorWatch(xcb_connection_t* c) : c_(c)
    {
        set(translucencyWorks());
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return;
        XcbReply version(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        if (!version)
            return;
        notify_ = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber());
        selection_ = atomNamed(c_, name);
        if (selection_ == XCB_ATOM_NONE)
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_xfixes_select_selection_input(c_, root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c_);
        qGuiApp->installNativeEventFilter(this);
        // A manager that came or went before the request above reached the server sent no word of it.
        set(translucencyWorks());
    }
    ~X11CompositorWatch() override
    {
        if (notify_ && qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != notify_)
            return false;
        const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (e->selection == selection_)
            set(e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner != XCB_NONE);
        return false; // Qt follows the same selection for itself
    }

private:
    // The screen the program shows on, as DISPLAY names it (":0.1" is screen 1).
    static int screenNumber()
    {
        const QByteArray display = qgetenv("DISPLAY");
        const qsizetype dot = display.lastIndexOf('.');
        return dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    }

    xcb_connection_t* c_;
    uint8_t notify_ = 0;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
};

class NoCompositorWatch final : public CompositorWatch {};

} // namespace

CompositorWatch& CompositorWatch::shared()
{
    static CompositorWatch* watch = []() -> CompositorWatch* {
        if (xcb_connection_t* c = qtXcbConnection())
            return new X11CompositorWatch(c);
        return new NoCompositorWatch();
    }();
    return *watch;
}

void CompositorWatch::set(bool translucent)
{
    if (translucent == translucent_)
        return;
    translucent_ = translucent;
    Q_EMIT changed(translucent);
}

} // namespace platform
