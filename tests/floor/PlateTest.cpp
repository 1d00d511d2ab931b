#include "floor/PixelFigure.h"

#include "ImageProbe.h"
#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

TEST(Plate, LongNamesAreCutAtTheirEndWithAnEllipsis)
{
    EXPECT_EQ(PixelFigure::plateText(QStringLiteral("小明"), false), QStringLiteral("小明"));
    const QString longName = QStringLiteral("一个非常非常非常长的名字超过了宽度");
    const QString plain = PixelFigure::plateText(longName, false);
    const QString hot = PixelFigure::plateText(longName, true);
    ASSERT_TRUE(plain.endsWith(QChar(0x2026)));
    EXPECT_TRUE(longName.startsWith(plain.chopped(1)));
    EXPECT_LE(QFontMetricsF(platform::systemFont(10, QFont::DemiBold)).horizontalAdvance(plain), 96);
    // The bold face of a hot plate is no narrower, so it cuts no later.
    EXPECT_LE(hot.size(), plain.size());
}

namespace {

QImage plateImage(const QString& name, bool hot, bool away)
{
    QImage image = floortest::canvas(160, 60);
    QPainter p(&image);
    PixelFigure::plate(p, name, 80, 25, hot, away);
    return image;
}

// Counts pixels whose colour is close to `colour` in the rectangle.
int count(const QImage& image, const QRect& r, const QColor& colour)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += floortest::near(image.pixelColor(x, y), colour, 40) ? 1 : 0;
    return n;
}

} // namespace

TEST(Plate, NameIsWhiteOrBrightWithADarkShadowAndTheAwayMarkSitsUpRight)
{
    const QImage plain = plateImage(QStringLiteral("小明"), false, false);
    const QImage hot = plateImage(QStringLiteral("小明"), true, false);
    const QImage away = plateImage(QStringLiteral("小明"), false, true);
    floortest::keep(away, "plate-away");
    const QRect nameBox(32, 25, 96, 14);
    EXPECT_GT(count(plain, nameBox, Qt::white), 10);
    EXPECT_EQ(count(plain, nameBox, Gong::bright()), 0);
    EXPECT_GT(count(hot, nameBox, Gong::bright()), 10);
    // The shadow darkens the surroundings of the text, but not far away.
    EXPECT_GT(plain.pixelColor(68, 33).alpha(), 0);
    EXPECT_EQ(plain.pixelColor(5, 5).alpha(), 0);

    const QColor blue(0x96, 0xD6, 0xFF);
    EXPECT_EQ(count(plain, plain.rect(), blue), 0);
    // The "z" has its top-left corner at (cx + 13, y − 9), partly above the name.
    EXPECT_GT(count(away, QRect(93, 16, 10, 12), blue), 3);
    EXPECT_EQ(count(away, QRect(0, 0, 92, 60), blue), 0);
}
