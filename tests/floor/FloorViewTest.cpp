#include "floor/FloorView.h"

#include "FloorFixtures.h"
#include "ScriptedRandom.h"
#include "platform/ScreenGeometry.h"
#include "session/Log.h"
#include "support/FakeMainQueue.h"
#include "session/SessionEnv.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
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

// How often the spacing of a person was drawn: once when the person is first laid out, and for
// everybody who may move at every shuffle.
qsizetype spacingDraws(const floortest::ScriptedRandom& random)
{
    return std::count(random.doubleRanges.cbegin(), random.doubleRanges.cend(),
                      std::pair<double, double>(0, 1));
}

struct Floor : public ::testing::Test {
    testsupport::ScopedPrefs prefs; // bar size 1
    // The floor's timers run on this queue: the test moves its clock, and the ticks and shuffles
    // happen then and only then, so a slow moment cannot take the scripted random values.
    testsupport::FakeMainQueue clock;
    FloorView floor;
    void SetUp() override
    {
        floor.setWindowFlag(Qt::FramelessWindowHint);
        floor.resize(700, 156);
    }
    void show()
    {
        floor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&floor));
    }
};

// The picture of the floor as it paints now, or as it stands at rest.
QImage pictureOf(FloorView& floor, bool atRest)
{
    QImage picture(floor.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    floor.setPaintingAtRest(atRest);
    floor.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    floor.setPaintingAtRest(false);
    return picture;
}

} // namespace

TEST_F(Floor, TimersRunOnlyWhileShown)
{
    floortest::ScriptedRandom random; // idle motions last 0.8 s, rests 1.2 s
    floor.setPeople(floortest::crowd(2));
    EXPECT_FALSE(floor.timersRunning());
    clock.advance(120);
    EXPECT_TRUE(floor.scene().motions().isEmpty());

    show();
    EXPECT_TRUE(floor.timersRunning());
    const qsizetype drawn = spacingDraws(random);
    // The animation ticks every 0.05 s: its first tick sets both figures in motion, later ones end it.
    clock.advance(0.04);
    EXPECT_TRUE(floor.scene().motions().isEmpty());
    clock.advance(0.02);
    EXPECT_EQ(floor.scene().motions().size(), 2);
    clock.advance(0.77);
    EXPECT_EQ(floor.scene().motions().size(), 2);
    clock.advance(0.12); // a tick ends the motions 0.8 s after they began
    EXPECT_TRUE(floor.scene().motions().isEmpty());
    // The shuffle comes every 60 s.
    clock.advance(59.9 - 0.95);
    EXPECT_EQ(spacingDraws(random), drawn);
    clock.advance(0.2);
    EXPECT_EQ(spacingDraws(random), drawn + 2);

    floor.hide();
    EXPECT_FALSE(floor.timersRunning());
    clock.advance(120);
    EXPECT_EQ(spacingDraws(random), drawn + 2);

    show();
    EXPECT_TRUE(floor.timersRunning());
    clock.advance(60.1);
    EXPECT_EQ(spacingDraws(random), drawn + 4);
}

TEST_F(Floor, DebugModeShufflesNobody)
{
    floortest::ScriptedRandom random;
    floor.setPeople(floortest::crowd(2));
    qputenv("ORLO_DBG", "");
    show();
    qunsetenv("ORLO_DBG");
    const qsizetype drawn = spacingDraws(random);
    clock.advance(0.06);
    EXPECT_EQ(floor.scene().motions().size(), 2); // the animation runs
    clock.advance(180);
    EXPECT_EQ(spacingDraws(random), drawn);
}

TEST_F(Floor, RepaintsOnlyWhileSomethingMovesAndNeverAsksFromInsideAPaint)
{
    floortest::ScriptedRandom random;
    QList<Person> people = floortest::crowd(2);
    people[0].act = QStringLiteral("away"); // only the newcomer moves
    show();
    PaintCounter counter(&floor);
    floor.setPeople(people.mid(0, 1));
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    // Nothing moves: the ticks (every 0.05 s from the show) paint nothing.
    clock.advance(0.951);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    // A newcomer: the paint plays the walk but asks for no further paint; the tick paces it.
    floor.setPeople(people);
    floor.repaint();
    const int afterWalkPaint = counter.paints;
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, afterWalkPaint);
    random.ints = {0};
    random.doubles = {0.8};
    clock.advance(0.05); // the tick at 1.0 s
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, afterWalkPaint + 1);

    // Everybody resting, the walk over: ticks paint nothing.
    random.doubles = {4.2};
    clock.advance(1.2); // the nod ends at 1.8 s, the walk at 2.1 s
    QApplication::processEvents();
    EXPECT_TRUE(floor.scene().motions().isEmpty());
    const int resting = counter.paints;
    clock.advance(0.1);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, resting);

    // A hidden floor does nothing on a tick.
    floor.hide();
    clock.advance(10);
    floor.tick();
    EXPECT_TRUE(floor.scene().motions().isEmpty());
}

TEST_F(Floor, IsLaidOutWhenWhatItShowsChangesAndAPaintOnlyPaints)
{
    const auto hitRects = [&] {
        QList<QRectF> rects;
        for (const FloorScene::Hit& hit : floor.scene().hits())
            rects.append(hit.rect);
        return rects;
    };
    show();
    floor.setPeople(floortest::crowd(3));
    // The door and the figures answer the pointer before any paint, and the cursor follows them.
    ASSERT_EQ(floor.scene().hits().size(), 3);
    EXPECT_FALSE(floor.doorRect().isEmpty());
    const QPointF u2 = floor.scene().hits()[2].rect.center();
    move(floor, u2);
    EXPECT_EQ(floor.cursor().shape(), Qt::PointingHandCursor);
    floor.setPeople(floortest::crowd(2));
    EXPECT_EQ(floor.cursor().shape(), floor.scene().cursorAt(u2));

    // A newcomer walks in: a paint between two ticks shows the frame laid out when it came and
    // moves nothing.
    floor.setPeople(floortest::crowd(4));
    const QList<QRectF> laidOut = hitRects();
    ASSERT_EQ(laidOut.size(), 4);
    clock.advance(0.02);
    floor.repaint();
    EXPECT_EQ(hitRects(), laidOut);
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
    clock.advance(0.06); // the first tick, 0.05 s after the show
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    // A quarter into the nod only u0's head is painted again, once for the ticks that came meanwhile.
    clock.advance(0.25);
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

TEST_F(Floor, AtRestItPaintsNoIdleMotionAndTellsWhatOnlyIdlingRepainted)
{
    floortest::ScriptedRandom random;
    show();
    QList<Person> people = floortest::crowd(4);
    people[1].act = people[2].act = people[3].act = QStringLiteral("away");
    floor.setPeople(people);
    QApplication::processEvents();
    const QImage still = pictureOf(floor, false);
    floor.takeIdleRegion();

    // u0 sways (moving its figure and plate sideways) for 2 s.
    PaintCounter counter(&floor);
    random.ints = {9};
    random.doubles = {2.0};
    clock.advance(0.06);
    clock.advance(0.4);
    QApplication::processEvents();
    ASSERT_EQ(counter.paints, 1);
    const QRegion repainted = counter.last;
    EXPECT_NE(pictureOf(floor, false), still);
    EXPECT_EQ(pictureOf(floor, true), still);
    EXPECT_EQ(floor.takeIdleRegion(), repainted);
    EXPECT_TRUE(floor.takeIdleRegion().isEmpty()); // taken

    // The hover of the pointer is no idle motion, even where u0 sways at the same time.
    move(floor, floor.scene().hits()[3].rect.center());
    clock.advance(0.1);
    QApplication::processEvents();
    EXPECT_TRUE(floor.takeIdleRegion().isEmpty());
}

TEST_F(Floor, HoverPickAndDoorGoThroughTheSignals)
{
    show();
    floor.setPeople(floortest::crowd(3));
    floor.setMyID(QStringLiteral("u0"));
    std::vector<QString> picked;
    std::vector<bool> doorHovers;
    int doors = 0;
    int empties = 0;
    QObject::connect(&floor, &FloorView::picked, [&](const Person& p) { picked.push_back(p.id); });
    QObject::connect(&floor, &FloorView::doorHoverChanged, [&](bool on) { doorHovers.push_back(on); });
    QObject::connect(&floor, &FloorView::doorPressed, [&] { ++doors; });
    QObject::connect(&floor, &FloorView::emptyPressed, [&](QMouseEvent* e) {
        ++empties;
        EXPECT_EQ(e->type(), QEvent::MouseButtonPress);
    });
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
    QObject::connect(&floor, &FloorView::mySlotDragged, [&](int slot) { moves.push_back(slot); });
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
    clock.runReady();
    paintNow(floor);
    floor.setUnread(3);
    clock.runReady();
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
    QObject::connect(&floor, &FloorView::doorPressed, [&] { ++doors; });
    QObject::connect(&floor, &FloorView::picked, [&](const Person& p) { picked.push_back(p.id); });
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
