/*
 * Calls the session's user-facing requests and checks the packet, the local change, the log line
 * and the toast each one causes. The fixture logs in with u2 and u3 online and then forgets what
 * that produced, so a test sees only its own output. Packets and local changes are there when the
 * call returns; toasts and notifications need a run of the queue first.
 */
#include "SessionFixture.h"

#include "session/Prefs.h"

class RequestsTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        open(QStringLiteral("tok"));
        receive(welcome(QJsonArray{person("u2", "阿竹"), person("u3", "青禾")}));
        resetCounts();
        // Removes the token login and the mailbox request that the welcome set off, so sent()
        // starts empty.
        sockets.last().sent.clear();
    }
    QList<QJsonObject> sent() { return sockets.last().sentObjects(); }
    // The time is in milliseconds. The line is not marked as the user's own, even when the sender
    // is given as me.
    static DeskNet::ChatLine line(const QString& id, const QString& from, const QString& text, double at)
    {
        return DeskNet::ChatLine{id, from, "", text, at, false};
    }
};

TEST_F(RequestsTest, SayTrimsAndRefusesBlankLines)
{
    net->say("   ");
    net->say("\n\t");
    EXPECT_TRUE(sent().isEmpty());
    net->say("  你好  ");
    EXPECT_EQ(sent(), QList<QJsonObject>{(QJsonObject{{"t", "chat"}, {"text", "你好"}})});
    queue.runReady();
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_TRUE(net->world.isEmpty()); // the server's echo brings the line
}

TEST_F(RequestsTest, WhisperSendsLogsAndEchoesLocally)
{
    net->whisper("", "在吗");
    net->whisper("u2", "\n\n");
    queue.runReady();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(net->dms.isEmpty());
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_EQ(notes, 0);

    // Thirty characters: the packet and the echo carry them all, the log line only the first 24.
    const QString thirty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
    net->whisper("u2", " " + thirty + "\n");
    EXPECT_EQ(sent(), QList<QJsonObject>{(QJsonObject{{"t", "whisper"}, {"to", "u2"}, {"text", thirty}})});
    EXPECT_EQ(logs, QStringList{"小工具：发悄悄话给 u2：" + thirty.left(24)});
    ASSERT_EQ(net->dms["u2"].size(), 1);
    const DeskNet::ChatLine echo = net->dms["u2"][0];
    // The id is built from seconds while the time field holds milliseconds. Incoming whispers
    // build theirs from milliseconds with another prefix.
    EXPECT_EQ(echo, (DeskNet::ChatLine{"me" + platform::doubleText(queue.nowMs() / 1000.0), "me", "小满",
                                       thirty, queue.nowMs(), true}));
    queue.runReady();
    EXPECT_EQ(notes, 1);

    // With no user known, the echo is signed 我.
    net->me.reset();
    queue.advance(5);
    net->whisper("u3", "嗨");
    EXPECT_EQ(net->dms["u3"][0].name, "我");
}

TEST_F(RequestsTest, WhisperToABlockedPersonIsRefusedWithANotice)
{
    net->blocked = {"u2"};
    // Refused before sending or echoing, and unlike a blank whisper it tells the user why.
    net->whisper("u2", "在吗");
    queue.runReady();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(net->dms.contains("u2"));
    EXPECT_EQ(toasts, QStringList{"你把 TA 拉黑了，先解除才能发消息"});
}

TEST_F(RequestsTest, RepeatedWhispersAreSentButEchoedOnceWithinTwoAndAHalfSeconds)
{
    net->whisper("u2", "在吗");
    queue.advance(1);
    net->whisper("u2", "在吗");
    EXPECT_EQ(sent().size(), 2);
    EXPECT_EQ(net->dms["u2"].size(), 1);
    // The third whisper comes 4 seconds after the echoed one, past the 2.5-second window, so it is
    // echoed again.
    queue.advance(3);
    net->whisper("u2", "在吗");
    EXPECT_EQ(net->dms["u2"].size(), 2);
}

TEST_F(RequestsTest, AppendDmRefusesRepeatsAmongTheRecentLinesOnly)
{
    EXPECT_TRUE(net->appendDM("u2", line("a", "u2", "早", 10'000)));
    EXPECT_FALSE(net->appendDM("u2", line("a", "u2", "别的", 99'000))); // same id anywhere
    // 2,499 ms from the first line is a repeat, later or earlier alike; the 12,500 below is
    // exactly 2,500 away and passes.
    EXPECT_FALSE(net->appendDM("u2", line("b", "u2", "早", 12'499)));
    EXPECT_FALSE(net->appendDM("u2", line("b", "u2", "早", 7'501)));
    EXPECT_TRUE(net->appendDM("u2", line("c", "u2", "早", 12'500)));
    EXPECT_TRUE(net->appendDM("u2", line("d", "me", "早", 12'600))); // another sender
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(
            net->appendDM("u2", line(QStringLiteral("f%1").arg(i), "u2", QString::number(i), 13'000)));
    // "早" from u2 is now seven lines back: no longer a repeat.
    EXPECT_TRUE(net->appendDM("u2", line("g", "u2", "早", 12'600)));
    EXPECT_EQ(net->dms["u2"].size(), 10);
    queue.runReady();
    // One for each stored line: a, c, d, six fillers and g. The three refused ones notify nobody.
    EXPECT_EQ(notes, 10);
}

TEST_F(RequestsTest, ConversationsKeepTheLatestThreeHundredLines)
{
    for (int i = 0; i < 301; ++i)
        net->appendDM("u2", line(QString::number(i), "u2", QString::number(i), i * 10'000.0));
    ASSERT_EQ(net->dms["u2"].size(), 300);
    EXPECT_EQ(net->dms["u2"].first().id, "1");
    EXPECT_EQ(net->dms["u2"].last().id, "300");
}

TEST_F(RequestsTest, BlockingHidesThePersonDropsTheConversationAndIsStored)
{
    net->appendDM("u2", line("a", "u2", "早", 1));
    net->block(who("u2", "阿竹"));
    EXPECT_EQ(sent(), QList<QJsonObject>{(QJsonObject{{"t", "block"}, {"to", "u2"}, {"on", true}})});
    EXPECT_FALSE(net->dms.contains("u2"));
    EXPECT_EQ(net->online.size(), 2);
    // Blocking leaves the online list at two and filters only the visible one.
    EXPECT_EQ(net->visibleOnline().size(), 1);
    EXPECT_EQ(prefs.store().value("blockedIDs").toStringList(), QStringList{"u2"});
    EXPECT_EQ(prefs.store().value("blockedNames").toMap(), (QVariantMap{{"u2", "阿竹"}}));
    queue.runReady();
    EXPECT_EQ(toasts, QStringList{"已拉黑 阿竹，以后看不到 TA 说话了"});
    EXPECT_TRUE(logs.contains("小工具：拉黑 阿竹（u2）"));

    resetCounts();
    net->unblock("u2", "阿竹");
    net->unblock("u7", "从未拉黑");
    // The block packet is still first in the list, since resetCounts() does not empty the wire.
    // Unblocking someone who was never blocked is still sent and announced.
    EXPECT_EQ(sent().mid(1), (QList<QJsonObject>{QJsonObject{{"t", "block"}, {"to", "u2"}, {"on", false}},
                                                 QJsonObject{{"t", "block"}, {"to", "u7"}, {"on", false}}}));
    EXPECT_TRUE(net->blocked.isEmpty());
    EXPECT_TRUE(prefs.store().value("blockedIDs").toStringList().isEmpty());
    queue.runReady();
    EXPECT_EQ(toasts, (QStringList{"已把 阿竹 移出黑名单", "已把 从未拉黑 移出黑名单"}));
    EXPECT_TRUE(logs.contains("小工具：移出黑名单 从未拉黑（u7）"));
    EXPECT_EQ(notes, 2);
}

TEST_F(RequestsTest, InviteNeedsAnIdAndRemembersTheGame)
{
    net->invite(who("", "无名"), "xq");
    EXPECT_TRUE(sent().isEmpty());
    // The refused invitation does not change the remembered game either.
    EXPECT_EQ(net->pendingGame(), "gomoku");
    net->invite(who("u3", "青禾"), "ddz");
    EXPECT_EQ(sent(), QList<QJsonObject>{(QJsonObject{{"t", "invite"}, {"to", "u3"}, {"g", "ddz"}})});
    EXPECT_EQ(net->pendingGame(), "ddz");
    EXPECT_EQ(logs, QStringList{"小工具：约 青禾 玩 ddz"});
}

TEST_F(RequestsTest, ReportAndFriendRequestSendTellAndLog)
{
    net->report(who("u3", "青禾"), "骚扰");
    net->addFriend("u3");
    EXPECT_EQ(sent(), (QList<QJsonObject>{QJsonObject{{"t", "report"}, {"to", "u3"}, {"reason", "骚扰"}},
                                          QJsonObject{{"t", "fadd"}, {"to", "u3"}}}));
    queue.runReady();
    EXPECT_EQ(toasts, (QStringList{"已举报 青禾：骚扰", "好友申请已发出，对方同意后就是好友"}));
    EXPECT_EQ(logs, (QStringList{"小工具：举报 青禾：骚扰", "小工具：加好友 u3"}));
}

TEST_F(RequestsTest, SearchSendsTheQueryAsItComesAndClearsTheLastHit)
{
    net->searchHit = DeskNet::SearchHit{"u2", "阿竹", "", false, false};
    net->searchDone = true;
    // Unlike say(), a search neither trims nor refuses a blank. The old hit is cleared at once, so
    // it is not shown beside the new query while the answer is on its way.
    net->searchFriend(" ");
    EXPECT_EQ(net->searchQ, " ");
    EXPECT_FALSE(net->searchHit);
    EXPECT_FALSE(net->searchDone);
    EXPECT_EQ(sent(), QList<QJsonObject>{(QJsonObject{{"t", "fsearch"}, {"q", " "}})});
    queue.runReady();
    EXPECT_EQ(notes, 1);
}

TEST_F(RequestsTest, OpenWhisperUsesThePersonOnlineOrMakesOne)
{
    // Marks the online entry, so the window can be seen to get that entry and not one made from
    // the id and the other name passed in.
    net->online[0].note = "在线的阿竹";
    net->openWhisper("u2", "别名");
    net->openWhisper("u8", "离线的人");
    ASSERT_EQ(whisperWindows.size(), 2);
    EXPECT_EQ(whisperWindows[0].note, "在线的阿竹");
    EXPECT_EQ(whisperWindows[1], (who("u8", "离线的人")));
}
