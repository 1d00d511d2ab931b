// The bar's content: what it shows logged out and logged in, its layout at each height, its window's
// shape without a compositing manager, toasts, the chat input and log, the login card, the window's
// size, and the gear's menu and the blacklist.
#include "BarFixture.h"

#include "bar/BarNotices.h"
#include "bar/ChatLogView.h"
#include "bar/NookBar.h"
#include "bar/NookCards.h"
#include "bar/PaintedShape.h"
#include "bar/PersonCardView.h"
#include "bar/RoundBtn.h"
#include "floor/FloorView.h"
#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "panels/NookSheets.h"
#include "platform/Random.h"
#include "platform/ScreenGeometry.h"

#include <QMenu>
#include <QTest>
#include <QWindow>

namespace {

QJsonObject chatLine(int i)
{
    return QJsonObject{
        {"id", QString("c%1").arg(i)}, {"from", "p1"}, {"name", "阿竹"}, {"text", QString("第%1句").arg(i)}};
}

} // namespace

TEST_F(BarRootTest, LoggedOutTheFloorIsEmptyAndTheLoginButtonTakesTheInputsPlace)
{
    makeBar();
    EXPECT_EQ(root()->peopleCount(), 0);
    EXPECT_TRUE(root()->floor->people().isEmpty());
    EXPECT_EQ(root()->floor->mySlot(), 0);
    EXPECT_FALSE(root()->floor->myID());
    EXPECT_FALSE(root()->field->isVisible());
    EXPECT_TRUE(root()->loginBtn->isVisible());
    EXPECT_EQ(root()->field->geometry(), root()->loginBtn->geometry());
}

TEST_F(BarRootTest, LoggedInTheUserStandsFirstAndTheOwnSlotIsClampedToThePeoplePresent)
{
    prefs.store().setValue("barMySlot", 7);
    net->blocked.insert("p9");
    makeBar();
    loginWith({person("p1", "阿竹"), person("p9", "拉黑的"), person("p2", "青禾"), person("p3", "老周")});
    ASSERT_EQ(root()->peopleCount(), 4);
    EXPECT_EQ(root()->floor->people().first().id, "me1");
    EXPECT_EQ(root()->floor->people().last().id, "p3");
    EXPECT_EQ(root()->floor->myID(), std::optional<QString>("me1"));
    EXPECT_EQ(root()->floor->mySlot(), 3);
    EXPECT_TRUE(root()->field->isVisible());
    EXPECT_FALSE(root()->loginBtn->isVisible());

    prefs.store().setValue("barMySlot", -2);
    root()->reload();
    EXPECT_EQ(root()->floor->mySlot(), 0);
}

TEST_F(BarRootTest, LaysOutItsPartsForEachBarHeight)
{
    makeBar();
    for (auto [height, step] : {std::pair{140, 23.5}, {156, 27.5}, {184, 34.0}}) {
        bar->window()->resize(890, height);
        EXPECT_EQ(root()->size(), QSize(890, height));
        EXPECT_EQ(root()->col->geometry().topLeft(), QPoint(12, 12));
        EXPECT_EQ(root()->btns.at(4)->geometry(), QRectF(0, 4 * step, 28, 24).toRect());
        EXPECT_EQ(root()->field->geometry(), QRect(50, height - 44, 264, 34));
        EXPECT_EQ(root()->log->geometry(), QRect(50, 10, 264, height - 60));
        EXPECT_EQ(root()->floor->geometry(), QRect(322, 0, 560, height));
    }
    prefs.store().setValue("barLogHidden", true);
    root()->reload();
    EXPECT_FALSE(root()->log->isVisible());
    EXPECT_EQ(root()->field->geometry(), QRect(50, 184 - 44, 264, 34));
}

// Without a compositing manager the bar's window is shaped to what the bar paints as it stands at rest:
// exactly the pixels painted at least half opaque, however the bar changes, with the floor's figures
// where they stand when they do not nod, shake, sway or bob.
class BarShapeTest : public BarRootTest {
protected:
    void SetUp() override
    {
        BarRootTest::SetUp();
        makeBar();
        root()->paintedShape->translucent = [] { return false; };
        bar->window()->hide();
        bar->window()->show();
        settle();
    }
    // Lets pending paints and the shape's follow-up run.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            queue.runReady();
        }
    }
    // The pixels of the bar at rest painted at least half opaque, read pixel by pixel.
    QRegion painted()
    {
        QImage picture(root()->size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        root()->floor->setPaintingAtRest(true);
        root()->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        root()->floor->setPaintingAtRest(false);
        QRegion region;
        for (int y = 0; y < picture.height(); ++y) {
            int start = -1;
            for (int x = 0; x <= picture.width(); ++x) {
                const bool on = x < picture.width() && qAlpha(picture.pixel(x, y)) >= 128;
                if (on && start < 0)
                    start = x;
                if (!on && start >= 0) {
                    region += QRect(start, y, x - start, 1);
                    start = -1;
                }
            }
        }
        return region;
    }
    QRegion windowShape() { return root()->paintedShape->shape(); }
    // The pixels that are in one of the two and not in the other.
    static int differing(const QRegion& a, const QRegion& b)
    {
        int pixels = 0;
        for (const QRect& r : a ^ b)
            pixels += r.width() * r.height();
        return pixels;
    }
};
#define EXPECT_SHAPE_IS_PAINTED() EXPECT_EQ(differing(windowShape(), painted()), 0)

TEST_F(BarShapeTest, TheShapeIsWhatThePartsPaintAsTheyChange)
{
    // Every idle motion starts at once and lasts its longest, so the figures are moving when the shape
    // is checked against them.
    struct Longest final : platform::Random {
        Longest() { install(this); }
        ~Longest() override { install(nullptr); }
        int intIn(int, int hi) override { return hi; }
        double doubleIn(double, double hi) override { return hi; }
    } random;
    ASSERT_TRUE(root()->paintedShape->active());
    EXPECT_SHAPE_IS_PAINTED();                                   // logged out: the floor, the login button
    EXPECT_FALSE(windowShape().contains(QPoint(322 + 300, 40))); // the sky
    EXPECT_FALSE(windowShape().contains(QPoint(50, 112)));       // outside the plate's rounded corner

    loginWith({person("p1", "阿竹"), person("p2", "青禾")});
    receive(
        QJsonObject{{"t", "chat"}, {"msg", QJsonObject{{"id", "c1"}, {"name", "阿竹"}, {"text", "晚上好"}}}});
    net->toastMsg("小镇广场今晚放烟花");
    queue.runReady();
    settle();
    EXPECT_SHAPE_IS_PAINTED();

    // The column fading in, a hint: the shape follows every step.
    enter(root());
    queue.advance(0.07);
    settle();
    EXPECT_SHAPE_IS_PAINTED();
    queue.advance(0.1);
    enter(button(RoundBtn::Kind::Office));
    queue.advance(0.5);
    settle();
    EXPECT_TRUE(windowShape().contains(root()->hint->geometry().center()));
    EXPECT_SHAPE_IS_PAINTED();
    // The figures nodding, shaking, swaying and bobbing leave it alone.
    const QRegion before = windowShape();
    for (int i = 0; i < 10; ++i) {
        queue.advance(0.05);
        settle();
    }
    EXPECT_FALSE(root()->floor->scene().motions().isEmpty());
    EXPECT_EQ(windowShape(), before);
    EXPECT_SHAPE_IS_PAINTED();

    // The toast goes: so does its plate.
    queue.advance(3);
    settle();
    EXPECT_FALSE(root()->toast);
    EXPECT_SHAPE_IS_PAINTED();
}

TEST_F(BarShapeTest, WhatChangedWhileTheBarWasHiddenIsInTheShapeWhenItShowsAgain)
{
    loginWith({});
    bar->window()->hide();
    receive(
        QJsonObject{{"t", "chat"}, {"msg", QJsonObject{{"id", "c1"}, {"name", "阿竹"}, {"text", "晚上好"}}}});
    bar->window()->show();
    // Before anything is painted on the screen.
    const QRect lastRow = root()->log->geometry().adjusted(0, root()->log->height() - 15, 0, 0);
    EXPECT_FALSE((windowShape() & lastRow).isEmpty());
    settle();
    EXPECT_SHAPE_IS_PAINTED();
}

TEST_F(BarShapeTest, WithACompositorTheWindowKeepsNoShape)
{
    root()->paintedShape->translucent = [] { return true; };
    bar->window()->hide();
    bar->window()->show();
    settle();
    EXPECT_FALSE(root()->paintedShape->active());
    EXPECT_TRUE(windowShape().isEmpty());
}

TEST_F(BarRootTest, ANewerToastReplacesTheOlderAndEachStays2Point6Seconds)
{
    makeBar();
    net->toastMsg("第一条");
    queue.runReady();
    ASSERT_TRUE(root()->toast);
    EXPECT_EQ(root()->toast->text(), "第一条");
    EXPECT_EQ(root()->toast->geometry().top(), 12);
    EXPECT_EQ(root()->toast->geometry().height(), 24);
    queue.advance(1);
    root()->showToast("第二条");
    const auto toasts = root()->findChildren<Toast*>();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first()->text(), "第二条");
    queue.advance(2);
    EXPECT_TRUE(root()->toast); // the first one's removal does nothing
    queue.advance(0.6);
    EXPECT_FALSE(root()->toast);

    root()->showToast("");
    EXPECT_EQ(root()->toast->width(), 26);
    root()->showToast(QString(400, u'长'));
    EXPECT_EQ(root()->toast->geometry(), QRect(20, 12, 850, 24));
}

TEST_F(BarRootTest, TheChatInputSendsOnReturnOrTabButNotWhenTheWindowLosesActivation)
{
    makeBar();
    loginWith({});
    testsupport::FakeWire& wire = sockets.last();
    const auto chats = [&] {
        QStringList texts;
        for (const QJsonObject& m : wire.sentObjects()) {
            if (m.value("t") == "chat")
                texts << m.value("text").toString();
        }
        return texts;
    };
    VertField* field = root()->field;

    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(chats().isEmpty());
    EXPECT_EQ(field->text(), "   "); // blanks stay

    field->setText(" 你好 ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chats(), QStringList{"你好"});
    EXPECT_TRUE(field->text().isEmpty());

    field->setText("还在吗");
    focusOut(field, Qt::ActiveWindowFocusReason);
    focusOut(field, Qt::PopupFocusReason);
    EXPECT_EQ(chats().size(), 1);
    EXPECT_EQ(field->text(), "还在吗");
    focusOut(field, Qt::TabFocusReason);
    EXPECT_EQ(chats(), (QStringList{"你好", "还在吗"}));
    EXPECT_TRUE(field->text().isEmpty());

    // Tab ends the editing too, although the field is the only one that takes the keyboard.
    bar->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar->window()));
    field->setFocus(Qt::MouseFocusReason);
    field->setText("再见");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(chats(), (QStringList{"你好", "还在吗", "再见"}));

    // A click on the floor or on the bar's background leaves the text being typed alone.
    field->setText("打到一半");
    QTest::mouseClick(root()->floor, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(root(), Qt::LeftButton, {}, QPoint(45, 60));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(chats().size(), 3);

    // Logged out while typing (an expired login): the input goes away, but the text is neither sent
    // nor lost.
    receive(QJsonObject{{"t", "loginFail"}});
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(chats().size(), 3);
    EXPECT_EQ(field->text(), "打到一半");
}

TEST_F(BarRootTest, TheChatLogShowsTheRoomsTailAndKeepsItsRowPictures)
{
    makeBar();
    QJsonArray lines;
    for (int i = 0; i < 20; ++i)
        lines.append(chatLine(i));
    open();
    receive(welcome({}, lines));
    ChatLogView* log = root()->log;
    EXPECT_EQ(log->lines().last().text, "第19句");
    log->grab();
    EXPECT_EQ(log->cachedRows(), 6); // 96 high: six rows
    EXPECT_EQ(log->rowsMade(), 6);
    log->grab();
    EXPECT_EQ(log->rowsMade(), 6); // painted again from the kept pictures
    receive(QJsonObject{{"t", "chat"}, {"msg", chatLine(20)}});
    log->grab();
    EXPECT_EQ(log->rowsMade(), 7); // only the new line is made
    EXPECT_EQ(log->cachedRows(), 6);
}

TEST_F(BarRootTest, TheLoginButtonOpensTheLoginCardOnceAndReusesIt)
{
    makeBar();
    QTest::mouseClick(root()->loginBtn, Qt::LeftButton);
    LoginCard* card = root()->loginCard();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->window()->isVisible());
    card->close();
    QTest::mouseClick(root()->loginBtn, Qt::LeftButton);
    EXPECT_EQ(root()->loginCard(), card);
    EXPECT_TRUE(card->window()->isVisible());
    EXPECT_EQ(root()->loginBtn->focusPolicy(), Qt::NoFocus);
}

TEST_F(BarRootTest, TheWindowFitsItsPeopleKeepingItsRightEdge)
{
    makeBar();
    const QRectF vf = platform::visibleFrameUp(bar->window()->screen());
    bar->window()->setFrameUp(QRectF(vf.right() - 22 - 890, vf.top() + 8, 890, 156));
    loginWith({person("p1", "阿竹")});
    bar->syncSize();
    const QRectF frame = bar->window()->frameUp();
    EXPECT_EQ(frame.width(), DeskWidget::barSize(2, vf.width()).width());
    EXPECT_EQ(frame.right(), vf.right() - 22);
    EXPECT_EQ(frame.top(), vf.top() + 8);
}

TEST_F(BarRootTest, AGearRightClickOpensItsMenuBesideTheGear)
{
    makeBar();
    root()->col->setAlpha(1);
    RoundBtn* gear = button(RoundBtn::Kind::Gear);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), gear->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(gear, &right);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            menu = m;
    }
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), (QStringList{"进小镇（网页）", "—", "收起聊天记录", "服务器地址…", "黑名单…", "—",
                                         "藏起来 1 小时", "打开日志"}));
    const QRect g = gear->geometry();
    EXPECT_EQ(menu->pos(), root()->col->mapToGlobal(QPoint(g.x() + g.width() + 6, g.y() + g.height())));
    menu->close();
}

TEST_F(BarRootTest, TheGearMenusItemsForwardToTheProgram)
{
    makeBar();
    QStringList calls;
    QObject::connect(bar.get(), &DeskWidget::zellAsked, [&] { calls << "zell"; });
    QObject::connect(bar.get(), &DeskWidget::serverAsked, [&] { calls << "server"; });
    QObject::connect(bar.get(), &DeskWidget::restAsked, [&] { calls << "rest"; });
    QObject::connect(bar.get(), &DeskWidget::logAsked, [&] { calls << "log"; });
    const auto choose = [&](const QString& title) {
        std::unique_ptr<QMenu> menu(root()->makeGearMenu());
        for (QAction* a : menu->actions()) {
            if (a->text() == title)
                a->trigger();
        }
    };
    for (const char* title : {"进小镇（网页）", "服务器地址…", "藏起来 1 小时", "打开日志"})
        choose(title);
    EXPECT_EQ(calls, (QStringList{"zell", "server", "rest", "log"}));

    choose("收起聊天记录");
    EXPECT_TRUE(Prefs::flag("barLogHidden", false));
    EXPECT_FALSE(root()->log->isVisible());
    std::unique_ptr<QMenu> menu(root()->makeGearMenu());
    EXPECT_EQ(menu->actions().at(2)->text(), "显示聊天记录");
    choose("显示聊天记录");
    EXPECT_TRUE(root()->log->isVisible());

    // Without the program listening the menu is whole and its forwarding items do nothing.
    QObject::disconnect(bar.get(), &DeskWidget::zellAsked, nullptr, nullptr);
    QObject::disconnect(bar.get(), &DeskWidget::restAsked, nullptr, nullptr);
    choose("进小镇（网页）");
    choose("藏起来 1 小时");
    EXPECT_EQ(calls.size(), 4);
}

TEST_F(BarRootTest, TheBlacklistSheetLiftsOneBlockPerButton)
{
    makeBar();
    loginWith({person("p1", "阿竹"), person("p2", "青禾"), person("p3", "老周")});
    AskSheet& sheet = AskSheet::shared();
    root()->menuBlocked();
    ASSERT_TRUE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "黑名单");
    EXPECT_EQ(sheet.body()->message(), "还没有拉黑谁。点地上一个人，功能条最右边就是「拉黑/举报」。");
    EXPECT_EQ(buttonTitles(sheet), QStringList{"知道了"});
    pressSheetButton(0);
    EXPECT_FALSE(sheet.window()->isVisible());

    for (const char* id : {"p1", "p2", "p3"})
        net->block(who(id, net->online.at(QString(id).mid(1).toInt() - 1).name));
    net->blocked.insert("p9"); // blocked without a name kept
    queue.runReady();
    sockets.last().sent.clear();
    root()->menuBlocked();
    EXPECT_EQ(sheet.body()->titleLabel()->text(), "黑名单（4 人）");
    EXPECT_EQ(sheet.body()->message(),
              "被拉黑的人看不到你在桌面上的状态，TA 的发言和悄悄话也不会进来。点一个解除。");
    EXPECT_EQ(buttonTitles(sheet),
              (QStringList{"解除 已注销的账号", "解除 老周", "解除 阿竹", "解除 青禾", "关闭"}));
    pressSheetButton(2);
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_EQ(net->blocked, (QSet<QString>{"p2", "p3", "p9"}));
    EXPECT_EQ(sockets.last().sentObjects(),
              QList<QJsonObject>{(QJsonObject{{"t", "block"}, {"to", "p1"}, {"on", false}})});
    EXPECT_TRUE(toasts.contains("已把 阿竹 移出黑名单"));

    root()->menuBlocked();
    pressSheetButton(3); // 关闭
    EXPECT_EQ(net->blocked.size(), 3);
}
