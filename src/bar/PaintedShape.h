#pragma once

#include "platform/WindowHints.h"

#include <QObject>
#include <QRegion>
#include <functional>

class QWidget;

// Keeps a frameless window cut to what its content paints, where the desktop cannot show translucent
// windows (X11 without a compositing manager, where every transparent pixel would show black). It
// watches the content widget's paint events, reads the repainted areas back in the next turn of the
// main queue by rendering the content there, and shapes the window to the pixels painted at least half
// opaque, so the shape follows the content as it changes, moves and fades. Where translucency works the
// window keeps no shape. Main thread.
class PaintedShape : public QObject {
    Q_OBJECT
public:
    // `content` fills its window; the shape is kept in its coordinates.
    explicit PaintedShape(QWidget* content);

    // Whether translucent windows show what lies behind them: the desktop's answer unless a test sets
    // its own. Asked when the window is shown and by check().
    std::function<bool()> translucent = platform::translucencyWorks;

    // Asks again whether shaping is needed and, when it is, reads the whole content anew.
    void check();
    // Whether the window is being shaped, and its shape.
    bool active() const { return active_; }
    const QRegion& shape() const { return shape_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule(const QRegion& area);
    void update();
    // The pixels painted at least half opaque within `area`.
    QRegion paintedIn(const QRegion& area);
    void apply();

    QWidget* content_;
    bool active_ = false;
    bool rendering_ = false;
    bool pending_ = false;
    QRegion shape_;
    QRegion stale_; // repainted since the shape was last read
};
