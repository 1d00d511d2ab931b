/*
 * Drives a session through its socket's whole life: opening, failing, reconnecting, being
 * replaced, stopping and logging out. A test starts the session with or without a token, makes the
 * recorded wire deliver or fail, then runs the work queue and compares logs, notifications, toasts
 * and sent packets. Events are handled as queued work, so queue.runReady() has to come before
 * checks on their effects, and queue.advance() is what brings a delayed reconnect. resetCounts()
 * separates the output of the setup from that of the step under test.
 */
#include "SessionFixture.h"

// Host and port are kept, while path, query, fragment and user info are dropped. Only https gives
// wss; http and even ftp give ws. Without a host the result is an empty URL, which start() takes
// as a reason to open nothing.
TEST(DeskNetSocketUrl, FollowsTheServerAddress)
{
    struct Case {
        const char* server;
        const char* socket;
    };
    const std::vector<Case> cases = {
        {"https://town.example:8443/app/", "wss://town.example:8443/"},
        {"http://127.0.0.1:8787/", "ws://127.0.0.1:8787/"},
        {"http://town.example/", "ws://town.example/"},
        {"HTTPS://town.example/", "wss://town.example/"}, // the scheme reads in lower case
        {"ftp://town.example/x?y#z", "ws://town.example/"},
        {"http://user:pw@town.example:9/", "ws://town.example:9/"},
        {"http:///", ""},
        {"not a url/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeskNet::socketUrl(c.server).toString(), QString(c.socket)) << c.server;
}

TEST_F(SessionTest, StartWithATokenLogsInOnTheNewSocket)
{
    auto& wire = open(QStringLiteral("tok-1"));
    EXPECT_EQ(wire.url.toString(), "ws://127.0.0.1:8787/");
    EXPECT_EQ(logs, QStringList{"小工具：开连 ws://127.0.0.1:8787/"});
    // Asserted rather than expected, because the next line would index into an empty list.
    ASSERT_EQ(wire.sentObjects().size(), 1);
    EXPECT_EQ(wire.sentObjects()[0], (QJsonObject{{"t", "login"}, {"token", "tok-1"}, {"desk", true}}));
    EXPECT_EQ(notes, 0);
}

// No token and an empty token differ only in the log suffix. Neither can log in, so nothing is
// sent and one notification goes out instead.
TEST_F(SessionTest, StartWithoutATokenOnlyNotifies)
{
    struct Case {
        std::optional<QString> token;
        QString log;
    };
    for (const Case& c : {Case{std::nullopt, "小工具：开连 ws://127.0.0.1:8787/（无令牌）"},
                          Case{QString(""), "小工具：开连 ws://127.0.0.1:8787/"}}) {
        // Both rows run on the same session, so the first row's log line and notification would
        // otherwise count for the second.
        resetCounts();
        auto& wire = open(c.token);
        EXPECT_EQ(logs, QStringList{c.log});
        EXPECT_TRUE(wire.sent.isEmpty());
        EXPECT_EQ(notes, 1);
    }
}

TEST_F(SessionTest, NoSocketWhenTheServerAddressGivesNoUrl)
{
    // This address has no host, so socketUrl() yields an empty URL and start() ends before logging
    // or creating a task.
    prefs.store().setValue("serverURL", "http:///");
    net->start(std::nullopt);
    queue.runReady();
    EXPECT_EQ(sockets.count(), 0);
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_FALSE(net->hasTask());
    EXPECT_EQ(queue.pending(), 0); // and no reconnect
}

TEST_F(SessionTest, StopClosesTheSocketAndKeepsTheRest)
{
    auto& wire = open(QStringLiteral("tok"));
    net->stop();
    EXPECT_TRUE(wire.closed);
    EXPECT_FALSE(net->hasTask());
    EXPECT_TRUE(net->isClosed());
    EXPECT_EQ(net->token(), "tok");
    // connect() is refused while the session is closed; start() is the call that opens it again.
    // The token survives stop().
    net->connect();
    EXPECT_EQ(sockets.count(), 1);
}

TEST_F(SessionTest, ReconnectsAfterGrowingDelaysWithoutLimit)
{
    open();
    // Attempt n waits n times 0.7 seconds, capped at 8: attempt 11 waits 7.7, and attempt 12 would
    // wait 8.4 but gets 8.0.
    const std::vector<double> delays = {0.7, 1.4, 2.1, 2.8, 3.5, 4.2, 4.9, 5.6, 6.3, 7.0, 7.7, 8.0, 8.0};
    for (size_t i = 0; i < delays.size(); ++i) {
        resetCounts();
        const int before = sockets.count();
        sockets.last().fail("连接被拒绝");
        queue.runReady();
        EXPECT_EQ(logs.value(0), "小工具：断了 连接被拒绝");
        EXPECT_EQ(notes, 1);
        // The due time is bracketed instead of hit exactly, which avoids rounding trouble: for
        // attempt 1 there is no socket at 0.69 seconds and one at 0.71.
        queue.advance(delays[i] - 0.01);
        EXPECT_EQ(sockets.count(), before) << "attempt " << i + 1;
        queue.advance(0.02);
        ASSERT_EQ(sockets.count(), before + 1) << "attempt " << i + 1;
        EXPECT_EQ(logs.value(1), QStringLiteral("小工具：重连第 %1 次").arg(i + 1));
        // Each new socket logs in again with the held token.
        EXPECT_EQ(sockets.last().sentTypes(), QStringList{"login"});
    }
    // A welcome starts the count again.
    receive(welcome());
    EXPECT_EQ(net->retry(), 0);
    const int before = sockets.count();
    sockets.last().fail();
    queue.runReady();
    // Had the count not gone back to 0, this wait would still be 8 seconds and no socket would
    // appear here.
    queue.advance(0.7);
    EXPECT_EQ(sockets.count(), before + 1);
}

TEST_F(SessionTest, ReconnectDueAfterStopDoesNothing)
{
    open();
    sockets.last().fail();
    queue.runReady();
    net->stop();
    resetCounts();
    // Ten seconds is beyond the longest delay of 8, so the reconnect has surely come due and found
    // the session closed, without even logging an attempt.
    queue.advance(10);
    EXPECT_EQ(sockets.count(), 1);
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(SessionTest, ReconnectDueAfterANewerSocketDoesNothing)
{
    open();
    sockets.last().fail();
    queue.runReady();
    // A logout opens a new socket before the delay of the failed one is over.
    net->logout();
    queue.runReady();
    ASSERT_EQ(sockets.count(), 2);
    resetCounts();
    // The delayed reconnect belongs to the failed socket. If it ignored the replacement, a third
    // socket would push out the live one.
    queue.advance(10);
    EXPECT_EQ(sockets.count(), 2);
    EXPECT_FALSE(logged("小工具：重连第"));
}

TEST_F(SessionTest, EventsOfAReplacedSocketAreIgnored)
{
    auto& old = open();
    net->stop();
    net->start(QStringLiteral("tok"));
    queue.runReady();
    resetCounts();
    // The first wire is made to speak after its successor is open. Its welcome must not fill in
    // the user, and its failure must not schedule a reconnect for the healthy socket.
    old.deliver(welcome());
    old.fail("操作已取消");
    queue.runReady();
    queue.advance(10);
    EXPECT_FALSE(net->me);
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_EQ(sockets.count(), 2);
    EXPECT_EQ(notes, 0);
}

TEST_F(SessionTest, AccountPacketWithoutSocketStartsASessionAndGoesOutFirstThing)
{
    // With no session started, login() holds its packet, starts one without a token and sends the
    // packet once the socket exists. The login name is trimmed; the password keeps its spaces, as
    // they may be part of it.
    net->login(" \tmanman\n", " pw ");
    queue.runReady();
    EXPECT_EQ(logs,
              (QStringList{"小工具：点登录 manman", "小工具：socket 没开着，登录包先存着，连上再发",
                           "小工具：开连 ws://127.0.0.1:8787/（无令牌）", "小工具：补发登录包 acctLogin"}));
    ASSERT_EQ(sockets.count(), 1);
    EXPECT_EQ(sockets.last().sentObjects(),
              (QList<QJsonObject>{QJsonObject{{"t", "acctLogin"}, {"login", "manman"}, {"pass", " pw "}}}));
    // The held packet is let go once sent; otherwise the next socket would send it again.
    EXPECT_FALSE(net->pendingAuth());
    for (const QString& line : logs)
        EXPECT_FALSE(line.contains("pw"));
}

TEST_F(SessionTest, WhileNoSocketCanBeMadeOnlyTheLastAccountPacketWaits)
{
    prefs.store().setValue("serverURL", "http:///");
    net->login("a", "1");
    // There is one waiting place, so this registration overwrites the login before it.
    net->registerAccount("b", "2");
    EXPECT_EQ(sockets.count(), 0);
    EXPECT_EQ(net->pendingAuth(), (QJsonObject{{"t", "register"}, {"login", "b"}, {"pass", "2"}}));
    Config::setServerString("http://127.0.0.1:8787/");
    net->start(std::nullopt);
    // No queue run is needed here: start() opens the socket and sends the waiting packet before it
    // returns.
    ASSERT_EQ(sockets.count(), 1);
    EXPECT_EQ(sockets.last().sentTypes(), QStringList{"register"});
}

TEST_F(SessionTest, AccountPacketOnAnOpenSocketGoesOutAtOnce)
{
    auto& wire = open(QStringLiteral("old"));
    net->registerAccount("xin", "pw");
    EXPECT_EQ(sockets.count(), 1);
    EXPECT_EQ(wire.sentTypes(), (QStringList{"login", "register"}));
    EXPECT_FALSE(logged("小工具：socket 没开着"));
}

TEST_F(SessionTest, AccountPacketWhileTheSocketIsDownWaitsForTheNextOne)
{
    auto& failed = open();
    failed.fail();
    queue.runReady();
    resetCounts();
    net->login("manman", "pw");
    EXPECT_EQ(failed.sentTypes(), QStringList{"login"});
    EXPECT_FALSE(logged("小工具：发包失败"));
    EXPECT_TRUE(net->pendingAuth());
    // The session is already started and its reconnect is scheduled, so login() opens no socket of
    // its own and leaves the packet to that one.
    EXPECT_EQ(sockets.count(), 1);
    queue.advance(0.7);
    ASSERT_EQ(sockets.count(), 2);
    // The token login goes first on the new socket, then the waiting account packet.
    EXPECT_EQ(sockets.last().sentTypes(), (QStringList{"login", "acctLogin"}));
}

TEST_F(SessionTest, AWaitingAccountPacketIsNotSentToANewServer)
{
    auto& failed = open();
    failed.fail();
    queue.runReady();
    net->login("manman", "pw");
    // Makes sure there is a packet to lose; without one the checks below would pass for nothing.
    ASSERT_TRUE(net->pendingAuth());
    // Changing the server discards the waiting packet, so a name and password typed for one server
    // do not reach another.
    net->switchServer();
    EXPECT_FALSE(net->pendingAuth());
    queue.advance(10);
    for (int i = 0; i < sockets.count(); ++i)
        EXPECT_FALSE(sockets.wire(i).sentTypes().contains("acctLogin"));
}

TEST_F(SessionTest, RequestsOnAFailedSocketLogTheirSendFailure)
{
    open().fail();
    queue.runReady();
    resetCounts();
    // Unlike account packets, an ordinary request is not held for the next socket: its failure is
    // logged.
    net->say("在吗");
    EXPECT_EQ(logs, QStringList{"小工具：发包失败 连接已断开"});
}

TEST_F(SessionTest, MessagesBeforeTheFirstStartAreDroppedButTheRequestStillActs)
{
    // Unlike login(), this request does not start a session. The packet goes nowhere without a
    // send failure in the log, yet the toast and log line still appear.
    net->addFriend("u7");
    queue.runReady();
    EXPECT_EQ(sockets.count(), 0);
    EXPECT_EQ(toasts, QStringList{"好友申请已发出，对方同意后就是好友"});
    EXPECT_EQ(logs, QStringList{"小工具：加好友 u7"});
}

TEST_F(SessionTest, BinaryFramesAreReadAsUtf8WithReplacementCharacters)
{
    open();
    resetCounts();
    // The first three bytes are 你 in UTF-8 and the stray FF becomes one replacement character, so
    // the JSON still parses.
    sockets.last().deliverBinary(QByteArray("{\"t\":\"notice\",\"text\":\"") + "\xE4\xBD\xA0\xFF" + "\"}");
    // The h ends the hex escape before it; a letter from a to f there would be read as part of the
    // number.
    sockets.last().deliverBinary(QByteArray("\xFF\xFEhello"));
    queue.runReady();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("你\uFFFD")});
    EXPECT_EQ(logs.last(), QStringLiteral("小工具：收到不认识的包 \uFFFD\uFFFDhello"));
}

// A message the socket could not take is logged, never shown, and the session stays on its socket:
// failing would only bring the same message again after the reconnect.
TEST_F(SessionTest, AMessageTheSocketDroppedIsLoggedOnceAndTheSessionStays)
{
    open();
    resetCounts();
    sockets.last().events.dropped(QStringLiteral("消息超过 16 MiB，没有收下"));
    // Long enough for any reconnect to come due, which shows that none was scheduled.
    queue.advance(10);
    EXPECT_EQ(logs, QStringList{"小工具：丢了一个包 消息超过 16 MiB，没有收下"});
    EXPECT_EQ(sockets.count(), 1);
    EXPECT_EQ(notes, 0);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SessionTest, LogoutEmptiesTheSessionForgetsTheTokenAndStartsAfresh)
{
    auto& wire = open(QStringLiteral("tok"));
    // Chat, mail and whispers are filled first, since finding them empty later proves nothing if
    // they never held anything.
    receive(welcome(QJsonArray{person("u2", "阿竹")}, QJsonArray{QJsonObject{{"text", "早"}}}));
    receive(QJsonObject{{"t", "dmail"}, {"list", QJsonArray{QJsonObject{{"title", "信"}}}}});
    net->appendDM("u2", DeskNet::ChatLine{"x", "u2", "阿竹", "在", 1, false});
    net->lastError = "旧的错";
    net->searchFriend("阿竹");
    net->invite(who("u2", "阿竹"), "xq");
    net->block(who("u5", "老周"));
    queue.runReady();
    resetCounts();

    net->logout();
    EXPECT_TRUE(wire.closed);
    EXPECT_FALSE(net->me);
    EXPECT_FALSE(net->token());
    EXPECT_TRUE(net->online.isEmpty());
    EXPECT_TRUE(net->friends.isEmpty());
    EXPECT_TRUE(net->world.isEmpty());
    EXPECT_TRUE(net->mails.isEmpty());
    EXPECT_EQ(net->unreadMail, 0);
    EXPECT_TRUE(net->dms.isEmpty());
    // The last error, search text, block list and chosen game outlive a logout.
    EXPECT_EQ(net->lastError, "旧的错");
    EXPECT_EQ(net->searchQ, "阿竹");
    EXPECT_EQ(net->blocked, QSet<QString>{"u5"});
    EXPECT_EQ(net->pendingGame(), "xq");
    EXPECT_EQ(tokens.clears, 1);
    queue.runReady();
    EXPECT_EQ(toasts, QStringList{"已退出登录"});
    EXPECT_EQ(logs, (QStringList{"小工具：退出登录", "小工具：开连 ws://127.0.0.1:8787/（无令牌）"}));
    EXPECT_EQ(sockets.count(), 2);
    EXPECT_TRUE(sockets.last().sent.isEmpty());
    // logout() closes the old socket but, unlike stop(), leaves the session open on a new one.
    EXPECT_FALSE(net->isClosed());
}

TEST_F(SessionTest, LogoutWithoutASocketStillStartsASessionWithoutToken)
{
    net->logout();
    queue.runReady();
    EXPECT_EQ(tokens.clears, 1);
    EXPECT_EQ(toasts, QStringList{"已退出登录"});
    EXPECT_EQ(sockets.count(), 1);
    EXPECT_TRUE(logs.contains("小工具：开连 ws://127.0.0.1:8787/（无令牌）"));
}

TEST_F(SessionTest, StartsWithTheStoredTokenWhenTheBridgeAnswers)
{
    net->startWithStoredToken();
    EXPECT_EQ(sockets.count(), 0);
    ASSERT_EQ(tokens.asked.size(), 1);
    // The token arrives through a callback; no socket is opened until it is called.
    tokens.asked[0](QStringLiteral("stored"));
    EXPECT_EQ(sockets.count(), 1);
    EXPECT_EQ(sockets.last().sentObjects()[0].value("token"), "stored");
}

TEST_F(SessionTest, LateBridgeAnswerDoesNotRestartASessionAnAccountLoginOpened)
{
    net->startWithStoredToken();
    net->login("manman", "pw");
    ASSERT_EQ(sockets.count(), 1);
    // login() has opened a session by now, so the late token is ignored. Restarting with it would
    // replace the socket that carries the account packet.
    tokens.asked[0](QStringLiteral("stale"));
    EXPECT_EQ(sockets.count(), 1);
    EXPECT_FALSE(sockets.last().closed);
    EXPECT_FALSE(net->token());
    EXPECT_EQ(sockets.last().sentTypes(), QStringList{"acctLogin"});
}
