#include "web/WebLink.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A link on one end of a socket pair; the test speaks raw bytes on the other end.
class WebLinkTest : public ::testing::Test {
protected:
    int fds[2] = {-1, -1};
    std::unique_ptr<WebLink> link;
    QList<QJsonObject> received;
    int closedCalls = 0;

    WebLinkTest()
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        link = std::make_unique<WebLink>(fds[0]);
        QObject::connect(link.get(), &WebLink::received, [this](const QJsonObject& m) { received << m; });
        QObject::connect(link.get(), &WebLink::closed, [this] { ++closedCalls; });
    }
    ~WebLinkTest() override
    {
        link.reset();
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    void write(const QByteArray& bytes)
    {
        ASSERT_EQ(::write(fds[1], bytes.constData(), bytes.size()), bytes.size());
    }
    // What the other end can read now, without waiting.
    QByteArray readOther()
    {
        QByteArray bytes(4096, '\0');
        const ssize_t n = ::recv(fds[1], bytes.data(), size_t(bytes.size()), MSG_DONTWAIT);
        return n > 0 ? bytes.left(n) : QByteArray();
    }
};

} // namespace

TEST_F(WebLinkTest, MessagesArriveWholeAndInOrderHoweverTheBytesAreCut)
{
    write("{\"k\":\"a\"}\n{\"k\":");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 5000));
    write("\"b\",\"n\":2}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received[0], (QJsonObject{{"k", "a"}}));
    EXPECT_EQ(received[1], (QJsonObject{{"k", "b"}, {"n", 2}}));
}

TEST_F(WebLinkTest, WhatIsSentIsOneLineOfJsonEach)
{
    link->send({{"k", "c"}, {"text", "两行\n文字"}});
    link->send({{"k", "d"}});
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got += readOther();
            return got.count('\n') == 2;
        },
        5000));
    EXPECT_EQ(got, "{\"k\":\"c\",\"text\":\"两行\\n文字\"}\n{\"k\":\"d\"}\n");
}

TEST_F(WebLinkTest, LinesThatAreNoObjectAreDroppedAndTheLinkGoesOn)
{
    write("not json\n[1,2]\n\n{\"k\":\"ok\"}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received[0], (QJsonObject{{"k", "ok"}}));
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(closedCalls, 0);
}

TEST_F(WebLinkTest, ALineLongerThanTheLimitEndsTheLink)
{
    QByteArray huge = "{\"k\":\"";
    huge += QByteArray(WebLink::kMaxLine, 'x');
    // Written as fast as the link takes it, until it is all there or the link has given up.
    qsizetype at = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (at < huge.size()) {
                const ssize_t n = ::send(fds[1], huge.constData() + at, size_t(huge.size() - at),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n <= 0)
                    return closedCalls > 0;
                at += n;
            }
            return true;
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closedCalls == 1; }, 5000));
    EXPECT_FALSE(link->isOpen());
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(WebLinkTest, TheOtherEndGoingAwayEndsTheLinkOnceAndClosingHereEndsItThere)
{
    ::close(fds[1]);
    fds[1] = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return closedCalls == 1; }, 5000));
    EXPECT_FALSE(link->isOpen());
    link->send({{"k", "late"}}); // nothing, and no second call
    QCoreApplication::processEvents();
    EXPECT_EQ(closedCalls, 1);

    // From this side: the other end reads the end of the stream, and this side is not told.
    int again[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, again), 0);
    WebLink mine(again[0]);
    int calls = 0;
    QObject::connect(&mine, &WebLink::closed, [&] { ++calls; });
    mine.send({{"k", "last"}});
    mine.close();
    QByteArray got;
    char buffer[256];
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const ssize_t n = ::recv(again[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got += QByteArray(buffer, n);
            return n == 0;
        },
        5000));
    EXPECT_EQ(got, "{\"k\":\"last\"}\n");
    EXPECT_EQ(calls, 0);
    ::close(again[1]);
}
