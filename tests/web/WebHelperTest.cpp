// The program's side of the web helper, against a helper played by the test on the other end of each
// link: when a helper is started and ended, what travels, and what a helper that goes away leaves.
#include "web/WebHelper.h"
#include "WebTestSupport.h"
#include "session/Config.h"
#include "support/FakeMainQueue.h"
#include "support/TestEnv.h"
#include "web/WebLink.h"

#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

// One started helper as the test plays it.
struct PlayedHelper {
    std::unique_ptr<WebLink> link;
    QList<QJsonObject> heard;
    bool linkEnded = false; // the program was told its link ended
    bool ended = false;

    QStringList kinds() const
    {
        QStringList out;
        for (const QJsonObject& m : heard)
            out << m.value("k").toString();
        return out;
    }
    QJsonObject last(const QString& kind) const
    {
        for (qsizetype i = heard.size() - 1; i >= 0; --i) {
            if (heard[i].value("k").toString() == kind)
                return heard[i];
        }
        return {};
    }
};

class WebHelperTest : public ::testing::Test {
protected:
    testsupport::ScopedPrefs prefs;
    testsupport::FakeMainQueue queue;
    webtest::BadgeProbe badge;
    testsupport::LogTail log;
    std::vector<std::unique_ptr<PlayedHelper>> helpers;
    bool launchFails = false;
    WebHelper web{[this](QString* error) { return launch(error); }};

    WebHelper::Started launch(QString* error)
    {
        if (launchFails) {
            *error = QStringLiteral("找不到 orlozell-web");
            return {};
        }
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto helper = std::make_unique<PlayedHelper>();
        PlayedHelper* h = helper.get();
        h->link = std::make_unique<WebLink>(fds[1]);
        h->link->onMessage = [h](const QJsonObject& m) { h->heard << m; };
        h->link->onClosed = [h] { h->ended = true; };
        helpers.push_back(std::move(helper));
        return {fds[0], [h] { h->linkEnded = true; }};
    }
    PlayedHelper& helper() { return *helpers.back(); }
    void say(const QJsonObject& m) { helper().link->send(m); }
    bool hears(const QString& kind, int count = 1)
    {
        return QTest::qWaitFor([&] { return helper().kinds().count(kind) >= count; }, 5000);
    }

    struct Page {
        std::unique_ptr<ProbePage> page;
        QList<std::pair<bool, QUrl>> finished;
        QList<QVariant> results;
    };
    std::unique_ptr<Page> makePage()
    {
        auto p = std::make_unique<Page>();
        p->page = web.probePages()(ProbePage::Events{
            [p = p.get()](bool ok, const QUrl& url) { p->finished << std::pair(ok, url); }});
        return p;
    }
    void runScript(Page& p, const QString& code)
    {
        p.page->runScript(code, [&p](const QVariant& v) { p.results << v; });
    }
};

} // namespace

TEST_F(WebHelperTest, AProbePageStartsAHelperAndItsCallsAndAnswersTravel)
{
    Config::setServerString("http://town.example:8787/");
    web.setShortcuts({"Ctrl+Q", "Ctrl+O"});
    EXPECT_FALSE(web.running());
    std::unique_ptr<Page> p = makePage();
    ASSERT_TRUE(p->page);
    EXPECT_TRUE(web.running());
    p->page->load(QUrl("http://town.example:8787/desk.html?probe=1"));
    ASSERT_TRUE(hears("probe"));
    EXPECT_EQ(helper().heard[0], (QJsonObject{{"k", "hello"},
                                              {"server", "http://town.example:8787/"},
                                              {"keys", QJsonArray{"Ctrl+Q", "Ctrl+O"}}}));
    const qint64 id = helper().last("probe").value("id").toInteger();
    EXPECT_EQ(helper().last("probe").value("url"), "http://town.example:8787/desk.html?probe=1");

    say({{"k", "loaded"}, {"id", id}, {"ok", true}, {"url", "http://town.example:8787/desk.html?probe=1"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->finished.size() == 1; }, 5000));
    EXPECT_EQ(p->finished[0], std::pair(true, QUrl("http://town.example:8787/desk.html?probe=1")));

    // A text answers as a text (an empty one too); anything else as an error.
    runScript(*p, "localStorage.getItem('vusk_token')");
    runScript(*p, "localStorage.getItem('vusk_token')");
    runScript(*p, "localStorage.removeItem('vusk_token')");
    ASSERT_TRUE(hears("script", 3));
    const auto call = [&](int n) {
        return helper().heard[helper().heard.size() - 3 + n].value("call").toInteger();
    };
    EXPECT_EQ(helper().last("script").value("code"), "localStorage.removeItem('vusk_token')");
    say({{"k", "result"}, {"id", id}, {"call", call(0)}, {"text", "tk-1"}});
    say({{"k", "result"}, {"id", id}, {"call", call(1)}, {"text", ""}});
    say({{"k", "result"}, {"id", id}, {"call", call(2)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->results.size() == 3; }, 5000));
    EXPECT_EQ(p->results[0], QVariant(QString("tk-1")));
    EXPECT_EQ(p->results[1], QVariant(QString("")));
    EXPECT_FALSE(p->results[2].isValid());

    p->page->stop();
    p->page.reset();
    ASSERT_TRUE(hears("drop"));
    EXPECT_EQ(helper().kinds().mid(helper().kinds().size() - 2), (QStringList{"stop", "drop"}));
    EXPECT_EQ(helpers.size(), 1u);
}

TEST_F(WebHelperTest, TheHelperEndsOnlyOnceItHasHadNothingToDoForTheLingerTime)
{
    std::unique_ptr<Page> first = makePage();
    first.reset();
    // A page asked for within the time finds the same helper.
    queue.advance(WebHelper::kLingerSeconds - 0.5);
    std::unique_ptr<Page> second = makePage();
    queue.advance(WebHelper::kLingerSeconds);
    EXPECT_TRUE(web.running());
    second.reset();
    queue.advance(WebHelper::kLingerSeconds - 0.01);
    EXPECT_TRUE(web.running());
    queue.advance(0.01);
    EXPECT_FALSE(web.running());
    EXPECT_TRUE(helper().linkEnded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper().ended; }, 5000));
    EXPECT_EQ(helpers.size(), 1u);

    // The next page starts a new one.
    std::unique_ptr<Page> third = makePage();
    EXPECT_EQ(helpers.size(), 2u);
    ASSERT_TRUE(hears("hello"));
}

TEST_F(WebHelperTest, TheWindowKeepsTheHelperWhileItIsShownOrDownloadingAndAnOlderWordCannotEndIt)
{
    Config::setServerString("http://town.example:8787/");
    EXPECT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    EXPECT_EQ(helper().last("open").value("server"), "http://town.example:8787/");
    const qint64 serial = helper().last("open").value("serial").toInteger();

    // Said before the helper took the request: the window is still to come.
    say({{"k", "busy"}, {"on", true}, {"serial", serial - 1}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));
    say({{"k", "busy"}, {"on", false}, {"serial", serial - 1}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !web.busy(); }, 5000));
    queue.advance(WebHelper::kLingerSeconds * 3);
    EXPECT_TRUE(web.running());

    say({{"k", "busy"}, {"on", true}, {"serial", serial}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));
    queue.advance(WebHelper::kLingerSeconds * 3);
    EXPECT_TRUE(web.running());

    // The window closed, a download still running: the helper stays until that ends too.
    say({{"k", "closed"}});
    say({{"k", "busy"}, {"on", false}, {"serial", serial}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !web.busy(); }, 5000));
    queue.advance(WebHelper::kLingerSeconds);
    EXPECT_FALSE(web.running());
}

TEST_F(WebHelperTest, AWindowAboutToBeAskedForIsPreparedAndKeepsTheHelperOnlyForTheLingerTime)
{
    Config::setServerString("http://town.example:8787/");
    web.prepareWindow();
    ASSERT_TRUE(hears("prepare"));
    EXPECT_EQ(helper().last("prepare").value("server"), "http://town.example:8787/");
    const qint64 serial = helper().last("prepare").value("serial").toInteger();
    // Prepared is not opened: reload and home still have no window to reach.
    web.reloadWindow();
    web.windowHome();
    say({{"k", "busy"}, {"on", false}, {"serial", serial}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.pending() > 0; }, 5000));
    queue.advance(WebHelper::kLingerSeconds - 0.01);
    EXPECT_TRUE(web.running());
    queue.advance(0.01);
    EXPECT_FALSE(web.running());
    EXPECT_EQ(helper().kinds(), (QStringList{"hello", "prepare"}));

    // Chosen in time, the window opens in the prepared helper.
    web.prepareWindow();
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    EXPECT_EQ(helpers.size(), 2u);
    EXPECT_EQ(helper().kinds(), (QStringList{"hello", "prepare", "open"}));
}

TEST_F(WebHelperTest, ReloadAndHomeReachOnlyAWindowTheRunningHelperWasAskedFor)
{
    std::unique_ptr<Page> p = makePage();
    web.reloadWindow();
    web.windowHome();
    ASSERT_TRUE(web.openWindow());
    Config::setServerString("http://new.example/");
    web.reloadWindow();
    web.windowHome();
    ASSERT_TRUE(hears("home"));
    EXPECT_EQ(helper().kinds(), (QStringList{"hello", "open", "reload", "home"}));
    EXPECT_EQ(helper().last("home").value("server"), "http://new.example/");
    EXPECT_LT(helper().last("open").value("serial").toInteger(),
              helper().last("home").value("serial").toInteger());

    // A new helper has no window until it is asked again.
    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !web.running(); }, 5000));
    std::unique_ptr<Page> again = makePage();
    web.reloadWindow();
    web.windowHome();
    web.setShortcuts({"Ctrl+Q"});
    ASSERT_TRUE(hears("keys"));
    EXPECT_EQ(helper().kinds(), (QStringList{"hello", "keys"}));
}

TEST_F(WebHelperTest, AHelperThatGoesAwayFailsWhatItsPagesOwe)
{
    std::unique_ptr<Page> loading = makePage();
    loading->page->load(QUrl("http://127.0.0.1:1/desk.html?probe=1"));
    std::unique_ptr<Page> scripting = makePage();
    ASSERT_TRUE(hears("hello"));
    const qint64 id = 2;
    say({{"k", "loaded"}, {"id", id}, {"ok", true}, {"url", "http://127.0.0.1:1/"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripting->finished.size() == 1; }, 5000));
    runScript(*scripting, "localStorage.getItem('vusk_token')");

    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !web.running(); }, 5000));
    EXPECT_TRUE(helper().linkEnded);
    EXPECT_EQ(loading->finished, (QList<std::pair<bool, QUrl>>{{false, QUrl()}}));
    ASSERT_EQ(scripting->results.size(), 1);
    EXPECT_FALSE(scripting->results[0].isValid());
    EXPECT_EQ(scripting->finished.size(), 1); // its load was reported before

    // Answers that come late from nowhere change nothing; the next page has a new helper.
    std::unique_ptr<Page> next = makePage();
    EXPECT_EQ(helpers.size(), 2u);
    EXPECT_TRUE(next->finished.isEmpty());
}

TEST_F(WebHelperTest, LogLinesTheBadgeClosingAndShortcutKeysComeBackToTheProgram)
{
    web.setShortcuts({"Ctrl+Q", "Ctrl+O"});
    QList<int> keys;
    int closed = 0;
    web.onShortcut = [&](int i) { keys << i; };
    web.onWindowClosed = [&] { ++closed; };
    ASSERT_TRUE(web.openWindow());
    web.setShortcuts({"Ctrl+Q", "Ctrl+O", "Ctrl+R"});
    ASSERT_TRUE(hears("keys"));
    EXPECT_EQ(helper().last("keys").value("keys"), (QJsonArray{"Ctrl+Q", "Ctrl+O", "Ctrl+R"}));

    say({{"k", "log"}, {"line", "载入 http://town.example/"}});
    say({{"k", "badge"}, {"label", "5"}});
    say({{"k", "key"}, {"index", 2}});
    say({{"k", "key"}, {"index", 3}}); // no such shortcut
    say({{"k", "closed"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    EXPECT_TRUE(log.lines().contains("载入 http://town.example/"));
    EXPECT_EQ(badge.label(), "5");
    EXPECT_EQ(keys, QList<int>{2});

    say({{"k", "badge"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !badge.label(); }, 5000));
}

TEST_F(WebHelperTest, WithoutAHelperNoPageIsMadeNoWindowOpensAndTheLogSaysWhy)
{
    launchFails = true;
    EXPECT_EQ(web.probePages()(ProbePage::Events{}), nullptr);
    EXPECT_FALSE(web.openWindow());
    EXPECT_FALSE(web.running());
    EXPECT_TRUE(log.lines().contains("网页助手启动不了：找不到 orlozell-web"));
}
