#include "platform/Symbols.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(Symbols, EveryNameThePanelsAndCardsUseIsPaintedInOneColour)
{
    const QColor red(178, 58, 44);
    const QStringList names =
        QStringLiteral("person.crop.square envelope person.2 house slider.horizontal.3 circle.grid.3x3 "
                       "circle.grid.cross pawprint triangle rectangle.on.rectangle crown scope "
                       "paintbrush character.book.closed bus hand.wave bubble.left.and.bubble.right "
                       "paperclip cup.and.saucer gamecontroller hand.raised.slash")
            .split(u' ');
    for (const QString& text : names) {
        const std::string name = text.toStdString();
        ASSERT_TRUE(platform::hasSymbol(text)) << name;
        EXPECT_EQ(platform::symbolSize(text, 15), QSizeF(18, 18)) << name;
        const QImage image = platform::symbolImage(text, 15, red, 2);
        ASSERT_EQ(image.size(), QSize(36, 36)) << name;
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(18, 18));
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 200)
                    continue;
                ++painted;
                EXPECT_NEAR(c.red(), red.red(), 2) << name;
                EXPECT_NEAR(c.green(), red.green(), 2) << name;
            }
        }
        EXPECT_GT(painted, 20) << name;
    }
}

TEST(Symbols, AnUnknownNameGivesNothing)
{
    EXPECT_FALSE(platform::hasSymbol("gamecontroller.fill.xyz"));
    EXPECT_TRUE(platform::symbolSize("nope", 15).isEmpty());
    EXPECT_TRUE(platform::symbolImage("nope", 15, Qt::black).isNull());
    EXPECT_TRUE(platform::symbolImage("house", 0, Qt::black).isNull());
}
