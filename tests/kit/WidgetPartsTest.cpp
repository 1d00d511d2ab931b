#include "kit/WidgetParts.h"
#include "platform/TextRules.h"
#include "support/InkLines.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <limits>

TEST(WidgetParts, APersonsStatusSaysWhereTheyAreAndTheirNote)
{
    struct Case {
        QString at, act, note, status;
    };
    const Case cases[] = {
        {"desk", "type", "午休", "在桌面打字中 · 午休"},
        {"desk", "away", "午休", "在桌面 · 午休"},
        {"desk", "", "", "在桌面"},
        {"Desk", "away", "午休", "在小镇里 · 午休"}, // exact comparison
        {"town", "type", "", "在小镇里"},
        {"town", "", "  ", "在小镇里 ·   "}, // a note of blanks is still a note
    };
    for (const Case& c : cases) {
        DeskNet::Person p;
        p.at = c.at;
        p.act = c.act;
        p.note = c.note;
        EXPECT_EQ(PersonRow::status(p), c.status);
    }
}

TEST(WidgetParts, TheClockReadsSecondsOrMilliseconds)
{
    const QDateTime evening(QDate(2024, 3, 5), QTime(21, 15), QTimeZone::systemTimeZone());
    const double seconds = double(evening.toSecsSinceEpoch());
    EXPECT_EQ(ChatRow::clock(seconds), "21:15");
    EXPECT_EQ(ChatRow::clock(seconds * 1000), "21:15");
    // Exactly 1e11 counts as seconds (a date far in the future), just above as milliseconds.
    EXPECT_EQ(ChatRow::clock(1e11), QDateTime::fromSecsSinceEpoch(qint64(1e11)).toString("HH:mm"));
    EXPECT_EQ(ChatRow::clock(1e11 + 1000),
              QDateTime::fromMSecsSinceEpoch(qint64(1e11 + 1000)).toString("HH:mm"));
    // Times no clock can show leave the clock empty instead of overflowing.
    for (const double odd :
         {1e300, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(ChatRow::clock(odd), "") << odd;
}

TEST(WidgetParts, ABubbleIsAsWideAsItsTextUpTo72PercentOfTheRow)
{
    EXPECT_EQ(ChatRow::bubbleWidth("", 300), 22);
    EXPECT_DOUBLE_EQ(ChatRow::bubbleWidth(QString(300, u'长'), 300), (300 - 16) * 0.72);
    DeskNet::ChatLine line;
    line.text = "hi";
    ChatRow row(line, false);
    row.resize(300, 23); // a bubble of height 6 is not drawn
    row.grab();
}

TEST(WidgetParts, AnEmptyNoteKeepsItsLabelInsideItsEdges)
{
    EmptyNote note("还没有信");
    note.show();
    EXPECT_EQ(note.size(), QSize(336, 60));
    for (QSize size : {QSize(336, 60), QSize(500, 120), QSize(100, 30)}) {
        note.resize(size);
        EXPECT_EQ(note.label()->geometry(), QRect(12, 8, size.width() - 24, size.height() - 16));
    }
    EXPECT_EQ(note.label()->text(), platform::withoutOrphan("还没有信"));
}

TEST(WidgetParts, AnEmptyNoteBreaksAWordWiderThanItsLine)
{
    // A long search text without blanks, as a user may type it, goes on the next lines instead of
    // running out of the note.
    EmptyNote note(QString(120, u'w'));
    note.resize(336, 120);
    const QImage shot = note.label()->grab().toImage();
    const QColor paper = shot.pixelColor(0, 0);
    int top = shot.height(), bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) != paper) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                break;
            }
        }
    }
    const qreal line = QFontMetricsF(note.label()->font()).lineSpacing() * shot.devicePixelRatio();
    ASSERT_GE(bottom, 0);
    EXPECT_GT(bottom - top, 1.5 * line);
    // Still centred in the note's height.
    EXPECT_NEAR(top + bottom, shot.height() - 1, line / 2);
}

TEST(WidgetParts, AWrappedNoteNeverEndsInALineOfOneOrTwoCharacters)
{
    const QStringList texts = {
        QStringLiteral("信箱是空的。有人给你写信、发文件，就会出现在这儿。"),
        QStringLiteral("还没有好友。用上面的查找加一个，或者在网页里加。"),
        QStringLiteral("和网页是同一个账号。没有的话在下面直接登记一个。"),
        QStringLiteral("文件 report.pdf 已经存在，换个名字再试。"),
    };
    for (const QString& text : texts) {
        EmptyNote note(text);
        for (int width = 100; width <= 420; width += 5) {
            note.resize(width, 160); // tall enough for every line
            const QList<double> lines = testsupport::inkLineWidths(note.label());
            if (lines.size() >= 2) {
                EXPECT_GT(lines.last(), 2.0) << text.toStdString() << " at " << width;
            }
        }
    }
    // Texts of three characters or fewer, and breaks of the text's own, are left as they are.
    EXPECT_EQ(platform::withoutOrphan(QStringLiteral("好了。")), QStringLiteral("好\u2060了\u2060。"));
    EXPECT_EQ(platform::withoutOrphan(QStringLiteral("好。")), QStringLiteral("好。"));
    EXPECT_EQ(platform::withoutOrphan(QStringLiteral("写信 。")), QStringLiteral("写信 。"));
    EXPECT_EQ(platform::withoutOrphan(QStringLiteral("看👍🏽!")), QStringLiteral("看\u2060👍🏽\u2060!"));
}
