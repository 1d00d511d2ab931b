// The share server and the receiver against peers on the network that do not play fair, over real
// sockets on loopback; other 127.x addresses stand for other machines.
#include "lan/HostilePeers.h"
#include "lan/LanTestSupport.h"
#include "lan/SealedStream.h"
#include "platform/MainQueue.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const qint64 kMiB = 1048576;

// A blocking connection to the port from the given loopback address; -1 when it cannot be made. A
// receive buffer size other than 0 is set before connecting.
int connectFrom(const char* source, quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const QByteArray& bytes)
{
    EXPECT_EQ(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
}

// Bytes that have arrived and wait to be read.
int waiting(int fd)
{
    int n = 0;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

// Whether the server has ended the connection, or ends it within `ms`: the end of its stream or a reset.
// Looks without reading, so whatever the server sent stays where it is: a download is not moved on by
// the look, and cannot come to its proper end because of it.
bool endedByServer(int fd, int ms)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Waits (in real time, letting events run) until a reader that takes nothing has stopped receiving:
// the server can then send it nothing more. The server writes from threads of its own into the
// kernel's buffers, and neither tells anyone when those are full: the bytes waiting here staying the
// same for half a second is the only sign there is.
void awaitFull(int fd)
{
    int last = -1;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 500) {
        QTest::qWait(50);
        const int now = waiting(fd);
        if (now != last) {
            last = now;
            still.restart();
        }
    }
}

struct Fetched {
    std::optional<LanTransfer::FetchResult> result;
};

std::shared_ptr<Fetched> startFetch(LanTransfer& lan, const QString& link)
{
    auto fetched = std::make_shared<Fetched>();
    lan.fetch(link,
              [fetched](const LanTransfer::FetchResult& r) {
                  platform::MainQueue::shared().post([fetched, r] { fetched->result = r; });
              },
              {});
    return fetched;
}

class HostilePeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lantest::raiseOpenFileLimit(4096);
        lan = lantest::startedTransfer(lantest::loopbackSetup());
        ASSERT_NE(lan->port(), 0);
    }
    void TearDown() override
    {
        for (int fd : sockets)
            ::close(fd);
    }

    LanTransfer::Share shareBytes(const QString& name, const QByteArray& bytes)
    {
        const auto s = lan->share(lantest::writeFile(dir, name, bytes));
        EXPECT_TRUE(s);
        return *s;
    }
    QByteArray request(const LanTransfer::Share& s) const
    {
        return "GET /" + s.id.toLatin1() + " HTTP/1.1\r\n\r\n";
    }

    // Receives the share over the program's own receiver, from 127.0.0.1, and checks the file. With a
    // fake main queue, its report is let through.
    void receivesWhole(const LanTransfer::Share& s, const QByteArray& wanted,
                       testsupport::FakeMainQueue* queue = nullptr)
    {
        const auto fetched = startFetch(*lan, s.link() + "#k=" + LanTransfer::hex(s.key));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (queue)
                    queue->runReady();
                return fetched->result.has_value();
            },
            60000));
        ASSERT_TRUE(fetched->result->ok()) << fetched->result->error->msg.toStdString();
        EXPECT_EQ(testsupport::readFile(fetched->result->file), wanted);
        QFile::remove(fetched->result->file);
    }

    // A connection the server has counted.
    int open(const char* source, int receiveBuffer = 0)
    {
        const int before = lan->connectionCount();
        const int fd = connectFrom(source, lan->port(), receiveBuffer);
        EXPECT_GE(fd, 0) << source;
        sockets.push_back(fd);
        EXPECT_TRUE(QTest::qWaitFor([&] { return lan->connectionCount() > before; }, 5000)) << source;
        return fd;
    }

    testsupport::FakeWorkspace workspace;
    testsupport::ScopedDownloads downloads;
    QTemporaryDir dir;
    std::unique_ptr<LanTransfer> lan;
    std::vector<int> sockets;
};

} // namespace

TEST_F(HostilePeersTest, ANewcomerTakesThePlaceOfTheOldestConnectionStillWaitingForItsHead)
{
    const QByteArray bigBytes = lantest::pattern(32 * kMiB, 1);
    const LanTransfer::Share big = shareBytes("big", bigBytes);

    // A ninth connection from one machine takes the place of that machine's first.
    std::vector<int> first;
    first.reserve(8);
    for (int i = 0; i < 8; ++i)
        first.push_back(open("127.0.0.2"));
    const int ninth = connectFrom("127.0.0.2", lan->port());
    sockets.push_back(ninth);
    EXPECT_TRUE(endedByServer(first[0], 5000));
    for (int i = 1; i < 8; ++i)
        EXPECT_FALSE(endedByServer(first[i], 0)) << i;
    EXPECT_EQ(lan->connectionCount(), 8);

    // Eight downloads from one machine are kept; a ninth connection from it finds no place.
    std::vector<int> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(open("127.0.0.3", 4096));
        sendAll(readers.back(), request(big));
    }
    for (int fd : readers)
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting(fd) > 0; }, 5000));
    const int refused = connectFrom("127.0.0.3", lan->port());
    sockets.push_back(refused);
    EXPECT_TRUE(endedByServer(refused, 5000));

    // With 64 open, a newcomer from a new machine takes the place of the oldest idle one anywhere.
    for (int host = 4; host < 10; ++host) {
        for (int i = 0; i < 8; ++i)
            open(QString("127.0.0.%1").arg(host).toLatin1().constData());
    }
    ASSERT_EQ(lan->connectionCount(), 64);
    const int newcomer = connectFrom("127.0.0.10", lan->port());
    sockets.push_back(newcomer);
    EXPECT_TRUE(endedByServer(first[1], 5000));
    EXPECT_EQ(lan->connectionCount(), 64);

    // A whole request is answered, never dropped: the oldest idle connection sends its head just as the
    // next newcomer arrives, and gets its download (too long to end before the newcomer is in).
    sendAll(first[2], request(big));
    sockets.push_back(connectFrom("127.0.0.11", lan->port()));
    EXPECT_TRUE(endedByServer(first[3], 5000));
    QByteArray answer;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(first[2], buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, n);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(40).toStdString();
    EXPECT_EQ(lantest::decodeBody(answer.mid(answer.indexOf("\r\n\r\n") + 4), big.key), bigBytes);

    // The downloads were never touched.
    for (int fd : readers)
        EXPECT_FALSE(endedByServer(fd, 0));
}

TEST_F(HostilePeersTest, AHeadIsAwaitedFifteenSecondsAndADownloadBelowTheFloorIsCutThoughItReadsNowAndThen)
{
    testsupport::FakeMainQueue clock;
    const LanTransfer::Share big = shareBytes("big", lantest::pattern(32 * kMiB, 2));

    const int stalled = open("127.0.0.2", 4096);
    sendAll(stalled, request(big));
    const int trickle = open("127.0.0.3", 4096);
    sendAll(trickle, request(big));
    const int idle = open("127.0.0.4");
    awaitFull(stalled);
    awaitFull(trickle);
    ASSERT_GT(waiting(stalled), 0);

    // Open connections once the clock has moved on and the server has looked.
    const auto after = [&](double seconds) {
        clock.advance(seconds);
        lan->sweepIdleConnections();
        return lan->connectionCount();
    };
    EXPECT_EQ(after(0.5), 3);
    EXPECT_EQ(after(14.4), 3);
    EXPECT_EQ(after(0.1), 2);
    EXPECT_TRUE(endedByServer(idle, 5000));

    // Halfway, one reader takes 128 KiB: less than 8 KiB a second over 30 s all the same.
    char buffer[65536];
    for (qint64 taken = 0, n; taken < 128 * 1024; taken += n)
        ASSERT_GT(n = ::recv(trickle, buffer, sizeof buffer, 0), 0);
    awaitFull(trickle);
    EXPECT_EQ(after(0), 2);

    EXPECT_EQ(after(14.8), 2); // 29.8 s
    EXPECT_EQ(after(0.3), 0);
    EXPECT_TRUE(endedByServer(stalled, 5000));
    EXPECT_TRUE(endedByServer(trickle, 5000));
}

TEST_F(HostilePeersTest, RequestsThatAreNeverReadAndComeBackAtOnceCannotKeepARealDownloadOut)
{
    const QByteArray wanted = lantest::pattern(3 * kMiB + 5, 5);
    const LanTransfer::Share s = shareBytes("wanted", wanted);
    const LanTransfer::Share big = shareBytes("big", lantest::pattern(32 * kMiB, 6));

    // Every place taken by eight machines (127.0.0.2 to .9) with eight downloads each that are never
    // read, each made again at once whenever the server closes it.
    lantest::HostilePeers flood(lan->port(), {{"127.0.0.2", 8, 8, request(big), 0}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lan->connectionCount() == 64 && flood.connected() == 64; }, 30000));

    for (int round = 0; round < 3; ++round) {
        receivesWhole(s, wanted);
    }
    EXPECT_GE(flood.reconnects(), 3);
}

TEST_F(HostilePeersTest,
       DownloadsThatTookNextToNothingForFiveSecondsMakeWayEvenWhenMoreComeBackThanThereArePlaces)
{
    testsupport::FakeMainQueue clock;
    const QByteArray wanted = lantest::pattern(3 * kMiB + 5, 7);
    const LanTransfer::Share s = shareBytes("wanted", wanted);
    const LanTransfer::Share big = shareBytes("big", lantest::pattern(32 * kMiB, 8));

    // One download from each of 64 machines, never read and made again at once, so that no address
    // holds more than another; then one from each of 128, so that those without a place come back as
    // soon as they are refused, and would take every place the moment it turned five seconds old.
    for (const int machines : {64, 128}) {
        lantest::HostilePeers flood(lan->port(), {{"127.0.3.1", machines, 1, request(big), 0}});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return lan->connectionCount() == 64 && flood.connected() >= 64; }, 30000));
        // What the kernels took at once is behind them; then five seconds with nothing, in which
        // those without a place keep coming back.
        for (int second = 0; second < 6; ++second) {
            clock.advance(1);
            lan->sweepIdleConnections();
            const qint64 before = flood.reconnects();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return machines == 64 || flood.reconnects() >= before + 64; }, 30000));
        }
        receivesWhole(s, wanted, &clock);
    }
}

TEST_F(HostilePeersTest, ARealDownloadGetsThroughAFloodOfIdleConnectionsAndReadersThatNeverRead)
{
    const QByteArray wanted = lantest::pattern(3 * kMiB + 5, 3);
    const LanTransfer::Share s = shareBytes("wanted", wanted);
    const LanTransfer::Share big = shareBytes("big", lantest::pattern(32 * kMiB, 4));

    // 1,000 connections that never send anything, from 125 machines, made again whenever dropped;
    // 64 readers that ask for a download and never read, from four machines.
    lantest::HostilePeers flood(lan->port(),
                                {{"127.0.1.1", 125, 8, {}, 0}, {"127.0.2.1", 4, 16, request(big), 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.reconnects() >= 2000; }, 30000)) << flood.reconnects();

    for (int round = 0; round < 3; ++round) {
        receivesWhole(s, wanted);
    }
    EXPECT_LE(lan->connectionCount(), 64);
}
