/*
 * Puts an input-only X11 window on the screen and turns the pointer's enter and leave events on it
 * into hoverChanged(). HoverPad keeps the shown state and the area. Native holds the X window,
 * made on the first show() and afterwards moved, mapped and unmapped, and listens as a native
 * event filter. Reports are posted to the main queue and dropped there if the pad has been
 * destroyed or hidden meanwhile.
 */
#include "platform/HoverPad.h"

#include "platform/MainQueue.h"
#include "platform/ScreenGeometry.h"
#include "platform/XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>


namespace platform {

namespace {

// The child of the root window that holds `window`: the window manager's frame, or the window itself.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window)
{
    // Climbs from parent to parent until the next one is the root. X stacks a window only relative
    // to a sibling, and the pad is a child of the root, so it needs the frame and not the window
    // inside it. Each step waits for the server's reply; a failed query gives the window reached
    // so far.
    xcb_window_t current = window;
    for (int depth = 0; depth < 16; ++depth) {
        const XcbReply tree(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return current;
        const xcb_window_t parent = tree->parent;
        if (parent == tree->root || parent == XCB_NONE)
            return current;
        current = parent;
    }
    return current;
}

} // namespace

// The input-only window and the filter that hears of the pointer crossing it.
class HoverPad::Native final : public QAbstractNativeEventFilter {
public:
    explicit Native(HoverPad* owner) : owner_(owner) {}
    ~Native() override
    {
        if (window_ != XCB_NONE) {
            qGuiApp->removeNativeEventFilter(this);
            xcb_destroy_window(c_, window_);
            xcb_flush(c_);
        }
    }

    bool show(const QRect& area, QWindow* over)
    {
        // window_ stays XCB_NONE when there is no X connection, so a later show() tries again.
        if (window_ == XCB_NONE && !create())
            return false;
        const QRect native = nativeRect(area, over ? over->screen() : nullptr);
        const uint32_t values[] = {uint32_t(native.x()), uint32_t(native.y()), uint32_t(native.width()),
                                   uint32_t(native.height())};
        xcb_configure_window(c_, window_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_map_window(c_, window_);
        if (over && over->handle()) {
            // Right under the window's frame: above it the pad would take the window's own clicks,
            // further down another window could cover it.
            const uint32_t stacking[] = {topLevelOf(c_, xcb_window_t(over->winId())), XCB_STACK_MODE_BELOW};
            xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 stacking);
        }
        // xcb buffers requests; without the flush they could wait until something else sends them.
        xcb_flush(c_);
        return true;
    }

    void hide()
    {
        if (window_ == XCB_NONE)
            return;
        xcb_unmap_window(c_, window_);
        xcb_flush(c_);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The highest bit only tells that the event came through SendEvent; the rest is the event
        // type.
        const uint8_t kind = event->response_type & 0x7F;
        if (kind != XCB_ENTER_NOTIFY && kind != XCB_LEAVE_NOTIFY)
            return false;
        // Enter and leave events share one layout.
        const auto* crossing = static_cast<const xcb_enter_notify_event_t*>(message);
        if (crossing->event != window_)
            return false;
        const bool inside = kind == XCB_ENTER_NOTIFY;
        // The QPointer turns null if the pad is destroyed before the queue runs. shown_ is read
        // then, not now, so a leave event caused by hide() is not reported.
        const QPointer<HoverPad> owner(owner_);
        MainQueue::shared().post([owner, inside] {
            if (owner && owner->shown_)
                Q_EMIT owner->hoverChanged(inside);
        });
        return true;
    }

private:
    bool create()
    {
        c_ = qtXcbConnection();
        if (!c_)
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        // Left alone by the window manager; told only of the pointer crossing it.
        const uint32_t values[] = {1, XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW};
        // Made unmapped and 1 x 1, since X refuses a window of zero size; show() gives it its real
        // place.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        qGuiApp->installNativeEventFilter(this);
        return true;
    }

    HoverPad* owner_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
};

HoverPad::HoverPad(QObject* parent) : QObject(parent), native_(std::make_unique<Native>(this)) {}

// Defined here because unique_ptr needs the complete Native to delete it.
HoverPad::~HoverPad() = default;

void HoverPad::show(const QRect& area, QWindow* window)
{
    area_ = area;
    shown_ = native_->show(area, window);
}

void HoverPad::hide()
{
    if (!shown_)
        return;
    shown_ = false;
    native_->hide();
}

} // namespace platform
