/*
 * Draws the collapsed bar's ball and turns pointer gestures on it into signals. Counts, login
 * state and hover are all changed through setLook(), which schedules a repaint; paintEvent() then
 * asks picture() for an image that is rebuilt when its look, size or pixel ratio has changed. A
 * press resets the gesture state, moves shift the surrounding window, and the release decides
 * between opened() and placed(). Showing, hiding and logging in or out start or stop the timer
 * behind tick().
 */
#include "bar/DeskBall.h"

#include "bar/BarGeometry.h"
#include "floor/Canvas.h"
#include "platform/Clock.h"
#include "session/Log.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <utility>

DeskBallView::DeskBallView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void DeskBallView::setLook(const BallPainter::Look& look)
{
    if (look == look_)
        return;
    look_ = look;
    update();
}

void DeskBallView::setOnlineCount(int count)
{
    BallPainter::Look look = look_;
    look.online = count;
    setLook(look);
}

void DeskBallView::setMailCount(int count)
{
    BallPainter::Look look = look_;
    look.mail = count;
    setLook(look);
}

// The look goes first because updateTicker() reads the login state from it.
void DeskBallView::setLogged(bool logged)
{
    BallPainter::Look look = look_;
    look.logged = logged;
    setLook(look);
    updateTicker();
}

void DeskBallView::updateTicker()
{
    // The tick repaints only while someone is logged in; without that, or while hidden, it would only
    // wake the program.
    const bool wanted = isVisible() && look_.logged;
    // An active timer is left alone, so repeated calls don't restart its interval.
    if (wanted && !timer_.isActive())
        timer_.every(0.125, [this] { tick(); });
    else if (!wanted)
        timer_.stop();
}

const QImage& DeskBallView::picture()
{
    const qreal dpr = devicePixelRatioF();
    // The size is rounded up so a fractional ratio loses no edge: 61 wide at 1.25 gives 76.25,
    // hence 77 device pixels.
    if (picture_.isNull() || pictureLook_ != look_ || pictureSize_ != size() || pictureDpr_ != dpr) {
        picture_ =
            Canvas::make(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))), dpr, this);
        QPainter p(&picture_);
        BallPainter::paint(p, QSizeF(size()), look_);
        pictureLook_ = look_;
        pictureSize_ = size();
        pictureDpr_ = dpr;
        ++picturesMade_;
    }
    return picture_;
}

QRegion DeskBallView::shape() const
{
    // The picture without the hover ring: where nothing can show through, the ring is left out rather
    // than framed in black while the pointer is away.
    BallPainter::Look look = look_;
    look.hover = false;
    if (shapeLook_ != look || shapeSize_ != size() || shape_.isEmpty()) {
        QImage mask = Canvas::make(size(), 1, this);
        {
            // The inner scope ends the painter before the mask's pixels are read.
            QPainter p(&mask);
            BallPainter::paint(p, QSizeF(size()), look);
        }
        shape_ = QRegion(QBitmap::fromImage(mask.createAlphaMask()));
        shapeLook_ = look;
        shapeSize_ = size();
    }
    return shape_;
}

void DeskBallView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(QPointF(0, 0), picture());
    // The exchange returns the old flag while setting it, so later paints emit nothing.
    if (!std::exchange(painted_, true))
        Q_EMIT firstPainted();
}

void DeskBallView::tick()
{
    // The look stays the same here, so the repaint reuses the kept picture.
    if (!look_.logged || dragging_)
        return;
    ++pulse_;
    update();
}

void DeskBallView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTicker();
}

void DeskBallView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

void DeskBallView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    BallPainter::Look look = look_;
    look.hover = true;
    setLook(look);
}

void DeskBallView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    BallPainter::Look look = look_;
    look.hover = false;
    setLook(look);
}

void DeskBallView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        Q_EMIT menuAsked(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A right press returns above and leaves this state untouched.
    moved_ = false;
    dragging_ = false;
    dragEvents_ = 0;
    lastGlobal_ = event->globalPosition();
}

void DeskBallView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    QWidget* w = window();
    if (!w || w == this)
        return;
    // Set by the first move event, even one below the threshold; the click or drag decision rests
    // on moved_ instead.
    if (!dragging_) {
        dragging_ = true;
        dragClock_ = platform::Clock::shared().uptime();
    }
    ++dragEvents_;
    // Measured from the previous event, not the press: a step of (1, 1) is about 1.41 long and
    // stays a click, (2, 0) starts the drag.
    const QPointF delta = event->globalPosition() - lastGlobal_;
    lastGlobal_ = event->globalPosition();
    // Each event is judged alone: only one that moves more than 1.5 turns the gesture into a drag.
    if (!moved_ && std::hypot(delta.x(), delta.y()) > BarGeometry::kDragThreshold)
        moved_ = true;
    if (moved_)
        w->move(w->pos() + delta.toPoint());
}

void DeskBallView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (dragging_) {
        // Uptime is in seconds: 12.25 to 12.50 logs as 250.
        const double ms = (platform::Clock::shared().uptime() - dragClock_) * 1000;
        Log::write(QStringLiteral("拖驿站：%1 个事件 / %2 毫秒").arg(dragEvents_).arg(qint64(ms)));
    }
    // The flags are copied and cleared before the signal, so its receivers find the gesture
    // finished.
    const bool wasMoved = moved_;
    dragging_ = false;
    moved_ = false;
    if (wasMoved)
        Q_EMIT placed();
    else
        Q_EMIT opened();
}
