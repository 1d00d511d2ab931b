#pragma once

#include "platform/MainQueue.h"
#include "platform/WindowHints.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <functional>

class QWidget;

// Keeps a frameless window cut to what its content paints, where the desktop cannot show translucent
// windows (X11 without a compositing manager, where every transparent pixel would show black): the
// window shows exactly the pixels painted at least half opaque. When the window is shown the whole
// content is rendered and read; after that, every area the content repaints is read back from the
// window's own picture right after the window's repaint, and only the change is sent, so the shape
// follows figures, fades and toasts for little more than the pixels that changed. Where translucency
// works the window keeps no shape. Where the content's window is held inside another, the cut goes on
// the outermost window. Main thread.
class PaintedShape : public QObject {
    Q_OBJECT
public:
    // `content` fills its window; the shape is kept in its coordinates.
    explicit PaintedShape(QWidget* content);

    // Whether translucent windows show what lies behind them: the desktop's answer unless a test sets
    // its own. Asked each time the window is shown.
    std::function<bool()> translucent = platform::translucencyWorks;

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
    // Reads the area `r` of the content from `picture` (whose pixel `origin` shows the content's point
    // r.topLeft(), `dpr` pixels to a point) into the map, collecting what joins the shape and what
    // leaves it.
    void read(const QImage& picture, QPoint origin, qreal dpr, const QRect& r, QList<QRect>& joined,
              QList<QRect>& left);

    QWidget* content_;
    bool active_ = false;
    bool rendering_ = false;
    bool repainting_ = false;
    QPointer<QWidget> painted_; // the content's window, whose repaints are read as they end
    platform::NextTurn follow_{[this] { update(); }};
    QImage map_;    // 255 where the content is painted at least half opaque, 0 elsewhere
    QRegion stale_; // repainted since the shape was last read
};
