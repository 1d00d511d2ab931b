#include "platform/WsConn.h"
#include "support/FakeMainQueue.h"
#include "support/TownServer.h"

#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

using platform::QtWsConn;
using testsupport::TownServer;

namespace {

// What a connection reported.
struct Heard {
    QStringList texts;
    QList<QByteArray> binaries;
    QStringList failures;
    QStringList sendFailures;

    platform::WsConn::Events events()
    {
        return {[this](const QString& t) { texts << t; }, [this](const QByteArray& b) { binaries << b; },
                [this](const QString& r) { failures << r; }, [this](const QString& r) { sendFailures << r; }};
    }
};

QUrl socketOf(const TownServer& town)
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(town.port()));
}

bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

} // namespace

TEST(QtWsConn, FramesSentBeforeTheHandshakeGoOutInOrderOnceOpen)
{
    TownServer town;
    Heard heard;
    QtWsConn conn(socketOf(town), heard.events());
    conn.sendText("{\"t\":\"one\"}");
    conn.sendText("{\"t\":\"two\"}");
    conn.sendText("{\"t\":\"three\"}");
    ASSERT_TRUE(waitFor([&] { return town.frames().size() == 3; }));
    EXPECT_EQ(town.frames()[0].text, "{\"t\":\"one\"}");
    EXPECT_EQ(town.frames()[2].text, "{\"t\":\"three\"}");

    town.push(QStringLiteral("{\"t\":\"notice\"}"));
    ASSERT_TRUE(waitFor([&] { return !heard.texts.isEmpty(); }));
    EXPECT_EQ(heard.texts, QStringList{"{\"t\":\"notice\"}"});
    EXPECT_TRUE(heard.failures.isEmpty());
    EXPECT_TRUE(heard.sendFailures.isEmpty());
}

TEST(QtWsConn, CloseSaysGoingAwayAndReportsNothingMore)
{
    TownServer town;
    Heard heard;
    QtWsConn conn(socketOf(town), heard.events());
    conn.sendText("{}");
    ASSERT_TRUE(waitFor([&] { return town.frames().size() == 1; }));
    conn.close();
    conn.sendText("{\"t\":\"late\"}");
    ASSERT_TRUE(waitFor([&] { return town.closes().size() == 1; }));
    EXPECT_EQ(town.closes()[0].code, 1001);
    QTest::qWait(50);
    EXPECT_EQ(town.frames().size(), 1);
    EXPECT_TRUE(heard.failures.isEmpty());
    EXPECT_TRUE(heard.sendFailures.isEmpty());
}

TEST(QtWsConn, ARefusedConnectionFailsOnceAndReportsEachWaitingFrame)
{
    TownServer town;
    const QUrl url = socketOf(town);
    town.stop();
    Heard heard;
    QtWsConn conn(url, heard.events());
    conn.sendText("{\"t\":\"a\"}");
    conn.sendText("{\"t\":\"b\"}");
    ASSERT_TRUE(waitFor([&] { return !heard.failures.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(heard.failures, QStringList{"连接被拒绝"});
    EXPECT_EQ(heard.sendFailures, (QStringList{"连接被拒绝", "连接被拒绝"}));
    conn.sendText("{\"t\":\"c\"}");
    EXPECT_EQ(heard.sendFailures.size(), 3);
}

TEST(QtWsConn, ALostConnectionFailsOnce)
{
    TownServer town;
    Heard heard;
    QtWsConn conn(socketOf(town), heard.events());
    conn.sendText("{}");
    ASSERT_TRUE(waitFor([&] { return town.connectionCount() == 1 && town.frames().size() == 1; }));
    town.dropAll();
    ASSERT_TRUE(waitFor([&] { return !heard.failures.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(heard.failures.size(), 1);
}

TEST(QtWsConn, AServerThatNeverAnswersTimesOutAfterTwentySeconds)
{
    testsupport::FakeMainQueue queue;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Heard heard;
    QtWsConn conn(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(silent.serverPort())), heard.events());
    conn.sendText("{}");
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }));
    queue.advance(QtWsConn::kHandshakeSeconds - 0.1);
    EXPECT_TRUE(heard.failures.isEmpty());
    queue.advance(0.1);
    EXPECT_EQ(heard.failures, QStringList{"连接超时"});
    EXPECT_EQ(heard.sendFailures, QStringList{"连接超时"});
}

TEST(QtWsConn, AMessageOverSixteenMebibytesEndsTheConnection)
{
    TownServer town;
    Heard heard;
    QtWsConn conn(socketOf(town), heard.events());
    conn.sendText("{}");
    ASSERT_TRUE(waitFor([&] { return town.frames().size() == 1; }));
    town.push(QString(1 << 20, QChar(u'a')));
    ASSERT_TRUE(waitFor([&] { return heard.texts.size() == 1; }));
    town.push(QString(int(QtWsConn::kMaxMessageBytes) + 1, QChar(u'a')));
    ASSERT_TRUE(waitFor([&] { return !heard.failures.isEmpty(); }));
    EXPECT_EQ(heard.texts.size(), 1);
    EXPECT_EQ(heard.failures.size(), 1);
}
