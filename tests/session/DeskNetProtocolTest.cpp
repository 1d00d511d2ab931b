/*
 * Feeds server packets to a logged-in session and checks what each changes, sends, logs and tells
 * the user. receive() takes a frame through the socket and runs the queued work, while handle()
 * calls the dispatcher alone and so shows which effects are deferred, such as saving a token.
 * Packets with missing or wrongly typed fields are mixed in to pin down the fallbacks. The
 * notification count tells a real change from an ignored packet, so most tests clear it before the
 * step they measure.
 */
#include "SessionFixture.h"

#include "platform/TextRules.h"
#include "session/JsonRead.h"

namespace {

// Builds chat lines with consecutive ids and matching texts: lines(0, 301) runs from c0 to c300.
// The ids show which lines a length limit has dropped.
QJsonArray lines(int from, int count, const QString& sender = QStringLiteral("u2"))
{
    QJsonArray list;
    for (int i = from; i < from + count; ++i)
        list << QJsonObject{
            {"id", QStringLiteral("c%1").arg(i)}, {"from", sender}, {"text", QString::number(i)}};
    return list;
}

} // namespace

class ProtocolTest : public SessionTest {
protected:
    // Opening with a token sends a login packet that stays in the sent list, so the type lists
    // checked below begin with login. The counts are cleared last because opening writes a log
    // line.
    void SetUp() override
    {
        SessionTest::SetUp();
        open(QStringLiteral("tok"));
        resetCounts();
    }
    QStringList sentTypes() { return sockets.last().sentTypes(); }
};

// A frame counts only if it is a JSON object with a text in t. Anything else is logged by its
// first 80 characters, so the 200-character frame leaves 80 in the log, and it changes nothing.
TEST_F(ProtocolTest, FramesThatAreNotTypedObjectsAreLoggedAndIgnored)
{
    const QString longText = QString(200, QChar(u'字'));
    for (const QString& frame : {QStringLiteral("hello"), QStringLiteral("[1,2]"), QStringLiteral("{}"),
                                 QStringLiteral("{\"t\":5}"), QStringLiteral("\"welcome\""), longText}) {
        resetCounts();
        receive(frame);
        EXPECT_EQ(logs, QStringList{"小工具：收到不认识的包 " + frame.left(80)}) << frame.toStdString();
        EXPECT_EQ(notes, 0);
    }
    EXPECT_FALSE(net->me);
    EXPECT_EQ(sentTypes(), QStringList{"login"});
}

// A frame cut short does not parse, so the secret has to be masked in the raw text. The samples
// cover a key in another case with a space before its colon, a value without a closing quote, and
// an escaped quote inside the value, where stopping early would leak the second half.
TEST_F(ProtocolTest, ACutOffFrameNeverLogsATokenOrPassword)
{
    receive(QStringLiteral(R"({"t":"acctOk","token":"s3cret-tok","name":"小满")"));
    receive(QStringLiteral(R"({"t":"welcome","Token" : "s3cret-two)"));
    receive(QStringLiteral(R"({"t":"register","login":"a","pass":"s3cret-pw")"));
    receive(QStringLiteral(R"({"t":"acctOk","token":"s3cret\"s3cret-after-quote\\)"));
    ASSERT_EQ(logs.size(), 4);
    // Only the value is masked; the key and the other fields stay readable in the log.
    EXPECT_EQ(logs[0], R"(小工具：收到不认识的包 {"t":"acctOk","token":"***","name":"小满")");
    for (const QString& line : logs)
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

TEST_F(ProtocolTest, EveryTypeIsLoggedExceptPersonUpdatesAndMoves)
{
    receive(QJsonObject{{"t", "pmove"}, {"id", "u2"}});
    // An update for someone not yet online adds them, which is the one notification counted below.
    // The move before it and the unknown type after it notify nobody.
    receive(QJsonObject{{"t", "pupd"}, {"p", person("u2", "阿竹")}});
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_EQ(net->online.size(), 1);
    receive(QJsonObject{{"t", "dance"}});
    EXPECT_EQ(logs, QStringList{"小工具：收到 dance"});
    EXPECT_EQ(notes, 1); // the update only
}

TEST_F(ProtocolTest, WelcomeSetsTheWholeSessionPicture)
{
    // Set before the welcome because the block list is applied while its chat is read. The old
    // error is there to show that a welcome clears it.
    net->blocked = {"u9"};
    net->lastError = "登录失败";
    // Friends need a text id, so the last entry is dropped; a missing name becomes 朋友.
    QJsonObject me{
        {"id", "me1"},
        {"name", "小满"},
        {"friends", QJsonArray{QJsonObject{{"id", "u2"}, {"name", "阿竹"}}, QJsonObject{{"id", "u3"}},
                               QJsonObject{{"id", "u4"}, {"online", true}}, QJsonObject{{"name", "无名"}}}}};
    receive(QJsonObject{
        {"t", "welcome"},
        {"me", me},
        {"token", "tok-new"},
        {"players", QJsonArray{person("u2", "阿竹"), person("me1", "小满"), QJsonObject{{"id", 3}},
                               person("u9", "老周")}},
        {"chat", QJsonArray{QJsonObject{{"from", "u2"}, {"text", "早"}},
                            QJsonObject{{"from", "u9"}, {"text", "嘿"}}, QJsonObject{{"from", "u2"}}}}});
    ASSERT_TRUE(net->me);
    EXPECT_EQ(net->me->name, "小满");
    EXPECT_EQ(net->token(), "tok-new");
    EXPECT_FALSE(net->lastError);
    // Four players come in and two stay: me1 is the user and the id 3 is not text.
    ASSERT_EQ(net->online.size(), 2);
    EXPECT_EQ(net->online[0].id, "u2");
    EXPECT_EQ(net->online[1].id, "u9"); // blocked people are online, only hidden
    // u2 has no flag of its own and is among the players, u3 has neither, and u4 is online by its
    // own flag alone.
    EXPECT_EQ(net->friends,
              (QList<DeskNet::Friend>{
                  {"u2", "阿竹", "", true}, {"u3", "朋友", "", false}, {"u4", "朋友", "", true}}));
    // Of three chat lines one is left: u9 is blocked and the last line has no text.
    ASSERT_EQ(net->world.size(), 1);
    EXPECT_EQ(net->world[0].text, "早");
    // The session answers a welcome by asking for the mailbox.
    EXPECT_EQ(sentTypes(), (QStringList{"login", "mail"}));
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(logs, (QStringList{"小工具：收到 welcome", "小工具：连上了，2 人在线"}));
    EXPECT_EQ(tokens.saved, QStringList{"tok-new"});
}

TEST_F(ProtocolTest, WelcomeHandsANewTokenToTheBridgeInALaterWorkItem)
{
    // Delivering and running the queue by hand does what receive() does in one call.
    sockets.last().deliver(welcome({}, QJsonValue::Undefined, "tok-2"));
    queue.runReady();
    EXPECT_EQ(tokens.saved, QStringList{"tok-2"});

    // Calling the dispatcher directly shows the save is not part of the step itself.
    net->handle(QJsonDocument(welcome({}, QJsonValue::Undefined, "tok-3")).toJson());
    EXPECT_EQ(tokens.saved, QStringList{"tok-2"});
    queue.runReady();
    EXPECT_EQ(tokens.saved, (QStringList{"tok-2", "tok-3"}));

    // The held token again, an empty one, or none: nothing to save.
    receive(welcome({}, QJsonValue::Undefined, "tok-3"));
    receive(welcome({}, QJsonValue::Undefined, ""));
    receive(QJsonObject{{"t", "welcome"}, {"token", 7}});
    EXPECT_EQ(tokens.saved.size(), 2);
    // An empty or numeric token leaves the held one in place, so the next reconnect can still log
    // in.
    EXPECT_EQ(net->token(), "tok-3");
}

TEST_F(ProtocolTest, WelcomeWithoutChatKeepsTheTownChatAndWithoutMeLogsOut)
{
    receive(welcome({}, lines(0, 2)));
    // Without me the user and the friends are cleared, though the player list of the same packet
    // is still taken.
    receive(QJsonObject{{"t", "welcome"}, {"players", QJsonArray{person("u2", "阿竹")}}});
    EXPECT_EQ(net->world.size(), 2);
    EXPECT_FALSE(net->me);
    EXPECT_TRUE(net->friends.isEmpty());
    EXPECT_EQ(net->online.size(), 1);
    // A chat that is not a list of objects counts as absent too.
    receive(welcome({}, QJsonArray{QJsonObject{{"text", "a"}}, 5}));
    // The number 5 spoils the whole list, so the proper object next to it is not taken either.
    EXPECT_EQ(net->world.size(), 2);
}

TEST_F(ProtocolTest, PeopleJoinUpdateAndLeave)
{
    receive(welcome(QJsonArray{person("u2", "阿竹"), person("u3", "青禾")}));
    resetCounts();
    // The user's own entry is kept out of the online list here too, just as in a welcome, and
    // causes no notification.
    receive(QJsonObject{{"t", "pjoin"}, {"p", person("me1", "我自己")}});
    EXPECT_EQ(notes, 0);
    receive(QJsonObject{{"t", "pjoin"}, {"p", QJsonObject{{"name", "无 id"}}}});
    EXPECT_EQ(notes, 0);
    receive(QJsonObject{{"t", "pupd"}, {"p", QJsonObject{{"id", "u2"}, {"name", "阿竹"}, {"act", "away"}}}});
    receive(QJsonObject{{"t", "pjoin"}, {"p", person("u4", "老周")}});
    // An update replaces the entry where it stands and a join appends, giving u2, u3, u4.
    ASSERT_EQ(net->online.size(), 3);
    EXPECT_EQ(net->online[0].act, "away");
    EXPECT_EQ(net->online[2].id, "u4");
    receive(QJsonObject{{"t", "pleave"}, {"id", "u3"}});
    receive(QJsonObject{{"t", "pleave"}, {"id", "nobody"}});
    receive(QJsonObject{{"t", "pleave"}, {"id", 4}});
    EXPECT_EQ(net->online.size(), 2);
    EXPECT_EQ(notes, 4); // two changes, both leaves that name a text id
}

// A friend sent without a flag is worked out anew from the online list at each join and leave. A
// flag from the server wins, so a missing flag must stay distinct from false: u3 remains offline
// even after joining.
TEST_F(ProtocolTest, FriendsWithoutTheirOwnFlagFollowWhoIsOnline)
{
    QJsonObject me{
        {"id", "me1"},
        {"friends", QJsonArray{QJsonObject{{"id", "u2"}}, QJsonObject{{"id", "u3"}, {"online", false}}}}};
    receive(QJsonObject{{"t", "welcome"}, {"me", me}, {"players", QJsonArray{}}});
    EXPECT_FALSE(net->friends[0].online);
    receive(QJsonObject{{"t", "pjoin"}, {"p", person("u2", "阿竹")}});
    receive(QJsonObject{{"t", "pjoin"}, {"p", person("u3", "青禾")}});
    EXPECT_TRUE(net->friends[0].online);
    EXPECT_FALSE(net->friends[1].online); // the server said offline
    receive(QJsonObject{{"t", "pleave"}, {"id", "u2"}});
    EXPECT_FALSE(net->friends[0].online);
}

TEST_F(ProtocolTest, TownChatDropsBlockedSendersAndKeepsThreeHundredLines)
{
    net->blocked = {"u9"};
    receive(QJsonObject{{"t", "chat"}, {"msg", QJsonObject{{"from", "u9"}, {"text", "嘿"}}}});
    // A message that is not an object is dropped like a blocked one, without a notification.
    receive(QJsonObject{{"t", "chat"}, {"msg", "不是对象"}});
    EXPECT_TRUE(net->world.isEmpty());
    EXPECT_EQ(notes, 0);

    for (const QJsonValue& line : lines(0, 301))
        receive(QJsonObject{{"t", "chat"}, {"msg", line}});
    // 301 lines arrive one at a time; the last pushes out c0.
    ASSERT_EQ(net->world.size(), 300);
    EXPECT_EQ(net->world.first().id, "c1");
    EXPECT_EQ(net->world.last().id, "c300");

    // A welcome may bring more; each later line then removes only the oldest.
    receive(welcome({}, lines(1000, 400)));
    receive(QJsonObject{{"t", "chat"}, {"msg", lines(2000, 1)[0]}});
    // The 400 lines of the welcome gain one and lose c1000, so the count stays above 300 rather
    // than being cut down to it.
    EXPECT_EQ(net->world.size(), 400);
    EXPECT_EQ(net->world.first().id, "c1001");
}

TEST_F(ProtocolTest, IncomingWhisperJoinsTheConversationAndTellsTheUser)
{
    // Without a time the whisper takes its arrival time, which also forms its id, and without a
    // sender name it gets 朋友. The toast shows the first 20 of these 22 characters.
    receive(QJsonObject{
        {"t", "dwhisper"}, {"from", "u2"}, {"text", "一二三四五六七八九十一二三四五六七八九十多余"}});
    ASSERT_EQ(net->dms["u2"].size(), 1);
    const DeskNet::ChatLine line = net->dms["u2"][0];
    EXPECT_EQ(line.at, queue.nowMs());
    EXPECT_EQ(line.id, "in" + platform::doubleText(queue.nowMs()));
    EXPECT_EQ(line.name, "朋友");
    EXPECT_FALSE(line.mine);
    EXPECT_EQ(toasts, QStringList{"朋友：一二三四五六七八九十一二三四五六七八九十"});
    EXPECT_TRUE(sound.played.isEmpty()); // the sound is off by default

    // The same whisper again is not added, and says nothing.
    prefs.store().setValue("dmSound", true);
    resetCounts();
    const QJsonObject again{
        {"t", "dwhisper"}, {"from", "u3"}, {"fromName", "青禾"}, {"text", "在吗"}, {"at", 5000}};
    receive(again);
    // Both copies carry the time 5000 and so the id in5000.0. appendDM() refuses the second, and
    // toast, sound and notification follow only a line that was added.
    receive(again);
    EXPECT_EQ(net->dms["u3"].size(), 1);
    EXPECT_EQ(net->dms["u3"][0].id, "in5000.0");
    EXPECT_EQ(toasts, QStringList{"青禾：在吗"});
    EXPECT_EQ(sound.played, QStringList{"Ping"});
    EXPECT_EQ(notes, 1);
}

// dnd silences everything, dmAlert governs the toast and dmSound the sound. Left unset, the toast
// is on and the sound off. The third row shows they are independent: a sound without a toast.
TEST_F(ProtocolTest, WhisperNoticesFollowTheAlertSoundAndQuietSettings)
{
    struct Case {
        QVariant dnd, alert, sound;
        bool toast, ping;
    };
    const std::vector<Case> cases = {
        {{}, {}, {}, true, false},       {true, true, true, false, false}, {{}, false, true, false, true},
        {false, true, true, true, true}, {{}, false, {}, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const auto& [key, value] :
             {std::pair{"dnd", c.dnd}, std::pair{"dmAlert", c.alert}, std::pair{"dmSound", c.sound}}) {
            // An invalid value stands for an unset key. The key has to be removed, since the rows
            // share one store and the previous row's value would hide the default.
            if (value.isValid())
                prefs.store().setValue(key, value);
            else
                prefs.store().remove(key);
        }
        resetCounts();
        sound.played.clear();
        queue.advance(1); // whispers without a time are named by their arrival time
        // The number keeps the texts apart: rows are one second apart, and the same text from one
        // sender within 2.5 seconds counts as a repeat.
        receive(QJsonObject{{"t", "dwhisper"}, {"from", "u2"}, {"text", QStringLiteral("第%1条").arg(++n)}});
        // The settings affect only the notice; the line is stored and views are told in every row.
        EXPECT_EQ(net->dms["u2"].size(), n);
        EXPECT_EQ(notes, 1);
        EXPECT_EQ(toasts.size(), c.toast ? 1 : 0) << n;
        EXPECT_EQ(sound.played.size(), c.ping ? 1 : 0) << n;
    }
}

TEST_F(ProtocolTest, WhispersNeedTextFieldsAndBlockedSendersAreDroppedWithALogLine)
{
    net->blocked = {"u9"};
    receive(QJsonObject{{"t", "dwhisper"}, {"from", "u9"}, {"text", "嘿"}});
    receive(QJsonObject{{"t", "dwhisper"}, {"from", 2}, {"text", "嘿"}});
    receive(QJsonObject{{"t", "dwhisper"}, {"from", "u2"}});
    EXPECT_TRUE(net->dms.isEmpty());
    EXPECT_EQ(notes, 0);
    EXPECT_TRUE(toasts.isEmpty());
    // Only the blocked sender earns this line; the whispers with a numeric sender or no text
    // vanish without it.
    EXPECT_EQ(logCount("小工具：丢了一条被拉黑者的悄悄话（u9）"), 1);
}

TEST_F(ProtocolTest, DeliveryAnswersAndGameMessagesBecomeNotices)
{
    // Only an explicit false reports the person as offline. True, a missing field and the number 0
    // all stay silent.
    receive(QJsonObject{{"t", "dwhisperOk"}, {"delivered", true}});
    receive(QJsonObject{{"t", "dwhisperOk"}});
    receive(QJsonObject{{"t", "dwhisperOk"}, {"delivered", 0}});
    receive(QJsonObject{{"t", "dwhisperOk"}, {"delivered", false}});
    receive(QJsonObject{{"t", "dgSent"}});
    // The answer to an invitation does not name the game, so the notice takes it from the last
    // invite(). Before this call it is the default, 五子棋; afterwards it is 中国象棋.
    net->invite(who("u2", "阿竹"), "xq");
    receive(QJsonObject{{"t", "dgSent"}, {"name", "阿竹"}});
    receive(QJsonObject{{"t", "dgInvite"}, {"from", QJsonObject{{"name", "青禾"}}}, {"title", "斗地主"}});
    // A sender that is not an object has no readable name, so 有人 stands in, and 游戏 for the missing
    // title.
    receive(QJsonObject{{"t", "dgInvite"}, {"from", "青禾"}});
    receive(QJsonObject{{"t", "dgNo"}, {"name", "阿竹"}});
    receive(QJsonObject{{"t", "dgNo"}});
    EXPECT_EQ(
        toasts,
        (QStringList{"对方不在线，上线后会在信箱里看到", "已约 对方 玩「五子棋」，TA 在网页上就能接",
                     "已约 阿竹 玩「中国象棋」，TA 在网页上就能接", "青禾 约你玩「斗地主」，到网页上接一局",
                     "有人 约你玩「游戏」，到网页上接一局", "阿竹 这次没空", "对方 这次没空"}));
}

TEST_F(ProtocolTest, MailListReplacesTheMailbox)
{
    receive(QJsonObject{{"t", "dmail"},
                        {"list", QJsonArray{QJsonObject{{"id", "m1"}}, QJsonObject{{"title", "信"}}}}});
    EXPECT_EQ(net->mails.size(), 2);
    // A letter without a read mark counts as unread, and one without an id is kept.
    EXPECT_EQ(net->unreadMail, 2);
    // A missing list leaves the mailbox alone without a notification, whereas a list of the wrong
    // type below empties it.
    receive(QJsonObject{{"t", "dmail"}});
    EXPECT_EQ(net->mails.size(), 2);
    receive(QJsonObject{{"t", "dmail"}, {"list", 5}});
    EXPECT_TRUE(net->mails.isEmpty());
    EXPECT_EQ(net->unreadMail, 0);
    EXPECT_EQ(notes, 2);
}

TEST_F(ProtocolTest, SearchAnswerFillsTheHit)
{
    net->searchQ = "旧";
    // An answer without a query keeps the one on screen and still ends the search, with no hit.
    receive(QJsonObject{{"t", "fsearch"}});
    EXPECT_EQ(net->searchQ, "旧");
    EXPECT_FALSE(net->searchHit);
    EXPECT_TRUE(net->searchDone);
    receive(
        QJsonObject{{"t", "fsearch"}, {"q", "100002"}, {"hit", QJsonObject{{"id", "u2"}, {"friend", true}}}});
    EXPECT_EQ(net->searchQ, "100002");
    EXPECT_EQ(net->searchHit, (DeskNet::SearchHit{"u2", "朋友", "", false, true}));
    EXPECT_EQ(notes, 2);
}

TEST_F(ProtocolTest, AccountOkLogsInWithItsTokenAndKeepsIt)
{
    // Calling handle() leaves the queue untouched, which shows the order: the token is held and
    // the login sent at once, while the save waits.
    net->handle(R"({"t":"acctOk","token":"acct-tok"})");
    EXPECT_EQ(net->token(), "acct-tok");
    EXPECT_EQ(sockets.last().sentObjects().last(),
              (QJsonObject{{"t", "login"}, {"token", "acct-tok"}, {"desk", true}}));
    EXPECT_TRUE(tokens.saved.isEmpty()); // in a work item of its own
    queue.runReady();
    EXPECT_EQ(tokens.saved, QStringList{"acct-tok"});
    EXPECT_EQ(notes, 0);
    // The welcome that answers brings the same token: not saved a second time.
    receive(welcome({}, QJsonValue::Undefined, "acct-tok"));
    EXPECT_EQ(tokens.saved, QStringList{"acct-tok"});

    receive(QJsonObject{{"t", "acctOk"}, {"token", 5}});
    EXPECT_EQ(net->token(), "acct-tok");
}

// A queued save has to check, when it runs, that its token is still the held one. Otherwise a
// logout would clear the store and the late save would put the token back.
TEST_F(ProtocolTest, ATokenLetGoOfBeforeItsSaveRanIsNotSaved)
{
    // The save of a token runs in a later work item; a logout or a change of server may come first.
    const std::vector<std::function<void(DeskNet&)>> letGo = {[](DeskNet& n) { n.logout(); },
                                                              [](DeskNet& n) { n.switchServer(); }};
    for (const auto& act : letGo) {
        tokens.saved.clear();
        net->handle(R"({"t":"acctOk","token":"acct-tok"})");
        act(*net);
        net->handle(QJsonDocument(welcome({}, QJsonValue::Undefined, "tok-w")).toJson());
        act(*net);
        // Run only after both tokens were let go; running it sooner would let a save through while
        // its token was still held.
        queue.runReady();
        EXPECT_TRUE(tokens.saved.isEmpty()) << tokens.saved.join(",").toStdString();
    }
}

TEST_F(ProtocolTest, LoginErrorsReachLastError)
{
    // The user must be present first, so that keeping it after acctFail and banned can be told
    // from losing it after loginFail.
    receive(welcome());
    receive(QJsonObject{{"t", "acctFail"}});
    EXPECT_EQ(net->lastError, "登录失败");
    receive(QJsonObject{{"t", "acctFail"}, {"msg", "密码不对"}});
    EXPECT_EQ(net->lastError, "密码不对");
    EXPECT_TRUE(net->me);
    receive(QJsonObject{{"t", "banned"}});
    EXPECT_EQ(net->lastError, "这个账号被停用了");
    EXPECT_TRUE(net->me);
    receive(QJsonObject{{"t", "loginFail"}});
    EXPECT_EQ(net->lastError, "登录态过期了，请重新登录");
    EXPECT_FALSE(net->me);
    // The token is still held after a failed login; only the user is cleared.
    EXPECT_EQ(net->token(), "tok");
}

TEST_F(ProtocolTest, NoticesAndKicksAreToastsOnly)
{
    receive(welcome());
    resetCounts();
    receive(QJsonObject{{"t", "notice"}, {"text", "今晚维护"}});
    // A text field that is not text gives no toast at all, not an empty one.
    receive(QJsonObject{{"t", "notice"}, {"text", 1}});
    receive(QJsonObject{{"t", "kicked"}});
    EXPECT_EQ(toasts, (QStringList{"今晚维护", "这个账号在别处登录了"}));
    EXPECT_TRUE(net->me);
    // Being kicked closes nothing on this side.
    EXPECT_FALSE(sockets.last().closed);
    EXPECT_EQ(notes, 0);
}

TEST_F(ProtocolTest, TextsFromTheServerAreCutBeforeAnyViewOrTheLogSeesThem)
{
    const QString huge = QString(4 << 20, u'长');
    const QString head = platform::displayText(huge);
    // The checks below compare with this shortened text, so it must really have been cut and fit
    // the byte limit.
    ASSERT_TRUE(head.endsWith(QStringLiteral("…")));
    ASSERT_LE(head.toUtf8().size(), platform::kDisplayBytes);

    receive(QJsonObject{{"t", "notice"}, {"text", huge}});
    EXPECT_EQ(toasts, QStringList{head});

    receive(welcome({QJsonObject{{"id", "u2"}, {"name", huge}, {"note", huge}}},
                    QJsonArray{QJsonObject{{"id", "c1"}, {"from", "u2"}, {"name", huge}, {"text", huge}}},
                    huge.left(2500)));
    ASSERT_EQ(net->online.size(), 1);
    EXPECT_EQ(net->online.first().name, head);
    EXPECT_EQ(net->online.first().note, head);
    ASSERT_EQ(net->world.size(), 1);
    EXPECT_EQ(net->world.first().text, head);
    EXPECT_EQ(net->world.first().name, head);

    resetCounts();
    receive(QJsonObject{{"t", "dwhisper"}, {"from", "u2"}, {"fromName", huge}, {"text", huge}});
    EXPECT_EQ(net->dms.value("u2").last().text, head);
    // Two limits meet here: the name has the general display cut, the message the 20-character cut
    // of whisper toasts.
    EXPECT_EQ(toasts, QStringList{head + "：" + huge.left(20)});

    // A letter too long to keep whole says so at its end.
    receive(QJsonObject{{"t", "dmail"}, {"list", QJsonArray{QJsonObject{{"id", "m1"}, {"text", huge}}}}});
    ASSERT_FALSE(net->mails.isEmpty());
    EXPECT_TRUE(net->mails.first().text.endsWith(QStringLiteral("…")));

    // A login token is never cut: it must match the server's.
    const QString token = huge.left(2500);
    receive(QJsonObject{{"t", "acctOk"}, {"token", token}});
    EXPECT_EQ(sockets.last().sentObjects().last().value("token").toString(), token);
    // The added digit makes the token differ from the held one, as an equal token would not be
    // saved. It sits at the very end, where a cut would lose it.
    receive(welcome({}, QJsonValue::Undefined, token + "2"));
    EXPECT_EQ(tokens.saved.last(), token + "2");
}

TEST_F(ProtocolTest, IdsAreNeverCutAndAFrameWithAnIdBeyondReasonIsRefused)
{
    // Two people whose ids differ only at their ends stay two people.
    const QString stem = QString(JsonRead::kMaxKeyBytes - 1, u'i');
    receive(welcome(
        {QJsonObject{{"id", stem + "1"}, {"name", "甲"}}, QJsonObject{{"id", stem + "2"}, {"name", "乙"}}}));
    ASSERT_EQ(net->online.size(), 2);
    EXPECT_EQ(net->online.at(0).id, stem + "1");
    EXPECT_EQ(net->online.at(1).id, stem + "2");

    // One byte more, in any id-like field and however deep, and the frame is not the server's to trust.
    const QString tooLong = QString(JsonRead::kMaxKeyBytes + 1, u'i');
    struct Case {
        QJsonObject frame;
        QString field;
    };
    // The rows place the long value at the top level, in a nested object and in an object within a
    // list. The last one has 200 characters of three UTF-8 bytes each, 600 bytes, because the
    // limit counts bytes.
    const std::vector<Case> cases = {
        {QJsonObject{{"t", tooLong}}, "t"},
        {QJsonObject{{"t", "pjoin"}, {"p", QJsonObject{{"id", tooLong}, {"name", "丙"}}}}, "id"},
        {QJsonObject{{"t", "chat"}, {"msg", QJsonObject{{"id", "c9"}, {"from", tooLong}, {"text", "hi"}}}},
         "from"},
        {QJsonObject{{"t", "dmail"}, {"list", QJsonArray{QJsonObject{{"id", "m1"}, {"k", tooLong}}}}}, "k"},
        {QJsonObject{{"t", "pupd"}, {"p", QJsonObject{{"id", "u9"}, {"uid", QString(200, QChar(u'号'))}}}},
         "uid"},
    };
    for (const Case& c : cases) {
        resetCounts();
        const qsizetype people = net->online.size();
        receive(c.frame);
        // The refusal names the field and replaces the usual line for a received packet; nothing
        // else of the frame is used.
        EXPECT_EQ(logs, QStringList{"小工具：收到的包里 " + c.field + " 太长，不收"})
            << c.field.toStdString();
        EXPECT_EQ(net->online.size(), people);
        EXPECT_EQ(notes, 0);
    }
}
