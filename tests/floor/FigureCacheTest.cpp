#include "floor/FigureCache.h"

#include "ImageProbe.h"
#include "floor/PixelFigure.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct Placed {
    Look look;
    qreal x, feet, alpha, headX, headY;
};

std::vector<Placed> row()
{
    Look hatted;
    hatted.hatID = QStringLiteral("guan");
    hatted.hairID = QStringLiteral("long");
    Look shades;
    shades.glasses = true;
    shades.top = QColor(0x3F, 0x6B, 0x8E);
    return {{Look(), 10.3, 70, 1, 0, 0},
            {hatted, 52.77, 70.5, 1, 0.4, -1.1},
            {shades, 95.125, 68.2, 0.62, -0.9, 2.2},
            {Look(), 140.6, 70, 1, 0, 2.7}};
}

QImage paintRow(qreal dpr, FigureCache* cache, qreal scale)
{
    QImage image = floortest::canvas(200, 110, dpr);
    QPainter p(&image);
    p.translate(3, 0); // a translated painter still copies from the cache
    for (const Placed& f : row()) {
        if (cache) {
            cache->drawFigure(p, f.look, f.x, f.feet, f.alpha, scale, f.headX, f.headY);
            cache->drawPlate(p, QStringLiteral("小明"), std::round(f.x + 13 * scale), 8, f.alpha == 1,
                             f.alpha < 1);
        } else {
            PixelFigure::draw(p, f.look, f.x, f.feet, f.alpha, scale, f.headX, f.headY);
            PixelFigure::plate(p, QStringLiteral("小明"), std::round(f.x + 13 * scale), 8, f.alpha == 1,
                               f.alpha < 1);
        }
    }
    return image;
}

} // namespace

// Plates stand on whole pixels (text is laid on whole pixels anyway); figures anywhere.
TEST(FigureCache, CopiesMatchDirectPaintingWithinASixteenthOfAPixel)
{
    for (const qreal dpr : {1.0, 2.0}) {
        for (const qreal scale : {1.14, 1.32, 1.54}) {
            FigureCache cache;
            const QImage direct = paintRow(dpr, nullptr, scale);
            const QImage cached = paintRow(dpr, &cache, scale);
            // Painting the same row again takes every image from the cache.
            const int kept = cache.count();
            EXPECT_EQ(paintRow(dpr, &cache, scale), cached);
            EXPECT_EQ(cache.count(), kept);
            // Edges may move by up to a sixteenth of a pixel, which changes a sharp edge's pixels by at
            // most a quarter and the picture as a whole by less than a level.
            const floortest::Difference d = floortest::compare(cached, direct, 64);
            EXPECT_EQ(d.pixelsAbove, 0) << "dpr " << dpr << " scale " << scale << " largest " << d.largest;
            EXPECT_LT(d.mean, 1.0) << "dpr " << dpr << " scale " << scale;
            floortest::keep(cached, QStringLiteral("cache-%1-%2").arg(dpr).arg(scale));
            floortest::keep(direct, QStringLiteral("direct-%1-%2").arg(dpr).arg(scale));
        }
    }
}

TEST(FigureCache, KeysEveryThingThatChangesThePixels)
{
    FigureCache cache;
    QImage image = floortest::canvas(100, 100);
    QPainter p(&image);
    Look look;
    cache.drawFigure(p, look, 10, 80, 1, 1.32, 0, 0);
    EXPECT_EQ(cache.count(), 2);                      // body and head
    cache.drawFigure(p, look, 30, 80, 1, 1.32, 0, 0); // a whole pixel further: same images
    EXPECT_EQ(cache.count(), 2);
    cache.drawFigure(p, look, 10.5, 80, 1, 1.32, 0, 0); // half a pixel: both layers anew
    EXPECT_EQ(cache.count(), 4);
    cache.drawFigure(p, look, 10, 80, 1, 1.32, 0, 1 / 1.32); // head one pixel lower: same head image
    EXPECT_EQ(cache.count(), 4);
    cache.drawFigure(p, look, 10, 80, 0.62, 1.32, 0, 0);
    EXPECT_EQ(cache.count(), 6);
    cache.drawFigure(p, look, 10, 80, 1, 1.54, 0, 0);
    EXPECT_EQ(cache.count(), 8);
    look.glasses = true; // the body does not change
    cache.drawFigure(p, look, 10, 80, 1, 1.32, 0, 0);
    EXPECT_EQ(cache.count(), 9);
    look.top = Qt::white; // the head does not change
    cache.drawFigure(p, look, 10, 80, 1, 1.32, 0, 0);
    EXPECT_EQ(cache.count(), 10);
    cache.drawPlate(p, QStringLiteral("甲"), 50, 10, false, false);
    cache.drawPlate(p, QStringLiteral("甲"), 50, 10, true, false);
    cache.drawPlate(p, QStringLiteral("甲"), 50, 10, false, true);
    cache.drawPlate(p, QStringLiteral("乙"), 50, 10, false, false);
    cache.drawPlate(p, QStringLiteral("乙"), 60, 10, false, false);
    EXPECT_EQ(cache.count(), 14);
}

TEST(FigureCache, ForgetsTheLeastRecentlyUsedBeyondItsBound)
{
    FigureCache cache(200 * 1024);
    QImage image = floortest::canvas(100, 100);
    QPainter p(&image);
    for (int i = 0; i < 50; ++i) {
        Look look;
        look.top = QColor(i, 0, 0);
        cache.drawFigure(p, look, 10, 80, 1, 1.32, 0, 0);
    }
    EXPECT_LT(cache.count(), 50);
    EXPECT_GT(cache.count(), 2);
}

TEST(FigureCache, PaintsDirectlyThroughAScaledPainter)
{
    FigureCache cache;
    QImage viaCache = floortest::canvas(100, 140);
    QImage direct = floortest::canvas(100, 140);
    {
        QPainter p(&viaCache);
        p.scale(2, 2);
        cache.drawFigure(p, Look(), 5, 60, 1, 1.32, 0, 0);
        QPainter q(&direct);
        q.scale(2, 2);
        PixelFigure::draw(q, Look(), 5, 60, 1, 1.32);
    }
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(viaCache, direct);
}
