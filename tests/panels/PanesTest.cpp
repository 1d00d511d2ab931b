#include "PanesFixture.h"

#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "panels/NookSettings.h"
#include "panels/NookSheets.h"
#include "panels/SettingsPanes.h"
#include "platform/ScreenGeometry.h"
#include "platform/TextRules.h"
#include "session/Config.h"
#include "support/HttpResponder.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

// ---- 我 ----

TEST_F(PanesTest, MePaneWithoutLoginOffersNoFriendId)
{
    auto* me = show<MePane>("me");
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->nameLabel->text(), "还没登录");
    EXPECT_EQ(me->idLabel->text(), "登录后就有好友 ID");
    EXPECT_EQ(me->coinsLabel->text(), "★ 0 枚星币");
    EXPECT_EQ(me->height(), 500); // 372 of content in a 500 viewport
    me->copyId();
    me->copyInvitation();
    settle();
    EXPECT_EQ(toasts, (QStringList{"先登录才有好友 ID", "邀请文字已复制，粘贴给朋友就行"}));
    EXPECT_EQ(workspace.clipboard, "http://127.0.0.1:8787/ 我的好友 ID：（先登录）");
    EXPECT_EQ(workspace.copies, 1);
}

TEST_F(PanesTest, MePaneShowsTheProfileAndCopiesTheId)
{
    loginAs("204816", 128);
    auto* me = show<MePane>("me");
    EXPECT_EQ(me->nameLabel->text(), "小满");
    EXPECT_EQ(me->idLabel->text(), "好友 ID 204816");
    EXPECT_EQ(me->coinsLabel->text(), "★ 128 枚星币");
    QList<MiniButton*> buttons = all<MiniButton>(me);
    ASSERT_EQ(buttons.size(), 1);
    press(buttons.first());
    settle();
    EXPECT_EQ(workspace.clipboard, "204816");
    EXPECT_EQ(toasts, QStringList{"好友 ID 204816 已复制，发给朋友吧"});
    me->copyInvitation();
    EXPECT_EQ(workspace.clipboard, "http://127.0.0.1:8787/ 我的好友 ID：204816");

    // The outfit row opens the town's web site; the window stays.
    pressRow(me, "换装");
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("http://127.0.0.1:8787/")});
    EXPECT_TRUE(panel->window()->isVisible());
}

TEST_F(PanesTest, NoPasswordOfTheServerAddressLeavesThroughTheInvitationOrTheBrowser)
{
    Config::setServerString("http://u:secretPW9@127.0.0.1:8787/");
    loginAs("204816", 128);
    auto* me = show<MePane>("me");
    me->copyInvitation();
    EXPECT_EQ(workspace.clipboard, "http://127.0.0.1:8787/ 我的好友 ID：204816");
    pressRow(me, "换装");
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("http://127.0.0.1:8787/")});
}

TEST_F(PanesTest, TheNoteIsStoredTrimmedAndABlankNoteClearsIt)
{
    auto* me = show<MePane>("me");
    EXPECT_TRUE(me->noteField->text().isEmpty());
    EXPECT_EQ(me->noteField->placeholderText(), "比如：在写周报，别喊我");
    me->noteField->setText("  在写周报 ");
    key(me->noteField, Qt::Key_Return);
    settle();
    EXPECT_EQ(Prefs::d().value("myNote").toString(), "在写周报");
    EXPECT_EQ(toasts, QStringList{"记下了：在写周报"});
    EXPECT_EQ(notes, 1);                             // observers told
    EXPECT_EQ(me->noteField->text(), "  在写周报 "); // until the next build
    auto* again = show<MePane>("me");
    EXPECT_EQ(again->noteField->text(), "在写周报");

    again->noteField->setText("   ");
    again->saveNote();
    settle();
    EXPECT_EQ(Prefs::d().value("myNote").toString(), "");
    EXPECT_TRUE(Prefs::d().contains("myNote"));
    EXPECT_EQ(toasts.last(), "已经把这句话清掉了");
}

TEST_F(PanesTest, TheStatusChooserSwitchesDoNotDisturb)
{
    int changes = 0;
    QObject listener;
    QObject::connect(&Prefs::changes(), &PrefsChanges::changed, &listener, [&] { ++changes; });
    auto* me = show<MePane>("me");
    EXPECT_EQ(me->statusSeg->index(), 0);
    me->statusSeg->resize(108, 26);
    press(me->statusSeg, QPointF(10, 13)); // 在线 again: nothing
    EXPECT_FALSE(Prefs::d().contains("dnd"));
    press(me->statusSeg, QPointF(90, 13));
    settle();
    EXPECT_TRUE(Prefs::flag("dnd", false));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(toasts, QStringList{"已切到勿扰，悄悄话不再弹提示"});
    EXPECT_EQ(show<MePane>("me")->statusSeg->index(), 1);
}

TEST_F(PanesTest, LoggingOutAsksFirst)
{
    loginAs("204816");
    auto* me = show<MePane>("me");
    me->logout();
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(sheet()->titleLabel()->text(), "退出登录？");
    EXPECT_EQ(sheet()->message(), "退出后桌面上就看不到朋友了，网页那边也会一起退出。");
    EXPECT_EQ(sheetButtons(), (QStringList{"取消", "退出"}));
    EXPECT_TRUE(sheet()->buttons().at(1)->primary());
    // Over the settings window.
    EXPECT_TRUE(panel->window()->frameUp().contains(AskSheet::shared().window()->frameUp().center()));

    press(sheet()->buttons().at(0)); // 取消
    EXPECT_FALSE(sheetShown());
    EXPECT_TRUE(net->me.has_value());

    show<MePane>("me")->logout();
    press(sheet()->buttons().at(1)); // 退出
    settle();
    EXPECT_FALSE(net->me.has_value());
    EXPECT_TRUE(toasts.contains("已退出登录"));
    // The settings window follows: the pane is for nobody now.
    EXPECT_EQ(qobject_cast<MePane*>(root->pane())->nameLabel->text(), "还没登录");
}

// ---- 信箱 ----

TEST_F(PanesTest, MailPaneListsTheNewestFortyOfTheChosenKind)
{
    auto* empty = show<MailPane>("mail");
    EXPECT_TRUE(empty->lines.isEmpty());
    EXPECT_EQ(noteTexts(empty), QStringList{"信箱是空的。有人给你写信、发文件，就会出现在这儿。"});
    EXPECT_EQ(empty->chooser->geometry(), QRect(14, 0, 210, 26));

    QJsonArray items;
    for (int i = 0; i < 50; ++i) {
        items.append(QJsonObject{{"id", QString::number(i)},
                                 {"k", i == 49   ? "file"
                                       : i == 48 ? "dm"
                                                 : "letter"},
                                 {"fromName", "镇长"},
                                 {"text", QString("第 %1 封").arg(i)},
                                 {"at", 1700000000.0 + i}});
    }
    receive(QJsonObject{{"t", "dmail"}, {"list", items}});
    auto* pane = qobject_cast<MailPane*>(root->pane());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->lines.size(), 40);
    EXPECT_EQ(pane->lines.first()->text->text(), "第 49 封");
    EXPECT_EQ(pane->lines.first()->icon->text(), "📎");
    EXPECT_EQ(pane->lines.at(1)->icon->text(), "💬");
    EXPECT_EQ(pane->lines.at(2)->icon->text(), "✉️");
    EXPECT_EQ(pane->lines.last()->text->text(), "第 10 封");
    EXPECT_EQ(pane->lines.first()->geometry(), QRect(14, 38, 336, 56));
    EXPECT_EQ(pane->lines.at(1)->geometry().top(), 38 + 62);
    EXPECT_EQ(pane->height(), 38 + 40 * 62);
    EXPECT_EQ(pane->lines.first()->from->text(), "镇长");
    EXPECT_EQ(pane->lines.first()->time->text(), ChatRow::clock(1700000049.0));
    EXPECT_EQ(pane->lines.first()->time->geometry(), QRect(336 - 56, 9, 46, 14));
}

TEST_F(PanesTest, TheMailFilterRendersAtOnceAndIsKept)
{
    QJsonArray items;
    items.append(QJsonObject{{"id", "a"}, {"k", "letter"}, {"text", "信"}});
    items.append(QJsonObject{{"id", "b"}, {"k", "file"}, {"text", "报告.pdf"}});
    receive(QJsonObject{{"t", "dmail"}, {"list", items}});
    auto* pane = show<MailPane>("mail");
    pane->chooser->resize(210, 26);
    press(pane->chooser, QPointF(180, 13)); // 文件
    auto* files = qobject_cast<MailPane*>(root->pane());
    ASSERT_NE(files, pane);
    EXPECT_EQ(files->chooser->index(), 2);
    ASSERT_EQ(files->lines.size(), 1);
    EXPECT_EQ(files->lines.first()->text->text(), "报告.pdf");

    show<MePane>("me");
    auto* back = show<MailPane>("mail");
    EXPECT_EQ(back->chooser->index(), 2);
    press(back->chooser, QPointF(100, 13)); // 消息: none of that kind
    EXPECT_EQ(noteTexts(root->pane()), QStringList{"这一类还没有东西。"});
    MailPane::filter() = 0;
}

// ---- 好友 ----

TEST_F(PanesTest, FriendsPaneSearchesByIdOrName)
{
    loginAs("204816");
    auto* pane = show<FriendsPane>("friends");
    EXPECT_EQ(all<SettingRow>(pane).first()->sub()->text(), "204816");
    pane->query->setText("   ");
    pane->doSearch();
    settle();
    EXPECT_EQ(toasts, QStringList{"先输入好友 ID 或名字"});
    EXPECT_TRUE(sockets.last().sentObjects().isEmpty());

    pane->query->setText(" 老周 ");
    key(pane->query, Qt::Key_Return);
    EXPECT_EQ(sockets.last().sentObjects(),
              QList<QJsonObject>{(QJsonObject{{"t", "fsearch"}, {"q", "老周"}})});
    settle();

    // The answer rebuilds the pane with the hit; a stranger gets an add button.
    receive(QJsonObject{
        {"t", "fsearch"},
        {"q", "老周"},
        {"hit", QJsonObject{{"id", "u7"}, {"name", "老周"}, {"uid", "100001"}, {"online", true}}}});
    auto* found = qobject_cast<FriendsPane*>(root->pane());
    ASSERT_NE(found->hitRow, nullptr);
    EXPECT_EQ(found->hitRow->title()->text(), "老周");
    EXPECT_EQ(found->hitRow->sub()->text(), "ID 100001 · 在线");
    EXPECT_TRUE(found->query->text().isEmpty());
    auto* add = qobject_cast<MiniButton*>(found->hitRow->trailing());
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->title(), "加好友");
    press(add);
    settle();
    EXPECT_EQ(sockets.last().sentObjects().last(), (QJsonObject{{"t", "fadd"}, {"to", "u7"}}));
    EXPECT_TRUE(toasts.contains("好友申请已发出，对方同意后就是好友"));

    // A hit who is already a friend has no button; no hit gives a note with the searched text.
    receive(QJsonObject{
        {"t", "fsearch"},
        {"q", "阿青"},
        {"hit", QJsonObject{{"id", "u8"}, {"name", "阿青"}, {"uid", "100002"}, {"friend", true}}}});
    auto* known = qobject_cast<FriendsPane*>(root->pane());
    EXPECT_EQ(known->hitRow->trailing(), nullptr);
    EXPECT_EQ(known->hitRow->sub()->text(), "ID 100002 · 不在线");
    receive(QJsonObject{{"t", "fsearch"}, {"q", "没这人"}});
    EXPECT_EQ(noteTexts(root->pane()).first(), "没有找到「没这人」。ID 是六位数字，名字要一字不差。");
}

TEST_F(PanesTest, FriendsPaneNotFoundNoteShowsEveryLineOfALongName)
{
    show<FriendsPane>("friends");
    const QString tail = "」。ID 是六位数字，名字要一字不差。";
    for (const QString& name :
         {QString(60, QChar(0x9752)), QString(60, u'w'), QString("阿青 ").repeated(15)}) {
        auto* searching = qobject_cast<FriendsPane*>(root->pane());
        searching->query->setText(name);
        searching->doSearch();
        settle();
        receive(QJsonObject{{"t", "fsearch"}, {"q", name}});
        auto* pane = qobject_cast<FriendsPane*>(root->pane());
        ASSERT_NE(pane, nullptr);
        const QList<EmptyNote*> notes = all<EmptyNote>(pane);
        ASSERT_EQ(notes.size(), 2) << "the not-found note and the empty friend list";
        const QLabel* label = notes.first()->label();
        EXPECT_EQ(label->text(), platform::withoutOrphan("没有找到「" + name + tail));

        // Laid out on its own at the label's width, the text takes no more height than the label has.
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal height = 0;
        int lines = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->width());
            height += line.height();
            ++lines;
        }
        layout.endLayout();
        EXPECT_GE(lines, 3) << name.toStdString();
        EXPECT_LE(height, label->height()) << name.toStdString();
        // The note stays in its own place, above the friends heading.
        const QRect noteBox = notes.first()->geometry();
        EXPECT_LE(noteBox.bottom(), all<SectionTitle>(pane).first()->geometry().top());
        EXPECT_TRUE(noteBox.contains(label->geometry().translated(noteBox.topLeft())));
    }
}

TEST_F(PanesTest, FriendsPaneListsThirtyFriendsWithAChatButton)
{
    auto* none = show<FriendsPane>("friends");
    EXPECT_EQ(all<SettingRow>(none).first()->sub()->text(), "登录后才有");
    EXPECT_EQ(all<SectionTitle>(none).first()->text(), "我的好友（0）");
    EXPECT_EQ(noteTexts(none), QStringList{"还没有好友。用上面的查找加一个，或者在网页里加。"});
    press(qobject_cast<MiniButton*>(all<SettingRow>(none).first()->trailing()));
    settle();
    EXPECT_EQ(toasts, QStringList{"先登录才有好友 ID"});

    for (int i = 0; i < 45; ++i)
        net->friends << DeskNet::Friend{QString("f%1").arg(i), QString("朋友%1").arg(i), "", i == 3};
    root->render(true);
    auto* pane = qobject_cast<FriendsPane*>(root->pane());
    EXPECT_EQ(all<SectionTitle>(pane).first()->text(), "我的好友（45）");
    ASSERT_EQ(pane->friendRows.size(), 30);
    EXPECT_EQ(pane->friendRows.at(3)->sub()->text(), "在线");
    EXPECT_EQ(pane->friendRows.at(4)->sub()->text(), "离线");

    // Chat hides the settings window, then the session opens the whisper window.
    auto* chat = qobject_cast<MiniButton*>(pane->friendRows.at(4)->trailing());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->title(), "聊天");
    press(chat);
    EXPECT_FALSE(panel->window()->isVisible());
    ASSERT_EQ(whisperWindows.size(), 1);
    EXPECT_EQ(whisperWindows.first().id, "f4");
    EXPECT_EQ(whisperWindows.first().name, "朋友4");
}

// ---- 房间 ----

TEST_F(PanesTest, EveryRoomOpensTheTownSiteAndHidesTheWindow)
{
    auto* pane = show<RoomsPane>("rooms");
    ASSERT_EQ(pane->rows.size(), 10);
    EXPECT_EQ(pane->rows.first()->title()->text(), "五子棋");
    EXPECT_EQ(pane->rows.first()->sub()->text(), "2 人对弈");
    EXPECT_EQ(pane->rows.last()->geometry(), QRect(14, 24 + 9 * 42, 336, 42));
    EXPECT_EQ(pane->height(), 500); // 444 of content: no scrolling
    enter(pane->rows.at(6));
    EXPECT_TRUE(pane->rows.at(6)->hot());
    press(pane->rows.at(6));
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("http://127.0.0.1:8787/")});
    EXPECT_FALSE(panel->window()->isVisible());
    panel->show(nullptr);
    EXPECT_EQ(root->tab(), SettingsRoot::Tab::Rooms);
}

// ---- 设置 ----

TEST_F(PanesTest, PreferencesShowTheStoredValuesOrTheirDefaults)
{
    auto* pane = show<PrefPane>("settings");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->height(), 810);
    const auto seg = [&](const QString& title) { return qobject_cast<Seg*>(pane->row(title)->trailing()); };
    const auto toggle = [&](const QString& title) {
        return qobject_cast<Toggle*>(pane->row(title)->trailing());
    };
    EXPECT_EQ(seg("大小")->index(), 1);
    EXPECT_EQ(seg("模式")->index(), 0);
    EXPECT_TRUE(toggle("显示聊天记录")->on());
    EXPECT_TRUE(toggle("私聊提醒")->on());
    EXPECT_FALSE(toggle("提示音")->on());
    EXPECT_TRUE(toggle("全屏或共享屏幕时藏起来")->on());
    EXPECT_TRUE(toggle("自动接收好友的文件")->on());
    EXPECT_FALSE(toggle("开机自动启动")->on());
    EXPECT_EQ(pane->row("黑名单")->sub()->text(), "0 人");
    EXPECT_EQ(pane->row("桌面小憩角")->sub()->text(), "当前 v2.0");
    EXPECT_TRUE(pane->row("重新看新手引导")->sub()->isHidden());
    QStringList sections;
    for (SectionTitle* t : all<SectionTitle>(pane))
        sections << t->text();
    EXPECT_EQ(sections, (QStringList{"驿站", "提醒", "文件", "隐私", "通用", "版本"}));

    // Sizes out of range are clamped.
    for (const auto& [stored, shown] : {std::pair{7, 2}, std::pair{-3, 0}}) {
        Prefs::d().setValue("barScale", stored);
        EXPECT_EQ(qobject_cast<Seg*>(show<PrefPane>("settings")->row("大小")->trailing())->index(), shown);
    }
}

TEST_F(PanesTest, SwitchesStoreTheirPreferenceAndTellTheProgramWhenItMatters)
{
    int changes = 0;
    QObject listener;
    QObject::connect(&Prefs::changes(), &PrefsChanges::changed, &listener, [&] { ++changes; });
    auto* pane = show<PrefPane>("settings");
    const auto flip = [&](const QString& title) { press(pane->row(title)->trailing()); };
    flip("私聊提醒");
    flip("提示音");
    flip("自动接收好友的文件");
    EXPECT_FALSE(Prefs::flag("dmAlert", true));
    EXPECT_TRUE(Prefs::flag("dmSound", false));
    EXPECT_FALSE(Prefs::flag("autoFiles", true));
    EXPECT_EQ(changes, 0);
    flip("显示聊天记录");
    EXPECT_TRUE(Prefs::flag("barLogHidden", false));
    EXPECT_EQ(changes, 0);
    flip("全屏或共享屏幕时藏起来");
    EXPECT_FALSE(Prefs::flag("hideFullscreen", true));
    EXPECT_EQ(changes, 1);

    flip("开机自动启动");
    EXPECT_TRUE(Prefs::openAtLogin());
    EXPECT_TRUE(qobject_cast<Toggle*>(show<PrefPane>("settings")->row("开机自动启动")->trailing())->on());
    Prefs::setOpenAtLogin(false);
}

TEST_F(PanesTest, TheSizeChooserRerendersBetweenTwoChangeCalls)
{
    QStringList steps;
    auto* pane = show<PrefPane>("settings");
    QObject listener;
    QObject::connect(&Prefs::changes(), &PrefsChanges::changed, &listener, [&] {
        steps << QString("change:%1").arg(qobject_cast<PrefPane*>(root->pane()) == pane);
    });
    auto* size = qobject_cast<Seg*>(pane->row("大小")->trailing());
    press(size, QPointF(120, 13));
    EXPECT_EQ(Prefs::scale(), 2);
    EXPECT_EQ(steps, (QStringList{"change:1", "change:0"})); // the pane was rebuilt in between
    EXPECT_EQ(qobject_cast<Seg*>(qobject_cast<PrefPane*>(root->pane())->row("大小")->trailing())->index(), 2);

    auto* mode = qobject_cast<Seg*>(qobject_cast<PrefPane*>(root->pane())->row("模式")->trailing());
    press(mode, QPointF(100, 13));
    press(mode, QPointF(100, 13)); // the same choice again: nothing
    settle();
    EXPECT_TRUE(Prefs::flag("officeMode", false));
    EXPECT_EQ(toasts, QStringList{"已切到办公模式，鼠标走开 12 秒会自动收起"});
    press(mode, QPointF(10, 13));
    settle();
    EXPECT_EQ(toasts.last(), "已切回闲庭模式");
}

TEST_F(PanesTest, TheBlacklistSheetListsAndUnblocksPeople)
{
    auto* pane = show<PrefPane>("settings");
    press(pane->row("黑名单"));
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(sheet()->titleLabel()->text(), "黑名单");
    EXPECT_EQ(sheet()->message(), "还没有拉黑谁。点地上一个人，功能条最右边就是「拉黑/举报」。");
    EXPECT_EQ(sheetButtons(), QStringList{"知道了"});
    press(sheet()->buttons().first());
    EXPECT_FALSE(sheetShown());

    for (const auto& [id, name] :
         {std::pair{"u3", "阿青"}, std::pair{"u1", "老周"}, std::pair{"u2", "Mika"}}) {
        net->blocked.insert(id);
        net->blockedNames.insert(id, name);
    }
    net->blocked.insert("u9"); // blocked before names were kept
    pane = show<PrefPane>("settings");
    EXPECT_EQ(pane->row("黑名单")->sub()->text(), "4 人");
    pane->openBlacklist();
    EXPECT_EQ(sheet()->titleLabel()->text(), "黑名单（4 人）");
    EXPECT_EQ(sheet()->message(), "被拉黑的人看不到你在桌面上的状态，TA 的发言和悄悄话也不会进来。");
    EXPECT_EQ(sheetButtons(),
              (QStringList{"解除 Mika", "解除 已注销的账号", "解除 老周", "解除 阿青", "关闭"}));
    EXPECT_EQ(sheet()->buttons().at(1)->geometry().x(), 18); // a column
    EXPECT_EQ(sheet()->buttons().at(1)->width(), 344);

    root->scroller()->verticalScrollBar()->setValue(200);
    press(sheet()->buttons().at(2)); // 解除 老周
    EXPECT_FALSE(net->blocked.contains("u1"));
    auto* after = qobject_cast<PrefPane*>(root->pane());
    EXPECT_EQ(after->row("黑名单")->sub()->text(), "3 人"); // at once
    EXPECT_EQ(root->scroller()->verticalScrollBar()->value(), 0);
    settle();
    EXPECT_TRUE(toasts.contains("已把 老周 移出黑名单"));
    EXPECT_EQ(sockets.last().sentObjects().last(),
              (QJsonObject{{"t", "block"}, {"to", "u1"}, {"on", false}}));
}

TEST_F(PanesTest, TheGuideAndTheRestButton)
{
    auto* pane = show<PrefPane>("settings");
    press(pane->row("重新看新手引导"));
    EXPECT_EQ(sheet()->titleLabel()->text(), "桌面小憩角怎么用");
    EXPECT_EQ(sheet()->message(),
              "鼠标移到长条上，左边会冒出四个圆钮：锁住位置、收起聊天、设置、收回右下角。"
              "点地板上的小人能打招呼、发悄悄话、送茶、约一局。按住自己左右拖可以换站位。");
    EXPECT_EQ(sheetButtons(), QStringList{"知道了"});
    EXPECT_FALSE(sheet()->buttons().first()->primary());

    press(pane->row("藏起来 1 小时")->trailing());
    settle();
    EXPECT_EQ(toasts, QStringList{"已藏起来，1 小时后自己回来"});
    EXPECT_TRUE(panel->window()->isVisible());
    press(pane->row("布置驿站"));
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("http://127.0.0.1:8787/")});
}

// ---- The update check ----

class UpdateCheckTest : public PanesTest {
protected:
    testsupport::HttpResponder server;

    void SetUp() override
    {
        PanesTest::SetUp();
        Config::setServerString(server.base());
    }
    // Presses 检查更新 (counting toasts afresh).
    void ask()
    {
        resetCounts();
        AskSheet::shared().close();
        press(show<PrefPane>("settings")->row("桌面小憩角")->trailing());
    }
    // Presses 检查更新 and waits for the outcome: a toast after the first, or the sheet.
    void check()
    {
        ask();
        waitForAnswer();
    }
    void waitForAnswer()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                return toasts.size() >= 2 || sheetShown();
            },
            10000));
    }
};

TEST_F(UpdateCheckTest, TheSameOrAnOlderVersionIsUpToDate)
{
    for (const char* body : {R"({"mac":"2.0"})", R"({"mac":"2.0.0"})", R"({"mac":"1.9.9","note":"旧"})"}) {
        server.set("/version.json", {200, body});
        check();
        EXPECT_EQ(toasts, (QStringList{"正在问服务器要最新版本…", "已经是最新的 v2.0"})) << body;
        EXPECT_FALSE(sheetShown());
    }
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(UpdateCheckTest, ANewerVersionOffersTheDownloadPage)
{
    server.set("/version.json", {200, R"({"mac":"2.0.1","note":""})"});
    check();
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(toasts, QStringList{"正在问服务器要最新版本…"});
    EXPECT_EQ(sheet()->titleLabel()->text(), "有新版本 2.0.1");
    EXPECT_EQ(sheet()->message(), "去网页下载新的安装包，拖进「应用程序」覆盖就行。");
    EXPECT_EQ(sheetButtons(), (QStringList{"以后再说", "去下载"}));
    EXPECT_TRUE(sheet()->buttons().at(1)->primary());
    EXPECT_TRUE(panel->window()->frameUp().contains(AskSheet::shared().window()->frameUp().center()));
    press(sheet()->buttons().at(1));
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl(server.base())});

    // The server's note, when it has one.
    server.set("/version.json", {200, R"({"mac":"10.0","note":"修好了悄悄话"})"});
    check();
    EXPECT_EQ(sheet()->titleLabel()->text(), "有新版本 10.0");
    EXPECT_EQ(sheet()->message(), "修好了悄悄话");
}

TEST_F(UpdateCheckTest, NoUsableAnswerMeansTheServerCannotBeReached)
{
    for (const QByteArray& body :
         {QByteArray(R"({"mac":2.1})"), QByteArray(R"({"note":"x"})"), QByteArray("<html>502</html>")}) {
        server.set("/version.json", {502, body, "text/html"});
        check();
        EXPECT_EQ(toasts, (QStringList{"正在问服务器要最新版本…", "连不上服务器，等会儿再试"}))
            << body.constData();
        EXPECT_FALSE(sheetShown());
    }
    // Nobody listening.
    const QString gone = server.base().replace(QString::number(server.port()), "1");
    Config::setServerString(gone);
    check();
    EXPECT_EQ(toasts.last(), "连不上服务器，等会儿再试");
    // An address that is not a URL: at once, without a request.
    Config::setServerString("http://bad host/");
    ask();
    settle();
    EXPECT_EQ(toasts, (QStringList{"正在问服务器要最新版本…", "连不上服务器，等会儿再试"}));
}

TEST_F(UpdateCheckTest, AnAnswerAfterTheWindowChangedStillArrives)
{
    server.set("/version.json", {200, R"({"mac":"3.0"})"});
    // Hidden meanwhile: the sheet stands over the hidden settings window.
    ask();
    panel->close();
    waitForAnswer();
    EXPECT_EQ(AskSheet::shared().window()->frameUp().center(), panel->window()->frameUp().center());
    AskSheet::shared().close();

    // Replaced meanwhile: the pane is in no window any more, so the sheet stands on its own.
    DeskWindow bar;
    bar.show();
    bar.setFrameUp(QRectF(100, 100, 300, 100));
    panel->show(&bar);
    ask();
    root->render(true);
    collect();
    waitForAnswer();
    const QRectF vf = platform::visibleFrameUp(0);
    EXPECT_EQ(AskSheet::shared().window()->frameUp().center(), vf.center());
}
