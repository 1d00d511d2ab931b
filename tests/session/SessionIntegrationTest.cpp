// The session against the development town server over 127.0.0.1, with real sockets and the real
// main queue.
#include "platform/MainQueue.h"
#include "session/Config.h"
#include "session/DeskNet.h"
#include "session/Prefs.h"
#include "session/TokenStore.h"
#include "session/SessionEnv.h"
#include "support/TownServer.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::TownServer;

namespace {

// Answers at once that no token is kept, so a client here logs in only with the token passed to
// start() or the one an account login or registration brings. What the session saves or clears is
// recorded and never handed back.
struct KeptTokens final : TokenStore {
    QStringList saved;
    int clears = 0;
    void token(Answer answer) override { answer(std::nullopt); }
    void save(const QString& token) override { saved << token; }
    void clear() override { ++clears; }
};

// One desktop client: a session with what it logged, noticed and kept.
struct Client {
    KeptTokens tokens;
    QStringList logs;
    QStringList toasts;
    // Declared last so that it is destroyed first: the session holds the address of tokens, and
    // its callbacks write to logs and toasts. For the same reason a Client must stay where it was
    // made.
    std::unique_ptr<DeskNet> net;

    Client()
    {
        // Real sockets, but no sound player and an empty callback for whisper windows.
        net = std::make_unique<DeskNet>(DeskNet::Services{
            platform::QtWsConn::factory(), [this](const QString& l) { logs << l; }, &tokens, nullptr, {}});
        QObject::connect(net.get(), &DeskNet::toasted, [this](const QString& t) { toasts << t; });
    }
    bool logged(const QString& prefix) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
};

// Runs the Qt event loop until the condition holds, and gives false after 10 seconds. The
// condition is called again and again, so it should only look at state, not change it.
bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

// The Qt main queue with every delay cut to a twentieth, so reconnects come quickly.
class QuickDelays final : public platform::MainQueue {
public:
    QuickDelays() { install(this); }
    ~QuickDelays() override { install(nullptr); }
    void post(std::function<void()> fn) override { inner_.post(std::move(fn)); }
    void after(double seconds, std::function<void()> fn) override
    {
        // A wait of 2 seconds becomes 0.1. Work passed to post() is not sped up, and its order is
        // left to the inner queue.
        inner_.after(seconds / 20, std::move(fn));
    }

private:
    platform::QtMainQueue inner_{QCoreApplication::instance()};
};

} // namespace

// Each test gets its own town with two accounts and its own preferences. Clients are locals of the
// test body, so they are gone before the town is.
class SessionOverLoopback : public ::testing::Test {
protected:
    testsupport::ScopedPrefs prefs;
    TownServer town;
    // Both pointers lead into the town's own accounts, so a test can read or change server state
    // directly. They must stay valid while more accounts are added, as SetUp and the registration
    // test do.
    TownServer::Account* xiaoman = nullptr;
    TownServer::Account* azhu = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(town.isListening());
        Config::setServerString(town.base());
        xiaoman = &town.addAccount("manman", "pw1", "小满");
        azhu = &town.addAccount("azhu", "pw2", "阿竹");
        // Entered on 小满's side only; 阿竹's own list is not touched here.
        xiaoman->friends.insert(azhu->id);
    }

    // A client logged in with its account's token, welcomed and with its mailbox read.
    void logIn(Client& c, const TownServer::Account& a)
    {
        c.net->start(a.token);
        // The welcome sets me, but the mailbox comes in a later answer, so both are awaited before
        // a test reads mails. The log is never emptied, so on a second login of the same client
        // the mailbox part would hold at once.
        ASSERT_TRUE(waitFor([&] { return c.net->me && c.logged("小工具：收到 dmail"); }));
    }
};

TEST_F(SessionOverLoopback, TokenLoginBringsTheWelcomeAndTheMailbox)
{
    // The letter and the resident are put in place before the login, so they arrive with the first
    // mailbox answer and the welcome.
    xiaoman->mail.append(
        QJsonObject{{"id", "m1"}, {"k", "letter"}, {"title", "欢迎来到青苔坞"}, {"at", 1.7e12}});
    town.addResident("青禾");
    Client c;
    logIn(c, *xiaoman);
    EXPECT_EQ(c.net->me->name, "小满");
    EXPECT_EQ(c.net->me->at, "desk");
    EXPECT_EQ(c.net->token(), xiaoman->token);
    // 小满 is not counted among those online: with her and 青禾 in town the list has one entry, and
    // the log line below says 1 as well.
    ASSERT_EQ(c.net->online.size(), 1);
    EXPECT_EQ(c.net->online[0].name, "青禾");
    EXPECT_EQ(c.net->friends, (QList<DeskNet::Friend>{{azhu->id, "阿竹", azhu->uid, false}}));
    ASSERT_EQ(c.net->mails.size(), 1);
    EXPECT_EQ(c.net->mails[0].text, "欢迎来到青苔坞");
    EXPECT_EQ(c.net->unreadMail, 1);
    EXPECT_EQ(town.received("login"),
              QList<QJsonObject>{(QJsonObject{{"t", "login"}, {"token", xiaoman->token}, {"desk", true}})});
    EXPECT_EQ(town.received("mail").size(), 1);
    EXPECT_TRUE(c.logs.contains("小工具：连上了，1 人在线"));
    EXPECT_TRUE(c.tokens.saved.isEmpty()); // the token it came with
}

TEST_F(SessionOverLoopback, AccountLoginIsFollowedByATokenLogin)
{
    Client c;
    // The spaces around the name are there on purpose: the server must receive it without them.
    c.net->login(" manman ", "pw1");
    ASSERT_TRUE(waitFor([&] { return c.net->me && town.received("mail").size() == 1; }));
    QStringList types;
    for (const QJsonObject& m : town.received())
        types << m.value("t").toString();
    // The account login only yields a token; the session then logs in with that token as any other
    // client would. Only the first three messages are compared, so later ones do no harm.
    EXPECT_EQ(types.mid(0, 3), (QStringList{"acctLogin", "login", "mail"}));
    EXPECT_EQ(town.received("acctLogin")[0].value("login"), "manman");
    EXPECT_EQ(c.net->token(), xiaoman->token);
    ASSERT_TRUE(waitFor([&] { return !c.tokens.saved.isEmpty(); }));
    EXPECT_EQ(c.tokens.saved, QStringList{xiaoman->token});

    Client wrong;
    wrong.net->login("manman", "nope");
    ASSERT_TRUE(waitFor([&] { return bool(wrong.net->lastError); }));
    EXPECT_EQ(wrong.net->lastError, "账号或密码不对");
    EXPECT_FALSE(wrong.net->me);
}

TEST_F(SessionOverLoopback, RegistrationMakesANewAccountAndLogsIn)
{
    Client c;
    c.net->registerAccount("xinlai", "secret");
    ASSERT_TRUE(waitFor([&] { return bool(c.net->me); }));
    // Registration gives no separate display name, so the login name serves as one.
    EXPECT_EQ(c.net->me->name, "xinlai");
    ASSERT_TRUE(town.accountByLogin("xinlai"));
}

TEST_F(SessionOverLoopback, AWhisperGoesFromOneClientToTheOther)
{
    Client a, b;
    logIn(a, *xiaoman);
    logIn(b, *azhu);
    // 小满 logged in first, so her welcome could not list 阿竹; the entry has to come from a later
    // message.
    ASSERT_TRUE(waitFor([&] { return a.net->online.size() == 1; })); // 阿竹 came online
    EXPECT_TRUE(a.net->friends[0].online);

    a.net->whisper(azhu->id, " 在吗 ");
    ASSERT_TRUE(waitFor([&] { return b.net->dms.value(xiaoman->id).size() == 1; }));
    const DeskNet::ChatLine in = b.net->dms[xiaoman->id][0];
    EXPECT_EQ(in.text, "在吗");
    EXPECT_EQ(in.name, "小满");
    EXPECT_TRUE(in.id.startsWith("in"));
    ASSERT_TRUE(waitFor([&] { return b.toasts.contains("小满：在吗"); }));
    EXPECT_EQ(a.net->dms[azhu->id].size(), 1); // the echo
    EXPECT_TRUE(a.net->dms[azhu->id][0].mine);

    b.net->whisper(xiaoman->id, "在的");
    // Both directions share one list under the other person's id, so the reply is the second line
    // after the echo.
    ASSERT_TRUE(waitFor([&] { return a.net->dms.value(azhu->id).size() == 2; }));
    EXPECT_EQ(a.net->dms[azhu->id][1].text, "在的");
    ASSERT_TRUE(waitFor([&] { return a.toasts.contains("阿竹：在的"); }));
    // Looked at only once the reply is in, since a notice about the first whisper could still have
    // been on its way before.
    EXPECT_FALSE(a.toasts.contains("对方不在线，上线后会在信箱里看到"));
}

TEST_F(SessionOverLoopback, AWhisperToSomeoneOfflineGoesToTheirMailbox)
{
    Client a;
    logIn(a, *xiaoman);
    a.net->whisper(azhu->id, "回头看看");
    ASSERT_TRUE(waitFor([&] { return a.toasts.contains("对方不在线，上线后会在信箱里看到"); }));
    // 阿竹 has no client in this test, so the whisper is read from the account on the server.
    ASSERT_EQ(azhu->mail.size(), 1);
    EXPECT_EQ(azhu->mail[0].toObject().value("k"), "dm");
}

TEST_F(SessionOverLoopback, ChatReachesEveryone)
{
    Client a, b;
    logIn(a, *xiaoman);
    logIn(b, *azhu);
    a.net->say("大家好");
    ASSERT_TRUE(waitFor([&] { return a.net->world.size() == 1 && b.net->world.size() == 1; }));
    EXPECT_EQ(b.net->world[0].text, "大家好");
    EXPECT_EQ(b.net->world[0].from, xiaoman->id);
    EXPECT_EQ(b.net->world[0].name, "小满");
}

// The server cuts a long message into fragments wherever a fragment is full, inside a character too;
// it relays the chat with every welcome, so a line taken for broken text would end every connection.
// Three paddings move the cut through the three bytes of a character.
TEST_F(SessionOverLoopback, ChatLinesOfSixHundredKilobytesReachEveryoneAndEveryWelcome)
{
    Client a;
    logIn(a, *xiaoman);
    // The six characters take 18 bytes in UTF-8. 614400 / 18 gives 34133, and one more repeat
    // makes 614412 bytes, just over 600 KB.
    const QString line = QStringLiteral("青苔坞的小镇").repeated(600 * 1024 / 18 + 1);
    for (const QString& padding : {QString(), QStringLiteral("a"), QStringLiteral("ab")})
        a.net->say(padding + line);
    // A lost connection ends the wait too, so it need not run its full time; the checks below then
    // tell the two endings apart.
    ASSERT_TRUE(waitFor([&] { return a.net->world.size() == 3 || a.logged("小工具：断了 "); }));
    Client b;
    logIn(b, *azhu);
    // This client logged in after the lines were said, so it can have them only from its welcome.
    ASSERT_EQ(b.net->world.size(), 3);
    EXPECT_EQ(b.net->world[2].from, xiaoman->id);
    EXPECT_EQ(a.net->world.size(), 3);
    EXPECT_FALSE(a.logged("小工具：断了 "));
    EXPECT_FALSE(b.logged("小工具：断了 "));
}

TEST_F(SessionOverLoopback, InvitationsAndFriendSearchGetTheirAnswers)
{
    Client a, b;
    logIn(a, *xiaoman);
    logIn(b, *azhu);
    DeskNet::Person target;
    target.id = azhu->id;
    target.name = "阿竹";
    a.net->invite(target, "ddz");
    ASSERT_TRUE(waitFor([&] { return a.toasts.contains("已约 阿竹 玩「斗地主」，TA 在网页上就能接"); }));
    ASSERT_TRUE(waitFor([&] { return b.toasts.contains("小满 约你玩「斗地主」，到网页上接一局"); }));

    // The search goes by uid, while invitations and whispers use the id.
    a.net->searchFriend(azhu->uid);
    ASSERT_TRUE(waitFor([&] { return a.net->searchDone; }));
    EXPECT_EQ(a.net->searchHit, (DeskNet::SearchHit{azhu->id, "阿竹", azhu->uid, true, true}));
}

TEST_F(SessionOverLoopback, LogoutClosesWithGoingAwayAndOpensASessionWithoutLogin)
{
    Client a, b;
    logIn(a, *xiaoman);
    logIn(b, *azhu);
    // Makes sure 小满 was seen online first; otherwise the empty list further down could mean that
    // she had never been there.
    ASSERT_TRUE(waitFor([&] { return b.net->online.size() == 1; }));
    a.net->logout();
    ASSERT_TRUE(waitFor([&] { return town.closes().size() == 1; }));
    EXPECT_EQ(town.closes()[0].code, 1001);
    EXPECT_EQ(a.tokens.clears, 1);
    ASSERT_TRUE(waitFor([&] { return b.net->online.isEmpty(); })); // 小满 left
    // Two connections were open before the logout as well, so this count says something only after
    // the close has been seen: one is 阿竹's, the other is 小满's new one without a login.
    ASSERT_TRUE(waitFor([&] { return town.connectionCount() == 2; }));
    EXPECT_EQ(town.loggedInCount(), 1);
    EXPECT_FALSE(a.net->me);
}

TEST_F(SessionOverLoopback, ReconnectsAndLogsInAgainAfterTheServerRestarts)
{
    // Made before the client, so it is in place for the session's delays and outlasts the session.
    QuickDelays quick;
    Client c;
    logIn(c, *xiaoman);
    town.stop();
    ASSERT_TRUE(waitFor([&] { return c.logged("小工具：断了 "); }));
    EXPECT_TRUE(c.net->me); // the picture stays until the next welcome
    ASSERT_TRUE(waitFor([&] { return c.logged("小工具：重连第 2 次"); })); // refused while down
    ASSERT_TRUE(town.restart());
    // The town's record of messages runs on across the restart, so the second login is the one
    // after the reconnect. The retry count returns to 0 once the session is back.
    ASSERT_TRUE(waitFor([&] { return town.received("login").size() == 2 && c.net->retry() == 0; }));
    ASSERT_TRUE(waitFor([&] { return town.received("mail").size() == 2; }));
    // The token store never gives one out, so the session must have held on to the token itself.
    EXPECT_EQ(town.received("login").last().value("token"), xiaoman->token);
}

TEST_F(SessionOverLoopback, ASecondLoginOfTheAccountPushesTheFirstOut)
{
    Client first, second, other;
    logIn(first, *xiaoman);
    logIn(other, *azhu);
    logIn(second, *xiaoman);
    ASSERT_TRUE(waitFor([&] { return first.toasts.contains("这个账号在别处登录了"); }));
    EXPECT_TRUE(first.net->me); // told, not logged out
    // 阿竹 and the second client; the first no longer counts although it still shows its picture.
    EXPECT_EQ(town.loggedInCount(), 2);
    EXPECT_EQ(other.net->online.size(), 1); // updated in place, not twice
}

TEST_F(SessionOverLoopback, TheServerAlsoAnswersTheVersionFile)
{
    town.setVersion("2.3.1", "修了几个小毛病");
    std::optional<Prefs::UpdateInfo> info;
    // Kept apart from info because an empty reply is an answer too, and the wait must end on it.
    bool answered = false;
    Prefs::checkUpdate([&](const std::optional<Prefs::UpdateInfo>& reply) {
        info = reply;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(info, (Prefs::UpdateInfo{"2.3.1", "修了几个小毛病"}));
    EXPECT_TRUE(town.httpRequests().contains("/version.json"));
}
