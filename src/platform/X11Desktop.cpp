// The X11 side of WindowHints and FullscreenProbe, through xcb and the EWMH helpers.
#include "platform/FullscreenProbe.h"
#include "platform/ScreenGeometry.h"
#include "platform/WindowHints.h"
#include "platform/WindowMirror.h"
#include "platform/XcbConnection.h"

#include <QFile>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The EWMH atoms of Qt's own display connection, made once: asked for by ask() (or the first get()),
// and the answers read by the first get(), so that what lies between travels with the questions.
class Ewmh {
public:
    static void ask() { asked(); }

    static Ewmh* get()
    {
        static Ewmh* instance = []() -> Ewmh* {
            Ewmh* e = asked();
            if (!e)
                return nullptr;
            e->ok_ = xcb_ewmh_init_atoms_replies(&e->ewmh_, e->cookies_, nullptr) != 0;
            e->cookies_ = nullptr; // freed by the replies
            return e->ok_ ? e : nullptr;
        }();
        return instance;
    }

    xcb_ewmh_connection_t* conn() { return &ewmh_; }
    xcb_window_t root() const { return ewmh_.screens[0]->root; }

private:
    static Ewmh* asked()
    {
        static Ewmh* instance = []() -> Ewmh* {
            xcb_connection_t* c = qtXcbConnection();
            return c ? new Ewmh(c) : nullptr;
        }();
        return instance;
    }

    explicit Ewmh(xcb_connection_t* c) : cookies_(xcb_ewmh_init_atoms(c, &ewmh_)) {}
    xcb_ewmh_connection_t ewmh_{};
    xcb_intern_atom_cookie_t* cookies_ = nullptr;
    bool ok_ = false;
};

// The question for the compositing manager's selection atom, sent once.
xcb_intern_atom_cookie_t compositorSelectionAsked(xcb_connection_t* c)
{
    static const xcb_intern_atom_cookie_t cookie = [c] {
        const QByteArray name = "_NET_WM_CM_S0";
        return xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData());
    }();
    return cookie;
}

int layerOf(xcb_ewmh_connection_t* e, xcb_window_t w)
{
    xcb_ewmh_get_atoms_reply_t types;
    int layer = 0;
    if (xcb_ewmh_get_wm_window_type_reply(e, xcb_ewmh_get_wm_window_type(e, w), &types, nullptr)) {
        for (uint32_t i = 0; i < types.atoms_len; ++i) {
            const xcb_atom_t t = types.atoms[i];
            if (t == e->_NET_WM_WINDOW_TYPE_DESKTOP)
                layer = -1;
            else if (t == e->_NET_WM_WINDOW_TYPE_DOCK)
                layer = 20;
        }
        xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    xcb_ewmh_get_atoms_reply_t states;
    if (xcb_ewmh_get_wm_state_reply(e, xcb_ewmh_get_wm_state(e, w), &states, nullptr)) {
        const xcb_atom_t* begin = states.atoms;
        const xcb_atom_t* end = states.atoms + states.atoms_len;
        // A minimised window is not on screen. One kept above others is not an ordinary window, unless
        // it is in fullscreen: players and games ask for both.
        if (std::find(begin, end, e->_NET_WM_STATE_HIDDEN) != end)
            layer = -2;
        else if (layer == 0 && std::find(begin, end, e->_NET_WM_STATE_ABOVE) != end &&
                 std::find(begin, end, e->_NET_WM_STATE_FULLSCREEN) == end)
            layer = 3;
        xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    return layer;
}

// The parent of a process, from /proc (after the command name, which may hold blanks and brackets).
std::optional<qint64> parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const qint64 parent = fields.value(1).toLongLong(&ok);
    return close >= 0 && ok ? std::optional(parent) : std::nullopt;
}

std::optional<qint64> pidOf(xcb_ewmh_connection_t* e, xcb_window_t w)
{
    uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(e, xcb_ewmh_get_wm_pid(e, w), &pid, nullptr))
        return std::nullopt;
    // The windows of a process the program started itself (its web helper) are the program's own.
    const qint64 own = QCoreApplication::applicationPid();
    return parentOf(pid) == own ? own : qint64(pid);
}

// The window the window manager has given the keyboard, or XCB_NONE.
xcb_window_t activeWindow(xcb_ewmh_connection_t* e)
{
    xcb_window_t active = XCB_NONE;
    if (!xcb_ewmh_get_active_window_reply(e, xcb_ewmh_get_active_window(e, 0), &active, nullptr))
        return XCB_NONE;
    return active;
}

class X11Probe final : public FullscreenProbe {
public:
    std::optional<qint64> frontPid() override
    {
        Ewmh* x = Ewmh::get();
        const xcb_window_t active = x ? activeWindow(x->conn()) : XCB_NONE;
        if (active == XCB_NONE)
            return std::nullopt;
        return pidOf(x->conn(), active);
    }

    QList<ScreenWindow> windows() override
    {
        QList<ScreenWindow> out;
        Ewmh* x = Ewmh::get();
        if (!x)
            return out;
        xcb_ewmh_get_windows_reply_t list;
        if (!xcb_ewmh_get_client_list_stacking_reply(
                x->conn(), xcb_ewmh_get_client_list_stacking(x->conn(), 0), &list, nullptr))
            return out;
        xcb_connection_t* c = x->conn()->connection;
        const xcb_window_t active = activeWindow(x->conn());
        uint32_t current = 0;
        const bool knowsDesktop = xcb_ewmh_get_current_desktop_reply(
            x->conn(), xcb_ewmh_get_current_desktop(x->conn(), 0), &current, nullptr);
        for (uint32_t i = 0; i < list.windows_len; ++i) {
            const xcb_window_t w = list.windows[i];
            // The list holds every managed window; only those the user can see count, so windows on
            // another virtual desktop and unmapped ones are left out.
            if (knowsDesktop) {
                uint32_t desktop = 0;
                if (xcb_ewmh_get_wm_desktop_reply(x->conn(), xcb_ewmh_get_wm_desktop(x->conn(), w), &desktop,
                                                  nullptr) &&
                    desktop != 0xFFFFFFFF && desktop != current)
                    continue;
            }
            const XcbReply attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
            if (attributes && attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            ScreenWindow info;
            info.pid = pidOf(x->conn(), w);
            info.layer = layerOf(x->conn(), w);
            info.active = w == active;
            if (const XcbReply g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)); g)
                info.size = QSizeF(g->width, g->height);
            out << info;
        }
        xcb_ewmh_get_windows_reply_wipe(&list);
        return out;
    }
};

class NoProbe final : public FullscreenProbe {
public:
    std::optional<qint64> frontPid() override { return std::nullopt; }
    QList<ScreenWindow> windows() override { return {}; }
};

} // namespace

bool onX11()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

void makeAccessory(QWindow* window)
{
    Ewmh* x = Ewmh::get();
    if (!x || !window)
        return;
    xcb_ewmh_connection_t* e = x->conn();
    const xcb_window_t w = static_cast<xcb_window_t>(window->winId());
    // Property first (honoured when the window maps later), then the request a window manager expects
    // for a mapped window.
    xcb_ewmh_set_wm_desktop(e, w, 0xFFFFFFFF);
    xcb_ewmh_request_change_wm_desktop(e, 0, w, 0xFFFFFFFF, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_ewmh_request_change_wm_state(e, 0, w, XCB_EWMH_WM_STATE_ADD, e->_NET_WM_STATE_SKIP_TASKBAR,
                                     e->_NET_WM_STATE_SKIP_PAGER, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_ewmh_request_change_wm_state(e, 0, w, XCB_EWMH_WM_STATE_ADD, e->_NET_WM_STATE_STICKY,
                                     e->_NET_WM_STATE_ABOVE, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(e->connection);
}

xcb_connection_t* qtXcbConnection()
{
    if (!onX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

uint32_t atomNamed(xcb_connection_t* c, const QByteArray& name)
{
    XcbReply reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
}

bool translucencyWorks()
{
    if (!onX11())
        return true;
    xcb_connection_t* c = qtXcbConnection();
    if (!c)
        return true;
    // The selection's atom stays the same for the server's life: asked for once (and made, so that it
    // is there for a compositing manager that starts later), each check is then one question.
    static const xcb_atom_t selection = [c] {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, compositorSelectionAsked(c), nullptr);
        const xcb_atom_t value = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        return value;
    }();
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!owner)
        return false;
    const bool running = owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

void askDesktopEarly()
{
    xcb_connection_t* c = qtXcbConnection();
    if (!c)
        return;
    Ewmh::ask();
    compositorSelectionAsked(c);
    xcb_flush(c);
}

namespace {

// Sends one shape operation with the rectangles in the window's native pixels.
void shapeRequest(QWindow* window, uint8_t operation, const QList<QRect>& parts)
{
    Ewmh* x = Ewmh::get();
    if (!x || !window || !window->handle())
        return;
    const qreal dpr = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(size_t(parts.size()));
    for (const QRect& r : parts) {
        const QRect n = coveredPixels(r, dpr);
        rects.push_back({int16_t(n.x()), int16_t(n.y()), uint16_t(n.width()), uint16_t(n.height())});
    }
    xcb_shape_rectangles(x->conn()->connection, operation, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window->winId()), 0, 0, uint32_t(rects.size()), rects.data());
}

} // namespace

void setWindowShape(QWindow* window, const QList<QRect>& parts)
{
    WindowMirror::shapeChanging(window);
    shapeRequest(window, XCB_SHAPE_SO_SET, parts);
    if (Ewmh* x = Ewmh::get())
        xcb_flush(x->conn()->connection);
}

void changeWindowShape(QWindow* window, const QList<QRect>& add, const QList<QRect>& remove)
{
    WindowMirror::shapeChanging(window);
    if (!add.isEmpty())
        shapeRequest(window, XCB_SHAPE_SO_UNION, add);
    if (!remove.isEmpty())
        shapeRequest(window, XCB_SHAPE_SO_SUBTRACT, remove);
    if (Ewmh* x = Ewmh::get())
        xcb_flush(x->conn()->connection);
}

void clearWindowShape(QWindow* window)
{
    WindowMirror::shapeChanging(window);
    Ewmh* x = Ewmh::get();
    if (!x || !window || !window->handle())
        return;
    xcb_shape_mask(x->conn()->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                   xcb_window_t(window->winId()), 0, 0, XCB_NONE);
    xcb_flush(x->conn()->connection);
}

namespace {

// Whether the running window manager says it takes _NET_WM_MOVERESIZE.
bool managerMovesWindows(Ewmh* x)
{
    xcb_ewmh_get_atoms_reply_t supported;
    if (!xcb_ewmh_get_supported_reply(x->conn(), xcb_ewmh_get_supported(x->conn(), 0), &supported, nullptr))
        return false;
    const xcb_atom_t wanted = x->conn()->_NET_WM_MOVERESIZE;
    const bool found = std::find(supported.atoms, supported.atoms + supported.atoms_len, wanted) !=
                       supported.atoms + supported.atoms_len;
    xcb_ewmh_get_atoms_reply_wipe(&supported);
    return found;
}

// Whether the pointer's left button is down as the X server sees it now (a round trip, so it is up to
// date with every event the server has made).
bool leftButtonDown(Ewmh* x)
{
    xcb_connection_t* c = x->conn()->connection;
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, x->root()), nullptr);
    if (!pointer)
        return false;
    const bool down = (pointer->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
    std::free(pointer);
    return down;
}

// Whether another client holds the pointer: trying to take it answers that, and what is taken is given
// back at once.
bool pointerHeldElsewhere(Ewmh* x, xcb_window_t window)
{
    xcb_connection_t* c = x->conn()->connection;
    xcb_grab_pointer_reply_t* grab =
        xcb_grab_pointer_reply(c,
                               xcb_grab_pointer(c, 0, window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                               nullptr);
    if (!grab)
        return false;
    const uint8_t status = grab->status;
    std::free(grab);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

} // namespace

bool startWindowMove(QWindow* window, const QPointF& pressGlobal)
{
    Ewmh* x = Ewmh::get();
    if (!x || !window || !window->handle() || !managerMovesWindows(x) || !leftButtonDown(x))
        return false;
    const QPoint at = nativePoint(pressGlobal, window->screen());
    xcb_connection_t* c = x->conn()->connection;
    // The window manager takes the pointer for the move; nothing of ours may hold it then.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ewmh_request_wm_moveresize(x->conn(), 0, xcb_window_t(window->winId()), uint32_t(at.x()),
                                   uint32_t(at.y()), XCB_EWMH_WM_MOVERESIZE_MOVE, XCB_BUTTON_INDEX_1,
                                   XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(c);
    return true;
}

bool windowMoveEnded(QWindow* window)
{
    Ewmh* x = Ewmh::get();
    if (!x || !window || !window->handle())
        return true;
    if (leftButtonDown(x))
        return false;
    // A move that holds the pointer with the button up waits for a release that will not come.
    if (pointerHeldElsewhere(x, xcb_window_t(window->winId())))
        cancelWindowMove(window);
    return true;
}

void cancelWindowMove(QWindow* window)
{
    Ewmh* x = Ewmh::get();
    if (!x || !window || !window->handle())
        return;
    xcb_ewmh_request_wm_moveresize(x->conn(), 0, xcb_window_t(window->winId()), 0, 0,
                                   XCB_EWMH_WM_MOVERESIZE_CANCEL, XCB_BUTTON_INDEX_ANY,
                                   XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(x->conn()->connection);
}

std::unique_ptr<FullscreenProbe> FullscreenProbe::create()
{
    if (Ewmh::get())
        return std::make_unique<X11Probe>();
    return std::make_unique<NoProbe>();
}

} // namespace platform
