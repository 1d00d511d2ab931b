/*
 * Drives Auth through a fake probe page and a clock moved by hand, so that loads, script results
 * and time pass only when a test says so. Auth asks the factory for a page; the fake records the
 * address and the scripts, and the test plays the browser's side. finish() reports the load and
 * makes Auth run a script, then complete() hands back that script's result, so the two are called
 * in this order. The fixture gathers the pages, log lines and answers, and the tests compare them
 * with the exact script text and the pending-removal flag in the preferences.
 */
#include "session/Auth.h"
#include "session/Config.h"
#include "support/FakeMainQueue.h"
#include "session/SessionEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// One probe page as the test sees it; it outlives the page object the bridge drops.
struct FakePage {
    // The address Auth asked for. finish() reports it back unless a test names another one.
    QUrl loaded;
    QStringList scripts;
    std::function<void(const QVariant&)> running; // the script waiting for its result
    bool stopped = false;
    bool dropped = false;
    // Auth's own callbacks, kept here so that a test can still fire them after Auth has dropped
    // the page, as the timeout test does.
    ProbePage::Events events;

    // With no address given the page ends up where it was sent; a given one plays a redirect.
    void finish(bool ok = true, const QUrl& at = {}) { events.finished(ok, at.isEmpty() ? loaded : at); }
    // Completes the running script with a result.
    void complete(const QVariant& result = {})
    {
        // The callback is taken out before it is called, because it may start the next script on
        // the same page and so fill running again. Clearing it afterwards would lose that script,
        // for example the read that follows a write.
        auto done = std::exchange(running, nullptr);
        ASSERT_TRUE(done);
        done(result);
    }
};

// The page object Auth owns. It only writes into the shared FakePage, so a test can still look at
// the record once Auth has destroyed the object.
class FakeProbePage final : public ProbePage {
public:
    explicit FakeProbePage(std::shared_ptr<FakePage> state) : state_(std::move(state)) {}
    ~FakeProbePage() override { state_->dropped = true; }
    void load(const QUrl& url) override { state_->loaded = url; }
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        state_->scripts << script;
        state_->running = std::move(done);
    }
    void stop() override { state_->stopped = true; }

private:
    std::shared_ptr<FakePage> state_;
};

// Scripts are compared as whole strings, so a change of key, quotes or spacing in the scripts Auth
// runs must be repeated here.
const QString kRead = QStringLiteral("localStorage.getItem('vusk_token')");
const QString kRemove = QStringLiteral("localStorage.removeItem('vusk_token')");

// Takes the token as a finished JavaScript literal, with its quotes and escapes, and adds none
// itself.
QString writeScript(const QString& literal)
{
    return QStringLiteral("localStorage.setItem('vusk_token', ") + literal + QStringLiteral(")");
}

} // namespace

// The order of the members matters: auth is declared after queue, prefs, pages and logs and is
// therefore destroyed before them, while its page factory and log callback still point into this
// fixture.
class AuthTest : public ::testing::Test {
protected:
    testsupport::FakeMainQueue queue;
    testsupport::ScopedPrefs prefs;
    std::vector<std::shared_ptr<FakePage>> pages;
    QStringList logs;
    std::unique_ptr<Auth> auth;
    QList<std::optional<QString>> answers;

    void SetUp() override
    {
        // Set before Auth is made; prefs already exists as a member, so the address goes into the
        // scoped store.
        Config::setServerString("http://127.0.0.1:8787/");
        auth = makeAuth();
    }

    // Each call of the factory adds one entry to pages, so the size of pages tells how many
    // attempts Auth has started.
    ProbePageFactory fakePages()
    {
        return [this](ProbePage::Events events) -> std::unique_ptr<ProbePage> {
            auto state = std::make_shared<FakePage>();
            state->events = std::move(events);
            pages.push_back(state);
            return std::make_unique<FakeProbePage>(state);
        };
    }
    std::unique_ptr<Auth> makeAuth()
    {
        return std::make_unique<Auth>(fakePages(), [this](const QString& line) { logs << line; });
    }

    TokenStore::Answer collect()
    {
        return [this](const std::optional<QString>& token) { answers << token; };
    }
    // The newest page. There must have been one: back() on an empty vector is undefined, so a test
    // first makes a request that opens a page.
    FakePage& page() { return *pages.back(); }
};

TEST_F(AuthTest, ReadsThroughTheProbePageAndTrustsTheAnswerForFiveSeconds)
{
    auth->token(collect());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(page().loaded.toString(), "http://127.0.0.1:8787/desk.html?probe=1");
    EXPECT_TRUE(answers.isEmpty());
    page().finish();
    EXPECT_EQ(page().scripts, QStringList{kRead});
    page().complete(QStringLiteral("tok"));
    EXPECT_EQ(answers, (QList<std::optional<QString>>{QStringLiteral("tok")}));
    EXPECT_TRUE(page().dropped);
    EXPECT_TRUE(page().stopped);
    EXPECT_EQ(logs, QStringList{"登录态：拿到了"});

    // At 4.9 seconds the remembered token still answers without a page. The next 0.1 makes exactly
    // 5, which is already too old, so a second page is opened.
    queue.advance(4.9);
    auth->token(collect());
    EXPECT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1], "tok");
    EXPECT_EQ(pages.size(), 1u);
    queue.advance(0.1);
    auth->token(collect());
    EXPECT_EQ(pages.size(), 2u);
}

TEST_F(AuthTest, RequestsWhileLoadingShareOneReadInTheirOrder)
{
    // Both callbacks write into one list, so it shows the order of the answers as well as their
    // values.
    QStringList order;
    auth->token([&](const std::optional<QString>& t) { order << "a:" + t.value_or("-"); });
    auth->token([&](const std::optional<QString>& t) { order << "b:" + t.value_or("-"); });
    EXPECT_EQ(pages.size(), 1u);
    page().finish();
    page().complete(QStringLiteral("x"));
    EXPECT_EQ(order, (QStringList{"a:x", "b:x"}));
    EXPECT_EQ(page().scripts.size(), 1);
}

TEST_F(AuthTest, ReadResultsOtherThanTextAreNoToken)
{
    struct Case {
        QVariant result;
        std::optional<QString> token;
        QString log;
    };
    // A result must be text to count as a token: the number 5 is not converted to "5" but reported
    // as no token.
    const std::vector<Case> cases = {
        {QVariant(), std::nullopt, "登录态：没有"},
        {QVariant(QString("")), QString(""), "登录态：拿到了"},
        {QVariant(5), std::nullopt, "登录态：没有"},
    };
    for (const Case& c : cases) {
        // Ten seconds outlast the five-second cache; otherwise the answer of the case before would
        // be given and no new page opened.
        queue.advance(10);
        answers.clear();
        logs.clear();
        auth->token(collect());
        page().finish();
        page().complete(c.result);
        EXPECT_EQ(answers, QList<std::optional<QString>>{c.token});
        EXPECT_EQ(logs, QStringList{c.log});
    }
}

TEST_F(AuthTest, SaveAnswersWaitingRequestsAtOnceAndWritesWhenThePageIsReady)
{
    auth->token(collect());
    // The quote in the token checks the escaping on the way to the page: t"1 has to arrive there
    // as "t\"1".
    auth->save(QStringLiteral("t\"1"));
    EXPECT_EQ(answers, (QList<std::optional<QString>>{QStringLiteral("t\"1")}));
    EXPECT_TRUE(page().scripts.isEmpty());
    EXPECT_EQ(pages.size(), 1u); // the attempt under way does the write
    page().finish();
    EXPECT_EQ(page().scripts, QStringList{writeScript(R"("t\"1")")});
    page().complete();
    EXPECT_TRUE(page().dropped);
    EXPECT_EQ(logs, QStringList{"登录态：已写入"});
    EXPECT_FALSE(auth->saving());
    // The saved token is known without asking the page.
    auth->token(collect());
    EXPECT_EQ(answers.last(), "t\"1");
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(AuthTest, ClearDropsWaitingRequestsAndKnowsThereIsNoToken)
{
    bool called = false;
    auth->token([&](const std::optional<QString>&) { called = true; });
    auth->clear();
    auth->token(collect());
    // The second request is answered before the page has even loaded, since clear() itself settles
    // that there is no token.
    EXPECT_EQ(answers, QList<std::optional<QString>>{std::nullopt});
    page().finish();
    EXPECT_EQ(page().scripts, QStringList{kRemove});
    page().complete();
    EXPECT_EQ(logs, QStringList{"登录态：已清除"});
    // The request made before clear() is dropped for good: its callback is not called with an
    // empty answer either, not even after the removal has run.
    EXPECT_FALSE(called);
    EXPECT_FALSE(auth->clearing());
    EXPECT_FALSE(prefs.store().contains("tokenClearPending"));
}

TEST_F(AuthTest, OfASaveAndAClearWhileLoadingTheLaterWins)
{
    // Neither script can run before the load, so the later call replaces the earlier one and "old"
    // never reaches the page.
    auth->save(QStringLiteral("old"));
    auth->clear();
    page().finish();
    EXPECT_EQ(page().scripts, QStringList{kRemove});
    page().complete();
    EXPECT_TRUE(page().dropped);

    auth->clear();
    // The removal is noted in the preferences as soon as it is asked for, before the page has
    // loaded. The save that follows cancels it, so the flag must be gone at the end.
    EXPECT_TRUE(prefs.store().value("tokenClearPending").toBool());
    auth->save(QStringLiteral("new"));
    page().finish();
    EXPECT_EQ(page().scripts, QStringList{writeScript("\"new\"")});
    page().complete();
    EXPECT_TRUE(page().dropped);
    EXPECT_FALSE(auth->clearing());
    EXPECT_FALSE(prefs.store().contains("tokenClearPending"));
}

TEST_F(AuthTest, ARequestDuringAWriteIsAnsweredByAReadOnTheSamePage)
{
    auth->save(QStringLiteral("s"));
    page().finish();
    queue.advance(6); // the cache has aged
    auth->token(collect());
    // The first completion ends the write and lets the waiting read start; the second one, below,
    // gives that read its result.
    page().complete();
    EXPECT_EQ(page().scripts, (QStringList{writeScript("\"s\""), kRead}));
    page().complete(QStringLiteral("s"));
    EXPECT_EQ(answers, QList<std::optional<QString>>{QStringLiteral("s")});
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(AuthTest, AFailedLoadAnswersNoTokenDropsTheWriteAndKeepsTheRemoval)
{
    auth->save(QStringLiteral("lost"));
    // Past the cache time the saved token no longer answers by itself, so this request has to wait
    // for the page and meets the failed load.
    queue.advance(6);
    auth->token(collect());
    page().finish(false);
    EXPECT_EQ(answers, QList<std::optional<QString>>{std::nullopt});
    EXPECT_FALSE(auth->saving());
    EXPECT_TRUE(page().scripts.isEmpty());
    EXPECT_EQ(logs, QStringList{"登录态：没有"});

    // Unlike the save above, a removal is not given up when the load fails: clearing() stays true
    // and the removal is still owed.
    auth->clear();
    page().finish(false);
    EXPECT_TRUE(auth->clearing()); // runs before the next read (below, across a restart)
}

TEST_F(AuthTest, AnAttemptThatTakesTwelveSecondsAnswersNoToken)
{
    auth->token(collect());
    // The limit is reached at 11.9 + 0.1 = 12 seconds; just before it the request is still
    // waiting.
    queue.advance(11.9);
    EXPECT_TRUE(answers.isEmpty());
    queue.advance(0.1);
    EXPECT_EQ(answers, QList<std::optional<QString>>{std::nullopt});
    EXPECT_TRUE(page().dropped);
    EXPECT_EQ(logs, (QStringList{"登录态：探测页超时", "登录态：没有"}));
    // A late load of the dropped page changes nothing.
    page().finish();
    EXPECT_TRUE(page().scripts.isEmpty());
}

TEST_F(AuthTest, APageThatEndsUpInAnotherOriginRunsNothing)
{
    auth->save(QStringLiteral("secret"));
    queue.advance(6);
    auth->token(collect());
    // Only the port differs, 9999 instead of 8787, and that is enough for another origin. Neither
    // the write nor the read may run there, or the token would be handed to a different site.
    page().finish(true, QUrl("http://127.0.0.1:9999/desk.html?probe=1"));
    EXPECT_TRUE(page().scripts.isEmpty());
    EXPECT_EQ(answers, QList<std::optional<QString>>{std::nullopt});
    EXPECT_TRUE(logs.first().startsWith("登录态：探测页落在了别的网站"));

    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Scheme, host and port must all agree. Port 80 equals no port for http, and the case of the
    // host does not count, but a host that merely begins with the other one is a different host.
    for (const Case& c : {Case{"http://h:80/x", "http://h/y", true}, Case{"http://H/", "http://h/", true},
                          Case{"https://h/", "http://h/", false}, Case{"http://h:81/", "http://h/", false},
                          Case{"http://h.evil/", "http://h/", false}, Case{"", "", false}})
        EXPECT_EQ(Auth::sameOrigin(QUrl(c.a), QUrl(c.b)), c.same) << c.a << " " << c.b;
}

TEST_F(AuthTest, AnOwedRemovalSurvivesARestartAndRunsBeforeTheFirstRead)
{
    auth->clear();
    page().finish(false); // the server was away
    // Destroying the object plays the end of the program: only the flag in the preferences carries
    // the removal over to the next Auth.
    auth.reset();
    EXPECT_TRUE(prefs.store().value("tokenClearPending").toBool());

    auth = makeAuth();
    EXPECT_TRUE(auth->clearing());
    auth->token(collect());
    page().finish();
    EXPECT_EQ(page().scripts, QStringList{kRemove});
    // This completes the removal; the next line completes the read, which starts only then and on
    // the same page.
    page().complete();
    page().complete(QVariant());
    EXPECT_EQ(page().scripts, (QStringList{kRemove, kRead}));
    EXPECT_EQ(answers, QList<std::optional<QString>>{std::nullopt});
    EXPECT_FALSE(prefs.store().contains("tokenClearPending"));
}

TEST_F(AuthTest, AProbeAddressThatIsNotAUrlAnswersNoTokenAtOnce)
{
    // A space in the host makes the address no valid URL, so the answer comes within token()
    // itself and no attempt is left under way.
    prefs.store().setValue("serverURL", "http://a b/");
    auth->token(collect());
    EXPECT_EQ(answers, QList<std::optional<QString>>{std::nullopt});
    EXPECT_FALSE(auth->busy());
}

TEST(AuthLiteral, KeepsEveryTokenInsideOneStringLiteral)
{
    for (const QString& token :
         {QStringLiteral("plain"), QStringLiteral("q\"uote"), QStringLiteral("back\\slash"),
          QStringLiteral("line\nbreak\r"), QStringLiteral("');alert(1);('"), QStringLiteral("</script>"),
          QStringLiteral("sep\u2028\u2029"), QString()}) {
        const QString literal = Auth::jsLiteral(token);
        EXPECT_TRUE(literal.startsWith('"') && literal.endsWith('"'));
        EXPECT_FALSE(literal.contains('\n') || literal.contains(QChar(0x2028)));
        // The literal is put into a one-element array and parsed as JSON. Getting the same token
        // back proves that nothing in it ended the string early or was changed.
        const QJsonArray back = QJsonDocument::fromJson(("[" + literal + "]").toUtf8()).array();
        EXPECT_EQ(back.at(0).toString(), token) << literal.toStdString();
    }
}

TEST_F(AuthTest, ASaveOrClearWhileTheReadRunsIsDoneOnTheSamePageAndOutranksTheRead)
{
    struct Case {
        std::function<void(Auth&)> act;
        QString script;
        // What token() must answer afterwards from memory, without opening another page.
        std::optional<QString> known;
    };
    const std::vector<Case> cases = {
        {[](Auth& a) { a.save(QStringLiteral("new")); }, writeScript("\"new\""), QStringLiteral("new")},
        {[](Auth& a) { a.clear(); }, kRemove, std::nullopt},
    };
    for (const Case& c : cases) {
        queue.advance(10);
        answers.clear();
        auth->token(collect());
        page().finish();
        c.act(*auth); // an account login or a logout while the read script runs
        // The read ends with the value from before the save or the clear. It must neither be
        // passed on nor remembered; its completion only makes room for the waiting script.
        page().complete(QStringLiteral("old"));
        EXPECT_EQ(page().scripts, (QStringList{kRead, c.script}));
        page().complete();
        EXPECT_TRUE(page().dropped);
        EXPECT_FALSE(auth->saving());
        EXPECT_FALSE(auth->clearing());
        // What the page held before is not taken for the current state.
        const size_t made = pages.size();
        auth->token(collect());
        EXPECT_EQ(answers.last(), c.known);
        EXPECT_EQ(pages.size(), made);
        EXPECT_FALSE(answers.contains(std::optional<QString>(QStringLiteral("old"))));
    }
}

TEST_F(AuthTest, TheProgramsBridgeTakesItsPagesFromWhatIsInstalledAndWithoutAnyAnswersNoToken)
{
    Auth::installPages({});
    Auth::shared().token(collect());
    EXPECT_EQ(answers, (QList<std::optional<QString>>{std::nullopt}));

    // Moves past the cache time, so the second request goes to the newly installed pages instead
    // of repeating the first answer.
    queue.advance(Auth::kCacheSeconds);
    Auth::installPages(fakePages());
    Auth::shared().token(collect());
    ASSERT_EQ(pages.size(), 1u);
    page().finish();
    page().complete(QStringLiteral("tok"));
    EXPECT_EQ(answers, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("tok")}));
    // The installed factory points into this fixture, while the shared bridge outlives it, so the
    // factory is taken out before the test ends.
    Auth::installPages({});
}
