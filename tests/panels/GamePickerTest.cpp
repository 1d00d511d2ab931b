/*
 * Runs a GamePicker against a logged-in session on fake sockets. A press on a tile travels through
 * the picker to the session, and the tests read the resulting invite from the last socket's
 * record; the link to more games ends in the fake workspace instead. The picker is shown again
 * within a test to check that the person and the place follow the latest show.
 */
#include "PanelFixture.h"

#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "panels/NookGames.h"
#include "platform/ScreenGeometry.h"

class GamePickerTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        loginWith({});
        // Drops what the login sent, so that the tests can compare the record with the picker's
        // own messages alone.
        sockets.last().sent.clear();
        picker = std::make_unique<GamePicker>(*net);
    }
    std::unique_ptr<GamePicker> picker;
};

TEST_F(GamePickerTest, APickInvitesThePersonAtOnceAndHidesThePicker)
{
    picker->show(who("u3", "阿青"), nullptr);
    EXPECT_EQ(picker->body()->title()->text(), "约 阿青 玩一局");
    ASSERT_EQ(picker->body()->cells().size(), 10);
    GameCell* ddz = picker->body()->cells().at(5);
    EXPECT_EQ(ddz->game().id, "ddz");
    // Tiles fill two columns row by row, 166 apart across and 72 down, from (16, 62). Index 5 is
    // row 2, column 1: x = 16 + 166, y = 62 + 2 · 72 = 206.
    EXPECT_EQ(ddz->geometry(), QRect(182, 206, 158, 64));
    EXPECT_EQ(picker->body()->cells().at(8)->geometry(), QRect(16, 350, 158, 64));
    press(ddz);
    EXPECT_EQ(sockets.last().sentObjects(),
              QList<QJsonObject>{(QJsonObject{{"t", "invite"}, {"to", "u3"}, {"g", "ddz"}})});
    EXPECT_EQ(net->pendingGame(), "ddz");
    EXPECT_FALSE(picker->window()->isVisible());
}

TEST_F(GamePickerTest, ShowingItForAnotherPersonRetargetsThePick)
{
    picker->show(who("u3", "阿青"), nullptr);
    picker->show(who("u4", ""), nullptr);
    EXPECT_EQ(picker->body()->title()->text(), "约人玩一局");
    press(picker->body()->cells().at(0));
    ASSERT_EQ(sockets.last().sentObjects().size(), 1);
    EXPECT_EQ(sockets.last().sentObjects().at(0).value("to"), "u4");

    // A person without an id: nothing is sent, the picker hides all the same.
    picker->show(who("", "无名"), nullptr);
    press(picker->body()->cells().at(1));
    EXPECT_EQ(sockets.last().sentObjects().size(), 1);
    EXPECT_FALSE(picker->window()->isVisible());
}

TEST_F(GamePickerTest, CloseAndMoreGamesSendNothing)
{
    picker->show(who("u3", "阿青"), nullptr);
    picker->body()->more()->click();
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("http://127.0.0.1:8787/")});
    EXPECT_TRUE(picker->window()->isVisible()); // stays for a pick
    picker->body()->closeBtn()->click();
    EXPECT_FALSE(picker->window()->isVisible());
    EXPECT_TRUE(sockets.last().sentObjects().isEmpty());

    // Tiles light up under the pointer.
    GameCell* cell = picker->body()->cells().at(2);
    enter(cell);
    EXPECT_TRUE(cell->hot());
    EXPECT_EQ(cell->cursor().shape(), Qt::PointingHandCursor);
    leave(cell);
    EXPECT_FALSE(cell->hot());
}

TEST_F(GamePickerTest, StandsAboveItsAnchor)
{
    const QRectF vf = platform::visibleFrameUp(0);
    picker->show(who("u3", "阿青"), nullptr);
    // With y counted upward, top() is the frame's lower edge, so this is 248 above the bottom; 182
    // is half the width.
    EXPECT_EQ(picker->window()->frameUp(), QRectF(vf.center().x() - 182, vf.top() + 248, 364, 452));
    DeskWindow bar;
    bar.show();
    bar.setFrameUp(QRectF(500, vf.top() + 8, 880, 156));
    picker->show(who("u3", "阿青"), &bar);
    // The bar's middle is 500 + 440 = 940. Its upper edge is 8 + 156 = 164 above the frame's
    // bottom, and a gap of 8 gives 172.
    EXPECT_EQ(picker->window()->frameUp(), QRectF(940 - 182, vf.top() + 172, 364, 452));
}
