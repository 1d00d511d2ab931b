#pragma once

#include "bar/BallPainter.h"
#include "platform/QueueTimer.h"

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <functional>

// The ball: the whole content of the small window in the screen corner while the bar is collapsed.
// It paints the palace hall with the online and mail badges, lights the door while logged in and
// rings the hall while the pointer is over it. A click opens the bar (opened), a drag moves the window
// and reports the new place when it ends (placed), a right press asks for the menu (menuAsked, with
// the pointer's global position). Single pointer events of at most 1.5 pixels never move the window, so a
// trembling click stays a click.
//
// The picture is made once per size, pixel ratio, counts, login state and hover, and only put down
// when painting. While the view is shown and someone is logged in it repaints every 0.125 s (not
// while dragged); otherwise it runs no timer. Main thread only.
class DeskBallView : public QWidget {
    Q_OBJECT
public:
    explicit DeskBallView(QWidget* parent = nullptr);

    int onlineCount() const { return look_.online; }
    void setOnlineCount(int count);
    int mailCount() const { return look_.mail; }
    void setMailCount(int count);
    bool logged() const { return look_.logged; }
    void setLogged(bool logged);
    bool hover() const { return look_.hover; }

    // State of the current gesture and of the redraw tick, for the program's tests.
    bool dragging() const { return dragging_; }
    bool moved() const { return moved_; }
    int pulse() const { return pulse_; }
    bool ticking() const { return timer_.isActive(); }
    // How many times the picture was made.
    int picturesMade() const { return picturesMade_; }
    // The picture's shape (without the hover ring) for windows that cannot be translucent.
    QRegion shape() const;

    // One redraw tick.
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

Q_SIGNALS:
    // A click without a drag.
    void opened();
    // A right press, at `global`.
    void menuAsked(QPoint global);
    // A drag put the ball somewhere else.
    void placed();
    // Once, when the picture has been put down for the first time.
    void firstPainted();

private:
    void setLook(const BallPainter::Look& look);
    void updateTicker();
    const QImage& picture();

    BallPainter::Look look_;
    QImage picture_;
    BallPainter::Look pictureLook_;
    QSize pictureSize_;
    qreal pictureDpr_ = 0;
    int picturesMade_ = 0;
    mutable QRegion shape_;
    mutable BallPainter::Look shapeLook_;
    mutable QSize shapeSize_;

    bool dragging_ = false;
    int dragEvents_ = 0;
    double dragClock_ = 0;
    bool moved_ = false;
    QPointF lastGlobal_;
    int pulse_ = 0;
    platform::QueueTimer timer_;
    bool painted_ = false;
};
