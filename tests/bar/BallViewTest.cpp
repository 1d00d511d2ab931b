/*
 * Drives the ball with synthetic mouse events and a test-controlled clock, and watches what it
 * signals, logs and redraws. A gesture is a press, some drags and a release in global coordinates;
 * it ends either as a click that opens or as a move that places the window. The later tests cover
 * when the redraw timer runs and when the cached picture is made anew.
 */
#include "BarFixture.h"

#include "bar/DeskBall.h"
#include "kit/DeskWindow.h"

class BallViewTest : public BarTest {
protected:
    DeskWindow window;
    // The window is the parent and deletes the ball, so the fixture must not.
    DeskBallView* ball = new DeskBallView(&window);
    int opens = 0;
    int moves = 0;
    QList<QPoint> menus;

    void SetUp() override
    {
        BarTest::SetUp();
        window.setGeometry(600, 400, 68, 68);
        ball->setGeometry(0, 0, 68, 68);
        // The signals are connected before the window is shown and before a test sends input, so
        // the counters start from zero with nothing missed.
        QObject::connect(ball, &DeskBallView::opened, [this] { ++opens; });
        QObject::connect(ball, &DeskBallView::placed, [this] { ++moves; });
        QObject::connect(ball, &DeskBallView::menuAsked, [this](QPoint p) { menus << p; });
        window.show();
    }

    // A gesture of pointer events in global coordinates, each `steps` apart from the last.
    void press(QPointF global) { send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton); }
    // Qt reports a move with no causing button but with the held ones in the state; a release is
    // the reverse, naming the button while the state is already empty.
    void drag(QPointF global) { send(QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF global) { send(QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton); }
    void send(QEvent::Type type, QPointF global, Qt::MouseButton b, Qt::MouseButtons bs)
    {
        // The local position is worked out afresh for each event, because an earlier drag may have
        // moved the window under the pointer.
        QMouseEvent e(type, ball->mapFromGlobal(global), global, b, bs, Qt::NoModifier);
        QApplication::sendEvent(ball, &e);
    }
    int dragLines() const
    {
        const QStringList lines = logLines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const QString& l) { return l.startsWith("拖驿站："); }));
    }
};

TEST_F(BallViewTest, ATremblingClickStaysAClick)
{
    const QPointF at = window.mapToGlobal(QPointF(30, 30));
    press(at);
    drag(at + QPointF(1, 1));
    drag(at + QPointF(2, 0));
    // The distance is taken from the previous event, not from the press: the steps are 1.41 long,
    // while the pointer ends 3.16 from where it began.
    drag(at + QPointF(3, 1)); // every step 1.5 or less: a slow drift never moves the window
    EXPECT_TRUE(ball->dragging());
    release(at + QPointF(3, 1));
    EXPECT_EQ(window.pos(), QPoint(600, 400));
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(moves, 0);
    // The number in the log line counts the three moves, without the press and the release.
    EXPECT_TRUE(logLines().last().startsWith("拖驿站：3 个事件 / "));
    EXPECT_FALSE(ball->dragging());
}

TEST_F(BallViewTest, OnceOneEventMovesFurtherEveryEventMovesTheWindow)
{
    const QPointF at = window.mapToGlobal(QPointF(30, 30));
    press(at);
    drag(at + QPointF(1, 0));  // stays
    drag(at + QPointF(5, 0));  // 4: moves
    drag(at + QPointF(6, -1)); // tiny, but the window is moving now
    release(at + QPointF(6, -1));
    // The pointer travelled 6 to the right but the window 5: the first step of 1 was held back and
    // is not made up later. The steps of 4 and 1 give 605, and the last one also lifts the window
    // by 1 to 399.
    EXPECT_EQ(window.pos(), QPoint(605, 399));
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(dragLines(), 1);
}

TEST_F(BallViewTest, ARightPressOnlyAsksForTheMenu)
{
    const QPointF at = window.mapToGlobal(QPointF(20, 20));
    send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    // No release is sent, so the menu has to be asked for on the press itself.
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0], at.toPoint());
    EXPECT_FALSE(ball->dragging());
    EXPECT_EQ(opens, 0);
}

TEST_F(BallViewTest, RedrawsEveryEighthSecondOnlyWhileShownAndLoggedIn)
{
    EXPECT_FALSE(ball->ticking()); // logged out: no timer at all
    ball->setLogged(true);
    EXPECT_TRUE(ball->ticking());
    queue.advance(1);
    EXPECT_EQ(ball->pulse(), 8);

    // While dragged the tick does not redraw.
    const QPointF at = window.mapToGlobal(QPointF(30, 30));
    press(at);
    drag(at + QPointF(1, 0));
    // Half a second would be four ticks, yet the pulse stays at 8. A drag of 1 is enough for this,
    // although it leaves the window where it is.
    queue.advance(0.5);
    EXPECT_EQ(ball->pulse(), 8);
    release(at + QPointF(1, 0));

    window.hide();
    EXPECT_FALSE(ball->ticking());
    queue.advance(1);
    EXPECT_EQ(ball->pulse(), 8);
    window.show();
    EXPECT_TRUE(ball->ticking());
    ball->setLogged(false);
    EXPECT_FALSE(ball->ticking());
}

TEST_F(BallViewTest, ThePictureIsMadeOnlyWhenWhatItShowsChanges)
{
    ball->grab();
    ball->grab();
    // The count is cumulative, so the later values 2 and 3 mean one new picture per change;
    // setting the same online count twice adds one, not two.
    EXPECT_EQ(ball->picturesMade(), 1);
    ball->setOnlineCount(3);
    ball->setOnlineCount(3);
    ball->grab();
    ball->grab();
    EXPECT_EQ(ball->picturesMade(), 2);
    ball->setLogged(true);
    queue.advance(1); // eight ticks repaint the same picture
    ball->grab();
    EXPECT_EQ(ball->picturesMade(), 3);
    EXPECT_FALSE(ball->shape().isEmpty());
    EXPECT_FALSE(ball->shape().contains(QPoint(0, 0))); // the corners stay out of the shape
}
