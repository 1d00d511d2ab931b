// The web helper's side with the real web engine on the test display, driven over a link by the test
// as the program would drive it, against the development town server in this process.
#include "web/WebHost.h"
#include "session/Config.h"
#include "support/FakeWorkspace.h"
#include "session/SessionEnv.h"
#include "support/TownServer.h"
#include "web/WebLink.h"
#include "web/ZellWindow.h"

#include <QJsonArray>
#include <QTest>
#include <QWebEngineView>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/socket.h>

using testsupport::TownServer;

namespace {

// Upper bound for a single wait, in milliseconds. QTest::qWaitFor returns as soon as its condition
// holds, so only a message that never comes costs the full 20 seconds.
constexpr int kWaitMs = 20000;

// Both ends of the link live in this process, so messages move only while the event loop turns.
// Tests therefore send through `program` and then wait with await() or qWaitFor; a plain check
// right after a send would see nothing new.
class WebHostTest : public ::testing::Test {
protected:
    testsupport::ScopedPrefs prefs;
    testsupport::FakeWorkspace workspace;
    TownServer town;
    std::unique_ptr<WebLink> program; // the program's end
    std::unique_ptr<WebLink> hostEnd;
    std::unique_ptr<WebHost> host;
    // Everything the helper has said, oldest first. Nothing is removed as it is awaited, so a test
    // that expects a second message of a kind must clear the list or match on a serial, id or
    // call.
    QList<QJsonObject> heard;

    WebHostTest()
    {
        // The badge text 5 in this page is what the first test later expects back as a badge
        // message. A test may set another page for "/" as long as it does so before sending open.
        town.setHttp("/", {200,
                           "<!doctype html><meta charset=\"utf-8\"><title>青苔坞</title>"
                           "<span id=\"mailBadge\">5</span>",
                           "text/html; charset=utf-8",
                           {}});
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        program = std::make_unique<WebLink>(fds[0]);
        // Connected before the host exists, so that its first words are recorded too.
        QObject::connect(program.get(), &WebLink::received, [this](const QJsonObject& m) { heard << m; });
        hostEnd = std::make_unique<WebLink>(fds[1]);
        host = std::make_unique<WebHost>(*hostEnd);
        // The hello has to be the first message: a host that hears anything else first says
        // farewell. The order of the keys matters as well, since a pressed shortcut comes back as
        // its position, here 0 for Ctrl+Shift+F7 and 1 for Ctrl+R.
        program->send({{"k", "hello"},
                       {"protocol", HelperProtocol::kVersion},
                       {"server", town.base()},
                       {"keys", QJsonArray{"Ctrl+Shift+F7", "Ctrl+R"}}});
    }
    // The host goes while the links, the town server and the list are all still there. Left to
    // member order, `heard` would be destroyed before it.
    ~WebHostTest() override { host.reset(); }

    // The first message heard of this kind that passes the test, waiting for it.
    std::optional<QJsonObject> await(const QString& kind,
                                     const std::function<bool(const QJsonObject&)>& test = {})
    {
        // Carries the message out of the lambda, which can itself only answer yes or no. Still
        // empty after the wait means that time ran out.
        std::optional<QJsonObject> found;
        [[maybe_unused]] const bool seen = QTest::qWaitFor(
            [&] {
                // Scans from the oldest on every turn, so a message that came before the call
                // counts, and the earliest match wins.
                for (const QJsonObject& m : heard) {
                    // Without a test any message of the kind will do. The check for an empty
                    // function comes first because calling one throws.
                    if (m.value("k") == kind && (!test || test(m))) {
                        found = m;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        return found;
    }
    // Compares only the start of the line, so callers can leave out what varies after it, such as
    // a file name.
    bool logged(const QString& prefix)
    {
        return bool(await(
            "log", [&](const QJsonObject& m) { return m.value("line").toString().startsWith(prefix); }));
    }
    // Runs code in probe page `id` and waits for its answer. Use a new call number each time for a
    // page: answers stay in `heard`, and a repeated number would return the old one.
    QVariant script(qint64 id, qint64 call, const QString& code)
    {
        program->send({{"k", "script"}, {"id", id}, {"call", call}, {"code", code}});
        const std::optional<QJsonObject> answer = await(
            "result", [&](const QJsonObject& m) { return m.value("id") == id && m.value("call") == call; });
        // Three outcomes stay apart: a text, an invalid QVariant when the answer has no text
        // field, and "(no answer)" on a timeout. The last is a valid value, so a check for an
        // invalid one cannot pass just because the helper was silent.
        return answer ? answer->value("text").toVariant() : QVariant(QStringLiteral("(no answer)"));
    }
};

} // namespace

TEST_F(WebHostTest, TheWindowOpensLoadsAndTellsTheProgramWhatConcernsIt)
{
    program->send({{"k", "open"}, {"server", town.base()}, {"serial", 1}});
    const std::optional<QJsonObject> busy = await("busy");
    ASSERT_TRUE(busy);
    EXPECT_EQ(*busy, (QJsonObject{{"k", "busy"}, {"on", true}, {"serial", 1}}));
    ASSERT_TRUE(host->window());
    QWidget* window = host->window()->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1280, 820));
    EXPECT_TRUE(logged("载入 " + town.base()));
    EXPECT_TRUE(logged("载入完成：" + town.base()));
    EXPECT_TRUE(logged("桥接就绪"));
    EXPECT_TRUE(await("badge", [](const QJsonObject& m) { return m.value("label") == "5"; }));
    EXPECT_EQ(town.httpRequests().count("/"), 1);

    // The program's shortcuts work in the window and come back by number.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The window had to become active first, as Qt matches a window's shortcuts only while it is
    // active.
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    const std::optional<QJsonObject> key = await("key");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->value("index"), 1);

    // Closing the window leaves the badge to the program and the helper idle.
    heard.clear();
    window->close();
    EXPECT_TRUE(await("closed"));
    EXPECT_TRUE(await("busy", [](const QJsonObject& m) { return m.value("on") == false; }));
    // Messages on the link keep their order, so a badge sent before the busy message just awaited
    // would already be in the list, which was emptied before the close.
    EXPECT_FALSE(std::any_of(heard.begin(), heard.end(),
                             [](const QJsonObject& m) { return m.value("k") == "badge"; }));

    // The next opening shows the same window and loads the start page again.
    ZellWindowController* first = host->window();
    program->send({{"k", "open"}, {"server", town.base()}, {"serial", 2}});
    EXPECT_TRUE(
        await("busy", [](const QJsonObject& m) { return m.value("on") == true && m.value("serial") == 2; }));
    // The same pointer shows that closing only hid the window and kept its controller.
    EXPECT_EQ(host->window(), first);
    // The request count goes from 1 to 2. It is waited for because the busy answer may come before
    // the request reaches the server.
    EXPECT_TRUE(QTest::qWaitFor([&] { return town.httpRequests().count("/") == 2; }, kWaitMs));
}

TEST_F(WebHostTest, APreparedWindowStaysUnseenAndLoadsNothingUntilItIsOpened)
{
    program->send({{"k", "prepare"}, {"server", town.base()}, {"serial", 1}});
    const std::optional<QJsonObject> busy = await("busy");
    ASSERT_TRUE(busy);
    EXPECT_EQ(*busy, (QJsonObject{{"k", "busy"}, {"on", false}, {"serial", 1}}));
    ASSERT_TRUE(host->window());
    EXPECT_FALSE(host->window()->window()->isVisible());
    EXPECT_FALSE(town.httpRequests().contains("/"));

    ZellWindowController* prepared = host->window();
    program->send({{"k", "open"}, {"server", town.base()}, {"serial", 2}});
    // The answer to prepare, with serial 1 and off, is still in the list, so both fields are
    // matched to get the answer to open.
    EXPECT_TRUE(
        await("busy", [](const QJsonObject& m) { return m.value("on") == true && m.value("serial") == 2; }));
    EXPECT_EQ(host->window(), prepared);
    EXPECT_TRUE(logged("载入完成：" + town.base()));
}

TEST_F(WebHostTest, ProbePagesLoadRunTheProgramsScriptsAndGo)
{
    program->send({{"k", "probe"}, {"id", 7}, {"url", town.base() + "desk.html?probe=1"}});
    const std::optional<QJsonObject> loaded = await("loaded");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(
        *loaded,
        (QJsonObject{{"k", "loaded"}, {"id", 7}, {"ok", true}, {"url", town.base() + "desk.html?probe=1"}}));
    EXPECT_FALSE(host->window()); // no window for a probe

    EXPECT_FALSE(script(7, 1, "localStorage.getItem('vusk_token')").isValid());
    // The answer is not checked, but waiting for it makes sure the value is stored before the next
    // script reads it. Quotes and non-ASCII text are used to show that both survive the trip
    // through JSON and the script.
    script(7, 2, "localStorage.setItem('vusk_token', \"tk-\\\"引号\\\"\")");
    EXPECT_EQ(script(7, 3, "localStorage.getItem('vusk_token')"), QVariant(QString("tk-\"引号\"")));

    // A page that cannot load says so.
    program->send({{"k", "drop"}, {"id", 7}});
    program->send({{"k", "probe"}, {"id", 8}, {"url", "http://127.0.0.1:1/desk.html?probe=1"}});
    // Matched by id because the loaded message of page 7, with ok true, is still in the list and
    // would be found first.
    const std::optional<QJsonObject> failed =
        await("loaded", [](const QJsonObject& m) { return m.value("id") == 8; });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->value("ok"), false);
}

// A plain TEST, since the fixture's constructor already greets its host with the right version.
TEST(WebHostVersion, AProgramOfAnotherVersionIsToldWhyAndTheHelperEnds)
{
    testsupport::ScopedPrefs prefs;
    const QString theirs =
        QStringLiteral("程序的协议版本是 1，网页助手的是 %1，对不上").arg(HelperProtocol::kVersion);
    struct Case {
        QJsonObject first;
        QString reason;
    };
    // The first program names version 1; the second names none, as it starts with open. That open
    // must not be acted on either, hence the check for no window at the end.
    const std::vector<Case> cases = {
        {{{"k", "hello"}, {"protocol", 1}, {"server", "http://town.example/"}, {"keys", QJsonArray{}}},
         theirs},
        {{{"k", "open"}, {"server", "http://town.example/"}, {"serial", 1}},
         QStringLiteral("程序的协议版本是 （没说），网页助手的是 %1，对不上").arg(HelperProtocol::kVersion)},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        WebLink program(fds[0]);
        QList<QJsonObject> heard;
        QObject::connect(&program, &WebLink::received, [&](const QJsonObject& m) { heard << m; });
        WebLink hostEnd(fds[1]);
        WebHost host(hostEnd);
        bool ended = false;
        QObject::connect(&host, &WebHost::saidFarewell, [&] { ended = true; });
        program.send(c.first);
        // The signal comes straight from the host while the messages travel over the link, so
        // either may be seen first; both are waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended && heard.size() == 2; }, kWaitMs));
        EXPECT_EQ(heard[0], (QJsonObject{{"k", "hello"},
                                         {"protocol", HelperProtocol::kVersion},
                                         {"server", ""},
                                         {"keys", QJsonArray{}}}));
        EXPECT_EQ(heard[1], (QJsonObject{{"k", "farewell"}, {"reason", c.reason}}));
        EXPECT_FALSE(host.window());
    }
}

TEST_F(WebHostTest, EachDownloadIsToldAsItBeginsAndAsItEnds)
{
    testsupport::ScopedDownloads downloads;
    town.setHttp("/files/report.pdf", {200, "%PDF-fake", "application/octet-stream", {}});
    town.setHttp(
        "/", {200,
              "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0\">"
              "<a id=\"file\" download href=\"/files/report.pdf\" style=\"display:block;height:30px\">f</a>"
              "<a id=\"out\" href=\"https://elsewhere.example/x\" style=\"display:block;height:30px\">o</a>",
              "text/html; charset=utf-8",
              {}});
    program->send({{"k", "open"}, {"server", town.base()}, {"serial", 1}});
    ASSERT_TRUE(logged("桥接就绪"));
    // The web view hands input to a child widget, its focus proxy. A click sent to the view itself
    // would not reach the page.
    QWidget* view = host->window()->webView()->focusProxy();
    ASSERT_TRUE(view);
    // With no body margin and each link a block 30 pixels high, y = 15 is the middle of the first
    // link; the second covers 30 to 60.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 15));
    const std::optional<QJsonObject> began = await("downloadBegan");
    ASSERT_TRUE(began);
    const QString staging = began->value("staging").toString();
    EXPECT_TRUE(staging.startsWith(".青苔坞下载中-")) << staging.toStdString();
    EXPECT_EQ(began->value("name"), "report.pdf");
    const std::optional<QJsonObject> ended = await("downloadEnded");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->value("id"), began->value("id"));
    EXPECT_TRUE(logged("下载完成："));
    // Checked only after the end was told: by then neither the staging file nor its .download
    // companion may be left beside the finished file.
    EXPECT_EQ(testsupport::folderEntries(downloads.path()), QStringList{"report.pdf"});
}
