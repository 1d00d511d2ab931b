// The bar's content: its parts and their wiring, what it shows of the session, its layout, the chat
// input and the toasts.
#include "bar/NookBar.h"

#include "bar/BarGeometry.h"
#include "bar/BarNotices.h"
#include "bar/BarPrefs.h"
#include "bar/ChatLogView.h"
#include "bar/NookCards.h"
#include "bar/PaintedShape.h"
#include "bar/RoundBtn.h"
#include "floor/FloorView.h"
#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "platform/Fonts.h"
#include "platform/HoverPad.h"
#include "platform/MainQueue.h"
#include "platform/ScreenGeometry.h"
#include "platform/TextRules.h"
#include "session/Config.h"
#include "session/Log.h"
#include "session/Palette.h"
#include "session/Prefs.h"

#include <QCursor>
#include <QMouseEvent>
#include <QRegion>
#include <QUrl>
#include <QWindow>

using BarPrefs::kLocked;
using BarPrefs::kLogHidden;
using BarPrefs::kMySlot;

namespace {

// The plate colour of the chat input and the login button: dark wood, half transparent.
QColor wood()
{
    // fromRgbF takes shares of 1, so the byte values are divided by 255.
    return QColor::fromRgbF(58 / 255.f, 26 / 255.f, 20 / 255.f, 0.52f);
}

} // namespace

// Members are built in the order the header declares them, and Qt stacks later siblings higher.
// Reordering the child widgets there changes which covers which.
BarRoot::BarRoot(DeskNet& net, QWidget* parent)
    : QWidget(parent), col(new HoverColumn(this)), log(new ChatLogView(this)), field(new VertField(this)),
      loginBtn(new PlateButton(this)), floor(new FloorView(this)), hint(new HintBubble(this)),
      paintedShape(new PaintedShape(this)), columnPad(new platform::HoverPad(this)), net_(net)
{
    setObjectName(QStringLiteral("barRoot"));
    // A starting size for the layout that reload() does below; DeskWidget later fits the root to
    // its window.
    resize(880, int(BarGeometry::barHeight(Prefs::scale())));
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);

    hint->hide();
    hint->setAlpha(0);

    // The cut follows the floor at rest: its figures' idle motions leave it alone, except where a notice
    // lies over the floor and repaints on its own account.
    paintedShape->idle = [this] {
        // The floor reports its region in its own coordinates, so it is shifted into the root's
        // before the notices' rectangles are taken out.
        QRegion idle = floor->takeIdleRegion().translated(floor->pos());
        for (const QWidget* over : {static_cast<QWidget*>(toast.data()), static_cast<QWidget*>(hint)}) {
            if (over && over->isVisible())
                idle -= over->geometry();
        }
        return idle;
    };
    paintedShape->atRest = [this](bool on) { floor->setPaintingAtRest(on); };

    col->setAlpha(qEnvironmentVariableIsSet("ORLO_COLSHOW") ? 1 : 0);
    // Leaving the pad may mean moving onto a painted part of the bar, so the column fades only
    // when the pointer is off both.
    connect(columnPad, &platform::HoverPad::hoverChanged, this, [this](bool inside) {
        if (inside)
            showColumn(true);
        else if (!pointerOverBar())
            showColumn(false);
    });
    // Must come before reload(), which reads the first button.
    buildButtons();

    field->setFont(platform::systemFont(12.5));
    field->setPlaceholderText(QStringLiteral("点这里输入，回车发送"));
    field->setPlaceholderColor(withAlpha(Gong::marble(), 0.62));
    field->setTextColor(Qt::white);
    field->setPlate({wood(), withAlpha(Gong::gold(), 0.62), 9});
    connect(field, &QLineEdit::returnPressed, this, &BarRoot::sendTapped);
    // Leaving the input with text in it sends that text too. After Return the field is already
    // cleared, so an end of editing that follows finds it blank and sends nothing twice.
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
    // Fills the bar with the session's present state, since the signals above report later changes
    // only.
    reload();
}

// Defined here, where the card classes held by unique_ptr are complete; the header only declares
// them.
BarRoot::~BarRoot() = default;

void BarRoot::buildButtons()
{
    // The order matters: reload() takes index 0 as the lock, and layoutParts() matches buttons to
    // rectangles by index.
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
    // The slot is saved as well as shown, because the next reload() reads it back from the
    // preferences.
    connect(floor, &FloorView::mySlotDragged, this, [this](int slot) {
        Prefs::d().setValue(kMySlot, slot);
        floor->setMySlot(slot);
    });
    // The lock is read at each press, so a changed preference takes effect without rewiring.
    connect(floor, &FloorView::emptyPressed, this, [this](QMouseEvent* press) {
        if (owner && !Prefs::flag(kLocked, false))
            owner->dragWindow(press);
    });
    connect(floor, &FloorView::doorPressed, this, [this] {
        if (owner)
            Q_EMIT owner->webAsked();
    });
    connect(floor, &FloorView::doorHoverChanged, this, [this](bool inside) {
        // The hint's source is recorded before scheduling, so that layoutParts() can find the
        // anchor again. On leaving, the hint is hidden only if it still belongs to the door, not
        // to a button entered meanwhile.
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
    // Buttons are children of the column, so their geometry is relative to it.
    return QRectF(button->geometry()).translated(col->pos());
}

// ---- Reload and layout ----

void BarRoot::reload()
{
    const std::optional<DeskNet::Person> me = net_.me;
    btns.at(0)->setOn(Prefs::flag(kLocked, false));

    // Oneself comes first when logged in, then the visible people, then the samples that aren't
    // blocked. All of them count towards peopleCount_, from which DeskWidget::syncSize() derives
    // the window's width.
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
    // Clamped to the people present: with 6 people a stored 9 becomes 5, a negative value 0, and
    // an empty floor gives 0. The stored preference stays as it is, so the old slot returns when
    // enough people do.
    floor->setMySlot(int(std::min<qint64>(std::max<qint64>(slot, 0), std::max(peopleCount_ - 1, 0))));
    floor->setPeople(people);
    floor->setUnread(net_.unreadMail);
    log->setLines(net_.world);
    // The input and the login button share one rectangle, so exactly one of them is shown.
    field->setVisible(bool(me));
    loginBtn->setVisible(!me);
    layoutParts();
    // Emitted after the layout, so receivers see the new count and geometry.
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
    // Logs the button centres relative to the first screen's corner: a global x of 1950 on a
    // screen starting at 1920 is logged as 30.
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
    // isHidden() asks about the hint's own state, so a hint that is up is re-placed even while the
    // whole window is hidden. With neither source set, the last anchor is kept.
    if (!hint->isHidden()) {
        if (hintFor_)
            hintAnchor_ = buttonRectInRoot(hintFor_);
        else if (hintDoor_)
            hintAnchor_ = doorRectInRoot();
        placeTip(hintAnchor_);
    }
    // Last, because the pad copies the column's new place.
    placeColumnPad();
}

void BarRoot::placeColumnPad()
{
    // The pad lies in global coordinates, so DeskWidget also calls this when the window moves.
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
    // The faded column paints nothing to hit, so its rectangle counts while the pad is shown.
    return paintedShape->contains(at) || (columnPad->isShown() && col->geometry().contains(at));
}

// ---- Input ----

void BarRoot::sendTapped()
{
    // Trimming serves the blank test only: " hi " is sent with its spaces, and a field of spaces
    // is left as it is.
    const QString text = field->text();
    if (platform::trimmedWhitespaceAndNewlines(text).isEmpty())
        return;
    net_.say(text);
    field->clear();
}

void BarRoot::loginTapped()
{
    // Made on the first click and kept, so later clicks bring back the same card.
    if (!login_)
        login_ = std::make_unique<LoginCard>(net_);
    login_->show(barWindow());
    login_->activate();
}

// ---- Toasts and hints ----

void BarRoot::showToast(const QString& text)
{
    // Deleting at once also empties the guarded pointer, so one toast exists at a time.
    if (toast)
        delete toast.data();
    // The text may take the widest plate less its padding of 13 on either side.
    auto* label = new Toast(text, width() - 40 - 26, this);
    label->setGeometry(BarGeometry::toastRect(label->textWidth(), width()).toRect());
    label->show();
    // The new toast stacks above its older siblings, so a hint that is up is lifted over it again.
    if (!hint->isHidden())
        hint->raise();
    // Stored before the layout, which positions whatever toast points to.
    toast = label;
    layoutParts();
    // Guarded pointers, because the bar or the toast may be gone when the delay ends. If a second
    // toast comes at 1.0 s, the first one's call at 2.6 s finds its own label deleted and leaves
    // the second up until 3.6 s.
    const QPointer<BarRoot> self(this);
    const QPointer<Toast> shown(label);
    platform::MainQueue::shared().after(2.6, [self, shown] {
        if (!self || !shown || self->toast != shown)
            return;
        delete shown.data();
    });
}
