/*
 * Presses the cells of a PersonCard and checks what follows: packets on the session's socket,
 * toasts, sheets, panels and a LAN share. The card reaches its panels, sheet, transfer and file
 * chooser through callbacks that the fixture fills in, so each test can see when they are used and
 * decide what they answer. A test normally calls showFor() to pick a person, then tap() to press a
 * cell and run what that queued. Packets from logging in are dropped in SetUp, so sent() holds
 * what the test itself caused. Screen frames here have y growing upward.
 */
#include "panels/PanelFixture.h"

#include "bar/BarGeometry.h"
#include "bar/NookCards.h"
#include "bar/PersonCardView.h"
#include "kit/DeskWindow.h"
#include "lan/LanTestSupport.h"
#include "panels/NookGames.h"
#include "panels/NookSheets.h"
#include "panels/NookWhisper.h"
#include "platform/ScreenGeometry.h"

#include <QTemporaryDir>
#include <array>

namespace {

// The values are positions in the card's items and must keep that order. The enum is unscoped so
// that the last test can compare its values with plain ints.
enum Cell { Greet, Whisper, File, Tea, Game, Block };

} // namespace

// A card on the test session with panels of its own, a LAN transfer on loopback and a file chooser
// that answers what the test says; the bar is a plain window at the bottom right of the first screen.
class PersonCardTest : public PanelTest {
protected:
    // One sheet serves every question the card asks, and it belongs to the fixture, so it can stay
    // open after the card is destroyed.
    AskSheet sheet;
    std::unique_ptr<WhisperPanel> whisper;
    std::unique_ptr<GamePicker> games;
    std::unique_ptr<LanTransfer> lan;
    std::unique_ptr<DeskWindow> bar;
    std::unique_ptr<PersonCard> card;
    // What the file chooser answers; left empty it stands for a cancelled choice.
    std::optional<QString> chosen;
    // Grows by two strings for each time the chooser opens, the prompt and then the message, so a
    // size of 2 means it was asked once.
    QStringList chooserAsked;
    // Whether the card was still on screen when a panel was reached.
    QList<bool> cardShownAtPanel;
    QRectF vf;

    void SetUp() override
    {
        PanelTest::SetUp();
        loginWith({person("p1", "阿竹"), person("p2", "青禾")});
        // Login has already put packets on this socket; without clearing them the exact
        // comparisons of sent() would fail.
        sockets.last().sent.clear();
        whisper = std::make_unique<WhisperPanel>(*net);
        games = std::make_unique<GamePicker>(*net);
        lan = lantest::startedTransfer(lantest::loopbackSetup());
        bar = std::make_unique<DeskWindow>();
        vf = platform::visibleFrameUp(0);
        // The bar ends 22 short of the right edge and its upper edge lies at vf.top() + 8 + 156 =
        // vf.top() + 164, from which the card's expected height on screen follows.
        bar->setFrameUp(QRectF(vf.right() - 22 - 890, vf.top() + 8, 890, 156));
        bar->show();

        // Each callback looks up its target when the card calls it, not when the card is built.
        // The two panel callbacks also note whether the card is still visible at that moment.
        PersonCard::Services s;
        s.whisper = [this]() -> WhisperPanel& {
            cardShownAtPanel << card->window()->isVisible();
            return *whisper;
        };
        s.games = [this]() -> GamePicker& {
            cardShownAtPanel << card->window()->isVisible();
            return *games;
        };
        s.sheet = [this]() -> AskSheet& { return sheet; };
        s.lan = [this]() -> LanTransfer& { return *lan; };
        s.chooseFile = [this](const QString& prompt, const QString& message) {
            chooserAsked << prompt << message;
            return chosen;
        };
        card = std::make_unique<PersonCard>(*net, std::move(s));
    }
    void TearDown() override
    {
        // The card was built on the session and is given the bar's pointer when shown, so it goes
        // before either. Resetting is harmless when a test has already destroyed the card.
        card.reset();
        bar.reset();
        PanelTest::TearDown();
    }

    // Shows the card for p near the given x and leaves cardShownAtPanel empty, so a later check
    // sees just the accesses made by the test's own presses.
    void showFor(const DeskNet::Person& p, qreal nearX = 900)
    {
        card->show(p, bar.get(), QPointF(nearX, vf.top() + 60));
        queue.runReady();
        cardShownAtPanel.clear(); // placing the card looks at the whisper window too
    }
    // A press on a cell, a button; then what the session queued (its toasts) runs.
    void tap(Cell cell) { tap(card->body()->items.at(int(cell))); }
    void tap(QWidget* w)
    {
        press(w);
        collect();
        queue.runReady();
    }
    QList<QJsonObject> sent() { return sockets.last().sentObjects(); }
    // Searches the buttons the sheet has at this moment, so the same title can find the first
    // question's button and then the confirmation's. Gives null when no button matches.
    SheetButton* sheetButton(const QString& title)
    {
        for (SheetButton* b : sheet.body()->buttons()) {
            if (b->title() == title)
                return b;
        }
        return nullptr;
    }
    // Lists the titles in button order and marks a primary button with a star, so one comparison
    // covers wording, order and emphasis.
    QStringList sheetTitles()
    {
        QStringList titles;
        for (SheetButton* b : sheet.body()->buttons())
            titles << b->title() + (b->primary() ? "*" : "");
        return titles;
    }
};

TEST_F(PersonCardTest, TheCapsuleNamesThePersonAndWhatTheyAreDoing)
{
    DeskNet::Person typing = who("p1", "阿竹");
    typing.at = "desk";
    typing.act = "type";
    typing.note = "在泡茶";
    showFor(typing);
    EXPECT_EQ(card->body()->pill->text(), "阿竹 · 在桌面打字中 · 在泡茶");
    EXPECT_EQ(card->body()->person, typing);
    const qreal w = PillView::widthFor("阿竹 · 在桌面打字中 · 在泡茶");
    EXPECT_LT(w, 380);
    // The capsule is centred in the card's width of 396: a text needing 200 would start at (396 -
    // 200) / 2 = 98.
    EXPECT_EQ(card->body()->pill->geometry(), QRectF((396 - w) / 2, 5, w, 23).toRect());

    showFor(who("p2", "老周"));
    EXPECT_EQ(card->body()->pill->text(), "老周 · 在小镇里");

    // A text too wide for the card gives the widest capsule, centred and cut at both ends.
    showFor(who("p3", QString(60, u'长')));
    // At the limit of 380 the same centring gives (396 - 380) / 2 = 8.
    EXPECT_EQ(card->body()->pill->geometry(), QRect(8, 5, 380, 23));

    // Six cells of 64 in a row under the capsule.
    ASSERT_EQ(card->body()->items.size(), 6);
    EXPECT_EQ(card->body()->items.at(0)->geometry(), QRect(8, 34, 64, 60));
    // The cells touch each other, so the sixth starts at 8 + 5 * 64 = 328.
    EXPECT_EQ(card->body()->items.at(5)->geometry(), QRect(328, 34, 64, 60));
    EXPECT_EQ(card->body()->items.at(5)->title(), "拉黑/举报");
    EXPECT_EQ(card->body()->items.at(5)->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PersonCardTest, ItOpensNearThePointerOverTheBarWithoutTakingTheKeyboard)
{
    const QRectF barFrame = bar->frameUp();
    showFor(who("p1", "阿竹"), 900);
    EXPECT_TRUE(card->window()->isVisible());
    EXPECT_FALSE(card->window()->isActiveWindow());
    // Half the card's width, 198, lies on each side of the pointer, and the card floats 6 above
    // the bar.
    EXPECT_EQ(card->window()->frameUp(), QRectF(900 - 198, barFrame.bottom() + 6, 396, 100));
    showFor(who("p1", "阿竹"), vf.left() + 10);
    // Centring would put the left edge at 10 - 198 = -188 from the screen's edge, so the card is
    // held 8 inside it. The right side is held in the same way.
    EXPECT_EQ(card->window()->frameUp().left(), vf.left() + 8);
    showFor(who("p1", "阿竹"), vf.right() - 3);
    EXPECT_EQ(card->window()->frameUp().right(), vf.right() - 8);

    // Without a bar it stands low on the screen.
    card->show(who("p1", "阿竹"), nullptr, QPointF(900, 0));
    EXPECT_EQ(card->window()->frameUp().top(), vf.top() + 206);

    // A visible whisper window in the way: the card goes above it; a hidden one is no obstacle.
    whisper->show(who("p2", "青禾"), bar.get());
    const QRectF w = whisper->window()->frameUp();
    // Aiming at the middle of the whisper window makes the two overlap sideways, which forces the
    // card to move up.
    showFor(who("p1", "阿竹"), w.center().x());
    EXPECT_EQ(card->window()->frameUp().top(), w.bottom() + 8);
    whisper->doClose();
    showFor(who("p1", "阿竹"), w.center().x());
    EXPECT_EQ(card->window()->frameUp().top(), barFrame.bottom() + 6);
}

TEST_F(PersonCardTest, LeftAloneItClosesAfter30SecondsAndAnotherPickRestartsTheTime)
{
    showFor(who("p1", "阿竹"));
    queue.advance(20);
    showFor(who("p2", "青禾"), 700);
    EXPECT_EQ(card->body()->pill->text(), "青禾 · 在小镇里");
    // By now 49.9 seconds have passed since the first pick but 29.9 since the second. A card still
    // visible shows that the first countdown was dropped, and the next 0.1 completes the second.
    queue.advance(29.9);
    EXPECT_TRUE(card->window()->isVisible());
    queue.advance(0.1);
    EXPECT_FALSE(card->window()->isVisible());
    EXPECT_FALSE(card->closePending());

    // Closing by hand cancels the pending close.
    showFor(who("p1", "阿竹"));
    card->close();
    EXPECT_FALSE(card->closePending());
}

TEST_F(PersonCardTest, GreetingAndTeaWhisperAFixedTextToastAndClose)
{
    // Never shown, the card acts for nobody.
    tap(Greet);
    tap(Block);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(sheet.window()->isVisible());

    showFor(who("p1", "阿竹"));
    tap(Greet);
    EXPECT_FALSE(card->window()->isVisible());
    showFor(who("p2", "青禾"));
    tap(Tea);
    EXPECT_FALSE(card->window()->isVisible());
    // Comparing the whole list also proves that neither press sent anything more, and that each
    // whisper went to the person shown at the time.
    EXPECT_EQ(sent(),
              (QList<QJsonObject>{{{"t", "whisper"}, {"to", "p1"}, {"text", "👋 在忙吗？"}},
                                  {{"t", "whisper"}, {"to", "p2"}, {"text", "☕ 请你喝杯茶，歇一会儿"}}}));
    EXPECT_TRUE(toasts.contains("已跟 阿竹 打招呼"));
    EXPECT_TRUE(toasts.contains("给 青禾 送了一杯茶"));

    // To a blocked person the session refuses the whisper; the card's own toast still shows.
    net->blocked.insert("p1");
    showFor(who("p1", "阿竹"));
    tap(Greet);
    // Still the two packets from before. The toast count below reaches 2 because the earlier
    // greeting of the same person is included.
    EXPECT_EQ(sent().size(), 2);
    EXPECT_TRUE(toasts.contains("你把 TA 拉黑了，先解除才能发消息"));
    EXPECT_EQ(toasts.count("已跟 阿竹 打招呼"), 2);
}

TEST_F(PersonCardTest, TheWhisperWindowAndTheGamePickerOpenAfterTheCardHasClosed)
{
    showFor(who("p1", "阿竹"));
    tap(Whisper);
    EXPECT_TRUE(whisper->window()->isVisible());
    EXPECT_EQ(whisper->peerID(), "p1");
    EXPECT_EQ(whisper->title->text(), "悄悄话 · 阿竹");
    EXPECT_EQ(whisper->window()->frameUp().top(), bar->frameUp().bottom() + 8);

    // A single false means the panel was fetched once, after the card had hidden. The next
    // showFor() empties the list, so the game picker is judged by itself.
    EXPECT_EQ(cardShownAtPanel, QList<bool>{false});

    showFor(who("p2", "青禾"));
    tap(Game);
    EXPECT_TRUE(games->window()->isVisible());
    EXPECT_EQ(games->body()->title()->text(), "约 青禾 玩一局");
    tap(games->body()->cells().at(0));
    EXPECT_EQ(sent(), QList<QJsonObject>{(QJsonObject{{"t", "invite"}, {"to", "p2"}, {"g", "gomoku"}})});
    EXPECT_FALSE(games->window()->isVisible());

    EXPECT_EQ(cardShownAtPanel, QList<bool>{false});
}

TEST_F(PersonCardTest, BlockingAsksTwiceThenBlocks)
{
    showFor(who("p1", "阿竹"));
    tap(Block);
    EXPECT_FALSE(card->window()->isVisible());
    ASSERT_TRUE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "阿竹");
    EXPECT_EQ(sheet.body()->message(),
              "拉黑之后你看不到 TA 说话，TA 也发不进你的信箱；举报会交给小镇看 TA 最近的发言。");
    // The choice puts the primary button first, whereas the confirmation below puts cancel first
    // and the primary last.
    EXPECT_EQ(sheetTitles(), (QStringList{"拉黑*", "举报", "取消"}));

    tap(sheetButton("拉黑"));
    ASSERT_TRUE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "拉黑 阿竹？");
    EXPECT_EQ(sheetTitles(), (QStringList{"取消", "拉黑*"}));
    // The first press merely swaps the question on the same sheet; nothing may leave before the
    // second.
    EXPECT_TRUE(sent().isEmpty());
    tap(sheetButton("拉黑"));
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_TRUE(net->blocked.contains("p1"));
    EXPECT_EQ(sent(), QList<QJsonObject>{(QJsonObject{{"t", "block"}, {"to", "p1"}, {"on", true}})});

    // Cancelling either sheet blocks nobody.
    showFor(who("p2", "青禾"));
    tap(Block);
    tap(sheetButton("取消"));
    EXPECT_FALSE(sheet.window()->isVisible());
    // The card is hidden by now but still remembers its last person, so its cell can be pressed
    // again without another showFor().
    tap(Block);
    tap(sheetButton("拉黑"));
    tap(sheetButton("取消"));
    EXPECT_FALSE(net->blocked.contains("p2"));
    // The one packet is the block of p1 from above.
    EXPECT_EQ(sent().size(), 1);
}

TEST_F(PersonCardTest, ReportingSendsExactlyTheReasonChosen)
{
    showFor(who("p2", "青禾"));
    tap(Block);
    tap(sheetButton("举报"));
    ASSERT_TRUE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "举报 青禾");
    EXPECT_EQ(sheet.body()->message(), "选一个原因。我们会看 TA 最近的发言和发给你的悄悄话。");
    EXPECT_EQ(sheetTitles(), (QStringList{"骂人骚扰", "色情低俗", "广告诈骗", "其他"}));
    // One full-width button under the other.
    EXPECT_EQ(sheet.body()->buttons().at(0)->x(), sheet.body()->buttons().at(3)->x());
    // Widget coordinates grow downward, so a smaller y puts the first reason above the last.
    EXPECT_LT(sheet.body()->buttons().at(0)->y(), sheet.body()->buttons().at(3)->y());

    tap(sheetButton("广告诈骗"));
    EXPECT_EQ(sent(),
              QList<QJsonObject>{(QJsonObject{{"t", "report"}, {"to", "p2"}, {"reason", "广告诈骗"}})});
    EXPECT_TRUE(toasts.contains("已举报 青禾：广告诈骗"));

    // Esc leaves the report sheet without a report.
    tap(Block);
    tap(sheetButton("举报"));
    key(sheet.body(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_EQ(sent().size(), 1);
}

TEST_F(PersonCardTest, AFileIsSharedAndItsFullLinkWhispered)
{
    // Must outlive the share, since the directory and the file in it are deleted when this goes
    // out of scope.
    QTemporaryDir dir;
    // The file has content because an empty one is refused, as the next test shows.
    chosen = lantest::writeFile(dir, "会议纪要.pdf", QByteArray(1000, 'x'));
    showFor(who("p1", "阿竹"));
    tap(File);
    EXPECT_FALSE(card->window()->isVisible());
    EXPECT_EQ(chooserAsked, (QStringList{"发给他", "选一个文件，用局域网直传发给 阿竹"}));
    ASSERT_EQ(lan->shares().size(), 1);
    const LanTransfer::Share share = lan->shares().first();
    // The whispered link carries the key in hex after "#k=", and parse() must recover the same key
    // from it.
    const QString link = share.link() + "#k=" + LanTransfer::hex(share.key);
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent().first().value("to"), "p1");
    EXPECT_EQ(sent().first().value("text").toString(),
              "给你传了个文件：会议纪要.pdf\n" + link + "\n（同一个局域网里点开就能下）");
    EXPECT_TRUE(toasts.contains("文件链接已发给 阿竹"));
    // The receiver reads the key back from the link; the key itself is in no log.
    const auto parsed = LanTransfer::parse(link);
    ASSERT_TRUE(parsed && parsed->key);
    EXPECT_EQ(LanTransfer::hex(*parsed->key), LanTransfer::hex(share.key));
    EXPECT_FALSE(logs.join("\n").contains(LanTransfer::hex(share.key)));
    EXPECT_FALSE(lantest::logText().contains(LanTransfer::hex(share.key)));
}

TEST_F(PersonCardTest, ACancelledOrUnreadableFileSendsNothing)
{
    showFor(who("p1", "阿竹"));
    tap(File);
    // One prompt and one message: the chooser did open, and its empty answer ended the action
    // without a toast.
    EXPECT_EQ(chooserAsked.size(), 2);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(toasts.isEmpty());

    QTemporaryDir dir;
    // A file of no bytes is reported as unreadable. Comparing the full toast list also rules out a
    // message that the link was sent.
    chosen = lantest::writeFile(dir, "空的.txt", {});
    showFor(who("p1", "阿竹"));
    tap(File);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(toasts, QStringList{"这个文件读不出来，换一个试试"});
    EXPECT_TRUE(lan->shares().isEmpty());
}

TEST_F(PersonCardTest, TheChoiceSheetDoesNothingOnceTheCardIsGone)
{
    showFor(who("p1", "阿竹"));
    tap(Block);
    // The sheet stays open with buttons set up by the card. Pressing one must still close the
    // sheet, but must not act through the destroyed card.
    card.reset();
    tap(sheetButton("拉黑"));
    EXPECT_FALSE(sheet.window()->isVisible());
    // 31 seconds is past the 30 after which a card closes itself, so a leftover timer would fire
    // here.
    queue.advance(31); // the card's pending close went with it
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(net->blocked.contains("p1"));
}

TEST_F(PersonCardTest, EachCellAsksForItsOwnActionOnThePressAndLightsUpUnderThePointer)
{
    // A bare view without card or session, so the signals are tested apart from what the card does
    // with them.
    PersonCardView view;
    // The signals stand in the order of Cell, so the index recorded for each one can be compared
    // with the enum.
    const std::array asks = {&PersonCardView::greetAsked, &PersonCardView::whisperAsked,
                             &PersonCardView::fileAsked,  &PersonCardView::teaAsked,
                             &PersonCardView::gameAsked,  &PersonCardView::blockAsked};
    QList<int> asked;
    // The index is captured by value; by reference, each handler would read the loop variable
    // after its life had ended.
    for (int i = 0; i < int(asks.size()); ++i)
        QObject::connect(&view, asks.at(i), [&asked, i] { asked << i; });
    for (ActionItem* item : view.items)
        mouse(item, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(asked, (QList<int>{Greet, Whisper, File, Tea, Game, Block})); // on the press, no release needed

    ActionItem* first = view.items.at(0);
    ActionItem* second = view.items.at(1);
    enter(first);
    EXPECT_TRUE(first->hot());
    leave(first);
    // Leaving the first cell must put its light out, so that moving along the row does not keep
    // two cells lit.
    enter(second);
    EXPECT_FALSE(first->hot());
    EXPECT_TRUE(second->hot());
}
