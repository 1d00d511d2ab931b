// The office panel: a fixed paper panel with its parts in place, its tiles in two columns and their
// looks under the pointer, its place on the screen, the close button, the badges, a conversion end to
// end, and the desktop's prompts and messages.
#include "OfficePanelFixture.h"

#include "kit/DeskWindow.h"
#include "platform/TextRules.h"
#include "session/Palette.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using officetest::mouse;
using officetest::OfficePanelTest;

namespace {

// Sends a synthetic enter event at (1, 1) straight to the widget. sendEvent runs the handler
// before it returns, so a test can check the look on its next line, and the system's real pointer
// plays no part.
void enter(QWidget* w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}

// The counterpart of enter(), delivered just as directly. It carries no position, so a widget has
// to clear its pointer state from the event's type alone.
void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

} // namespace

// Pins the exact geometry, so moving one part means rechecking its neighbours. Both margins are
// 20: 566 - 2 × 20 gives the width 526 of the hint and the scroller, and the reveal button ends at
// 442 + 104 = 546, on the same right edge. The header ends at 516, 12 short of the close button.
TEST_F(OfficePanelTest, IsAFixedPaperPanelWithItsPartsInPlace)
{
    panel.show(nullptr);
    DeskWindow* window = panel.window();
    EXPECT_EQ(window->size(), QSize(566, 704));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(root()->parentWidget(), window);
    EXPECT_EQ(root()->geometry(), QRect(0, 0, 566, 704));

    EXPECT_EQ(root()->header->text(), "办公工具");
    EXPECT_EQ(root()->hint->text(), "全部在本机转换，文件不会上传");
    EXPECT_EQ(root()->header->textFormat(), Qt::PlainText);
    EXPECT_EQ(root()->revealBtn->text(), "在文件夹中显示");
    EXPECT_EQ(root()->closeBtn->accessibleName(), "关闭");

    EXPECT_EQ(root()->closeBtn->geometry(), QRect(528, 16, 24, 24));
    EXPECT_EQ(root()->header->geometry(), QRect(20, 18, 496, 24));
    EXPECT_EQ(root()->hint->geometry(), QRect(20, 44, 526, 16));
    EXPECT_EQ(root()->scroller->geometry(), QRect(20, 74, 526, 576));
    EXPECT_EQ(root()->host->geometry(), QRect(0, 0, 526, 576));
    // The bottom row shares one centre line, y = 674: the spinner is 666 + 8, the status 665 + 9,
    // the button 662 + 12. The status ends at 438, which leaves 4 before the button.
    EXPECT_EQ(root()->spinner->geometry(), QRect(20, 666, 16, 16));
    EXPECT_EQ(root()->status->geometry(), QRect(42, 665, 396, 18));
    EXPECT_EQ(root()->revealBtn->geometry(), QRect(442, 662, 104, 24));
    // The grid fits: nothing to scroll.
    EXPECT_EQ(root()->scroller->verticalScrollBar()->maximum(), 0);

    EXPECT_FALSE(root()->busy());
    EXPECT_TRUE(root()->lastOut().isEmpty());
    // isVisibleTo(root()) asks whether the part itself is hidden, whatever the state of the window
    // around it. The idle panel must hide the button and the spinner explicitly.
    EXPECT_FALSE(root()->revealBtn->isVisibleTo(root()));
    EXPECT_FALSE(root()->spinner->isVisibleTo(root()));
    EXPECT_FALSE(root()->spinner->spinning());
    EXPECT_TRUE(status().isEmpty());
}

// The panel is not shown here, so the tiles must exist and be laid out before the first show.
// Columns and rows are both 10 apart: 268 - 258 across and 80 - 70 down, and the right column ends
// at 268 + 258 = 526, the full width of the host.
TEST_F(OfficePanelTest, ThirteenTilesInTwoColumns)
{
    // An assertion and not an expectation, because at(i) below must not run past the end of a
    // shorter list.
    ASSERT_EQ(root()->cards.size(), 13);
    for (int i = 0; i < 13; ++i) {
        ToolCard* c = root()->cards.at(i);
        EXPECT_EQ(c->tool().id, OfficeTool::all().at(i).id);
        EXPECT_EQ(c->parentWidget(), root()->host);
        // Tiles 2, 4, … (counting from 1) stand in the right column.
        EXPECT_EQ(c->geometry(), QRect(i % 2 ? 268 : 0, i / 2 * 80, 258, 70)) << i;
    }
    // The odd tile out stands alone on the left: index 12 gives x = 0 and y = 12 / 2 * 80 = 480.
    // It ends at 550, inside the host's 576.
    EXPECT_EQ(root()->cards.last()->geometry(), QRect(0, 480, 258, 70));
}

// frameUp counts y upwards from the bottom of the first screen, geometry downwards from its top.
// With a height of 900, a frame at 188 that is 704 high has its top at 900 - 188 - 704 = 8.
// Across, (1440 - 566) / 2 = 437 centres it.
TEST_F(OfficePanelTest, PlacedLowInTheMiddleWithoutAnAnchorAndAboveOne)
{
    panel.show(nullptr);
    EXPECT_TRUE(panel.window()->isVisible());
    // The first screen is 1440 × 900: bottom-up 437, 188 is 8 below the top in Qt's coordinates.
    EXPECT_EQ(panel.window()->frameUp(), QRectF(437, 188, 566, 704));
    EXPECT_EQ(panel.window()->geometry(), QRect(437, 8, 566, 704));

    // An anchor near the left edge: centred over the bar the panel would start at 150 - 283 =
    // -133, so it is held at 8. Its bottom edge stands 8 above the bar's top, 100 + 8 = 108.
    DeskWindow bar;
    bar.setFrameUp(QRectF(0, 0, 300, 100));
    panel.show(&bar);
    EXPECT_EQ(panel.window()->frameUp(), QRectF(8, 108, 566, 704));

    // On the second screen (1280 × 1024 to the right of the first), kept 8 inside its right edge.
    bar.setFrameUp(QRectF(2400, -100, 400, 156));
    // Centred on the bar's middle, 2600, the panel would start at 2317 and run off the screen. The
    // right limit gives 1440 + 1280 - 8 - 566 = 2146, and the height again follows the bar: -100 +
    // 156 + 8 = 64.
    panel.show(&bar);
    EXPECT_EQ(panel.window()->frameUp(), QRectF(2146, 64, 566, 704));
}

// Both ways of closing, the button and close(), must only hide the window. The count of 13 after
// the second show proves that showing again neither drops the tiles nor adds a second set.
TEST_F(OfficePanelTest, TheCloseButtonHidesThePanelAndShowingAgainKeepsItsState)
{
    panel.show(nullptr);
    QTest::mouseClick(root()->closeBtn, Qt::LeftButton);
    EXPECT_FALSE(panel.window()->isVisible());
    panel.show(nullptr);
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(root()->cards.size(), 13);
    panel.close();
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST_F(OfficePanelTest, TileLooksFollowThePointer)
{
    panel.show(nullptr);
    ToolCard* c = card("merge");
    // Grabs the root and not the tile, because the plain plate is translucent and its colour
    // depends on the paper behind it. The picture is taken anew at each call, so it shows the look
    // of that moment.
    const auto plateColor = [&] {
        // A point of the plate away from the badge and the texts, over the panel's paper.
        const QImage shot = root()->grab(QRect(c->mapTo(root(), QPoint(0, 0)), c->size())).toImage();
        return shot.pixelColor(200, 6);
    };
    // Two levels of slack in each channel absorb the rounding of the blend, while the three looks
    // stay distinguishable.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    // Plain: white at 72 % over the paper.
    const QColor paper = Ink::paper();
    // Blends each channel by hand: a paper value of 240, for example, gives 240 * 0.28 + 255 *
    // 0.72 = 250.8, so 251.
    const QColor plain(qRound(paper.red() * 0.28 + 255 * 0.72), qRound(paper.green() * 0.28 + 255 * 0.72),
                       qRound(paper.blue() * 0.28 + 255 * 0.72));
    EXPECT_EQ(c->look(), ToolCard::Look::Plain);
    EXPECT_TRUE(near(plateColor(), plain)) << plateColor().name().toStdString();

    enter(c);
    EXPECT_EQ(c->look(), ToolCard::Look::Hot);
    EXPECT_TRUE(near(plateColor(), Qt::white)) << plateColor().name().toStdString();

    // The last two arguments are the button that caused the event and the buttons held after it. A
    // press names the left button in both; the moves below name none as the cause but keep it
    // held, which makes them drags.
    mouse(c, QEvent::MouseButtonPress, QPointF(30, 30), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(c->look(), ToolCard::Look::Pressed);
    EXPECT_TRUE(near(plateColor(), Ink::paper2())) << plateColor().name().toStdString();

    // Dragging out clears both; coming back makes it hot, not pressed; letting go outside taps nothing.
    mouse(c, QEvent::MouseMove, QPointF(300, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(c->hot());
    EXPECT_FALSE(c->pressed());
    // The button is still held, but the press was given up when the pointer left at x = 300,
    // beyond the tile's width of 258. Coming back must not revive it, or a release here would
    // count as a tap.
    mouse(c, QEvent::MouseMove, QPointF(30, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(c->look(), ToolCard::Look::Hot);
    mouse(c, QEvent::MouseMove, QPointF(30, -5), Qt::NoButton, Qt::LeftButton);
    mouse(c, QEvent::MouseButtonRelease, QPointF(30, -5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(c->look(), ToolCard::Look::Plain);
    EXPECT_TRUE(dialogs.chooserTools.isEmpty());

    // Leaving clears a press too.
    enter(c);
    mouse(c, QEvent::MouseButtonPress, QPointF(30, 30), Qt::LeftButton, Qt::LeftButton);
    // No move outside comes first, so the leave event has to drop the press by itself.
    leave(c);
    EXPECT_EQ(c->look(), ToolCard::Look::Plain);
    EXPECT_TRUE(near(plateColor(), plain));

    // A right click is no tap.
    mouse(c, QEvent::MouseButtonPress, QPointF(30, 30), Qt::RightButton, Qt::RightButton);
    mouse(c, QEvent::MouseButtonRelease, QPointF(30, 30), Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(dialogs.chooserTools.isEmpty());

    // A press released inside is a tap: the tool's chooser comes up.
    tap("merge");
    // Comparing the whole list also proves that the chooser came up once only, and that none of
    // the cancelled presses above reached it late.
    EXPECT_EQ(dialogs.chooserTools, QStringList{"merge"});
    EXPECT_EQ(c->look(), ToolCard::Look::Plain);
}

// The badge is passed to paintTile apart from the tool, so two badges can be measured on the same
// tile without a panel or a window.
TEST_F(OfficePanelTest, BadgesOfOneCharacterAreDrawnLarger)
{
    // The ink of the badge: the tinted pixels inside the badge square.
    const auto badgeInkHeight = [](const ToolBadge& badge) {
        QImage image(258, 70, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        ToolCard::paintTile(p, *OfficeTool::find("merge"), badge, QSizeF(258, 70), ToolCard::Look::Hot);
        p.end();
        // Start values outside the image, so the first matching pixel sets both. With no match the
        // result is -1 - 70 + 1 = -70, which cannot be taken for a real height.
        int top = 70, bottom = -1;
        for (int y = 16; y < 52; ++y) {
            for (int x = 15; x < 51; ++x) {
                const QColor c = image.pixelColor(x, y);
                // A tolerance of 40 a channel takes in the smoothed edges of the strokes that are
                // still near the tint and leaves the paler ones out.
                if (std::abs(c.red() - badge.tint.red()) < 40 &&
                    std::abs(c.green() - badge.tint.green()) < 40 &&
                    std::abs(c.blue() - badge.tint.blue()) < 40) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        return bottom - top + 1;
    };
    // Both badges share one tint, so the same pixels count as ink in each. The check stays in
    // whole numbers: 16 * 10 = 160 must exceed 12 * 12 = 144, which asks for more than 1.2 times
    // the height.
    const ToolBadge three{"PDF", Gong::goldD()};
    const ToolBadge one{"P", Gong::goldD()};
    // 16 against 12 pixels: a third taller.
    EXPECT_GT(badgeInkHeight(one) * 10, badgeInkHeight(three) * 12);
}

TEST_F(OfficePanelTest, ConvertsATinyPdfToTextEndToEnd)
{
    // The real main queue and worker thread, through a tap on the tile.
    panel.show(nullptr);
    dialogs.chosen = {pdf("报告.pdf", 2)};
    tap("pdf2txt");
    // qWaitFor keeps the event loop running, which a plain sleep would not, so results queued from
    // the worker can reach the panel. The minute is only an upper bound; the wait ends as soon as
    // the panel is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root()->busy(); }, 60000));
    const QString out = dir.filePath("报告.txt");
    EXPECT_EQ(root()->lastOut(), out);
    // The size in the message is worked out from the file on disk, so the test does not depend on
    // how many bytes the text takes.
    EXPECT_EQ(status(),
              "完成 1 个 · 共 " + OfficeFlow::totalSizeText(QFileInfo(out).size()) + " · PDF 转文本");
    const QString text = QString::fromUtf8(testsupport::readFile(out));
    EXPECT_TRUE(text.contains("Page 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("Page 2")) << text.toStdString();
    EXPECT_EQ(workspace.revealed, QStringList{out});
    // isVisible, unlike isVisibleTo, also needs the window to be up, which is why the panel is
    // shown at the start.
    EXPECT_TRUE(root()->revealBtn->isVisible());
}

namespace {

// Runs `act` on the modal dialog once it is up.
void whenModal(std::function<void(QWidget*)> act)
{
    // Call this before opening the dialog: the opening call blocks in the dialog's own event loop,
    // and the zero timer fires there. The action has to end the dialog, by a button or Escape, or
    // the blocked call does not return.
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_TRUE(modal);
        act(modal);
    });
}

// Matches the title exactly. A missing button is recorded as a failure and gives null, so a caller
// that wants to go on has to test the result.
QPushButton* button(QWidget* dialog, const QString& title)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == title)
            return b;
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

} // namespace

TEST(OfficeDesktopDialogs, PromptsGiveTheTypedTextAndTheButton)
{
    DesktopOfficeDialogs dialogs;
    whenModal([](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->placeholderText(), "密码");
        EXPECT_EQ(field->size(), QSize(260, 24));
        EXPECT_EQ(dialog->focusWidget(), field);
        // The spaces at both ends are deliberate: they may belong to a password, so the answer
        // must come back untrimmed.
        QTest::keyClicks(field, " k3y ");
        ASSERT_TRUE(button(dialog, "开始"));
        EXPECT_TRUE(button(dialog, "开始")->isDefault());
        button(dialog, "开始")->click();
    });
    const OfficeFlow::Answer typed = dialogs.ask(OfficeFlow::passwordPrompt(true), nullptr);
    EXPECT_TRUE(typed.confirmed());
    EXPECT_EQ(typed.text, " k3y ");

    whenModal([](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(field, "1-3");
        // Cancelling after typing shows that the text alone confirms nothing; the button's number
        // decides, and it is 1 here.
        button(dialog, "取消")->click();
    });
    const OfficeFlow::Answer cancelled = dialogs.ask(OfficeFlow::rangePrompt(), nullptr);
    EXPECT_EQ(cancelled.button, 1);
    EXPECT_FALSE(cancelled.confirmed());

    // Escape presses no button, so its answer is -1, distinct from the 1 of the cancel button.
    whenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialogs.ask(OfficeFlow::rangePrompt(), nullptr).button, -1);
}

TEST(OfficeDesktopDialogs, TheSkippedListIsPlainTextAndScrollsWhenLong)
{
    DesktopOfficeDialogs dialogs;
    // The file name holds markup on purpose. As plain text the tags stay readable; as rich text
    // they would vanish and the name would turn bold. The expected text goes through withoutOrphan
    // because the label shows the message in that form.
    whenModal([](QWidget* dialog) {
        bool found = false;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            found = found || label->text() == platform::withoutOrphan("<b>a.pdf</b>：打不开");
        }
        EXPECT_TRUE(found);
        button(dialog, "知道了")->click();
    });
    dialogs.tell("没能转换", "<b>a.pdf</b>：打不开", nullptr);

    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QString("第%1份.pdf：打不开").arg(i);
    // Thirty entries parted by blank lines make 59 lines. Such a list has to come in a read-only
    // text field that scrolls, so the dialog stays within 500 pixels and its button within reach.
    whenModal([](QWidget* dialog) {
        auto* list = dialog->findChild<QPlainTextEdit*>();
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->isReadOnly());
        EXPECT_LE(dialog->height(), 500);
        button(dialog, "知道了")->click();
    });
    dialogs.tell("部分文件跳过了", lines.join("\n\n"), nullptr);
}
