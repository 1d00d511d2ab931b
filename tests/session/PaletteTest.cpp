/*
 * Checks the reading of hex colours, the scaling of a colour and the fixed palette values; text
 * that cannot be read yields the caller's fallback, not an error.
 */
#include "session/Palette.h"

#include <gtest/gtest.h>

TEST(Palette, HexColorReadsThreeAndSixDigitForms)
{
    const QColor fallback(1, 2, 3);
    const QColor aabbcc(0xAA, 0xBB, 0xCC);
    struct Case {
        std::optional<QString> text;
        QColor expected;
    };
    // Each digit of the short form is doubled, so #abc means AABBCC. White space is trimmed at the
    // ends but not accepted inside, and "#+abcde" has the right length yet is refused, although a
    // number parser might take the sign.
    const std::vector<Case> cases = {
        {"#abc", aabbcc},
        {"#ABC", aabbcc},
        {" \n#aabbcc\t", aabbcc},
        {"#AaBbCc", aabbcc},
        {"#9E2B26", QColor(158, 43, 38)},
        {"abc", fallback},
        {"aabbcc", fallback},
        {"#", fallback},
        {"#ab", fallback},
        {"#abcd", fallback},
        {"#abcde", fallback},
        {"#abcdeff", fallback},
        {"#aabbccdd", fallback},
        {"#aabbcg", fallback},
        {"#aa bcc", fallback},
        {"#+abcde", fallback},
        {"", fallback},
        {std::nullopt, fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexColor(c.text, fallback), c.expected) << c.text.value_or("(none)").toStdString();
}

TEST(Palette, ScaledMultipliesAndCapsAtOne)
{
    const QColor c = QColor::fromRgbF(0.6f, 0.4f, 0.2f, 0.5f);
    struct Case {
        qreal factor;
        qreal r, g, b;
    };
    // Only red, green and blue are scaled; alpha stays 0.5. Factor 2 would bring red to 1.2, so it
    // stops at 1. The tolerance absorbs QColor's 16-bit channels.
    const std::vector<Case> cases = {
        {2, 1.0, 0.8, 0.4},
        {0, 0, 0, 0},
        {1, 0.6, 0.4, 0.2},
        {0.5, 0.3, 0.2, 0.1},
    };
    for (const Case& k : cases) {
        const QColor s = scaled(c, k.factor);
        EXPECT_NEAR(s.redF(), k.r, 1e-4) << k.factor;
        EXPECT_NEAR(s.greenF(), k.g, 1e-4) << k.factor;
        EXPECT_NEAR(s.blueF(), k.b, 1e-4) << k.factor;
        EXPECT_NEAR(s.alphaF(), 0.5, 1e-4) << k.factor;
    }
    // An HSV colour is converted to RGB first.
    EXPECT_EQ(scaled(QColor::fromHsv(0, 255, 255), 1).toRgb(), QColor(255, 0, 0));
}

TEST(Palette, PalettesHoldTheirColours)
{
    EXPECT_EQ(Ink::paper(), QColor(251, 246, 233));
    // rgb() carries alpha in its top byte, so that byte is masked off here and checked separately
    // below, to about half a step of 1/255.
    EXPECT_EQ(Ink::line().rgb() & 0xFFFFFF, 0x6E5A3Cu);
    EXPECT_NEAR(Ink::line().alphaF(), 0.18, 0.002);
    EXPECT_EQ(Gong::wall(), QColor(158, 43, 38));
    EXPECT_EQ(Gong::goldD(), QColor(148, 116, 43));
    EXPECT_EQ(Gong::woodD(), QColor(71, 47, 31));
}
