#include "platform/Fonts.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace platform;

TEST(Fonts, FractionalPixelSizesBecomePoints)
{
    EXPECT_DOUBLE_EQ(pointSizeForPixels(12, 96), 9.0);
    EXPECT_DOUBLE_EQ(pointSizeForPixels(12.5, 96), 9.375);
    EXPECT_DOUBLE_EQ(pointSizeForPixels(12, 144), 6.0);
    EXPECT_DOUBLE_EQ(pointSizeForPixels(10, 0), 7.5); // no resolution known: 96
}

TEST(Fonts, HeadingFamilyFallsBackInOrder)
{
    const auto with = [](const QSet<QString>& families) {
        return [families](const QString& f) { return families.contains(f); };
    };
    const auto songti = headingFamily(with({"Songti SC", "Noto Serif CJK SC", "Noto Sans CJK SC"}));
    EXPECT_EQ(songti.family, "Songti SC");
    EXPECT_EQ(songti.weight, QFont::Bold);
    const auto serif = headingFamily(with({"Noto Serif CJK SC", "Noto Sans CJK SC"}));
    EXPECT_EQ(serif.family, "Noto Serif CJK SC");
    EXPECT_EQ(serif.weight, QFont::Bold);
    const auto system = headingFamily(with({"Noto Sans CJK SC"}));
    EXPECT_EQ(system.family, "Noto Sans CJK SC");
    EXPECT_EQ(system.weight, QFont::DemiBold);
}

TEST(Fonts, FontsRenderAtTheirPixelSize)
{
    const QFont font = systemFont(13.5);
    EXPECT_NEAR(font.pointSizeF() * logicalDpi() / 72.0, 13.5, 1e-9);
    EXPECT_EQ(headingFont(15).weight() >= QFont::DemiBold, true);
}
