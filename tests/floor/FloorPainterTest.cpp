/*
 * Paints frames laid out by a FloorScene and compares the images pixel by pixel: cached against
 * direct painting, and partial repaints against whole ones. The scene produces a FloorFrame for a
 * size and a time, and the painter turns it into pixels, keeping figures and backdrops between
 * calls. Pointer calls work on the hit areas of the last layout, so the tests lay out once before
 * pointing and again afterwards to get a frame that shows the effect. Scripted random numbers keep
 * the idle motions the same from run to run.
 */
#include "floor/FloorPainter.h"

#include "FloorFixtures.h"
#include "ImageProbe.h"
#include "ScriptedRandom.h"
#include "floor/FloorScene.h"
#include "session/Palette.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A floor with a bit of everything: idle motions under way, a newcomer walking in, a hovered figure,
// the own figure, people who are away.
FloorFrame busyFrame(FloorScene& scene, const QSizeF& size)
{
    floortest::ScriptedRandom random;
    random.doubles = {0.1, 0.9, 0.3, 0.7, 0.5, 0.2, 0.8, 0.4, 0.6, 0.05, 0.95};
    QList<DeskNet::Person> people = floortest::crowd(11);
    // Eleven people are there from time 100 and the twelfth appears at 200, so at 200.35 that one
    // is still on the way in from the door.
    scene.setPeople(people, 100);
    people.append(floortest::crowd(12).last());
    scene.setPeople(people, 200);
    scene.setMyID(QStringLiteral("u2"));
    scene.setMySlot(3);
    random.ints = {0, 4, 7, 9, 1, 5, 8, 9, 2, 6, 3, 9};
    random.doubles = {1.0, 1.2, 0.9, 2.2, 1.1, 1.3, 0.85, 2.0, 1.4, 0.8};
    scene.tick(200.1, false);
    // Needed for its hit areas only; the frame that shows the hovered figure comes from the layout
    // after pointerMoved.
    scene.layout(size, 1, 200.3);
    scene.pointerMoved(scene.hits()[5].rect.center());
    return scene.layout(size, 1, 200.35);
}

// The image has the frame's size in logical pixels; dpr only adds device pixels.
QImage paint(FloorPainter& painter, const FloorFrame& frame, qreal dpr)
{
    QImage image = floortest::canvas(int(frame.size.width()), int(frame.size.height()), dpr);
    QPainter p(&image);
    painter.paint(p, frame);
    return image;
}

} // namespace

TEST(FloorPainter, CachedFrameMatchesTheDirectOne)
{
    FloorScene scene;
    const FloorFrame frame = busyFrame(scene, QSizeF(640, 156));
    // Makes sure nobody was left out for lack of room, or the comparison would cover less than it
    // seems to.
    ASSERT_EQ(frame.figures.size(), 12u);
    for (const qreal dpr : {1.0, 2.0}) {
        FloorPainter cached;
        FloorPainter direct;
        direct.setCaching(false);
        const QImage a = paint(cached, frame, dpr);
        const QImage b = paint(direct, frame, dpr);
        floortest::keep(a, QStringLiteral("floor-cached-%1").arg(dpr));
        floortest::keep(b, QStringLiteral("floor-direct-%1").arg(dpr));
        // Cached figures may sit a fraction of a pixel off, so sharp edges may differ by up to 64
        // levels of 255; the mean keeps the whole picture close.
        const floortest::Difference d = floortest::compare(a, b, 64);
        EXPECT_EQ(d.pixelsAbove, 0) << "dpr " << dpr << " largest " << d.largest;
        EXPECT_LT(d.mean, 0.5) << "dpr " << dpr;
        // A second paint of the same frame copies everything.
        EXPECT_EQ(paint(cached, frame, dpr), a);
    }
}

TEST(FloorPainter, MarksHotAndOwnFigures)
{
    FloorScene scene;
    QList<DeskNet::Person> people = floortest::crowd(3);
    scene.setPeople(people, 100);
    scene.setMyID(QStringLiteral("u1"));
    scene.setMySlot(1);
    scene.layout(QSizeF(700, 156), 1, 100);
    scene.press(scene.hits()[2].rect.center()); // picks u2: it keeps a halo
    const FloorFrame frame = scene.layout(QSizeF(700, 156), 1, 100);
    FloorPainter painter;
    const QImage image = paint(painter, frame, 1);
    const qreal S = frame.scale;
    // The halo reaches 4 beside the figure box; the ring lies under the own figure's feet.
    const FloorFigure& picked = frame.figures[2];
    EXPECT_TRUE(picked.hot);
    // Two pixels left of the figure's box and 22 units above the feet. The same spot beside figure
    // 0 must be clear, which shows that the paint here is the halo.
    EXPECT_GT(image.pixelColor(int(picked.x - 2), int(picked.feet - 22 * S)).alpha(), 0);
    EXPECT_EQ(image.pixelColor(int(frame.figures[0].x - 2), int(frame.figures[0].feet - 22 * S)).alpha(), 0);
    const FloorFigure& own = frame.figures[1];
    EXPECT_TRUE(own.own);
    // 13·S is half the figure's width, so this is 15 left of its middle at the height of the feet.
    const QColor ring = image.pixelColor(int(own.x + 13 * S - 15), int(own.feet));
    EXPECT_GT(ring.alpha(), 0);
    EXPECT_GT(ring.red(), ring.blue());
}

TEST(FloorPainter, KeepsTheBackdropPerSizeHoverAndUnreadCount)
{
    FloorScene scene;
    FloorPainter painter;
    const QSizeF size(600, 156);
    paint(painter, scene.layout(size, 1, 0), 1);
    paint(painter, scene.layout(size, 1, 0), 1);
    EXPECT_EQ(painter.backdropsMade(), 1);
    // Hovering the door makes the lit backdrop once; going back and forth paints nothing anew.
    scene.layout(size, 1, 0);
    scene.pointerMoved(scene.doorRect().center());
    paint(painter, scene.layout(size, 1, 0), 1);
    scene.pointerLeft();
    paint(painter, scene.layout(size, 1, 0), 1);
    scene.pointerMoved(scene.doorRect().center());
    paint(painter, scene.layout(size, 1, 0), 1);
    // One plain and one lit backdrop. Had only the latest been kept, going back and forth would
    // have made four.
    EXPECT_EQ(painter.backdropsMade(), 2);
    // The pointer is still on the door, so this asks for one new backdrop, lit and with mail.
    scene.setUnread(3);
    paint(painter, scene.layout(size, 1, 0), 1);
    EXPECT_EQ(painter.backdropsMade(), 3);
    paint(painter, scene.layout(QSizeF(601, 156), 1, 0), 1);
    paint(painter, scene.layout(QSizeF(601, 156), 1, 0), 2);
    // The new width makes the fourth and the doubled pixel ratio the fifth, although the size is
    // the same.
    EXPECT_EQ(painter.backdropsMade(), 5);
    // A floor too narrow to show anything paints nothing at all.
    const QImage narrow = paint(painter, scene.layout(QSizeF(60, 156), 1, 0), 1);
    EXPECT_EQ(narrow.pixelColor(30, 140).alpha(), 0);
}

TEST(FloorPainter, RepaintingOnlyTheChangesGivesTheWholeNextFrame)
{
    // Three seconds of a crowd idling while a newcomer walks in and the pointer comes onto a figure.
    floortest::ScriptedRandom random;
    FloorScene scene;
    const QSizeF size(980, 156);
    QList<DeskNet::Person> people = floortest::crowd(25);
    scene.setPeople(people, 100);
    scene.setMyID(QStringLiteral("u3"));
    scene.setMySlot(4);
    std::vector<FloorFrame> frames = {scene.layout(size, 1, 100)};
    random.ints = {0, 4, 7, 9, 1, 5, 8, 9, 2, 6, 3, 9, 0, 4, 7};
    random.doubles = {1.0, 1.2, 0.9, 2.2, 1.1, 1.3, 0.85, 2.0, 1.4, 0.8, 1.25, 1.8, 0.95, 1.05, 1.15};
    double now = 100;
    for (int i = 1; i <= 60; ++i) {
        now += 0.05;
        if (i == 10) {
            // Arrives in step 10, at 100.5, so the walk falls within the recorded three seconds.
            people.append(floortest::crowd(26).last());
            scene.setPeople(people, now);
        }
        if (i == 30)
            scene.pointerMoved(scene.hits()[7].rect.center());
        scene.tick(now, false);
        frames.push_back(scene.layout(size, 1, now));
    }

    // A frame in which nobody moved paints nothing; the others mostly paint heads, not the floor.
    int unchanged = 0;
    double area = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const QRegion dirty = FloorPainter::changes(frames[i - 1], frames[i]);
        unchanged += dirty.isEmpty() ? 1 : 0;
        for (const QRect& r : dirty)
            area += r.width() * r.height();
    }
    EXPECT_GT(unchanged, 0);
    // Averaged over the 60 steps, less than a third of the 980 by 156 floor is painted again.
    EXPECT_LT(area / (size.width() * size.height() * (frames.size() - 1)), 1.0 / 3);

    for (const qreal dpr : {1.0, 2.0}) {
        FloorPainter partly;
        FloorPainter wholly;
        // This image is carried through all the frames, so a pixel that changes left out of a
        // dirty region stays stale and shows up in the comparison.
        QImage shown = paint(partly, frames[0], dpr);
        for (size_t i = 1; i < frames.size(); ++i) {
            const QRegion dirty = FloorPainter::changes(frames[i - 1], frames[i]);
            {
                // The window system clears what is painted again.
                QPainter p(&shown);
                // With the usual SourceOver, filling with a transparent colour would change
                // nothing; Source replaces the old pixels.
                p.setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect& r : dirty)
                    p.fillRect(r, Qt::transparent);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                partly.paint(p, frames[i], dirty);
            }
            // Exact equality, with no tolerance: both painters use the cache, so a partial repaint
            // must give the very same pixels.
            ASSERT_EQ(shown, paint(wholly, frames[i], dpr)) << "dpr " << dpr << " frame " << i;
        }
    }
}

TEST(FloorPainter, PaintsExactlyTheDirtyRegionWhateverItsShape)
{
    FloorScene scene;
    const FloorFrame frame = busyFrame(scene, QSizeF(640, 156));
    FloorPainter painter;
    const QImage whole = paint(painter, frame, 1);
    // Shapes whose bounding rectangle is larger than the region, apart from the first. A painter
    // that clipped to the bounding rectangle would pass that one and fail the others.
    const struct {
        const char* name;
        QRegion dirty;
    } cases[] = {
        {"one rectangle", QRegion(100, 20, 60, 100)},
        {"columns of different heights",
         QRegion(40, 60, 30, 80) + QRegion(90, 10, 40, 140) + QRegion(300, 100, 50, 20)},
        {"an L", QRegion(200, 20, 30, 120) + QRegion(200, 110, 120, 30)},
        {"a frame with a hole", QRegion(400, 10, 120, 130) - QRegion(430, 40, 60, 60)},
    };
    for (const auto& c : cases) {
        // Everything outside the region keeps what it shows, here a colour the floor never paints.
        QImage shown(whole.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::magenta);
        {
            QPainter p(&shown);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : c.dirty)
                p.fillRect(r, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.paint(p, frame, c.dirty);
        }
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                // Inside the region the pixel must equal the whole painting, outside it must still
                // be magenta, so both missing paint and paint that spills over are caught.
                const QRgb want =
                    c.dirty.contains(QPoint(x, y)) ? whole.pixel(x, y) : QColor(Qt::magenta).rgba();
                ASSERT_EQ(shown.pixel(x, y), want) << c.name << " at " << x << "," << y;
            }
        }
    }
}
