/*
 * Drives an AskSheet as its callers and users do: show fills it with a title, a message and
 * options, then a press, a key or a tap signal answers it. Actions made by option() append to ran,
 * which tells the tests what ran and in which state of the window. One sheet serves a whole test,
 * so repeated shows also check that nothing of the earlier question is left.
 */
#include "PanelFixture.h"

#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "panels/NookSheets.h"
#include "panels/PanelGeometry.h"
#include "platform/Fonts.h"
#include "platform/ScreenGeometry.h"

#include <QFontMetricsF>

class AskSheetTest : public PanelTest {
protected:
    AskSheet sheet;
    QStringList ran;

    AskSheet::Option option(const QString& title, bool primary = false)
    {
        // The action copies the title, since it runs after option() has returned. It adds
        // "(shown)" if the window is still up at that moment, so a bare title in ran proves that
        // the sheet hid first.
        return {title, primary,
                [this, title] { ran << title + (sheet.window()->isVisible() ? "(shown)" : ""); }};
    }
};

TEST_F(AskSheetTest, APressHidesTheSheetThenRunsThatOption)
{
    sheet.show("退出登录？", "退出后桌面上就看不到朋友了，网页那边也会一起退出。",
               {option("取消"), option("退出", true)}, false, nullptr);
    ASSERT_TRUE(sheet.window()->isVisible());
    const QList<SheetButton*> buttons = sheet.body()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->title(), "取消");
    EXPECT_FALSE(buttons.at(0)->primary());
    EXPECT_TRUE(buttons.at(1)->primary());
    EXPECT_EQ(buttons.at(1)->cursor().shape(), Qt::PointingHandCursor);
    press(buttons.at(1)); // the press acts; no release needed
    EXPECT_EQ(ran, QStringList{"退出"});
    EXPECT_FALSE(sheet.window()->isVisible());
}

TEST_F(AskSheetTest, EscOnlyHidesAndOtherKeysDoNothing)
{
    sheet.show("黑名单", "", {option("知道了")}, false, nullptr);
    EXPECT_EQ(sheet.body()->focusPolicy(), Qt::StrongFocus);
    key(sheet.body(), Qt::Key_Return);
    EXPECT_TRUE(sheet.window()->isVisible());
    key(sheet.body(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_TRUE(ran.isEmpty());
    // A tap index outside the options only hides.
    sheet.show("黑名单", "", {option("知道了")}, false, nullptr);
    Q_EMIT sheet.body()->tapped(5);
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(AskSheetTest, AnActionMayShowTheSheetAgain)
{
    sheet.show("第一问", "",
               {{"下一步", true, [this] { sheet.show("第二问", "", {option("好")}, false, nullptr); }}},
               false, nullptr);
    press(sheet.body()->buttons().at(0));
    // The press above showed the second question from inside the handler of a button that this
    // show replaces. Deleting the old button now proves that the new ones don't depend on it.
    collect();
    EXPECT_TRUE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "第二问");
    ASSERT_EQ(sheet.body()->buttons().size(), 1);
    press(sheet.body()->buttons().at(0));
    EXPECT_EQ(ran, QStringList{"好"});
}

TEST_F(AskSheetTest, TheSheetIsAsTallAsItsMessageAndButtons)
{
    sheet.show("标题", "", {}, false, nullptr);
    // 46 down to the message, 14 under it, a button row of 30 and 18 at the bottom make 108; the
    // row keeps its space even without options.
    EXPECT_EQ(sheet.window()->height(), 108); // no message, no buttons
    EXPECT_TRUE(sheet.body()->buttons().isEmpty());

    const QString message = "被拉黑的人看不到你在桌面上的状态，TA 的发言和悄悄话也不会进来。";
    const qreal h = AskSheetView::messageHeight(message);
    EXPECT_GT(h, 14);
    EXPECT_EQ(h, std::ceil(h));
    sheet.show("黑名单（3 人）", message,
               {option("解除 甲"), option("解除 乙"), option("解除 丙"), option("关闭")}, true, nullptr);
    // In a column each button takes 34, its height of 30 and a gap of 4. The last ends at h + 60 +
    // 3 · 34 + 30 = h + 192, and the bottom margin of 18 gives h + 210.
    EXPECT_EQ(sheet.window()->height(), int(h + 74 + 34 * 4));
    EXPECT_EQ(sheet.body()->msgRect(), QRectF(18, 46, 344, h));
    EXPECT_EQ(sheet.body()->buttons().at(3)->geometry(), QRect(18, int(46 + h + 14 + 3 * 34), 344, 30));

    // A very long message is measured no taller than 300.
    EXPECT_EQ(AskSheetView::messageHeight(QString(5000, u'长')), 300);
    // A word wider than the sheet (a link in a server's note) wraps inside itself.
    EXPECT_GE(AskSheetView::messageHeight(QString(200, u'x')),
              3 * QFontMetricsF(platform::systemFont(11.5)).height());
    // A long title stays on one line, cut at its end.
    sheet.show(QString(80, u'题'), "", {option("好")}, false, nullptr);
    EXPECT_TRUE(sheet.body()->titleLabel()->shownText().endsWith(QChar(0x2026)));
}

TEST_F(AskSheetTest, ASecondShowReplacesTheFirstCallersActions)
{
    sheet.show("一", "", {option("甲")}, false, nullptr);
    sheet.show("二", "", {option("乙"), option("丙")}, false, nullptr);
    collect();
    press(sheet.body()->buttons().at(0));
    EXPECT_EQ(ran, QStringList{"乙"});
}

TEST_F(AskSheetTest, StandsCentredOnItsAnchorInsideTheScreen)
{
    const QRectF vf = platform::visibleFrameUp(0);
    sheet.show("标题", "", {option("好")}, false, nullptr);
    EXPECT_EQ(sheet.window()->frameUp(), PanelGeometry::askSheetFrame(std::nullopt, vf, 108));
    EXPECT_EQ(sheet.window()->frameUp(), QRectF(vf.center().x() - 190, vf.center().y() - 54, 380, 108));

    DeskWindow anchor;
    anchor.show();
    anchor.setFrameUp(QRectF(300, 200, 460, 552));
    sheet.show("标题", "", {option("好")}, false, &anchor);
    // The anchor's centre is (530, 476); half the sheet's size, 190 and 54, comes off it.
    EXPECT_EQ(sheet.window()->frameUp(), QRectF(340, 476 - 54, 380, 108));

    // An anchor on the second screen keeps the sheet on that screen.
    const QRectF second = platform::visibleFrameUp(1);
    anchor.setFrameUp(QRectF(second.right() - 50, second.top() + 10, 40, 40));
    sheet.show("标题", "", {option("好")}, false, &anchor);
    // The anchor's centre lies 30 inside the right edge, so a centred sheet would reach 160 past
    // it; it is pulled back to 8 inside.
    EXPECT_EQ(sheet.window()->frameUp().right(), second.right() - 8);
}
