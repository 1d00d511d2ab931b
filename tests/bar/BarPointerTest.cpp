// What the pointer does on the bar: the column fades in over it and out once it leaves, office mode
// folds the bar a while after, the round buttons act and show their hints, the floor reports the door
// and the own slot, a drag past the threshold moves the bar and a pick opens the person card.
#include "BarFixture.h"

#include "bar/BarNotices.h"
#include "bar/ChatLogView.h"
#include "bar/NookBar.h"
#include "bar/NookCards.h"
#include "bar/PersonCardView.h"
#include "bar/RoundBtn.h"
#include "floor/FloorView.h"
#include "kit/DeskWindow.h"
#include "platform/ScreenGeometry.h"

#include <QCursor>

TEST_F(BarRootTest, TheColumnFadesInOverTheBarAndLetsClicksThroughWhileFaded)
{
    makeBar();
    HoverColumn* col = root()->col;
    EXPECT_EQ(col->alpha(), 0);
    EXPECT_TRUE(col->passesClicks());
    EXPECT_EQ(root()->childAt(QPoint(20, 20)), nullptr); // the faded column is not hit

    enter(root());
    EXPECT_TRUE(root()->colShown());
    queue.advance(0.07);
    EXPECT_GT(col->alpha(), 0.05);
    EXPECT_LT(col->alpha(), 1);
    EXPECT_FALSE(col->passesClicks());
    // Moving on over the bar does not start the fade again.
    mouse(root(), QEvent::MouseMove, {200, 100}, Qt::NoButton, Qt::NoButton);
    queue.advance(0.1);
    EXPECT_EQ(col->alpha(), 1);
    EXPECT_EQ(root()->childAt(QPoint(20, 20)), root()->btns.at(0));
    EXPECT_FALSE(col->fading());

    leave(root());
    EXPECT_FALSE(root()->colShown());
    queue.advance(0.2);
    EXPECT_GT(col->alpha(), 0.05); // ease-in: slow at first
    queue.advance(0.3);
    EXPECT_EQ(col->alpha(), 0);
    EXPECT_TRUE(col->passesClicks());
    EXPECT_FALSE(col->fading());
}

TEST_F(BarRootTest, TheColumnStartsVisibleWhenAskedForByTheEnvironment)
{
    qputenv("ORLO_COLSHOW", "");
    makeBar();
    qunsetenv("ORLO_COLSHOW");
    EXPECT_EQ(root()->col->alpha(), 1);
    EXPECT_FALSE(root()->colShown());
}

TEST_F(BarRootTest, InOfficeModeLeavingTheBarFor12SecondsCollapsesIt)
{
    makeBar();
    prefs.store().setValue("officeMode", true);
    enter(root());
    leave(root());
    queue.advance(11);
    enter(root()); // back after 11 s
    leave(root());
    queue.advance(11);
    EXPECT_EQ(collapses, 0);
    queue.advance(1);
    EXPECT_EQ(collapses, 1);

    prefs.store().setValue("officeMode", false);
    enter(root());
    leave(root());
    queue.advance(60);
    EXPECT_EQ(collapses, 1);
    EXPECT_FALSE(root()->officeTimerPending());
}

TEST_F(BarRootTest, TheButtonsLockTheBarHideTheLogAndCollapse)
{
    makeBar();
    root()->col->setAlpha(1);
    const auto tap = [&](RoundBtn::Kind kind) {
        RoundBtn* b = button(kind);
        mouse(b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        mouse(b, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    };
    tap(RoundBtn::Kind::Lock);
    EXPECT_TRUE(Prefs::flag("barLocked", false));
    EXPECT_TRUE(button(RoundBtn::Kind::Lock)->on());
    EXPECT_FALSE(bar->movable());
    tap(RoundBtn::Kind::Lock);
    EXPECT_FALSE(Prefs::flag("barLocked", true));
    EXPECT_FALSE(button(RoundBtn::Kind::Lock)->on());
    EXPECT_TRUE(bar->movable());

    tap(RoundBtn::Kind::Panel);
    EXPECT_FALSE(root()->log->isVisible());
    tap(RoundBtn::Kind::Panel);
    EXPECT_TRUE(root()->log->isVisible());

    // A press released outside the button taps nothing and leaves it unpressed.
    RoundBtn* chevron = button(RoundBtn::Kind::Chevron);
    mouse(chevron, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(chevron->pressed());
    mouse(chevron, QEvent::MouseButtonRelease, {60, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(chevron->pressed());
    EXPECT_EQ(collapses, 0);
    tap(RoundBtn::Kind::Chevron);
    EXPECT_EQ(collapses, 1);

    // Another button than the gear hands a right click on.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), chevron->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(chevron, &right);
    EXPECT_FALSE(right.isAccepted());
}

TEST_F(BarRootTest, AHintShowsAfterThePointerRestsAndOnlyItsOwnerHidesIt)
{
    makeBar();
    root()->col->setAlpha(1);
    RoundBtn* lock = button(RoundBtn::Kind::Lock);
    RoundBtn* gear = button(RoundBtn::Kind::Gear);

    // Passing across the buttons faster than 0.28 s shows nothing.
    enter(lock);
    queue.advance(0.2);
    leave(lock);
    enter(gear);
    queue.advance(0.2);
    leave(gear);
    queue.advance(1);
    EXPECT_TRUE(root()->hint->isHidden());

    enter(lock);
    queue.advance(0.28);
    EXPECT_FALSE(root()->hint->isHidden());
    EXPECT_EQ(root()->hint->text(), "锁定：固定长条位置");
    queue.advance(0.12);
    EXPECT_EQ(root()->hint->alpha(), 1);
    EXPECT_EQ(root()->hint->pos(), QPoint(12 + 28 + 6, 12 + 12 - 11));
    // Leaving the door leaves a button's hint alone.
    Q_EMIT root()->floor->doorHoverChanged(false);
    EXPECT_FALSE(root()->hint->isHidden());
    leave(lock);
    queue.advance(0.15);
    EXPECT_TRUE(root()->hint->isHidden());

    // The lock's wording follows the preference when the pointer enters.
    prefs.store().setValue("barLocked", true);
    enter(lock);
    queue.advance(0.3);
    EXPECT_EQ(root()->hint->text(), "解锁：可以拖动长条");

    // The door's hint names the public site; leaving a button does not hide it.
    leave(lock);
    Q_EMIT root()->floor->doorHoverChanged(true);
    EXPECT_TRUE(root()->hintDoor());
    queue.advance(0.3);
    EXPECT_EQ(root()->hint->text(), "回网页端 · " + BarRoot::siteHost());
    leave(gear);
    EXPECT_TRUE(root()->hintDoor());
    // Leaving the bar hides any hint.
    leave(root());
    queue.advance(0.2);
    EXPECT_TRUE(root()->hint->isHidden());
    EXPECT_FALSE(root()->tipPending());
}

TEST_F(BarRootTest, AHintNeverOutlivesTheBarBeingHidden)
{
    makeBar();
    root()->col->setAlpha(1);
    RoundBtn* gear = button(RoundBtn::Kind::Gear);
    // Shown when the bar goes (for rest, say): gone when it comes back.
    enter(gear);
    queue.advance(0.4);
    ASSERT_FALSE(root()->hint->isHidden());
    bar->window()->hide();
    bar->window()->show();
    EXPECT_TRUE(root()->hint->isHidden());
    // Pending when the bar goes: never shown, not even after it is back.
    enter(gear);
    queue.advance(0.1);
    bar->window()->hide();
    queue.advance(1);
    bar->window()->show();
    queue.advance(1);
    EXPECT_TRUE(root()->hint->isHidden());
    EXPECT_FALSE(root()->tipPending());
}

TEST_F(BarRootTest, TheFloorReportsTheDoorAndTheOwnSlot)
{
    makeBar();
    loginWith({person("p1", "阿竹"), person("p2", "青禾")});
    Q_EMIT root()->floor->doorPressed();
    EXPECT_EQ(webs, 1);
    Q_EMIT root()->floor->mySlotDragged(2);
    EXPECT_EQ(Prefs::integerValue(Prefs::d().value("barMySlot")), 2);
    EXPECT_EQ(root()->floor->mySlot(), 2);
}

TEST_F(BarRootTest, ThePointerMovesTheBarFromBareFloorOnlyPastTheDragThreshold)
{
    makeBar();
    DeskWindow* window = bar->window();
    FloorView* floor = root()->floor;
    const QPoint start = window->pos();
    const QPointF at(60, 60);
    const auto move = [&](QPointF to, Qt::MouseButtons buttons) {
        mouse(floor, QEvent::MouseMove, to, Qt::NoButton, buttons);
    };

    // A click on bare floor, and a move after it, leave the bar where it is.
    mouse(floor, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(floor, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    move(at + QPointF(30, 0), Qt::NoButton);
    EXPECT_EQ(window->pos(), start);

    // A press that trembles by a pixel is still a click; a longer move drags.
    mouse(floor, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    move(at + QPointF(1, 1), Qt::LeftButton);
    EXPECT_EQ(window->pos(), start);
    move(at + QPointF(20, -3), Qt::LeftButton);
    EXPECT_EQ(window->pos(), start + QPoint(20, -3));
    mouse(floor, QEvent::MouseButtonRelease, at + QPointF(20, -3), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    move(at + QPointF(50, 0), Qt::NoButton);
    EXPECT_EQ(window->pos(), start + QPoint(20, -3));
}

TEST_F(BarRootTest, APickOpensThePersonCardOverTheBarUnderThePointerAndReusesIt)
{
    makeBar();
    const QRectF vf = platform::visibleFrameUp(0);
    bar->window()->setFrameUp(QRectF(vf.right() - 22 - 890, vf.top() + 8, 890, 156));
    loginWith({person("p1", "阿竹"), person("p2", "青禾")});
    QCursor::setPos(QPoint(900, 780));
    const QPointF near = platform::qtToUpPoint(QPointF(QCursor::pos()), platform::firstScreenGeometry());
    Q_EMIT root()->floor->picked(who("p1", "阿竹"));
    PersonCard* card = root()->card();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->window()->isVisible());
    EXPECT_EQ(card->body()->pill->text(), "阿竹 · 在小镇里");
    EXPECT_EQ(card->window()->frameUp(),
              QRectF(near.x() - 198, bar->window()->frameUp().bottom() + 6, 396, 100));
    Q_EMIT root()->floor->picked(who("p2", "青禾"));
    EXPECT_EQ(root()->card(), card);
    EXPECT_EQ(card->body()->pill->text(), "青禾 · 在小镇里");
    card->close();
}
