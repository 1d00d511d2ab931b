// The bar's window: its kind (translucent, or cut to what the bar paints), its size and its drag.
#include "bar/BarGeometry.h"
#include "bar/BarPrefs.h"
#include "bar/NookBar.h"
#include "bar/PaintedShape.h"
#include "kit/DeskWindow.h"
#include "kit/HeldWindow.h"
#include "platform/CompositorWatch.h"
#include "platform/ScreenGeometry.h"
#include "platform/WindowHints.h"
#include "session/Prefs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <cmath>

using BarPrefs::kLocked;
using BarPrefs::kLogHidden;

namespace {

// Moves a window with the pointer once a press on it has moved past the drag threshold: through the
// window manager where it can, else by following the pointer until the left button is released. Asking
// the window manager at the press itself would race a release that comes with it (a tap, a synthetic
// click): the manager would then take a move that no release ends, and the window would stick to the
// pointer. The same can happen past the threshold when the release comes right behind the move (a
// flick): a release the program still receives, or a button found up while the manager still holds the
// pointer, ends that move. A press released before the threshold moves nothing.
class WindowDrag : public QObject {
public:
    WindowDrag(QWidget* window, QPointF pressGlobal)
        : window_(window), start_(window->pos()), press_(pressGlobal)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (done_ || !window_)
            return false;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                released(e->globalPosition());
            return false;
        }
        if (event->type() != QEvent::MouseMove || byManager_)
            return false;
        const auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton)) {
            finish(); // the release went elsewhere
            return false;
        }
        const QPointF moved = e->globalPosition() - press_;
        if (!following_) {
            if (std::hypot(moved.x(), moved.y()) <= BarGeometry::kDragThreshold)
                return false;
            if (platform::startWindowMove(window_->windowHandle(), press_)) {
                byManager_ = true;
                watch_.every(kWatchSeconds, [this] {
                    if (!window_ || platform::windowMoveEnded(window_->windowHandle()))
                        finish();
                });
                return false;
            }
            following_ = true;
        }
        window_->move(start_ + moved.toPoint());
        return false;
    }

private:
    static constexpr double kWatchSeconds = 0.05;

    void released(QPointF at)
    {
        if (byManager_) {
            // The window manager took the pointer too late for this release and would move the window
            // until the next click: its move is called off, and the window goes where the drag ended.
            platform::cancelWindowMove(window_->windowHandle());
            window_->move(start_ + (at - press_).toPoint());
        }
        finish();
    }
    void finish()
    {
        done_ = true;
        watch_.stop();
        deleteLater();
    }

    QPointer<QWidget> window_;
    QPoint start_;
    QPointF press_;
    bool following_ = false;
    bool byManager_ = false;
    bool done_ = false;
    platform::QueueTimer watch_; // while the window manager moves the window: until the button is up
};

} // namespace

DeskWidget::DeskWidget(DeskNet& net, QObject* parent)
    : QObject(parent), window_(std::make_unique<DeskWindow>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint |
                                                                         Qt::NoDropShadowWindowHint))
{
    window_->setObjectName(QStringLiteral("bar"));
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setWindowTitle(QStringLiteral("青苔坞"));
    // A click on the floor or the bar's background leaves the keyboard with the chat input.
    window_->setFocusPolicy(Qt::NoFocus);
    window_->resize(880, int(BarGeometry::barHeight(Prefs::scale())));
    movable_ = !Prefs::flag(kLocked, false);
    // Closing the bar folds it into the ball, as the chevron does.
    window_->setHidesOnCloseRequest(false);
    connect(window_.get(), &DeskWindow::closeRequested, this, &DeskWidget::collapseAsked);
    root_ = new BarRoot(net, window_.get());
    root_->owner = this;
    platform::CompositorWatch& compositor = platform::CompositorWatch::shared();
    setTranslucent(compositor.translucent());
    connect(&compositor, &platform::CompositorWatch::changed, this, &DeskWidget::setTranslucent);
    // The root fills the window at every size.
    window_->installEventFilter(this);
}

DeskWidget::~DeskWidget() = default;

void DeskWidget::setTranslucent(bool translucent)
{
    if (made_ && translucent == !held_)
        return;
    const bool shown = window_->isVisible();
    if (translucent) {
        // Out of the held window before it goes, taking its content with it, and before the native
        // window that holds it goes.
        root_->setParent(window_.get());
        held_.reset();
        root_->paintedShape->translucent = [] { return true; };
    }
    if (made_)
        window_->remake(translucent);
    else if (translucent)
        window_->setAttribute(Qt::WA_TranslucentBackground);
    made_ = true;
    if (!translucent) {
        // Where translucent windows show black, the bar is cut to what it paints: the cut goes on the
        // opaque bar window, which holds the translucent content.
        held_ = std::make_unique<HeldWindow>(window_.get());
        held_->content()->setObjectName(QStringLiteral("barContent"));
        root_->setParent(held_->content());
        root_->paintedShape->translucent = [] { return false; }; // the holder is opaque everywhere
    }
    root_->setGeometry(0, 0, window_->width(), window_->height());
    root_->show();
    if (shown)
        window_->orderFront();
}

QSizeF DeskWidget::barSize(int people, qreal screenWidth)
{
    return BarGeometry::barSize(people, screenWidth, Prefs::scale());
}

void DeskWidget::syncSize()
{
    const QRectF vf = platform::visibleFrameUp(window_->screen());
    const QSizeF size = barSize(root_->peopleCount(), vf.width());
    if (const auto frame = BarGeometry::resizedKeepingRightBottom(window_->frameUp(), size, vf))
        window_->setFrameUp(*frame);
}

void DeskWidget::toggleLog()
{
    Prefs::d().setValue(kLogHidden, !Prefs::flag(kLogHidden, false));
    root_->reload();
}

void DeskWidget::dragWindow(QMouseEvent* press)
{
    new WindowDrag(window_.get(), press->globalPosition());
}

bool DeskWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_.get() && event->type() == QEvent::Resize)
        root_->setGeometry(0, 0, window_->width(), window_->height());
    if (watched == window_.get() && event->type() == QEvent::Move)
        root_->placeColumnPad();
    return QObject::eventFilter(watched, event);
}
