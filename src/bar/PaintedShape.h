#pragma once

#include "platform/MainQueue.h"
#include "platform/WindowHints.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <functional>

class QWidget;

// Keeps a frameless window cut to what its content paints, where the desktop cannot show translucent
// windows (X11 without a compositing manager, where every transparent pixel would show black): the
// window shows exactly the pixels painted at least half opaque. When the window is shown the whole
// content is rendered and read; after that, every area the content repaints is rendered again and
// read, and only the change is sent, at most once per turn of the event loop. Where the content's
// window is held inside another, the cut goes on the outermost window. Where translucency works the
// window keeps no shape. Main thread.
//
// The cut follows the content as it stands at rest, not every frame of what idles in it (the floor's
// nodding figures): each change of the cut costs the X server and the window manager a new
// validation of the whole outline, so following twenty frames a second cost them more than half a
// processor. While something idles, its edges may therefore be cut off, and the place it left shows
// what the window shows behind its content (the desktop, see platform/WindowMirror.h).
class PaintedShape : public QObject {
    Q_OBJECT
public:
    // `content` fills its window; the shape is kept in its coordinates.
    explicit PaintedShape(QWidget* content);

    // Whether translucent windows show what lies behind them: the desktop's answer unless a test sets
    // its own. Asked each time the window is shown.
    std::function<bool()> translucent = platform::translucencyWorks;
    // What may move without the cut following it, set by the owner (nothing by default): `idle`
    // takes the part of the content repainted since it was last asked only because something idled
    // (content coordinates); `atRest` switches the content to painting as it stands at rest (true)
    // and back (false), around the renderings the shape is read from.
    std::function<QRegion()> idle;
    std::function<void(bool)> atRest;

    // Asks again whether shaping is needed and, when it is, reads the whole content anew.
    void check();
    // Whether the window is being shaped.
    bool active() const { return active_; }
    // The shape as last read, and whether a point of the content lies in it.
    QRegion shape() const;
    bool contains(const QPoint& point) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule(const QRegion& area);
    void update();
    // Where a child of the content was and is: a child that goes, hides, moves or changes size
    // leaves its old place to be read again, even where something idled there at the same time.
    void childChanged(QObject* child, QEvent* event);
    // Renders the content (at rest) inside `area` into `picture`, whose pixel (0, 0) shows the
    // content's point area.topLeft().
    void render(QImage& picture, const QRect& area);
    // Reads the area `r` of the content from `picture` (whose pixel (0, 0) shows the content's point
    // r.topLeft()) into the map, collecting what joins the shape and what leaves it.
    void read(const QImage& picture, const QRect& r, QList<QRect>& joined, QList<QRect>& left);

    QWidget* content_;
    bool active_ = false;
    bool rendering_ = false;
    platform::NextTurn follow_{[this] { update(); }};
    QImage map_;                      // 255 where the content is painted at least half opaque, 0 elsewhere
    QRegion stale_;                   // repainted since the shape was last read
    QHash<QObject*, QRect> children_; // where each child widget of the content was last seen
};
