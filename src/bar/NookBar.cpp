#include "bar/NookBar.h"

#include "bar/BarGeometry.h"
#include "bar/BarNotices.h"
#include "bar/ChatLogView.h"
#include "bar/NookCards.h"
#include "bar/PaintedShape.h"
#include "bar/RoundBtn.h"
#include "floor/FloorView.h"
#include "kit/DeskWindow.h"
#include "kit/HeldWindow.h"
#include "kit/WidgetParts.h"
#include "platform/CompositorWatch.h"
#include "platform/Fonts.h"
#include "platform/HoverPad.h"
#include "platform/MainQueue.h"
#include "platform/ScreenGeometry.h"
#include "platform/TextRules.h"
#include "platform/WindowHints.h"
#include "session/Config.h"
#include "session/Log.h"
#include "session/Palette.h"
#include "session/Prefs.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QRegion>
#include <QUrl>
#include <QWindow>
#include <cmath>

namespace {

const QString kLocked = QStringLiteral("barLocked");
const QString kLogHidden = QStringLiteral("barLogHidden");
const QString kMySlot = QStringLiteral("barMySlot");

// The plate colour of the chat input and the login button: dark wood, half transparent.
QColor wood()
{
    return QColor::fromRgbF(58 / 255.f, 26 / 255.f, 20 / 255.f, 0.52f);
}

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

// ---- DeskWidget ----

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

// ---- BarRoot ----

BarRoot::BarRoot(DeskNet& net, QWidget* parent)
    : QWidget(parent), col(new HoverColumn(this)), log(new ChatLogView(this)), field(new VertField(this)),
      loginBtn(new PlateButton(this)), floor(new FloorView(this)), hint(new HintBubble(this)),
      paintedShape(new PaintedShape(this)), columnPad(new platform::HoverPad(this)), net_(net)
{
    setObjectName(QStringLiteral("barRoot"));
    resize(880, int(BarGeometry::barHeight(Prefs::scale())));
    setMouseTracking(true);

    hint->hide();
    hint->setAlpha(0);

    // The cut follows the floor at rest: its figures' idle motions leave it alone, except where a notice
    // lies over the floor and repaints on its own account.
    paintedShape->idle = [this] {
        QRegion idle = floor->takeIdleRegion().translated(floor->pos());
        for (const QWidget* over : {static_cast<QWidget*>(toast.data()), static_cast<QWidget*>(hint)}) {
            if (over && over->isVisible())
                idle -= over->geometry();
        }
        return idle;
    };
    paintedShape->atRest = [this](bool on) { floor->setPaintingAtRest(on); };

    col->setAlpha(qEnvironmentVariableIsSet("ORLO_COLSHOW") ? 1 : 0);
    connect(columnPad, &platform::HoverPad::hoverChanged, this, [this](bool inside) {
        if (inside)
            showColumn(true);
        else if (!pointerOverBar())
            showColumn(false);
    });
    buildButtons();

    field->setFont(platform::systemFont(12.5));
    field->setPlaceholderText(QStringLiteral("点这里输入，回车发送"));
    field->setPlaceholderColor(withAlpha(Gong::marble(), 0.62));
    field->setTextColor(Qt::white);
    field->setPlate({wood(), withAlpha(Gong::gold(), 0.62), 9});
    connect(field, &QLineEdit::returnPressed, this, &BarRoot::sendTapped);
    connect(field, &VertField::editingEnded, this, [this] {
        if (!platform::trimmedWhitespaceAndNewlines(field->text()).isEmpty())
            sendTapped();
    });

    loginBtn->setText(QStringLiteral("登录后就能说话"));
    loginBtn->setFont(platform::systemFont(12));
    loginBtn->setTitleColor(Gong::marble());
    loginBtn->setPlate({wood(), withAlpha(Gong::gold(), 0.62), 9});
    connect(loginBtn, &QAbstractButton::clicked, this, &BarRoot::loginTapped);

    // Stacking from the bottom: column, log, input, login button, floor; notices go above.
    buildFloor();

    connect(&net_, &DeskNet::changed, this, &BarRoot::reload);
    connect(&net_, &DeskNet::toasted, this, &BarRoot::showToast);
    reload();
}

BarRoot::~BarRoot() = default;

void BarRoot::buildButtons()
{
    for (RoundBtn::Kind kind : {RoundBtn::Kind::Lock, RoundBtn::Kind::Panel, RoundBtn::Kind::Gear,
                                RoundBtn::Kind::Office, RoundBtn::Kind::Chevron}) {
        auto* button = new RoundBtn(col);
        button->setKind(kind);
        connect(button, &RoundBtn::tapped, this, [this, button] { tapped(button); });
        connect(button, &RoundBtn::hoverChanged, this,
                [this, button](bool inside) { hovered(button, inside); });
        if (kind == RoundBtn::Kind::Gear) {
            button->setTakesRightClick(true);
            connect(button, &RoundBtn::rightTapped, this, [this, button] { gearMenu(button); });
        }
        btns << button;
    }
}

void BarRoot::buildFloor()
{
    connect(floor, &FloorView::picked, this, &BarRoot::pick);
    connect(floor, &FloorView::mySlotDragged, this, [this](int slot) {
        Prefs::d().setValue(kMySlot, slot);
        floor->setMySlot(slot);
    });
    connect(floor, &FloorView::emptyPressed, this, [this](QMouseEvent* press) {
        if (owner && !Prefs::flag(kLocked, false))
            owner->dragWindow(press);
    });
    connect(floor, &FloorView::doorPressed, this, [this] {
        if (owner)
            Q_EMIT owner->webAsked();
    });
    connect(floor, &FloorView::doorHoverChanged, this, [this](bool inside) {
        if (inside) {
            hintFor_ = nullptr;
            hintDoor_ = true;
            scheduleTip(QStringLiteral("回网页端 · ") + siteHost(), doorRectInRoot());
        } else if (hintDoor_) {
            hideTip();
        }
    });
}

QString BarRoot::siteHost()
{
    return QUrl(Config::publicSite()).host();
}

QRectF BarRoot::doorRectInRoot() const
{
    return floor->doorRect().translated(floor->pos());
}

QRectF BarRoot::buttonRectInRoot(const RoundBtn* button) const
{
    return QRectF(button->geometry()).translated(col->pos());
}

// ---- Reload and layout ----

void BarRoot::reload()
{
    const std::optional<DeskNet::Person> me = net_.me;
    btns.at(0)->setOn(Prefs::flag(kLocked, false));

    QList<DeskNet::Person> people;
    if (me)
        people << *me;
    people << net_.visibleOnline();
    for (const DeskNet::Person& fake : fakes()) {
        if (!net_.blocked.contains(fake.id))
            people << fake;
    }
    peopleCount_ = int(people.size());

    floor->setMyID(me ? std::optional<QString>(me->id) : std::nullopt);
    const qint64 slot = Prefs::integerValue(Prefs::d().value(kMySlot));
    floor->setMySlot(int(std::min<qint64>(std::max<qint64>(slot, 0), std::max(peopleCount_ - 1, 0))));
    floor->setPeople(people);
    floor->setUnread(net_.unreadMail);
    log->setLines(net_.world);
    field->setVisible(bool(me));
    loginBtn->setVisible(!me);
    layoutParts();
    Q_EMIT reloaded();
}

void BarRoot::resizeEvent(QResizeEvent*)
{
    layoutParts();
}

void BarRoot::layoutParts()
{
    const BarGeometry::BarLayout parts = BarGeometry::barLayout(size(), int(btns.size()));
    col->setGeometry(parts.column.toRect());
    for (int i = 0; i < btns.size(); ++i)
        btns.at(i)->setGeometry(parts.buttons.at(i).toRect());
    if (qEnvironmentVariableIsSet("ORLO_DBG") && window() != this) {
        const QRectF first = platform::firstScreenGeometry();
        for (int i = 0; i < btns.size(); ++i) {
            const QPointF c =
                QPointF(btns.at(i)->mapToGlobal(QPointF(btns.at(i)->rect().center()))) - first.topLeft();
            Log::write(QStringLiteral("圆钮 %1 %2,%3").arg(i).arg(int(c.x())).arg(int(c.y())));
        }
    }
    field->setGeometry(parts.input.toRect());
    loginBtn->setGeometry(parts.input.toRect());
    log->setGeometry(parts.log.toRect());
    log->setVisible(!Prefs::flag(kLogHidden, false));
    floor->setGeometry(parts.floor.toRect());
    if (toast)
        toast->setGeometry(BarGeometry::toastRecentred(QRectF(toast->geometry()), width()).toRect());
    if (!hint->isHidden()) {
        if (hintFor_)
            hintAnchor_ = buttonRectInRoot(hintFor_);
        else if (hintDoor_)
            hintAnchor_ = doorRectInRoot();
        placeTip(hintAnchor_);
    }
    placeColumnPad();
}

void BarRoot::placeColumnPad()
{
    if (window() == this || !isVisible() || !paintedShape->active()) {
        columnPad->hide();
        return;
    }
    columnPad->show(QRect(col->mapToGlobal(QPoint(0, 0)), col->size()), window()->windowHandle());
}

QWidget* BarRoot::barWindow() const
{
    return window() == this ? nullptr : outerWindow(this);
}

bool BarRoot::pointerOverBar() const
{
    const QPoint at = mapFromGlobal(QCursor::pos());
    return paintedShape->contains(at) || (columnPad->isShown() && col->geometry().contains(at));
}

// ---- Pointer, column and office mode ----

void BarRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pad goes under the window's frame, which the window manager makes only when it maps the
    // window: once the first picture arrives.
    padPending_ = true;
}

void BarRoot::paintEvent(QPaintEvent*)
{
    if (std::exchange(padPending_, false)) {
        const QPointer<BarRoot> self(this);
        platform::MainQueue::shared().post([self] {
            if (self)
                self->placeColumnPad();
        });
    }
}

void BarRoot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    columnPad->hide();
    // Hidden (for rest, say), the bar gets no word of the pointer leaving it: a tip, pending or shown,
    // and the column would still be there when it comes back, wherever the pointer is by then.
    hintTimer_.stop();
    hintFor_ = nullptr;
    hintDoor_ = false;
    hint->setAlpha(0);
    hint->hide();
    if (colShown_) {
        colShown_ = false;
        col->setAlpha(0);
    }
}

void BarRoot::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    showColumn(true);
}

void BarRoot::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    showColumn(true);
}

void BarRoot::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Onto the column's pad (between two buttons, say) is not off the bar.
    if (!columnPad->isShown() || !col->geometry().contains(mapFromGlobal(QCursor::pos())))
        showColumn(false);
}

void BarRoot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && owner && owner->movable()) {
        owner->dragWindow(event);
        return;
    }
    QWidget::mousePressEvent(event);
}

void BarRoot::showColumn(bool show)
{
    if (!show)
        hideTip();
    if (show != colShown_) {
        colShown_ = show;
        if (show)
            col->fadeTo(1, 0.14, Fade::Curve::EaseOut);
        else
            col->fadeTo(0, 0.45, Fade::Curve::EaseIn);
    }
    officeTimer_.stop();
    if (!show && Prefs::flag(QStringLiteral("officeMode"), false)) {
        officeTimer_.once(12, [this] {
            if (!colShown_ && owner)
                Q_EMIT owner->collapseAsked();
        });
    }
}

void BarRoot::tapped(RoundBtn* button)
{
    switch (button->kind()) {
    case RoundBtn::Kind::Lock:
        if (owner) {
            Prefs::d().setValue(kLocked, !Prefs::flag(kLocked, false));
            owner->setMovable(!Prefs::flag(kLocked, false));
            owner->root()->reload();
        }
        break;
    case RoundBtn::Kind::Panel:
        if (owner)
            owner->toggleLog();
        break;
    case RoundBtn::Kind::Gear:
        if (owner)
            Q_EMIT owner->settingsAsked(barWindow());
        break;
    case RoundBtn::Kind::Office:
        if (owner)
            Q_EMIT owner->officeAsked(barWindow());
        break;
    case RoundBtn::Kind::Chevron:
        if (owner)
            Q_EMIT owner->collapseAsked();
        break;
    }
}

void BarRoot::hovered(RoundBtn* button, bool inside)
{
    if (!inside) {
        if (hintFor_ == button)
            hideTip();
        return;
    }
    hintFor_ = button;
    hintDoor_ = false;
    QString text;
    switch (button->kind()) {
    case RoundBtn::Kind::Lock:
        text = Prefs::flag(kLocked, false) ? QStringLiteral("解锁：可以拖动长条")
                                           : QStringLiteral("锁定：固定长条位置");
        break;
    case RoundBtn::Kind::Panel:
        text =
            Prefs::flag(kLogHidden, false) ? QStringLiteral("显示聊天记录") : QStringLiteral("收起聊天记录");
        break;
    case RoundBtn::Kind::Gear:
        text = QStringLiteral("设置");
        break;
    case RoundBtn::Kind::Office:
        text = QStringLiteral("办公工具");
        break;
    case RoundBtn::Kind::Chevron:
        text = QStringLiteral("收起成小球");
        break;
    }
    scheduleTip(text, buttonRectInRoot(button));
}

void BarRoot::pick(const DeskNet::Person& person)
{
    if (!card_)
        card_ = std::make_unique<PersonCard>(net_);
    card_->show(person, barWindow(),
                platform::qtToUpPoint(QPointF(QCursor::pos()), platform::firstScreenGeometry()));
}

// ---- Input ----

void BarRoot::sendTapped()
{
    const QString text = field->text();
    if (platform::trimmedWhitespaceAndNewlines(text).isEmpty())
        return;
    net_.say(text);
    field->clear();
}

void BarRoot::loginTapped()
{
    if (!login_)
        login_ = std::make_unique<LoginCard>(net_);
    login_->show(barWindow());
    login_->activate();
}

// ---- Toasts and hints ----

void BarRoot::showToast(const QString& text)
{
    if (toast)
        delete toast.data();
    // The text may take the widest plate less its padding of 13 on either side.
    auto* label = new Toast(text, width() - 40 - 26, this);
    label->setGeometry(BarGeometry::toastRect(label->textWidth(), width()).toRect());
    label->show();
    if (!hint->isHidden())
        hint->raise();
    toast = label;
    layoutParts();
    const QPointer<BarRoot> self(this);
    const QPointer<Toast> shown(label);
    platform::MainQueue::shared().after(2.6, [self, shown] {
        if (!self || !shown || self->toast != shown)
            return;
        delete shown.data();
    });
}

void BarRoot::scheduleTip(const QString& text, const QRectF& anchor)
{
    hintTimer_.stop();
    hintText_ = text;
    hintAnchor_ = anchor;
    hintTimer_.once(0.28, [this] {
        if (isVisible())
            showTip(hintText_, hintAnchor_);
    });
}

void BarRoot::showTip(const QString& text, const QRectF& anchor)
{
    hint->setText(text);
    placeTip(anchor);
    hint->show();
    hint->raise();
    hint->setAlpha(0);
    hint->fadeTo(1);
}

void BarRoot::placeTip(const QRectF& anchor)
{
    hint->move(BarGeometry::hintOrigin(anchor, QSizeF(hint->size()), QSizeF(size())).toPoint());
}

void BarRoot::hideTip()
{
    hintTimer_.stop();
    hintFor_ = nullptr;
    hintDoor_ = false;
    if (hint->isHidden())
        return;
    const QPointer<BarRoot> self(this);
    hint->fadeTo(0, [self] {
        if (self)
            self->hint->hide();
    });
}
