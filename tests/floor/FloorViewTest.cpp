#include "floor/FloorView.h"

#include "FloorFixtures.h"
#include "ScriptedRandom.h"
#include "platform/ScreenGeometry.h"
#include "session/Log.h"
#include "support/FakeMainQueue.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using Person = DeskNet::Person;

namespace {

// Counts the paints a widget receives and keeps the region of the last one.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    QRegion last;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            last = static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton,
          Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void move(QWidget& w, QPointF at)
{
    send(w, QEvent::MouseMove, at);
}
void press(QWidget& w, QPointF at)
{
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void dragTo(QWidget& w, QPointF at)
{
    send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void release(QWidget& w, QPointF at)
{
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void leave(QWidget& w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&w, &event);
}

// Paints the floor now, so its hit rectangles and door are those of a fresh paint.
void paintNow(FloorView& floor)
{
    floor.repaint();
}

struct Floor : public ::testing::Test {
    testsupport::ScopedPrefs prefs; // bar size 1
    testsupport::FakeMainQueue clock;
    FloorView floor;
    void SetUp() override
    {
        floor.setWindowFlag(Qt::FramelessWindowHint);
        floor.resize(700, 156);
    }
    // Shows the floor with its timers stopped: the test runs the ticks itself, on the fake clock, so a
    // real tick in a slow moment cannot take its scripted random values.
    void show()
    {
        floor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&floor));
        for (QTimer* timer : floor.findChildren<QTimer*>())
            timer->stop();
    }
};

} // namespace

TEST_F(Floor, TimersRunOnlyWhileShown)
{
    const QList<QTimer*> timers = floor.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 2);
    QList<int> intervals;
    for (const QTimer* t : timers)
        intervals.append(t->interval());
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, QList<int>({50, 60'000}));
    EXPECT_FALSE(floor.timersRunning());
    floor.show();
    for (const QTimer* t : timers)
        EXPECT_TRUE(t->isActive());
    floor.hide();
    EXPECT_FALSE(floor.timersRunning());
    floor.show();
    EXPECT_TRUE(floor.timersRunning());
}

TEST_F(Floor, DebugModeShufflesNobody)
{
    qputenv("ORLO_DBG", "");
    floor.show();
    qunsetenv("ORLO_DBG");
    int active = 0;
    for (const QTimer* t : floor.findChildren<QTimer*>()) {
        if (t->isActive()) {
            ++active;
            EXPECT_EQ(t->interval(), 50);
        }
    }
    EXPECT_EQ(active, 1);
}

TEST_F(Floor, RepaintsOnlyWhileSomethingMovesAndNeverAsksFromInsideAPaint)
{
    floortest::ScriptedRandom random;
    show();
    PaintCounter counter(&floor);
    floor.setPeople(floortest::crowd(1));
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    // A newcomer: the paint plays the walk but asks for no further paint; the tick paces it.
    clock.advance(1);
    floor.setPeople(floortest::crowd(2));
    floor.repaint();
    const int afterWalkPaint = counter.paints;
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, afterWalkPaint);
    random.ints = {0, 0};
    random.doubles = {0.8, 0.8};
    clock.advance(0.05);
    floor.tick();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, afterWalkPaint + 1);

    // Everybody resting, the walk over: ticks paint nothing.
    clock.advance(1.2);
    random.doubles = {4.2, 4.2};
    floor.tick(); // motions end, rests begin
    QApplication::processEvents();
    const int resting = counter.paints;
    clock.advance(0.05);
    floor.tick();
    clock.advance(0.05);
    floor.tick();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, resting);

    // A hidden floor does nothing on a tick.
    floor.hide();
    clock.advance(10);
    floor.tick();
    EXPECT_TRUE(floor.scene().motions().isEmpty());
}

TEST_F(Floor, ATickPaintsOnlyWhereFiguresMoved)
{
    floortest::ScriptedRandom random;
    show();
    PaintCounter counter(&floor);
    QList<Person> people = floortest::crowd(4);
    people[1].act = people[2].act = people[3].act = QStringLiteral("away");
    floor.setPeople(people);
    QApplication::processEvents();
    ASSERT_EQ(counter.paints, 1);
    EXPECT_EQ(counter.last, QRegion(floor.rect()));
    const QRectF moving = floor.scene().hits()[0].rect;
    const QRectF still = floor.scene().hits()[3].rect;

    // u0 starts to nod: at its first instant nothing has moved yet, so nothing is painted.
    random.ints = {0};
    random.doubles = {1.0};
    clock.advance(0.05);
    floor.tick();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    // A quarter into the nod only u0's head is painted again.
    clock.advance(0.25);
    floor.tick();
    QApplication::processEvents();
    ASSERT_EQ(counter.paints, 2);
    const QRect painted = counter.last.boundingRect();
    EXPECT_TRUE(painted.intersects(moving.toAlignedRect()));
    EXPECT_FALSE(painted.intersects(still.toAlignedRect()));
    EXPECT_LT(painted.width() * painted.height(), floor.width() * floor.height() / 20);

    // A change of the pointer's hover paints the whole floor again.
    move(floor, still.center());
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 3);
    EXPECT_EQ(counter.last, QRegion(floor.rect()));
}

TEST_F(Floor, HoverPickAndDoorGoThroughTheCallbacks)
{
    show();
    floor.setPeople(floortest::crowd(3));
    floor.setMyID(QStringLiteral("u0"));
    std::vector<QString> picked;
    std::vector<bool> doorHovers;
    int doors = 0;
    int empties = 0;
    floor.onPick = [&](const Person& p) { picked.push_back(p.id); };
    floor.onDoorHover = [&](bool on) { doorHovers.push_back(on); };
    floor.onDoor = [&] { ++doors; };
    floor.onEmpty = [&](QMouseEvent* e) {
        ++empties;
        EXPECT_EQ(e->type(), QEvent::MouseButtonPress);
    };
    paintNow(floor);
    const QPointF u1 = floor.scene().hits()[1].rect.center();
    const QPointF u0 = floor.scene().hits()[0].rect.center();
    const QPointF door = floor.doorRect().center();
    const QPointF bare(400, 10);

    move(floor, u1);
    EXPECT_EQ(floor.scene().hoverID(), QString("u1"));
    EXPECT_EQ(floor.cursor().shape(), Qt::PointingHandCursor);
    move(floor, u0);
    EXPECT_EQ(floor.cursor().shape(), Qt::SizeHorCursor);
    move(floor, bare);
    EXPECT_EQ(floor.cursor().shape(), Qt::ArrowCursor);
    move(floor, door);
    move(floor, door + QPointF(2, 2));
    EXPECT_EQ(floor.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(doorHovers, std::vector<bool>({true}));
    leave(floor);
    leave(floor);
    EXPECT_EQ(doorHovers, std::vector<bool>({true, false}));

    press(floor, u1);
    release(floor, u1);
    EXPECT_EQ(picked, std::vector<QString>({"u1"}));
    EXPECT_EQ(floor.scene().selID(), QString("u1"));
    press(floor, u0); // the own figure: a drag, never a pick
    release(floor, u0);
    EXPECT_EQ(picked.size(), 1u);
    press(floor, door);
    EXPECT_EQ(doors, 1);
    press(floor, bare);
    EXPECT_EQ(empties, 1);
    // Other buttons do nothing here.
    send(floor, QEvent::MouseButtonPress, u1, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(picked.size(), 1u);
}

TEST_F(Floor, OwnFigureIsDraggedIntoOtherSlots)
{
    floor.resize(900, 156);
    show();
    floor.setPeople(floortest::crowd(5));
    floor.setMyID(QStringLiteral("u0"));
    floor.setMySlot(2);
    std::vector<int> moves;
    floor.onMoveMe = [&](int slot) { moves.push_back(slot); };
    paintNow(floor);
    const qreal w = floor.scene().slotW();
    const QPointF start = floor.scene().hits()[2].rect.center();
    press(floor, start);
    EXPECT_TRUE(floor.scene().draggingMe());
    dragTo(floor, start + QPointF(0.3 * w, 40));
    dragTo(floor, start + QPointF(0.7 * w, -40));
    dragTo(floor, start + QPointF(1.7 * w, 0));
    dragTo(floor, start + QPointF(9 * w, 0));
    dragTo(floor, start + QPointF(-9 * w, 0));
    EXPECT_EQ(moves, std::vector<int>({3, 4, 0}));
    EXPECT_EQ(floor.mySlot(), 0);
    // The release ends the drag wherever it happens.
    release(floor, QPointF(-500, -500));
    EXPECT_FALSE(floor.scene().draggingMe());
    dragTo(floor, start);
    EXPECT_EQ(moves.size(), 3u);
}

TEST_F(Floor, DebugModeLogsEveryPersonOnceInTopLeftScreenCoordinates)
{
    qputenv("ORLO_DBG", "1");
    floor.move(120, 340);
    show();
    floor.setPeople(floortest::crowd(2));
    paintNow(floor);
    paintNow(floor);
    qunsetenv("ORLO_DBG");
    const QPointF origin = platform::firstScreenGeometry().topLeft();
    QStringList expected;
    for (const FloorScene::Hit& hit : floor.scene().hits()) {
        const QPointF at = floor.geometry().topLeft() + hit.rect.center() - origin;
        expected.append(
            QStringLiteral("可点 %1 %2,%3").arg(hit.person.name).arg(int(at.x())).arg(int(at.y())));
    }
    const QString log = QString::fromUtf8(testsupport::readFile(Log::file()));
    for (const QString& line : expected)
        EXPECT_EQ(log.count(line), 1) << line.toStdString();
}

TEST_F(Floor, TheDoorWinsOverAFigureWalkingInThroughIt)
{
    show();
    floor.setPeople(floortest::crowd(1));
    floor.setPeople(floortest::crowd(2)); // u1 walks in from the door
    int doors = 0;
    std::vector<QString> picked;
    floor.onDoor = [&] { ++doors; };
    floor.onPick = [&](const Person& p) { picked.push_back(p.id); };
    paintNow(floor);
    const QRectF overlap = floor.scene().hits()[1].rect.intersected(floor.doorRect());
    ASSERT_FALSE(overlap.isEmpty());
    move(floor, overlap.center());
    EXPECT_TRUE(floor.scene().doorHot());
    EXPECT_EQ(floor.cursor().shape(), Qt::PointingHandCursor);
    press(floor, overlap.center());
    EXPECT_EQ(doors, 1);
    EXPECT_TRUE(picked.empty());
}
