// The token bridge with the real web engine: each step runs in a process of its own, as separate
// starts of the program would, against the development town server in this process.
#include "support/HttpResponder.h"
#include "support/TownServer.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::TownServer;

namespace {

struct ToolRun {
    int exitCode = -1;
    QStringList lines;
};

// Runs the bridge tool and keeps this process's event loop going, so the town server answers.
ToolRun runTool(const QStringList& args)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(AUTH_PROBE_TOOL), args);
    ToolRun run;
    if (!tool.waitForStarted(10000))
        return run;
    const bool ended = QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        tool.kill();
        tool.waitForFinished();
        return run;
    }
    run.exitCode = tool.exitCode();
    run.lines = QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

QString answerOf(const ToolRun& run)
{
    for (const QString& line : run.lines) {
        if (line.startsWith("answer: "))
            return line.mid(8);
    }
    return {};
}

} // namespace

TEST(TokenBridgeWeb, ASavedTokenIsReadByTheNextStartAndGoneAfterClearing)
{
    TownServer town;
    const QString awkward = QStringLiteral("tk-\"引号\"\\反斜杠\n换行");

    const ToolRun save = runTool({town.base(), "save", awkward});
    ASSERT_EQ(save.exitCode, 0);
    EXPECT_TRUE(save.lines.contains("log: 登录态：已写入")) << save.lines.join('|').toStdString();

    const ToolRun read = runTool({town.base(), "read"});
    ASSERT_EQ(read.exitCode, 0);
    EXPECT_EQ(answerOf(read), R"("tk-\"引号\"\\反斜杠\n换行")");
    EXPECT_TRUE(read.lines.contains("log: 登录态：拿到了"));

    const ToolRun clear = runTool({town.base(), "clear"});
    ASSERT_EQ(clear.exitCode, 0);
    EXPECT_TRUE(clear.lines.contains("log: 登录态：已清除"));

    const ToolRun again = runTool({town.base(), "read"});
    EXPECT_EQ(answerOf(again), "null");
    EXPECT_TRUE(again.lines.contains("log: 登录态：没有"));
    EXPECT_TRUE(town.httpRequests().count("/desk.html?probe=1") >= 4);
}

TEST(TokenBridgeWeb, AProbeRedirectedToAnotherOriginIsNotRead)
{
    // A page elsewhere that holds a token of its own: reading it there would hand it to the session.
    testsupport::HttpResponder elsewhere;
    elsewhere.set(
        "/page",
        {200, "<!doctype html><script>localStorage.setItem('vusk_token','elsewhere')</script>", "text/html"});
    TownServer town;
    town.setHttp("/desk.html?probe=1", {302, "", "text/html", (elsewhere.base() + "page").toUtf8()});

    const ToolRun read = runTool({town.base(), "read"});
    ASSERT_EQ(read.exitCode, 0);
    // The engine may also ask the other site for its icon, which reads no storage; the page itself
    // must have been loaded once, so the refusal is the bridge's and not a failed redirect.
    QStringList pages = elsewhere.requests();
    pages.removeAll("/favicon.ico");
    EXPECT_EQ(pages, QStringList{"/page"});
    EXPECT_EQ(answerOf(read), "null");
    EXPECT_TRUE(std::any_of(read.lines.begin(), read.lines.end(), [](const QString& l) {
        return l.startsWith("log: 登录态：探测页落在了别的网站");
    })) << read.lines.join('|').toStdString();
}
