// The program's side of the web helper, against a helper played by the test on the other end of each
// link: when a helper is started and ended, what travels, and what a helper that goes away leaves.
#include "web/WebHelper.h"
#include "WebTestSupport.h"
#include "session/Config.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWorkspace.h"
#include "session/SessionEnv.h"
#include "web/WebLink.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

// One started helper as the test plays it.
struct PlayedHelper {
    std::unique_ptr<WebLink> link;
    int fd = -1; // its end of the link
    // Goes away at once, as a process that died: its end of the socket is shut.
    void die() const { ::shutdown(fd, SHUT_RDWR); }
    QList<QJsonObject> heard;
    bool linkEnded = false; // the program closed its link and lets it end by itself
    bool stopped = false;   // the program stopped it (SIGTERM, then SIGKILL)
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

QString madeFolder(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

class WebHelperTest : public ::testing::Test {
protected:
    testsupport::ScopedPrefs prefs;
    QTemporaryDir dir;
    testsupport::ScopedDownloads downloads{madeFolder(dir.filePath("Downloads"))};
    testsupport::FakeMainQueue queue;
    webtest::BadgeProbe badge;
    testsupport::LogTail log;
    std::vector<std::unique_ptr<PlayedHelper>> helpers;
    bool launchFails = false;
    std::optional<qint64> helperVersion = HelperProtocol::kVersion;
    WebHelper web{[this](QString* error) { return launch(error); }};
    QStringList toasts;

    WebHelperTest()
    {
        QObject::connect(&web, &WebHelper::trouble, [this](const QString& text) { toasts << text; });
    }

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
        h->fd = fds[1];
        QObject::connect(h->link.get(), &WebLink::received, [h](const QJsonObject& m) { h->heard << m; });
        QObject::connect(h->link.get(), &WebLink::closed, [h] { h->ended = true; });
        // A helper first names the version of the messages it speaks.
        if (helperVersion)
            h->link->say(HelperProtocol::Hello{*helperVersion, {}, {}});
        helpers.push_back(std::move(helper));
        // Nothing of it outlives its link.
        return {fds[0], [h] { h->linkEnded = true; }, [h] { h->stopped = true; },
                [](const std::function<void()>& fn) { fn(); }};
    }
    PlayedHelper& helper() { return *helpers.back(); }
    PlayedHelper& helper(std::size_t i) { return *helpers.at(i); }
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
    // A probe page whose load the helper has answered: its engine is up. None when the answer did not
    // come.
    std::unique_ptr<Page> loadedPage()
    {
        std::unique_ptr<Page> p = makePage();
        p->page->load(QUrl("http://town.example/desk.html?probe=1"));
        if (!hears("probe"))
            return nullptr;
        say({{"k", "loaded"},
             {"id", helper().last("probe").value("id")},
             {"ok", true},
             {"url", "http://town.example/"}});
        if (!QTest::qWaitFor([&] { return p->finished.size() == 1; }, 5000))
            return nullptr;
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
                                              {"protocol", HelperProtocol::kVersion},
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
    say({{"k", "log"}, {"line", "barrier"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.lines().contains("barrier"); }, 5000));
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
    say({{"k", "closed"}});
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
    QObject::connect(&web, &WebHelper::shortcutPressed, [&](int i) { keys << i; });
    QObject::connect(&web, &WebHelper::windowClosed, [&] { ++closed; });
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
    EXPECT_EQ(toasts, QStringList{"网页窗口打不开：找不到 orlozell-web"})
        << "the user who asked for the window";
}

TEST_F(WebHelperTest, AHelperThatSpeaksAnotherVersionIsRefusedAndLogged)
{
    // Another version, and no version at all (its first word is something else).
    for (const std::optional<qint64> version : {std::optional<qint64>(1), std::optional<qint64>()}) {
        helperVersion = version;
        std::unique_ptr<Page> p = makePage();
        ASSERT_TRUE(p->page);
        if (!version)
            say({{"k", "busy"}, {"on", false}, {"serial", 0}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !web.running(); }, 5000));
        EXPECT_TRUE(helper().stopped);
        EXPECT_EQ(p->finished, (QList<std::pair<bool, QUrl>>{{false, QUrl()}}));
        const QString said = version ? QString::number(*version) : QStringLiteral("（没说）");
        EXPECT_TRUE(
            log.lines().contains(QStringLiteral("网页助手的协议版本是 %1，程序的是 %2，对不上，不用它")
                                     .arg(said)
                                     .arg(HelperProtocol::kVersion)))
            << log.lines().join('|').toStdString();
    }

    // One of this version is used.
    helperVersion = HelperProtocol::kVersion;
    ASSERT_TRUE(loadedPage());
    EXPECT_TRUE(web.running());
    EXPECT_EQ(helpers.size(), 3u);
}

TEST_F(WebHelperTest, AHelperThatNeverAnswersIsStoppedAndReplacedAndTheUserHearsWhyWhenNoneAnswers)
{
    // The first window of a new helper may take the engine's start; then it must answer.
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    queue.advance(WebHelper::kStartSeconds - 0.01);
    EXPECT_FALSE(helper().stopped);
    queue.advance(0.01);
    EXPECT_TRUE(helper(0).stopped);
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("网页助手 %1 秒没有回应，停掉它").arg(WebHelper::kStartSeconds)));
    // A new one is started for the user's window, which had not shown yet: nothing to tell.
    ASSERT_EQ(helpers.size(), 2u);
    ASSERT_TRUE(hears("open"));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(web.running());

    // It does not answer either: the user is told, and no third one is started on its own.
    queue.advance(WebHelper::kStartSeconds);
    EXPECT_TRUE(helper(1).stopped);
    EXPECT_EQ(helpers.size(), 2u);
    EXPECT_FALSE(web.running());
    EXPECT_EQ(toasts, QStringList{"网页窗口打不开：网页助手没有回应"});

    // The user's next try starts one again.
    ASSERT_TRUE(web.openWindow());
    EXPECT_EQ(helpers.size(), 3u);
}

TEST_F(WebHelperTest, AHelperThatStopsAnsweringWithItsWindowShownIsReplacedWithinTheAnswerTime)
{
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    say({{"k", "busy"}, {"on", true}, {"serial", helper().last("open").value("serial")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));
    // Stopped, as with SIGSTOP: a reload and a further opening go unanswered.
    web.reloadWindow();
    queue.advance(WebHelper::kAnswerSeconds / 2);
    ASSERT_TRUE(web.openWindow());
    queue.advance(WebHelper::kAnswerSeconds / 2);
    EXPECT_TRUE(helper(0).stopped);
    ASSERT_EQ(helpers.size(), 2u);
    ASSERT_TRUE(hears("open"));
    EXPECT_EQ(helper().kinds(), (QStringList{"hello", "open"}));
    EXPECT_EQ(toasts, QStringList{"网页助手没有回应，正在重新打开网页窗口"});
    say({{"k", "busy"}, {"on", true}, {"serial", helper().last("open").value("serial")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));
    queue.advance(WebHelper::kStartSeconds);
    EXPECT_TRUE(web.running());
    EXPECT_FALSE(helper().stopped);
}

TEST_F(WebHelperTest, EveryRequestThatWaitsForAnAnswerHasItsDeadline)
{
    struct Case {
        const char* what;
        std::function<void(Page&)> ask;
        double seconds;
    };
    // Each with a helper whose engine has answered once (a page that loaded).
    const std::vector<Case> cases = {
        {"a page's load", [](Page& p) { p.page->load(QUrl("http://town.example/desk.html?probe=1")); },
         WebHelper::kLoadSeconds},
        {"a script", [this](Page& p) { runScript(p, "localStorage.getItem('vusk_token')"); },
         WebHelper::kAnswerSeconds},
        {"the window's preparation", [this](Page&) { web.prepareWindow(); }, WebHelper::kAnswerSeconds},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Page> p = loadedPage();
        ASSERT_TRUE(p) << c.what;
        std::unique_ptr<Page> asking = makePage();
        c.ask(*asking);
        queue.advance(c.seconds - 0.01);
        EXPECT_FALSE(helper().stopped) << c.what;
        queue.advance(0.01);
        EXPECT_TRUE(helper().stopped) << c.what;
        EXPECT_FALSE(web.running()) << c.what;
        // Nobody had asked for the window: nothing is started again, and nobody is told.
        EXPECT_TRUE(toasts.isEmpty()) << c.what;
    }
    EXPECT_EQ(helpers.size(), cases.size());
}

TEST_F(WebHelperTest, AHelperThatSaysWhyItCannotServeIsBelievedLoggedAndNotReplaced)
{
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    say({{"k", "farewell"}, {"reason", "网页助手等不到网页资料夹空出来，这次不开"}});
    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, 5000));
    EXPECT_EQ(toasts, QStringList{"网页窗口打不开：网页助手等不到网页资料夹空出来，这次不开"});
    EXPECT_TRUE(log.lines().contains("网页助手等不到网页资料夹空出来，这次不开"));
    EXPECT_EQ(helpers.size(), 1u);
    EXPECT_FALSE(web.running());
}

TEST_F(WebHelperTest, AHelperThatDiesWithItsWindowShownIsReplacedOnceAndTheUserIsTold)
{
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    say({{"k", "busy"}, {"on", true}, {"serial", helper().last("open").value("serial")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));
    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpers.size() == 2; }, 5000));
    EXPECT_EQ(toasts, QStringList{"网页助手意外退出了，正在重新打开网页窗口"});
    EXPECT_TRUE(log.lines().contains("网页助手意外退出了"));
    ASSERT_TRUE(hears("open"));
    say({{"k", "busy"}, {"on", true}, {"serial", helper().last("open").value("serial")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));

    // The replacement dies soon after as well: no third one on its own.
    queue.advance(WebHelper::kFailureWindowSeconds / 2);
    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.size() == 2; }, 5000));
    EXPECT_EQ(toasts.last(), "网页窗口打不开：网页助手意外退出了");
    EXPECT_EQ(helpers.size(), 2u);

    // Much later, a helper that dies is replaced again.
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    say({{"k", "busy"}, {"on", true}, {"serial", helper().last("open").value("serial")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));
    queue.advance(WebHelper::kFailureWindowSeconds + 1);
    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpers.size() == 4; }, 5000));
}

TEST_F(WebHelperTest, ALostLinkCleansUpAsAClosedWindowDoes)
{
    int closed = 0;
    QObject::connect(&web, &WebHelper::windowClosed, [&] {
        ++closed;
        badge.set(std::nullopt);
    });
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    say({{"k", "busy"}, {"on", true}, {"serial", helper().last("open").value("serial")}});
    say({{"k", "badge"}, {"label", "5"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge.label() == "5" && web.busy(); }, 5000));
    std::unique_ptr<Page> p = makePage();
    p->page->load(QUrl("http://town.example/desk.html?probe=1"));

    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    EXPECT_EQ(badge.label(), std::nullopt);
    EXPECT_EQ(p->finished, (QList<std::pair<bool, QUrl>>{{false, QUrl()}}));
    // The window the lost helper showed is shown anew by the next one; the first knows nothing of it.
    ASSERT_EQ(helpers.size(), 2u);
    EXPECT_FALSE(helper().kinds().contains("reload"));
    EXPECT_FALSE(web.busy());
}

TEST_F(WebHelperTest, ARequestInTheMomentAfterTheHelperEndedGoesToANewHelper)
{
    // Between the helper's end and the turn of the event loop that would report it.
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"the window", [this] { EXPECT_TRUE(web.openWindow()); }},
        {"a probe page", [this] { EXPECT_TRUE(makePage()->page); }},
    };
    for (const auto& [what, request] : requests) {
        std::unique_ptr<Page> first = makePage();
        ASSERT_TRUE(hears("hello"));
        say({{"k", "closed"}}); // no window of the user's is left
        ASSERT_TRUE(QTest::qWaitFor([&] { return helper().heard.size() >= 1; }, 5000));
        const std::size_t before = helpers.size();
        helper().die();
        request();
        EXPECT_EQ(helpers.size(), before + 1) << what;
        EXPECT_EQ(first->finished, (QList<std::pair<bool, QUrl>>{{false, QUrl()}})) << what;
        EXPECT_TRUE(web.running()) << what;
        EXPECT_TRUE(toasts.isEmpty()) << what << " " << toasts.join('|').toStdString();
    }

    // A reload of the shown window, at the same moment: the window comes back in a new helper.
    ASSERT_TRUE(web.openWindow());
    ASSERT_TRUE(hears("open"));
    say({{"k", "busy"}, {"on", true}, {"serial", helper().last("open").value("serial")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.busy(); }, 5000));
    const std::size_t before = helpers.size();
    helper().die();
    web.reloadWindow();
    ASSERT_EQ(helpers.size(), before + 1);
    ASSERT_TRUE(hears("open"));
    EXPECT_EQ(helper().kinds(), (QStringList{"hello", "open"}));
}

TEST_F(WebHelperTest, AHelperThatEndsDuringADownloadLeavesNoPartFileAndTheUserIsTold)
{
    // Two downloads under way and one that has ended, as the web window writes them.
    const QStringList staging = {".青苔坞下载中-Ab12Cd", ".青苔坞下载中-Xy34Zw", ".青苔坞下载中-Qq00Qq"};
    for (const QString& name : staging) {
        testsupport::writeFile(downloads.path() + "/" + name, "");
        testsupport::writeFile(downloads.path() + "/" + name + ".download", QByteArray(100000, 'x'));
    }
    std::unique_ptr<Page> p = makePage();
    ASSERT_TRUE(hears("hello"));
    say({{"k", "downloadBegan"}, {"id", 1}, {"staging", staging[0]}, {"name", "报告.pdf"}});
    say({{"k", "downloadBegan"}, {"id", 2}, {"staging", staging[1]}, {"name", "b.zip"}});
    say({{"k", "downloadBegan"}, {"id", 3}, {"staging", staging[2]}, {"name", "c.zip"}});
    say({{"k", "downloadEnded"}, {"id", 3}});
    // Names it has no business giving are not touched.
    say({{"k", "downloadBegan"}, {"id", 4}, {"staging", "../keep.txt"}, {"name", "k"}});
    testsupport::writeFile(dir.filePath("keep.txt"), "mine");
    helper().link->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, 5000));
    EXPECT_EQ(toasts, QStringList{"网页助手意外退出了，2 个下载没下完就断了"});
    EXPECT_TRUE(log.lines().contains("下载失败：网页助手退出了，“报告.pdf”没下完，已删掉"));
    EXPECT_EQ(testsupport::folderEntries(downloads.path()),
              (QStringList{staging[2], staging[2] + ".download"}))
        << "the ended one is its helper's";
    EXPECT_EQ(testsupport::readFile(dir.filePath("keep.txt")), "mine");
}
