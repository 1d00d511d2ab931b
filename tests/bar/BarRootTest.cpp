/*
 * Drives the whole bar as a user and a server would and checks what its root widget then shows,
 * stores and sends. A test builds the bar with makeBar, fills it through loginWith or receive, and
 * then sends events to the parts or emits their signals. Delays and fades run on the fixture's
 * queue, so queue.advance moves them by exact amounts, and runReady lets work that is already due
 * happen. The shape tests build on the same fixture but make the bar in SetUp, and compare the
 * window's shape with a picture of the bar read pixel by pixel.
 */
#include "BarFixture.h"

#include "bar/BarNotices.h"
#include "bar/ChatLogView.h"
#include "bar/NookBar.h"
#include "bar/NookCards.h"
#include "bar/PaintedShape.h"
#include "bar/PersonCardView.h"
#include "bar/RoundBtn.h"
#include "floor/FloorView.h"
#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "panels/NookSheets.h"
#include "platform/Random.h"
#include "platform/ScreenGeometry.h"

#include <QMenu>
#include <QTest>
#include <QWindow>

namespace {

// The index goes into both the id and the text, so each line is distinct and can be recognised: 19
// gives id c19 and the text 第19句.
QJsonObject chatLine(int i)
{
    return QJsonObject{
        {"id", QString("c%1").arg(i)}, {"from", "p1"}, {"name", "阿竹"}, {"text", QString("第%1句").arg(i)}};
}

} // namespace

// The input and the login button share one rectangle, so logging in or out swaps which of them is
// visible and moves nothing.
TEST_F(BarRootTest, LoggedOutTheFloorIsEmptyAndTheLoginButtonTakesTheInputsPlace)
{
    makeBar();
    EXPECT_EQ(root()->peopleCount(), 0);
    EXPECT_TRUE(root()->floor->people().isEmpty());
    EXPECT_EQ(root()->floor->mySlot(), 0);
    EXPECT_FALSE(root()->floor->myID());
    EXPECT_FALSE(root()->field->isVisible());
    EXPECT_TRUE(root()->loginBtn->isVisible());
    EXPECT_EQ(root()->field->geometry(), root()->loginBtn->geometry());
}

TEST_F(BarRootTest, LoggedInTheUserStandsFirstAndTheOwnSlotIsClampedToThePeoplePresent)
{
    // Too high for the four people who will be present. It is stored before the bar exists, so the
    // bar has to clamp a value it finds.
    prefs.store().setValue("barMySlot", 7);
    net->blocked.insert("p9");
    makeBar();
    loginWith({person("p1", "阿竹"), person("p9", "拉黑的"), person("p2", "青禾"), person("p3", "老周")});
    // The user and p1, p2, p3 make four; p9 is blocked and gets no place on the floor.
    ASSERT_EQ(root()->peopleCount(), 4);
    EXPECT_EQ(root()->floor->people().first().id, "me1");
    EXPECT_EQ(root()->floor->people().last().id, "p3");
    EXPECT_EQ(root()->floor->myID(), std::optional<QString>("me1"));
    // Four people leave the slots 0 to 3, so the stored 7 becomes 3.
    EXPECT_EQ(root()->floor->mySlot(), 3);
    EXPECT_TRUE(root()->field->isVisible());
    EXPECT_FALSE(root()->loginBtn->isVisible());

    prefs.store().setValue("barMySlot", -2);
    // Applies the value written straight to the store; the negative slot comes out as 0.
    root()->reload();
    EXPECT_EQ(root()->floor->mySlot(), 0);
}

TEST_F(BarRootTest, LaysOutItsPartsForEachBarHeight)
{
    makeBar();
    // The step is the distance between the tops of two buttons in the column and grows with the
    // bar.
    for (auto [height, step] : {std::pair{140, 23.5}, {156, 27.5}, {184, 34.0}}) {
        bar->window()->resize(890, height);
        EXPECT_EQ(root()->size(), QSize(890, height));
        EXPECT_EQ(root()->col->geometry().topLeft(), QPoint(12, 12));
        // The fifth button is four steps down, at 94, 110 and 136, so the half pixels in the steps
        // add up to whole numbers here.
        EXPECT_EQ(root()->btns.at(4)->geometry(), QRectF(0, 4 * step, 28, 24).toRect());
        EXPECT_EQ(root()->field->geometry(), QRect(50, height - 44, 264, 34));
        // The log ends 50 above the bar's bottom and the input starts 44 above it, which leaves 6
        // between them. At height 156 the log is 96 high.
        EXPECT_EQ(root()->log->geometry(), QRect(50, 10, 264, height - 60));
        // Across the bar, 50 + 264 ends the log at 314, the floor starts 8 further on at 322 and
        // ends at 882, 8 short of the bar's 890.
        EXPECT_EQ(root()->floor->geometry(), QRect(322, 0, 560, height));
    }
    prefs.store().setValue("barLogHidden", true);
    root()->reload();
    EXPECT_FALSE(root()->log->isVisible());
    // The loop left the bar 184 high. Hiding the log does not move the input.
    EXPECT_EQ(root()->field->geometry(), QRect(50, 184 - 44, 264, 34));
}

TEST_F(BarRootTest, TheColumnFadesInOverTheBarAndLetsClicksThroughWhileFaded)
{
    makeBar();
    HoverColumn* col = root()->col;
    EXPECT_EQ(col->alpha(), 0);
    EXPECT_TRUE(col->passesClicks());
    // The column starts at (12, 12), so this point lies 8 pixels into its first button, the same
    // one that is hit once the column shows.
    EXPECT_EQ(root()->childAt(QPoint(20, 20)), nullptr); // the faded column is not hit

    enter(root());
    EXPECT_TRUE(root()->colShown());
    queue.advance(0.07);
    EXPECT_GT(col->alpha(), 0.05);
    EXPECT_LT(col->alpha(), 1);
    EXPECT_FALSE(col->passesClicks());
    // Moving on over the bar does not start the fade again.
    mouse(root(), QEvent::MouseMove, {200, 100}, Qt::NoButton, Qt::NoButton);
    // The fade began at the enter, so 0.17 s have passed in all when the column must be fully
    // opaque.
    queue.advance(0.1);
    EXPECT_EQ(col->alpha(), 1);
    EXPECT_EQ(root()->childAt(QPoint(20, 20)), root()->btns.at(0));
    EXPECT_FALSE(col->fading());

    leave(root());
    EXPECT_FALSE(root()->colShown());
    // The fade out is slower than the fade in: still visible after 0.2 s, gone after 0.5 s.
    queue.advance(0.2);
    EXPECT_GT(col->alpha(), 0.05); // ease-in: slow at first
    queue.advance(0.3);
    EXPECT_EQ(col->alpha(), 0);
    EXPECT_TRUE(col->passesClicks());
    EXPECT_FALSE(col->fading());
}

TEST_F(BarRootTest, TheColumnStartsVisibleWhenAskedForByTheEnvironment)
{
    // Set only while the bar is being built, and removed at once, because the environment belongs
    // to the whole process and would reach later tests.
    qputenv("ORLO_COLSHOW", "");
    makeBar();
    qunsetenv("ORLO_COLSHOW");
    EXPECT_EQ(root()->col->alpha(), 1);
    // The column is opaque without the pointer having come in; the starting opacity and the hover
    // state are separate.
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
    // 22 s after the first leave, but only 11 s after the second. Coming back dropped the first
    // countdown, so nothing collapses until one more second makes it 12.
    queue.advance(11);
    EXPECT_EQ(collapses, 0);
    queue.advance(1);
    EXPECT_EQ(collapses, 1);

    // The next leave already goes by the new value, without a reload; with the mode off it starts
    // no countdown.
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
    // Sets the opacity directly, so the buttons can be used without running the hover fade first.
    root()->col->setAlpha(1);
    const auto tap = [&](RoundBtn::Kind kind) {
        RoundBtn* b = button(kind);
        mouse(b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        mouse(b, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    };
    tap(RoundBtn::Kind::Lock);
    // The fallback is the opposite of what is expected, here and after the second tap, so a
    // preference that was never written fails the check.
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
    // The button is 28 wide, so x = 60 is well outside it.
    mouse(chevron, QEvent::MouseButtonRelease, {60, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(chevron->pressed());
    EXPECT_EQ(collapses, 0);
    tap(RoundBtn::Kind::Chevron);
    EXPECT_EQ(collapses, 1);

    // Another button than the gear hands a right click on.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), chevron->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // Sent from a local event rather than through the fixture's helper, so that its accepted flag
    // can still be read after delivery.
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
    // Two stays of 0.2 s add up to more than 0.28 s, but the wait starts afresh at each button, so
    // neither gets there.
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
    // x is the column's left 12, the button's width 28 and a gap of 6, which makes 46. y is the
    // column's top 12 plus half the 24 high button, less 11, which makes 13.
    EXPECT_EQ(root()->hint->pos(), QPoint(12 + 28 + 6, 12 + 12 - 11));
    // Leaving the door leaves a button's hint alone.
    Q_EMIT root()->floor->doorHoverChanged(false);
    EXPECT_FALSE(root()->hint->isHidden());
    leave(lock);
    queue.advance(0.15);
    EXPECT_TRUE(root()->hint->isHidden());

    // The lock's wording follows the preference when the pointer enters.
    prefs.store().setValue("barLocked", true);
    // The preference was changed with no hint showing, so the text has to be chosen now and not
    // kept from the first time.
    enter(lock);
    queue.advance(0.3);
    EXPECT_EQ(root()->hint->text(), "解锁：可以拖动长条");

    // The door's hint names the public site; leaving a button does not hide it.
    leave(lock);
    Q_EMIT root()->floor->doorHoverChanged(true);
    EXPECT_TRUE(root()->hintDoor());
    queue.advance(0.3);
    EXPECT_EQ(root()->hint->text(), "回网页端 · " + BarRoot::siteHost());
    // The hint belongs to the door at this point, so a leave from a button must not take it away.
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
    // Shorter than the 0.28 s wait, so the hint is still only pending when the window is hidden.
    queue.advance(0.1);
    bar->window()->hide();
    queue.advance(1);
    bar->window()->show();
    queue.advance(1);
    EXPECT_TRUE(root()->hint->isHidden());
    EXPECT_FALSE(root()->tipPending());
}

// Without a compositing manager the bar's window is shaped to what the bar paints as it stands at rest:
// exactly the pixels painted at least half opaque, however the bar changes, with the floor's figures
// where they stand when they do not nod, shake, sway or bob.
class BarShapeTest : public BarRootTest {
protected:
    void SetUp() override
    {
        BarRootTest::SetUp();
        makeBar();
        // Replaces the question whether the desktop composes translucent windows with a fixed
        // answer, so the result does not depend on where the tests run. The bar must exist first,
        // as the shape object belongs to its root.
        root()->paintedShape->translucent = [] { return false; };
        // Showing the window again makes the shape be worked out under the new answer.
        bar->window()->hide();
        bar->window()->show();
        settle();
    }
    // Lets pending paints and the shape's follow-up run.
    void settle()
    {
        // Painting can queue a new shape, and that work can lead to further events, so the two are
        // run in turn a few times.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            queue.runReady();
        }
    }
    // The pixels of the bar at rest painted at least half opaque, read pixel by pixel.
    QRegion painted()
    {
        QImage picture(root()->size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // Figures in mid-motion would be drawn away from their resting places, which the shape is
        // made of. It is switched off again right after, so that painting on the screen keeps its
        // motion.
        root()->floor->setPaintingAtRest(true);
        // Only the children flag is given, so the root's window background is left out and pixels
        // that nobody paints stay transparent.
        root()->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        root()->floor->setPaintingAtRest(false);
        QRegion region;
        for (int y = 0; y < picture.height(); ++y) {
            int start = -1;
            // Runs one step past the last column, where nothing counts as painted, so a run that
            // touches the right edge is closed too. With pixels 3, 4 and 5 painted, start is 3 and
            // at x = 6 the rectangle (3, y, 3, 1) is added.
            for (int x = 0; x <= picture.width(); ++x) {
                // The width is tested first, so no pixel outside the picture is read. Alpha runs
                // to 255, so 128 is the first value above half.
                const bool on = x < picture.width() && qAlpha(picture.pixel(x, y)) >= 128;
                if (on && start < 0)
                    start = x;
                if (!on && start >= 0) {
                    region += QRect(start, y, x - start, 1);
                    start = -1;
                }
            }
        }
        return region;
    }
    QRegion windowShape() { return root()->paintedShape->shape(); }
    // The pixels that are in one of the two and not in the other.
    static int differing(const QRegion& a, const QRegion& b)
    {
        int pixels = 0;
        // The exclusive or keeps what is in just one region, and a region's rectangles do not
        // overlap, so their areas can be summed. Rows of 10 and 12 pixels with the same start
        // differ by 2.
        for (const QRect& r : a ^ b)
            pixels += r.width() * r.height();
        return pixels;
    }
};
// As a macro it reports a failure at the line of the test that uses it. It needs the helpers of
// BarShapeTest in scope.
#define EXPECT_SHAPE_IS_PAINTED() EXPECT_EQ(differing(windowShape(), painted()), 0)

TEST_F(BarShapeTest, TheShapeIsWhatThePartsPaintAsTheyChange)
{
    // Every idle motion starts at once and lasts its longest, so the figures are moving when the shape
    // is checked against them.
    struct Longest final : platform::Random {
        // Installs itself for as long as the object lives; the destructor takes it out again, so
        // later tests do not keep a pointer to a dead object.
        Longest() { install(this); }
        ~Longest() override { install(nullptr); }
        int intIn(int, int hi) override { return hi; }
        double doubleIn(double, double hi) override { return hi; }
    } random;
    ASSERT_TRUE(root()->paintedShape->active());
    EXPECT_SHAPE_IS_PAINTED();                                   // logged out: the floor, the login button
    EXPECT_FALSE(windowShape().contains(QPoint(322 + 300, 40))); // the sky
    // In the 156 high bar the login button starts at (50, 112), so this is its very corner pixel.
    EXPECT_FALSE(windowShape().contains(QPoint(50, 112)));       // outside the plate's rounded corner

    loginWith({person("p1", "阿竹"), person("p2", "青禾")});
    receive(
        QJsonObject{{"t", "chat"}, {"msg", QJsonObject{{"id", "c1"}, {"name", "阿竹"}, {"text", "晚上好"}}}});
    net->toastMsg("小镇广场今晚放烟花");
    queue.runReady();
    settle();
    EXPECT_SHAPE_IS_PAINTED();

    // The column fading in, a hint: the shape follows every step.
    enter(root());
    // Stops in the middle of the fade, when the column is only partly opaque and its pixels may
    // fall on either side of the half.
    queue.advance(0.07);
    settle();
    EXPECT_SHAPE_IS_PAINTED();
    queue.advance(0.1);
    enter(button(RoundBtn::Kind::Office));
    // Long enough for the 0.28 s wait and the hint's own fade, so the hint is opaque when its
    // centre is looked up.
    queue.advance(0.5);
    settle();
    EXPECT_TRUE(windowShape().contains(root()->hint->geometry().center()));
    EXPECT_SHAPE_IS_PAINTED();
    // The figures nodding, shaking, swaying and bobbing leave it alone.
    const QRegion before = windowShape();
    for (int i = 0; i < 10; ++i) {
        queue.advance(0.05);
        settle();
    }
    // Proves that the figures really are in motion; without it the unchanged shape would show
    // nothing.
    EXPECT_FALSE(root()->floor->scene().motions().isEmpty());
    EXPECT_EQ(windowShape(), before);
    EXPECT_SHAPE_IS_PAINTED();

    // The toast goes: so does its plate.
    queue.advance(3);
    settle();
    EXPECT_FALSE(root()->toast);
    EXPECT_SHAPE_IS_PAINTED();
}

TEST_F(BarShapeTest, WhatChangedWhileTheBarWasHiddenIsInTheShapeWhenItShowsAgain)
{
    loginWith({});
    // The chat line arrives while the window is hidden and is not being painted, so the shape
    // cannot learn of it from a paint.
    bar->window()->hide();
    receive(
        QJsonObject{{"t", "chat"}, {"msg", QJsonObject{{"id", "c1"}, {"name", "阿竹"}, {"text", "晚上好"}}}});
    bar->window()->show();
    // Before anything is painted on the screen.
    const QRect lastRow = root()->log->geometry().adjusted(0, root()->log->height() - 15, 0, 0);
    // lastRow is the bottom 15 pixels of the log, where the newest line stands. The check comes
    // before settle, so showing the window must itself have renewed the shape.
    EXPECT_FALSE((windowShape() & lastRow).isEmpty());
    settle();
    EXPECT_SHAPE_IS_PAINTED();
}

TEST_F(BarShapeTest, WithACompositorTheWindowKeepsNoShape)
{
    // SetUp left the bar shaped, so this also checks that an existing shape is taken off when the
    // answer changes.
    root()->paintedShape->translucent = [] { return true; };
    bar->window()->hide();
    bar->window()->show();
    settle();
    EXPECT_FALSE(root()->paintedShape->active());
    EXPECT_TRUE(windowShape().isEmpty());
}

TEST_F(BarRootTest, ANewerToastReplacesTheOlderAndEachStays2Point6Seconds)
{
    makeBar();
    net->toastMsg("第一条");
    // The message reaches the bar by way of the queue, while showToast further down makes its
    // toast at once.
    queue.runReady();
    ASSERT_TRUE(root()->toast);
    EXPECT_EQ(root()->toast->text(), "第一条");
    EXPECT_EQ(root()->toast->geometry().top(), 12);
    EXPECT_EQ(root()->toast->geometry().height(), 24);
    queue.advance(1);
    root()->showToast("第二条");
    const auto toasts = root()->findChildren<Toast*>();
    // The older toast is no longer a child as soon as the newer one is made; it does not linger
    // until its time is up.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first()->text(), "第二条");
    // Now 3 s in. The first toast's removal was due at 2.6 s and must not hit its successor, which
    // came at 1 s and stays until 3.6 s.
    queue.advance(2);
    EXPECT_TRUE(root()->toast); // the first one's removal does nothing
    queue.advance(0.6);
    EXPECT_FALSE(root()->toast);

    root()->showToast("");
    EXPECT_EQ(root()->toast->width(), 26);
    root()->showToast(QString(400, u'长'));
    // A long text is capped at the bar's width less 20 on each side: 890 - 40 = 850.
    EXPECT_EQ(root()->toast->geometry(), QRect(20, 12, 850, 24));
}

TEST_F(BarRootTest, TheChatInputSendsOnReturnOrTabButNotWhenTheWindowLosesActivation)
{
    makeBar();
    loginWith({});
    testsupport::FakeWire& wire = sockets.last();
    // Keeps only the chat messages, since other kinds go over the same connection. It reads the
    // list anew at each call, so the counts below add up over the whole test.
    const auto chats = [&] {
        QStringList texts;
        for (const QJsonObject& m : wire.sentObjects()) {
            if (m.value("t") == "chat")
                texts << m.value("text").toString();
        }
        return texts;
    };
    VertField* field = root()->field;

    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(chats().isEmpty());
    EXPECT_EQ(field->text(), "   "); // blanks stay

    field->setText(" 你好 ");
    QTest::keyClick(field, Qt::Key_Return);
    // The blanks around the text are cut off before sending, and a sent text empties the input.
    EXPECT_EQ(chats(), QStringList{"你好"});
    EXPECT_TRUE(field->text().isEmpty());

    field->setText("还在吗");
    // Another window or a popup taking the keyboard does not end the editing, so nothing is sent
    // and the text stays.
    focusOut(field, Qt::ActiveWindowFocusReason);
    focusOut(field, Qt::PopupFocusReason);
    EXPECT_EQ(chats().size(), 1);
    EXPECT_EQ(field->text(), "还在吗");
    focusOut(field, Qt::TabFocusReason);
    EXPECT_EQ(chats(), (QStringList{"你好", "还在吗"}));
    EXPECT_TRUE(field->text().isEmpty());

    // Tab ends the editing too, although the field is the only one that takes the keyboard.
    bar->window()->activateWindow();
    // A widget gets the real keyboard focus only in an active window, and the steps from here on
    // depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar->window()));
    field->setFocus(Qt::MouseFocusReason);
    field->setText("再见");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(chats(), (QStringList{"你好", "还在吗", "再见"}));

    // A click on the floor or on the bar's background leaves the text being typed alone.
    field->setText("打到一半");
    QTest::mouseClick(root()->floor, Qt::LeftButton, {}, QPoint(5, 5));
    // x = 45 is the bare strip between the column, which ends at 40, and the log, which starts at
    // 50, so the root itself gets the click.
    QTest::mouseClick(root(), Qt::LeftButton, {}, QPoint(45, 60));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(chats().size(), 3);

    // Logged out while typing (an expired login): the input goes away, but the text is neither sent
    // nor lost.
    receive(QJsonObject{{"t", "loginFail"}});
    // Hiding a widget that has the focus takes the focus away, and that loss must not count as the
    // end of the editing.
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(chats().size(), 3);
    EXPECT_EQ(field->text(), "打到一半");
}

TEST_F(BarRootTest, TheChatLogShowsTheRoomsTailAndKeepsItsRowPictures)
{
    makeBar();
    QJsonArray lines;
    for (int i = 0; i < 20; ++i)
        lines.append(chatLine(i));
    open();
    receive(welcome({}, lines));
    ChatLogView* log = root()->log;
    EXPECT_EQ(log->lines().last().text, "第19句");
    log->grab();
    // cachedRows is what is kept now, rowsMade is a running total. Of the 20 lines only the
    // visible ones get a picture.
    EXPECT_EQ(log->cachedRows(), 6); // 96 high: six rows
    EXPECT_EQ(log->rowsMade(), 6);
    log->grab();
    EXPECT_EQ(log->rowsMade(), 6); // painted again from the kept pictures
    receive(QJsonObject{{"t", "chat"}, {"msg", chatLine(20)}});
    log->grab();
    EXPECT_EQ(log->rowsMade(), 7); // only the new line is made
    // The row that was pushed out of view has lost its picture, so the store does not grow with
    // the chat.
    EXPECT_EQ(log->cachedRows(), 6);
}

TEST_F(BarRootTest, TheLoginButtonOpensTheLoginCardOnceAndReusesIt)
{
    makeBar();
    QTest::mouseClick(root()->loginBtn, Qt::LeftButton);
    LoginCard* card = root()->loginCard();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->window()->isVisible());
    card->close();
    QTest::mouseClick(root()->loginBtn, Qt::LeftButton);
    // Closing only hides the card. The root keeps the object, which is why the pointer taken
    // before is still good.
    EXPECT_EQ(root()->loginCard(), card);
    EXPECT_TRUE(card->window()->isVisible());
    EXPECT_EQ(root()->loginBtn->focusPolicy(), Qt::NoFocus);
}

TEST_F(BarRootTest, TheWindowFitsItsPeopleKeepingItsRightEdge)
{
    makeBar();
    const QRectF vf = platform::visibleFrameUp(bar->window()->screen());
    // Puts the right edge 22 in from the edge of the visible area. y grows upwards in these
    // frames, so top() is the lower edge, here 8 above the bottom.
    bar->window()->setFrameUp(QRectF(vf.right() - 22 - 890, vf.top() + 8, 890, 156));
    loginWith({person("p1", "阿竹")});
    bar->syncSize();
    const QRectF frame = bar->window()->frameUp();
    // Two people: p1 and the user. The width changes while the right and lower edges stay, so the
    // left edge does the moving.
    EXPECT_EQ(frame.width(), DeskWidget::barSize(2, vf.width()).width());
    EXPECT_EQ(frame.right(), vf.right() - 22);
    EXPECT_EQ(frame.top(), vf.top() + 8);
}

TEST_F(BarRootTest, TheFloorReportsTheDoorAndTheOwnSlot)
{
    makeBar();
    loginWith({person("p1", "阿竹"), person("p2", "青禾")});
    Q_EMIT root()->floor->doorPressed();
    EXPECT_EQ(webs, 1);
    // With three people 2 is the last slot, so it is stored and shown without being clamped.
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
    // Far enough to be a drag, but no button is held.
    move(at + QPointF(30, 0), Qt::NoButton);
    EXPECT_EQ(window->pos(), start);

    // A press that trembles by a pixel is still a click; a longer move drags.
    mouse(floor, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    move(at + QPointF(1, 1), Qt::LeftButton);
    EXPECT_EQ(window->pos(), start);
    move(at + QPointF(20, -3), Qt::LeftButton);
    // The window moves by the whole distance from the press, including the first pixel that was
    // still below the threshold.
    EXPECT_EQ(window->pos(), start + QPoint(20, -3));
    mouse(floor, QEvent::MouseButtonRelease, at + QPointF(20, -3), Qt::LeftButton, Qt::NoButton);
    // No event loop runs in the test, so objects the drag left for later deletion are deleted
    // here, before the next move.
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
    // The position is read back rather than assumed, then turned into the upward coordinates that
    // the window frames use.
    const QPointF near = platform::qtToUpPoint(QPointF(QCursor::pos()), platform::firstScreenGeometry());
    Q_EMIT root()->floor->picked(who("p1", "阿竹"));
    PersonCard* card = root()->card();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->window()->isVisible());
    EXPECT_EQ(card->body()->pill->text(), "阿竹 · 在小镇里");
    // The card is 396 wide, so taking off 198 centres it on the pointer. With y upwards, bottom()
    // is the bar's upper edge, and the card stands 6 above it.
    EXPECT_EQ(card->window()->frameUp(),
              QRectF(near.x() - 198, bar->window()->frameUp().bottom() + 6, 396, 100));
    // A second pick while the card is open fills the same card with the new person.
    Q_EMIT root()->floor->picked(who("p2", "青禾"));
    EXPECT_EQ(root()->card(), card);
    EXPECT_EQ(card->body()->pill->text(), "青禾 · 在小镇里");
    card->close();
}

TEST_F(BarRootTest, AGearRightClickOpensItsMenuBesideTheGear)
{
    makeBar();
    root()->col->setAlpha(1);
    RoundBtn* gear = button(RoundBtn::Kind::Gear);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), gear->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // Returns with the menu still open, so the menu must not block while it shows; the loop below
    // finds it among the top level widgets.
    QApplication::sendEvent(gear, &right);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            menu = m;
    }
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), (QStringList{"进小镇（网页）", "—", "收起聊天记录", "服务器地址…", "黑名单…", "—",
                                         "藏起来 1 小时", "打开日志"}));
    const QRect g = gear->geometry();
    // The gear's geometry is in the column's coordinates, so the column does the mapping. The
    // menu's corner is 6 right of the gear and level with its lower edge.
    EXPECT_EQ(menu->pos(), root()->col->mapToGlobal(QPoint(g.x() + g.width() + 6, g.y() + g.height())));
    menu->close();
}

TEST_F(BarRootTest, TheGearMenusItemsForwardToTheProgram)
{
    makeBar();
    QStringList calls;
    QObject::connect(bar.get(), &DeskWidget::zellAsked, [&] { calls << "zell"; });
    QObject::connect(bar.get(), &DeskWidget::serverAsked, [&] { calls << "server"; });
    QObject::connect(bar.get(), &DeskWidget::restAsked, [&] { calls << "rest"; });
    QObject::connect(bar.get(), &DeskWidget::logAsked, [&] { calls << "log"; });
    const auto choose = [&](const QString& title) {
        // The caller owns the menu. A new one is made for each choice, so its titles follow the
        // state the bar is in at that moment.
        std::unique_ptr<QMenu> menu(root()->makeGearMenu());
        for (QAction* a : menu->actions()) {
            if (a->text() == title)
                a->trigger();
        }
    };
    for (const char* title : {"进小镇（网页）", "服务器地址…", "藏起来 1 小时", "打开日志"})
        choose(title);
    EXPECT_EQ(calls, (QStringList{"zell", "server", "rest", "log"}));

    choose("收起聊天记录");
    EXPECT_TRUE(Prefs::flag("barLogHidden", false));
    EXPECT_FALSE(root()->log->isVisible());
    std::unique_ptr<QMenu> menu(root()->makeGearMenu());
    // The separator after the first item counts as an action too, so the log's item has index 2.
    EXPECT_EQ(menu->actions().at(2)->text(), "显示聊天记录");
    choose("显示聊天记录");
    EXPECT_TRUE(root()->log->isVisible());

    // Without the program listening the menu is whole and its forwarding items do nothing.
    QObject::disconnect(bar.get(), &DeskWidget::zellAsked, nullptr, nullptr);
    QObject::disconnect(bar.get(), &DeskWidget::restAsked, nullptr, nullptr);
    choose("进小镇（网页）");
    choose("藏起来 1 小时");
    // Still the four calls from before the listeners were taken off.
    EXPECT_EQ(calls.size(), 4);
}

TEST_F(BarRootTest, TheBlacklistSheetLiftsOneBlockPerButton)
{
    makeBar();
    loginWith({person("p1", "阿竹"), person("p2", "青禾"), person("p3", "老周")});
    // One sheet serves the whole program, so its title, message and buttons must be replaced each
    // time it is opened.
    AskSheet& sheet = AskSheet::shared();
    root()->menuBlocked();
    ASSERT_TRUE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "黑名单");
    EXPECT_EQ(sheet.body()->message(), "还没有拉黑谁。点地上一个人，功能条最右边就是「拉黑/举报」。");
    EXPECT_EQ(buttonTitles(sheet), QStringList{"知道了"});
    pressSheetButton(0);
    EXPECT_FALSE(sheet.window()->isVisible());

    // The people online stand in the order of the login and without the user, so p1 is found at
    // index 0, p2 at 1 and p3 at 2.
    for (const char* id : {"p1", "p2", "p3"})
        net->block(who(id, net->online.at(QString(id).mid(1).toInt() - 1).name));
    net->blocked.insert("p9"); // blocked without a name kept
    queue.runReady();
    // Forgets the messages sent for the blocking, so that the lifting's single message can be
    // compared on its own.
    sockets.last().sent.clear();
    root()->menuBlocked();
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "黑名单（4 人）");
    EXPECT_EQ(sheet.body()->message(),
              "被拉黑的人看不到你在桌面上的状态，TA 的发言和悄悄话也不会进来。点一个解除。");
    // The names come in the order of their character codes and not of the blocking. p9 has no name
    // kept and is listed as a closed account.
    EXPECT_EQ(buttonTitles(sheet),
              (QStringList{"解除 已注销的账号", "解除 老周", "解除 阿竹", "解除 青禾", "关闭"}));
    // Index 2 is 阿竹, that is p1; only that block is lifted and the sheet closes.
    pressSheetButton(2);
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_EQ(net->blocked, (QSet<QString>{"p2", "p3", "p9"}));
    EXPECT_EQ(sockets.last().sentObjects(),
              QList<QJsonObject>{(QJsonObject{{"t", "block"}, {"to", "p1"}, {"on", false}})});
    EXPECT_TRUE(toasts.contains("已把 阿竹 移出黑名单"));

    root()->menuBlocked();
    // Three blocked people are left, so the closing button has moved from index 4 to 3.
    pressSheetButton(3); // 关闭
    EXPECT_EQ(net->blocked.size(), 3);
}
