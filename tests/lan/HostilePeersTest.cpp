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
    // A file a real user receives, and a large one that hostile peers ask for.
    struct Shares {
        QByteArray wanted;
        LanTransfer::Share s;
        LanTransfer::Share big;
    };
    Shares twoShares(int seed)
    {
        Shares shares;
        shares.wanted = lantest::pattern(3 * kMiB + 5, seed);
        shares.s = shareBytes("wanted", shares.wanted);
        shares.big = shareBytes("big", lantest::pattern(32 * kMiB, seed + 1));
        return shares;
    }
    QByteArray request(const LanTransfer::Share& s) const
    {
        return "GET /" + s.id.toLatin1() + " HTTP/1.1\r\n\r\n";
    }

    // Waits until `places` places are taken and at least `connected` of the flood's connections are open.
    void awaitPlaces(int places, const lantest::HostilePeers& flood, int connected)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return lan->placesTaken() == places && flood.connected() >= connected; }, 30000));
    }

    // `seconds` of the server's time while every place is taken, in which readers read what they read;
    // those that find no place wait at the door and come back whenever they are turned away.
    void churn(int seconds)
    {
        for (int second = 0; second < seconds; ++second) {
            QTest::qWait(100);
            later(1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return lan->placesTaken() == 64; }, 30000));
        }
    }

    // The server's clock moves on by `seconds`, and the server looks at its connections.
    void later(double seconds)
    {
        clock.advance(seconds);
        lan->sweepIdleConnections();
    }

    // Receives the share over the program's own receiver, from 127.0.0.1. Meanwhile the server's time
    // (and the receiver's between its tries) passes, half a second for every tenth of a second.
    LanTransfer::FetchResult receive(const LanTransfer::Share& s)
    {
        const auto fetched = startFetch(*lan, s.link() + "#k=" + LanTransfer::hex(s.key));
        QElapsedTimer tick;
        tick.start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                clock.runReady();
                if (tick.elapsed() >= 100) {
                    later(0.5);
                    tick.restart();
                }
                return fetched->result.has_value();
            },
            60000));
        return fetched->result.value_or(LanTransfer::FetchResult{{}, LanTransfer::LanError{"no end"}});
    }
    // The same, and checks the file.
    void receivesWhole(const LanTransfer::Share& s, const QByteArray& wanted)
    {
        const LanTransfer::FetchResult result = receive(s);
        ASSERT_TRUE(result.ok()) << result.error->msg.toStdString();
        EXPECT_EQ(testsupport::readFile(result.file), wanted);
        QFile::remove(result.file);
    }

    // A connection the server has counted (in a place or at the door).
    int open(const char* source, int receiveBuffer = 0)
    {
        const int before = lan->connectionCount();
        const int fd = connectFrom(source, lan->port(), receiveBuffer);
        EXPECT_GE(fd, 0) << source;
        sockets.push_back(fd);
        EXPECT_TRUE(QTest::qWaitFor([&] { return lan->connectionCount() > before; }, 5000)) << source;
        return fd;
    }
    // A download from `source` whose first bytes have arrived, with a small receive buffer so that it
    // takes next to nothing more unless read.
    int download(const char* source, const LanTransfer::Share& s)
    {
        const int fd = open(source, 4096);
        sendAll(fd, request(s));
        EXPECT_TRUE(QTest::qWaitFor([&] { return waiting(fd) > 0; }, 5000)) << source;
        return fd;
    }

    // Installed before the server has a connection: every connection is timed on it.
    testsupport::FakeMainQueue clock;
    testsupport::FakeWorkspace workspace;
    testsupport::ScopedDownloads downloads;
    QTemporaryDir dir;
    std::unique_ptr<LanTransfer> lan;
    std::vector<int> sockets;
};

// Whether the server turned the request on `fd` away: answered that it is busy, said when to come back,
// and closed the connection (not reset it) within 5 s.
bool refused(int fd)
{
    QByteArray answer;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return false; // reset
        if (n == 0)
            break;
        answer.append(buffer, n);
        if (answer.size() > 4096)
            return false; // more than a bodiless answer: a download
    }
    return answer.startsWith("HTTP/1.1 503 Service Unavailable\r\n") &&
           answer.contains("\r\nRetry-After: ") &&
           answer.endsWith("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

} // namespace

TEST_F(HostilePeersTest, ANewcomerIsHeardAtTheDoorAndItsRequestTakesThePlaceOfTheOldestIdleOnePastItsGrace)
{
    const QByteArray bigBytes = lantest::pattern(32 * kMiB, 1);
    const LanTransfer::Share big = shareBytes("big", bigBytes);

    // Eight idle connections of one machine hold places; a ninth is heard at the door, without one. Its
    // request is turned away while the machine's places are new; once they are past their grace, the
    // next one's request takes the place of the machine's oldest.
    std::vector<int> first(8);
    for (int& fd : first)
        fd = open("127.0.0.2");
    const int ninth = open("127.0.0.2");
    EXPECT_EQ(lan->placesTaken(), 8);
    EXPECT_EQ(lan->connectionCount(), 9);
    sendAll(ninth, request(big));
    EXPECT_TRUE(refused(ninth));
    later(2);
    std::vector<int> readers = {download("127.0.0.2", big)};
    EXPECT_TRUE(endedByServer(first[0], 5000));
    for (int i = 1; i < 8; ++i)
        EXPECT_FALSE(endedByServer(first[i], 0)) << i;

    // Eight downloads of another machine and idle connections of six more fill the places. A request
    // from a new machine takes the place of the oldest idle one past its grace.
    for (int i = 0; i < 8; ++i)
        readers.push_back(download("127.0.0.3", big));
    std::vector<int> idle;
    for (int host = 4; host < 10; ++host) {
        for (int i = 0; i < 8; ++i)
            idle.push_back(open(QString("127.0.0.%1").arg(host).toLatin1().constData()));
    }
    ASSERT_EQ(lan->placesTaken(), 64);
    readers.push_back(download("127.0.0.10", big));
    EXPECT_TRUE(endedByServer(first[1], 5000));
    EXPECT_EQ(lan->placesTaken(), 64);

    // A whole request is answered, never dropped: the oldest idle connection sends its head just as the
    // next newcomer asks, and gets its download (too long to end before the newcomer is in).
    sendAll(first[2], request(big));
    readers.push_back(download("127.0.0.11", big));
    EXPECT_TRUE(endedByServer(first[3], 5000));
    QByteArray answer;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(first[2], buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, n);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(40).toStdString();
    EXPECT_EQ(lantest::decodeBody(answer.mid(answer.indexOf("\r\n\r\n") + 4), big.key), bigBytes);

    // The place of that download, and the last idle places past their grace, go to five more
    // newcomers. The next one waits at the door while every place is new, and takes the oldest idle
    // one's once that is past its grace.
    for (int host = 12; host < 17; ++host)
        readers.push_back(download(QString("127.0.0.%1").arg(host).toLatin1().constData(), big));
    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE(endedByServer(first[i], 5000)) << i;
    const int waiter = open("127.0.0.17", 4096);
    sendAll(waiter, request(big));
    later(1.9);
    EXPECT_FALSE(endedByServer(idle[0], 200));
    EXPECT_EQ(waiting(waiter), 0);
    later(0.1);
    EXPECT_TRUE(endedByServer(idle[0], 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting(waiter) > 0; }, 5000));

    // The downloads were never touched.
    for (int fd : readers)
        EXPECT_FALSE(endedByServer(fd, 0));
}

TEST_F(HostilePeersTest, AHeadIsAwaitedFifteenSecondsAndADownloadBelowTheFloorIsCutThoughItReadsNowAndThen)
{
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
        later(seconds);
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

// Peers that hold every place with downloads they read slower than a real one, or not at all, from one
// address each and however many addresses, coming back at once whenever the server closes them.
TEST_F(HostilePeersTest, ReadersSlowerThanARealDownloadMakeWayForItHoweverManyAddressesTheyUse)
{
    const auto [wanted, s, big] = twoShares(7);
    struct Case {
        int machines;
        int bytesPerTick; // read every 50 ms; 0: never read
    };
    for (const Case c : {Case{64, 16384}, Case{200, 16384}, Case{128, 0}}) {
        SCOPED_TRACE(testing::Message() << c.machines << " machines, " << c.bytesPerTick << " bytes a tick");
        lantest::HostilePeers flood(lan->port(),
                                    {{"127.0.3.1", c.machines, 1, request(big), c.bytesPerTick}});
        awaitPlaces(64, flood, 64);
        churn(10);
        receivesWhole(s, wanted);
    }
}

// A real download that takes longer than the grace is never the one that makes way, however often
// slower peers come back and ask.
TEST_F(HostilePeersTest, ARealDownloadLongerThanTheGraceNeverMakesWayForSlowerPeers)
{
    const auto [wanted, s, big] = twoShares(13);
    // Readers with small receive buffers, so that they take no more than they read.
    lantest::HostilePeers flood(lan->port(), {{"127.0.3.1", 200, 1, request(big), 4096, 8192}});
    awaitPlaces(64, flood, 64);
    churn(5);
    const int mine = connectFrom("127.0.0.1", lan->port());
    sockets.push_back(mine);
    sendAll(mine, request(big));
    // Ten seconds of the server's time, in which this download takes a MiB every second and the
    // readers their trickle, and places come past their grace again and again.
    QByteArray answer;
    char buffer[65536];
    for (int second = 0; second < 10; ++second) {
        QTest::qWait(100);
        for (ssize_t n; answer.size() < (second + 1) * kMiB &&
                        (n = ::recv(mine, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            answer.append(buffer, n);
        later(1);
        ASSERT_FALSE(endedByServer(mine, 0)) << second << ": " << answer.left(40).toStdString();
    }
    for (ssize_t n; (n = ::recv(mine, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, n);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(40).toStdString();
    EXPECT_EQ(lantest::decodeBody(answer.mid(answer.indexOf("\r\n\r\n") + 4), big.key),
              lantest::pattern(32 * kMiB, 14));
}

// A user who tries again at once after the server turned a request of theirs away is not treated any
// worse than before.
TEST_F(HostilePeersTest, ARefusalNeverMakesTheNextTryOfTheSameAddressWorse)
{
    const auto [wanted, s, big] = twoShares(9);

    // 56 machines hold a download each that they never read; this machine holds eight.
    lantest::HostilePeers flood(lan->port(), {{"127.0.3.1", 56, 1, request(big), 0}});
    awaitPlaces(56, flood, 56);
    std::vector<int> mine(8);
    for (int& fd : mine)
        fd = download("127.0.0.1", big);
    ASSERT_EQ(lan->placesTaken(), 64);
    later(6);

    // A ninth download of this machine is turned away; the program's own receiver tries a few times,
    // then says that the sender is busy.
    const int ninth = open("127.0.0.1");
    sendAll(ninth, request(big));
    EXPECT_TRUE(refused(ninth));
    const LanTransfer::FetchResult busy = receive(s);
    EXPECT_EQ((busy.error ? busy.error->msg : QString()).toStdString(),
              "对面正忙，同时来下载的人太多；已经自动重试了 3 次，请过一会儿再试");

    // Its eight end, and eight more machines take their places. A second later, this machine's next try
    // takes the place of one of the 56 that took nothing.
    for (int fd : mine)
        ::close(fd);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lan->placesTaken() == 56; }, 5000));
    lantest::HostilePeers more(lan->port(), {{"127.0.4.1", 8, 1, request(big), 0}});
    awaitPlaces(64, more, 8);
    later(1);
    receivesWhole(s, wanted);
}

TEST_F(HostilePeersTest, RequestsThatAreNeverReadAndComeBackAtOnceCannotKeepARealDownloadOut)
{
    const auto [wanted, s, big] = twoShares(5);

    // Every place taken by eight machines (127.0.0.2 to .9) with eight downloads each that are never
    // read, each made again at once whenever the server closes it.
    lantest::HostilePeers flood(lan->port(), {{"127.0.0.2", 8, 8, request(big), 0}});
    awaitPlaces(64, flood, 64);

    for (int round = 0; round < 3; ++round) {
        receivesWhole(s, wanted);
    }
    EXPECT_GE(flood.reconnects(), 3);
}

TEST_F(HostilePeersTest, ARealDownloadGetsThroughAFloodOfIdleConnectionsAndReadersThatNeverRead)
{
    const auto [wanted, s, big] = twoShares(3);

    // 1,000 connections that never send anything, from 125 machines, made again whenever dropped;
    // 64 readers that ask for a download and never read, from four machines.
    lantest::HostilePeers flood(lan->port(),
                                {{"127.0.1.1", 125, 8, {}, 0}, {"127.0.2.1", 4, 16, request(big), 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.reconnects() >= 2000; }, 30000)) << flood.reconnects();

    for (int round = 0; round < 3; ++round) {
        receivesWhole(s, wanted);
    }
    EXPECT_LE(lan->placesTaken(), 64);
    EXPECT_LE(lan->connectionCount(), 128);
}
