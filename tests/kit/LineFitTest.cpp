/*
 * Checks that a line of text is cut to a given width without splitting a character, and that emoji
 * are measured and recognised correctly. Sample emoji and a prefix check, defined first, serve a
 * table of texts and widths that compares each cut line with its source. The other tests hold
 * estimated emoji widths against Qt's font metrics and tell emoji from plain characters.
 */
#include "kit/LineFit.h"
#include "platform/Fonts.h"
#include "platform/TextRules.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

QString codePoints(std::initializer_list<char32_t> cps)
{
    return QString::fromUcs4(std::data(cps), qsizetype(cps.size()));
}

// Each of these is several code points shown as one character: kFamily is three emoji linked by
// two zero-width joiners, eight UTF-16 units in all.
const QString kFlag = codePoints({0x1F1E8, 0x1F1F3});
const QString kToned = codePoints({0x1F44D, 0x1F3FD});
const QString kKeycap = codePoints({u'7', 0xFE0F, 0x20E3});
const QString kFamily = codePoints({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});

// Whether `shown` (without a final "…") is made of whole characters of `text` from its start.
bool wholeCharactersOf(const QString& shown, const QString& text)
{
    QString head = shown;
    // An ellipsis that belongs to the text itself stays, since `shown` is then already a prefix of
    // it.
    if (head.endsWith(QStringLiteral("…")) && !text.startsWith(head))
        head.chop(1);
    // A prefix alone is not enough: the first half of kFlag is one too, but the first whole
    // character of the text is longer than that half.
    return text.startsWith(head) && platform::firstCharacters(text, platform::characterCount(head)) == head;
}

} // namespace

TEST(LineFit, ALineShowsTheWholeCharactersThatFitAndEndsInAnEllipsisWhenCut)
{
    const QFont font = platform::systemFont(11);
    const QFontMetricsF metrics(font);
    struct Case {
        const char* what;
        QString text;
        qreal room;
        bool ellipsis;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"empty", "", 100, true, false},
        {"short", "小镇广场今晚放烟花", 400, true, false},
        {"exactly as wide as the room", "town", metrics.horizontalAdvance("town"), true, false},
        {"too long", QString(300, u'长'), 200, true, true},
        {"too long, no ellipsis", QString(300, u'长'), 200, false, true},
        {"letters with accents", QStringLiteral("e\u0301").repeated(500), 150, true, true},
        {"a thousand flags", kFlag.repeated(1000), 120, true, true},
        {"a thousand skin-toned hands", kToned.repeated(1000), 120, true, true},
        {"a thousand keycaps", kKeycap.repeated(1000), 120, false, true},
        {"families", kFamily.repeated(100), 120, true, true},
        {"emoji among words", ("你好" + kFlag + "town" + kKeycap).repeated(200), 300, true, true},
        {"no room", "abc", 0, true, true},
    };
    for (const Case& c : cases) {
        const LineFit fit = LineFit::fit(c.text, font, c.room, c.ellipsis);
        EXPECT_EQ(fit.cut, c.cut) << c.what;
        EXPECT_LE(fit.width, c.room + 0.01) << c.what;
        EXPECT_TRUE(wholeCharactersOf(fit.shown, c.text)) << c.what;
        // With no room even the ellipsis is left out, though the text counts as cut.
        EXPECT_EQ(fit.shown.endsWith(QStringLiteral("…")), c.cut && c.ellipsis && c.room > 0) << c.what;
        if (!c.cut) {
            EXPECT_EQ(fit.shown, c.text) << c.what;
        }
    }
    EXPECT_EQ(LineFit::fit("a\nb\rc", font, 400).shown, "a b c");
}

// The widths of emoji are estimated, not measured; the estimate is what Qt then lays out.
TEST(LineFit, EmojiWidthsAreEstimatedAsTheyAreLaidOut)
{
    const QFont font = platform::systemFont(11);
    const QFontMetricsF metrics(font);
    for (const QString& one : {kFlag, kToned, kKeycap, codePoints({0x1F600}), codePoints({0x2764, 0xFE0F})}) {
        const QString ten = one.repeated(10);
        const qreal laidOut = metrics.horizontalAdvance(ten);
        // A room of 1e6 keeps the ten emoji uncut, so both widths cover the same text.
        EXPECT_NEAR(LineFit::fit(ten, font, 1e6).width, laidOut, laidOut * 0.05) << ten.toStdString();
    }
}

TEST(LineFit, TellsEmojiFromPlainCharacters)
{
    for (const QString& emoji : {kFlag, kToned, kKeycap, kFamily, codePoints({0x1F600}), codePoints({0x2764, 0xFE0F}),
                                 codePoints({0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F})})
        EXPECT_TRUE(LineFit::isEmoji(emoji)) << emoji.toStdString();
    // "7" and U+2764 also begin emoji in the list above, so the first code point alone cannot
    // decide.
    for (const QString& plain : {QStringLiteral("a"), QStringLiteral("长"), QStringLiteral("e\u0301"), QStringLiteral("7"),
                                 QStringLiteral("\u2764"), QStringLiteral("…")})
        EXPECT_FALSE(LineFit::isEmoji(plain)) << plain.toStdString();
}
