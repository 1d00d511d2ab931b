#include "floor/FloorView.h"

#include "platform/Clock.h"
#include "platform/ScreenGeometry.h"
#include "session/Log.h"
#include "session/Prefs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

// The animation tick's and the shuffle's periods.
constexpr double kTickSeconds = 0.05;
constexpr double kShuffleSeconds = 60;

double uptime()
{
    return platform::Clock::shared().uptime();
}

bool debugging()
{
    return qEnvironmentVariableIsSet("ORLO_DBG");
}

} // namespace

FloorView::FloorView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

FloorView::~FloorView() = default;

void FloorView::setPeople(const QList<Person>& people)
{
    scene_.setPeople(people, uptime());
    refresh();
}

void FloorView::setUnread(int unread)
{
    scene_.setUnread(unread);
    refresh();
}

void FloorView::setMySlot(int slot)
{
    scene_.setMySlot(slot);
    refresh();
}

void FloorView::refresh()
{
    // Laid out at once rather than at the paint: a paint only paints, and the hit rectangles the
    // pointer is tested against are always those of what is (about to be) on screen. A layout is a
    // little arithmetic per figure, so the few changes of one reload each laying out cost nothing
    // next to the paint they share.
    layOut();
    steady_ += rect();
    update();
}

void FloorView::layOut()
{
    frame_ = scene_.layout(size(), Prefs::scale(), uptime());
    frameChanged();
}

void FloorView::frameChanged()
{
    if (pointer_)
        showCursorFor(*pointer_);
    // Logged in the next turn: the changes of one turn (new people, then the bar growing around
    // them) are all in place by then, so the positions logged are those painted.
    if (debugging())
        hitLog_.request();
}

void FloorView::tick()
{
    if (!isVisible())
        return;
    // A floor laid out before its window came on screen logs its people at the first tick after.
    if (debugging())
        logNewHits();
    const double now = uptime();
    if (!scene_.tick(now, qEnvironmentVariableIsSet("ORLO_REENTER")))
        return;
    // Only what moved is painted again: with a crowd most figures rest at any moment.
    FloorFrame next = scene_.layout(size(), Prefs::scale(), now);
    const QRegion dirty = frame_ ? FloorPainter::changes(*frame_, next) : QRegion(rect());
    idle_ += dirty;
    steady_ += frame_ ? FloorPainter::changes(atRest(*frame_), atRest(next)) : QRegion(rect());
    frame_ = std::move(next);
    frameChanged();
    if (!dirty.isEmpty())
        update(dirty);
}

void FloorView::shuffle()
{
    if (scene_.shuffle())
        refresh();
}

QRegion FloorView::takeIdleRegion()
{
    const QRegion idle = idle_ - steady_;
    idle_ = QRegion();
    steady_ = QRegion();
    return idle;
}

bool FloorView::timersRunning() const
{
    return animTimer_.isActive() || shuffleTimer_.isActive();
}

void FloorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What changed while the floor was hidden (walks that ended, a new size) is in its first paint.
    layOut();
    steady_ += rect();
    if (!animTimer_.isActive())
        animTimer_.every(kTickSeconds, [this] { tick(); });
    if (!shuffleTimer_.isActive() && !debugging())
        shuffleTimer_.every(kShuffleSeconds, [this] { shuffle(); });
}

void FloorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    animTimer_.stop();
    shuffleTimer_.stop();
}

void FloorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut(); // Qt paints the resized floor anew
    steady_ += rect();
}

void FloorView::paintEvent(QPaintEvent* event)
{
    // Only paints: the frame was laid out when what the floor shows last changed, so a paint of a part
    // of the floor (after a tick, or when uncovered) shows the frame the rest of the floor shows, and
    // no paint asks for another (the animation tick paces moving figures).
    if (!frame_)
        return;
    QPainter p(this);
    if (atRest_)
        painter_.paint(p, atRest(*frame_), event->region());
    else
        painter_.paint(p, *frame_, event->region());
}

void FloorView::logNewHits()
{
    // Positions are those on screen: none before the window has been put there.
    const QWindow* window = this->window()->windowHandle();
    if (!frame_ || !frame_->painted || !isVisible() || !window || !window->isExposed())
        return;
    const QPointF screenOrigin = platform::firstScreenGeometry().topLeft();
    for (const FloorScene::Hit& hit : scene_.hits()) {
        if (loggedHits_.contains(hit.person.id))
            continue;
        loggedHits_.insert(hit.person.id);
        const QPointF at = mapToGlobal(hit.rect.center()) - screenOrigin;
        Log::write(QStringLiteral("可点 ") + hit.person.name + u' ' + QString::number(int(at.x())) + u',' +
                   QString::number(int(at.y())));
    }
}

void FloorView::showCursorFor(QPointF point)
{
    const Qt::CursorShape shape = scene_.cursorAt(point);
    if (shape == Qt::ArrowCursor) {
        if (testAttribute(Qt::WA_SetCursor))
            unsetCursor();
    } else if (cursor().shape() != shape || !testAttribute(Qt::WA_SetCursor)) {
        setCursor(shape);
    }
}

void FloorView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    pointer_ = point;
    if (event->buttons() != Qt::NoButton) {
        if (const auto slot = scene_.drag(point)) {
            refresh();
            Q_EMIT mySlotDragged(*slot);
        }
        return;
    }
    const FloorScene::PointerChange change = scene_.pointerMoved(point);
    if (change.redraw)
        refresh();
    showCursorFor(point);
    if (change.doorHover)
        Q_EMIT doorHoverChanged(*change.doorHover);
}

void FloorView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const FloorScene::Press press = scene_.press(event->position());
    switch (press.kind) {
    case FloorScene::PressKind::Door:
        Q_EMIT doorPressed();
        break;
    case FloorScene::PressKind::DragMe:
        refresh();
        break;
    case FloorScene::PressKind::Pick:
        refresh();
        Q_EMIT picked(press.person);
        break;
    case FloorScene::PressKind::Empty:
        Q_EMIT emptyPressed(event);
        break;
    }
}

void FloorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && scene_.release())
        refresh();
}

void FloorView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    pointer_.reset();
    const FloorScene::PointerChange change = scene_.pointerLeft();
    if (change.redraw)
        refresh();
    if (change.doorHover)
        Q_EMIT doorHoverChanged(*change.doorHover);
}
