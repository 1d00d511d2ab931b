/*
 * Checks how DeskNet turns JSON values into records, and how a session handles blocked people and
 * announces changes. The record tests pass literals to static readers and mostly compare whole
 * structs, so they pin the defaults as well as the fields read. The session tests work on the
 * fixture's shared `net`, `prefs`, `queue`, `notes` and `toasts`. Notifications pass through the
 * queue, so a test has to call runReady() before it counts them. makeSession() loads the block
 * lists from the preferences, so values must be stored before it is called.
 */
#include "SessionFixture.h"

#include "session/Prefs.h"

#include <QJsonDocument>

namespace {

// Malformed text gives a null document and so an empty object: a typo in a literal shows up as a
// record without fields, not as a parse error.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(DeskNetRecords, PersonNeedsATextIdAndTakesDefaultsForTheRest)
{
    EXPECT_FALSE(DeskNet::person(object(R"({"id":5,"name":"甲"})")));
    EXPECT_FALSE(DeskNet::person(QJsonValue(QStringLiteral("u1"))));
    EXPECT_FALSE(DeskNet::person(QJsonValue()));

    // Only the type of the id matters, not its content: an empty text is accepted, while the
    // number 5 above is refused.
    const auto bare = DeskNet::person(object(R"({"id":""})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (DeskNet::Person{"", "朋友", "", "", "", 0, {}, ""}));

    const auto full = DeskNet::person(object(
        R"({"id":"u1","name":"小满","at":"desk","act":"away","note":"在","coins":7.0,"outfit":{"hat":"cap"},"uid":"100001"})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full,
              (DeskNet::Person{"u1", "小满", "desk", "away", "在", 7, object(R"({"hat":"cap"})"), "100001"}));

    struct Case {
        const char* json;
        qint64 coins;
    };
    // A coin count is taken only if it is a whole number that fits: 7.0 above gives 7 and -3 stays
    // negative, while 7.5, the text "7" and 1e300 all give 0.
    for (const Case& c : {Case{R"({"id":"a","coins":7.5})", 0}, Case{R"({"id":"a","coins":"7"})", 0},
                          Case{R"({"id":"a","coins":-3})", -3}, Case{R"({"id":"a","coins":1e300})", 0}})
        EXPECT_EQ(DeskNet::person(object(c.json))->coins, c.coins) << c.json;
    // Mistyped fields fall back like absent ones.
    const auto odd = DeskNet::person(object(R"({"id":"a","name":3,"outfit":[1],"uid":100001})"));
    EXPECT_EQ(odd->name, "朋友");
    EXPECT_TRUE(odd->outfit.isEmpty());
    EXPECT_EQ(odd->uid, "");
}

TEST(DeskNetRecords, ChatLineNeedsTextAndNamesItselfByItsTime)
{
    struct Case {
        const char* json;
        bool read;
        QString id;
        double at;
    };
    // `at` is preferred to `ts`, and with neither, or with a text in `at`, the time is 0. A line
    // without its own id is named by that time with a decimal, so 5 becomes "5.0". Missing or
    // mistyped text refuses the whole line, even when id and time are good.
    const std::vector<Case> cases = {
        {R"({"ts":5,"text":"hi"})", true, "5.0", 5},
        {R"({"text":"hi"})", true, "0.0", 0},
        {R"({"at":1700000000000,"ts":9,"text":"hi"})", true, "1700000000000.0", 1700000000000.0},
        {R"({"at":"12","text":"hi"})", true, "0.0", 0},
        {R"({"id":"c7","at":1.5,"text":"hi"})", true, "c7", 1.5},
        {R"({"id":"c7","at":1.5})", false, "", 0},
        {R"({"text":5})", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto line = DeskNet::chatLine(object(c.json));
        ASSERT_EQ(bool(line), c.read) << c.json;
        if (!line)
            continue;
        EXPECT_EQ(line->id, c.id) << c.json;
        EXPECT_EQ(line->at, c.at) << c.json;
        EXPECT_FALSE(line->mine);
    }
    const auto line = DeskNet::chatLine(object(R"({"from":"u2","name":"阿竹","text":"早"})"));
    EXPECT_EQ(line->from, "u2");
    EXPECT_EQ(line->name, "阿竹");
}

TEST(DeskNetRecords, MailItemIsAlwaysReadAndStartsUnread)
{
    // The reader returns a plain record, not an optional, so there is no refusal to test for. The
    // title stands in for a missing text, but in the next case "在吗" wins over the title "x".
    EXPECT_EQ(DeskNet::mailItem(object(R"({"title":"欢迎"})")),
              (DeskNet::MailItem{"0.0", "letter", "小镇", "欢迎", 0, false}));
    EXPECT_EQ(DeskNet::mailItem(
                  object(R"({"id":"m1","k":"dm","fromName":"阿竹","text":"在吗","title":"x","at":3})")),
              (DeskNet::MailItem{"m1", "dm", "阿竹", "在吗", 3, false}));
    // A mistyped kind falls back to "letter" without harming the rest: the time 12 is still read
    // and names the item.
    EXPECT_EQ(DeskNet::mailItem(object(R"({"at":12,"k":1})")).id, "12.0");
    EXPECT_EQ(DeskNet::mailItem(object(R"({"at":12,"k":1})")).kind, "letter");
}

TEST(DeskNetRecords, FriendAndSearchHitNeedATextId)
{
    // The second argument is the presence known from elsewhere; it counts only when the entry has
    // no `online` field of its own.
    EXPECT_FALSE(DeskNet::friendEntry(object(R"({"name":"甲"})"), true));
    EXPECT_EQ(*DeskNet::friendEntry(object(R"({"id":"u2"})"), true),
              (DeskNet::Friend{"u2", "朋友", "", true}));
    // The entry's own flag wins over presence.
    EXPECT_EQ(DeskNet::friendEntry(object(R"({"id":"u2","online":false})"), true)->online, false);
    EXPECT_EQ(DeskNet::friendEntry(object(R"({"id":"u2","online":true})"), false)->online, true);

    EXPECT_FALSE(DeskNet::readSearchHit(QJsonValue()));
    EXPECT_FALSE(DeskNet::readSearchHit(object(R"({"id":7})")));
    EXPECT_EQ(*DeskNet::readSearchHit(object(R"({"id":"u3"})")),
              (DeskNet::SearchHit{"u3", "朋友", "", false, false}));
    EXPECT_EQ(*DeskNet::readSearchHit(
                  object(R"({"id":"u3","name":"青禾","uid":"100003","online":true,"friend":true})")),
              (DeskNet::SearchHit{"u3", "青禾", "100003", true, true}));
}

TEST(DeskNetRecords, GameTitleNamesKnownGamesAndCallsTheRestGames)
{
    EXPECT_EQ(DeskNet::gameTitle("gomoku"), "五子棋");
    EXPECT_EQ(DeskNet::gameTitle("bus"), "追公交");
    // Unknown and empty ids share one general title, so there is always something to show.
    EXPECT_EQ(DeskNet::gameTitle("chess"), "游戏");
    EXPECT_EQ(DeskNet::gameTitle(""), "游戏");
}

TEST_F(SessionTest, VisibleOnlineLeavesOutBlockedPeopleWhoStayOnline)
{
    net->online = {who("u1", "甲"), who("u2", "乙"), who("u3", "丙")};
    net->blocked = {"u2"};
    // The filter returns a separate list in the same order and leaves `online` with all three
    // people in it.
    const auto visible = net->visibleOnline();
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible[0].id, "u1");
    EXPECT_EQ(visible[1].id, "u3");
    EXPECT_EQ(net->online.size(), 3);
}

TEST_F(SessionTest, BlockListNamesGoneAccountsAndSortsByName)
{
    net->blocked = {"u1", "u2", "u3", "u4"};
    net->blockedNames = {{"u1", "青禾"}, {"u2", "Zed"}, {"u4", "阿竹"}};
    // u3 has no remembered name and gets the placeholder, which is then sorted like any other
    // name. The order follows character codes (Z, 已 U+5DF2, 阿 U+963F, 青 U+9752), not pinyin, which
    // would put 阿竹 ahead of 已.
    const QList<DeskNet::Blocked> expected = {
        {"u2", "Zed"}, {"u3", "已注销的账号"}, {"u4", "阿竹"}, {"u1", "青禾"}};
    EXPECT_EQ(net->blockList(), expected);
}

TEST_F(SessionTest, BlockListsLoadFromThePreferencesWhenWellTyped)
{
    prefs.store().setValue("blockedIDs", QStringList{"u1", "u2"});
    // One wrong entry discards the whole map: the number 5 for u2 also loses the good name of u1.
    // The id list is judged separately and still loads.
    prefs.store().setValue("blockedNames", QVariantMap{{"u1", "甲"}, {"u2", 5}});
    auto session = makeSession();
    EXPECT_EQ(session->blocked, (QSet<QString>{"u1", "u2"}));
    EXPECT_TRUE(session->blockedNames.isEmpty());

    prefs.store().setValue("blockedIDs", QVariantList{"u1", 3});
    prefs.store().setValue("blockedNames", QVariantMap{{"u1", "甲"}});
    session = makeSession();
    EXPECT_TRUE(session->blocked.isEmpty());
    EXPECT_EQ(session->blockedNames.value("u1"), "甲");

    // A single text is not taken as a list of one, although QVariant could convert it, and a list
    // is not taken as a map.
    prefs.store().setValue("blockedIDs", "u1");
    prefs.store().setValue("blockedNames", QVariantList{"甲"});
    session = makeSession();
    EXPECT_TRUE(session->blocked.isEmpty());
    EXPECT_TRUE(session->blockedNames.isEmpty());
}

TEST_F(SessionTest, BlocksSurviveARestart)
{
    net->block(who("u9", "老周"));
    // A store read back from its file, as at the next launch.
    platform::SettingsStore reread(prefs.store().filePath());
    // install() is given a bare pointer, so the fixture's own store must be put back before
    // `reread` is destroyed at the end of the test.
    Prefs::install(&reread);
    auto session = makeSession();
    Prefs::install(&prefs.store());
    EXPECT_EQ(session->blocked, QSet<QString>{"u9"});
    EXPECT_EQ(session->blockedNames.value("u9"), "老周");
}

TEST_F(SessionTest, NotifyCallsEveryObserverOncePerCallAfterTheStep)
{
    int second = 0;
    // notify() only queues work, so the counter is still 0 after three calls. The calls are not
    // merged into one: each observer ends at 3.
    net->notify();
    net->notify();
    net->notify();
    EXPECT_EQ(notes, 0);
    // Registered after the calls but before their work items ran: called by them all the same.
    QObject::connect(net.get(), &DeskNet::changed, [&] { ++second; });
    net->toastMsg("一");
    net->toastMsg("二");
    queue.runReady();
    EXPECT_EQ(notes, 3);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(toasts, (QStringList{"一", "二"}));
}

TEST_F(SessionTest, ObserverMayCallBackIntoTheSession)
{
    // The fixture's counter has to be raised before this observer runs, or the guard would not see
    // 1. The toast is requested in the middle of a delivery, and the same runReady() must still
    // bring it.
    QObject::connect(net.get(), &DeskNet::changed, [this] {
        if (notes == 1)
            net->toastMsg("回调");
    });
    net->notify();
    queue.runReady();
    EXPECT_EQ(toasts, QStringList{"回调"});
}
