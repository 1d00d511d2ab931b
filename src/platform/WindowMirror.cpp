#include "platform/WindowMirror.h"

#include "platform/MainQueue.h"
#include "platform/XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <QRect>
#include <QWindow>

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Every this many copies onto the target, the background catches up too: it shows only where the X
// server uncovers part of the target, until the program copies that part anew.
constexpr int kCopiesPerBackground = 3;

bool present(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* e = xcb_get_extension_data(c, extension);
    return e && e->present;
}

// The picture format of a visual, or none.
xcb_render_pictformat_t formatOf(const xcb_render_query_pict_formats_reply_t* formats, xcb_visualid_t visual)
{
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats); s.rem;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v)) {
                if (v.data->visual == visual)
                    return v.data->format;
            }
        }
    }
    return XCB_NONE;
}

struct Look {
    xcb_render_pictformat_t format = XCB_NONE;
    uint8_t depth = 0;
};

Look lookOf(xcb_connection_t* c, const xcb_render_query_pict_formats_reply_t* formats, xcb_window_t window)
{
    XcbReply attributes(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    XcbReply geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes || !geometry)
        return {};
    return {formatOf(formats, attributes->visual), geometry->depth};
}

// The wallpaper the desktop names on the root window, where one is named and still there: the pixmap
// that wallpaper setters leave in _XROOTPMAP_ID (or the older ESETROOT_PMAP_ID) for programs that show
// the desktop behind them.
xcb_pixmap_t wallpaperOf(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_atom_t>& names,
                         uint8_t depth)
{
    for (const xcb_atom_t name : names) {
        XcbReply property(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, name, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!property || xcb_get_property_value_length(property.p) != 4)
            continue;
        const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(property.p));
        // A setter that has quit may have taken its picture with it.
        XcbReply geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
        if (geometry && geometry->depth == depth)
            return pixmap;
    }
    return XCB_NONE;
}

// The colour of the root window where no window covers it, read from the screen; none where windows
// cover all of it. A root window painted in one colour (xsetroot -solid) names it nowhere else.
std::optional<QRgb> rootColour(xcb_connection_t* c, const xcb_screen_t* screen)
{
    XcbReply tree(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    std::vector<xcb_get_window_attributes_cookie_t> states;
    std::vector<xcb_get_geometry_cookie_t> places;
    for (int i = 0; i < count; ++i) {
        states.push_back(xcb_get_window_attributes(c, children[i]));
        places.push_back(xcb_get_geometry(c, children[i]));
    }
    QRegion bare(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    for (int i = 0; i < count; ++i) {
        XcbReply state(xcb_get_window_attributes_reply(c, states[size_t(i)], nullptr));
        XcbReply place(xcb_get_geometry_reply(c, places[size_t(i)], nullptr));
        if (state && place && state->map_state == XCB_MAP_STATE_VIEWABLE)
            bare -= QRect(place->x, place->y, place->width + 2 * place->border_width,
                          place->height + 2 * place->border_width);
    }
    if (bare.isEmpty())
        return std::nullopt;
    const QPoint at = bare.begin()->topLeft();
    XcbReply image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.p) < 4 || screen->root_depth != 24)
        return std::nullopt;
    const uint8_t* d = xcb_get_image_data(image.p);
    return qRgb(d[2], d[1], d[0]);
}

std::vector<xcb_rectangle_t> rectanglesOf(const QRegion& area)
{
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(size_t(area.rectCount()));
    for (const QRect& r : area)
        rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    return rects;
}

} // namespace

struct WindowMirror::State : QAbstractNativeEventFilter {
    xcb_connection_t* c = nullptr;
    xcb_window_t content = XCB_NONE;
    xcb_window_t target = XCB_NONE;
    QWindow* shaped = nullptr;
    Look targetLook;
    xcb_render_picture_t source = XCB_NONE;      // the content, off screen
    xcb_render_picture_t destination = XCB_NONE; // the target window
    xcb_pixmap_t background = XCB_NONE;          // the target's background: a copy of the content
    xcb_render_picture_t backgroundPicture = XCB_NONE;
    QRegion behind; // drawn since the background was last brought up to date
    int copiesBehind = 0;
    QSize size;
    // What the desktop shows behind the target: its wallpaper or its colour, or none when neither is
    // known (the content is then copied over black, as the X server's own copy would show it).
    xcb_render_picture_t desktop = XCB_NONE;
    xcb_pixmap_t wallpaper = XCB_NONE;
    QPoint origin; // the target's place on the root window, where the wallpaper lines up with it
    std::vector<xcb_atom_t> wallpaperNames;
    QRegion pending;
    NextTurn copyLater{[this] { copy(std::exchange(pending, QRegion())); }};

    static QHash<QWindow*, State*>& byShaped()
    {
        static QHash<QWindow*, State*> all;
        return all;
    }

    // A part of the target the X server has uncovered, and filled from the background: the background
    // catches up, and the part is copied anew.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            // A new wallpaper.
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (std::find(wallpaperNames.begin(), wallpaperNames.end(), p->atom) != wallpaperNames.end())
                desktopChanged();
            return false;
        }
        if ((event->response_type & 0x7f) != XCB_EXPOSE)
            return false;
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (e->window == target) {
            catchUp();
            later(QRect(e->x, e->y, e->width, e->height));
        }
        return false; // the toolkit sees the event as before
    }

    void later(const QRegion& area)
    {
        pending += area;
        copyLater.request();
    }

    void composite(xcb_render_picture_t from, xcb_render_picture_t to, const QRegion& area)
    {
        // Clipped to `area` itself: where the picture is the target window, the X server cuts the clip to
        // the window's outline once, and copies only what lies in `area` of it.
        const auto clip = rectanglesOf(area);
        xcb_render_set_picture_clip_rectangles(c, to, 0, 0, uint32_t(clip.size()), clip.data());
        const QRect b = area.boundingRect();
        uint8_t op = XCB_RENDER_PICT_OP_SRC;
        if (desktop != XCB_NONE) {
            // The desktop first, then the content over it: what the content leaves transparent inside the
            // cut shows the desktop, and what it paints half transparent shows over it.
            const QPoint at = b.topLeft() + origin;
            xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, desktop, XCB_NONE, to, int16_t(at.x()),
                                 int16_t(at.y()), 0, 0, int16_t(b.x()), int16_t(b.y()), uint16_t(b.width()),
                                 uint16_t(b.height()));
            op = XCB_RENDER_PICT_OP_OVER;
        }
        xcb_render_composite(c, op, from, XCB_NONE, to, int16_t(b.x()), int16_t(b.y()), 0, 0, int16_t(b.x()),
                             int16_t(b.y()), uint16_t(b.width()), uint16_t(b.height()));
    }

    // Looks for what the desktop shows (its wallpaper, else its colour) and where the target stands on it.
    void findDesktop()
    {
        freeDesktop();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        XcbReply place(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, target, screen->root, 0, 0), nullptr));
        origin = place ? QPoint(place->dst_x, place->dst_y) : QPoint();
        wallpaper = wallpaperOf(c, screen->root, wallpaperNames, targetLook.depth);
        if (wallpaper != XCB_NONE) {
            desktop = xcb_generate_id(c);
            const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            xcb_render_create_picture(c, desktop, wallpaper, targetLook.format, XCB_RENDER_CP_REPEAT, &repeat);
        } else if (const std::optional<QRgb> colour = rootColour(c, screen)) {
            desktop = xcb_generate_id(c);
            const auto wide = [](int v) { return uint16_t(v * 0x101); };
            const xcb_render_color_t fill{wide(qRed(*colour)), wide(qGreen(*colour)), wide(qBlue(*colour)), 0xffff};
            xcb_render_create_solid_fill(c, desktop, fill);
        }
    }

    void freeDesktop()
    {
        if (desktop != XCB_NONE)
            xcb_render_free_picture(c, desktop);
        desktop = XCB_NONE;
        wallpaper = XCB_NONE;
    }

    // The desktop behind the target changed, or the target's place on it: everything is copied anew.
    void desktopChanged()
    {
        findDesktop();
        behind = QRect(QPoint(), size);
        catchUp();
        copy(QRect(QPoint(), size));
    }

    void copy(const QRegion& drawn)
    {
        const QRegion area = drawn & QRect(QPoint(), size);
        if (area.isEmpty())
            return;
        composite(source, destination, area);
        behind += area;
        if (++copiesBehind >= kCopiesPerBackground)
            catchUp();
        xcb_flush(c);
    }

    // Brings the background up to date with the content.
    void catchUp()
    {
        if (!behind.isEmpty())
            composite(source, backgroundPicture, behind);
        behind = QRegion();
        copiesBehind = 0;
    }

    void makeBackground(QSize to)
    {
        freeBackground();
        size = to.expandedTo(QSize(1, 1));
        background = xcb_generate_id(c);
        xcb_create_pixmap(c, targetLook.depth, background, target, uint16_t(size.width()),
                          uint16_t(size.height()));
        backgroundPicture = xcb_generate_id(c);
        xcb_render_create_picture(c, backgroundPicture, background, targetLook.format, 0, nullptr);
        behind = QRect(QPoint(), size);
        catchUp();
        xcb_change_window_attributes(c, target, XCB_CW_BACK_PIXMAP, &background);
    }

    void freeBackground()
    {
        if (background == XCB_NONE)
            return;
        xcb_render_free_picture(c, backgroundPicture);
        xcb_free_pixmap(c, background); // the window keeps its own reference while it uses it
        background = XCB_NONE;
    }

    ~State() override
    {
        if (!c)
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        byShaped().remove(shaped);
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(c, target, XCB_CW_BACK_PIXMAP, &none);
        freeBackground();
        freeDesktop();
        xcb_render_free_picture(c, destination);
        xcb_render_free_picture(c, source);
        xcb_composite_unredirect_window(c, content, XCB_COMPOSITE_REDIRECT_MANUAL);
        xcb_flush(c);
    }
};

std::unique_ptr<WindowMirror> WindowMirror::start(QWindow* content, QWindow* target, QWindow* shaped)
{
    xcb_connection_t* c = qtXcbConnection();
    if (!c || !content || !target || !content->handle() || !target->handle() ||
        !present(c, &xcb_composite_id) || !present(c, &xcb_render_id))
        return nullptr;
    XcbReply composite(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    XcbReply formats(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!composite || !formats)
        return nullptr;
    auto state = std::make_unique<State>();
    state->content = xcb_window_t(content->winId());
    state->target = xcb_window_t(target->winId());
    const Look contentLook = lookOf(c, formats.p, state->content);
    state->targetLook = lookOf(c, formats.p, state->target);
    if (contentLook.format == XCB_NONE || state->targetLook.format == XCB_NONE)
        return nullptr;
    // Should another client copy this window already, the X server refuses and keeps copying by itself.
    if (XcbReply<xcb_generic_error_t> refused(xcb_request_check(
            c, xcb_composite_redirect_window_checked(c, state->content, XCB_COMPOSITE_REDIRECT_MANUAL)));
        refused)
        return nullptr;
    state->c = c;
    state->shaped = shaped;
    state->source = xcb_generate_id(c);
    const uint32_t inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_render_create_picture(c, state->source, state->content, contentLook.format,
                              XCB_RENDER_CP_SUBWINDOW_MODE, &inferiors);
    state->destination = xcb_generate_id(c);
    xcb_render_create_picture(c, state->destination, state->target, state->targetLook.format, 0, nullptr);
    state->wallpaperNames = {atomNamed(c, "_XROOTPMAP_ID"), atomNamed(c, "ESETROOT_PMAP_ID")};
    // A new wallpaper is told by a change of the root window's property: the program hears of them.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (XcbReply heard(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
        heard && !(heard->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const uint32_t mask = heard->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    }
    state->findDesktop();
    state->makeBackground(target->size() * target->devicePixelRatio());
    state->copy(QRect(QPoint(), state->size));
    State::byShaped().insert(shaped, state.get());
    QCoreApplication::instance()->installNativeEventFilter(state.get());
    return std::unique_ptr<WindowMirror>(new WindowMirror(std::move(state)));
}

WindowMirror::WindowMirror(std::unique_ptr<State> state) : state_(std::move(state)) {}

WindowMirror::~WindowMirror() = default;

void WindowMirror::painted(const QRegion& area)
{
    state_->later(area);
}

void WindowMirror::shapeChanging(QWindow* shaped)
{
    if (State* state = State::byShaped().value(shaped)) {
        state->catchUp();
        xcb_flush(state->c);
    }
}

void WindowMirror::shownAgain()
{
    state_->desktopChanged();
    xcb_flush(state_->c);
}

void WindowMirror::moved()
{
    // A colour is the same everywhere; a wallpaper is not.
    if (state_->wallpaper == XCB_NONE)
        return;
    state_->desktopChanged();
    xcb_flush(state_->c);
}

void WindowMirror::resized(QSize size)
{
    if (size.expandedTo(QSize(1, 1)) == state_->size)
        return;
    state_->makeBackground(size);
    xcb_flush(state_->c);
}

} // namespace platform
