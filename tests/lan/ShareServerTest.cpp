/*
 * Runs a LanTransfer on the loopback address and downloads from it with curl and with hand-written
 * requests over plain sockets. The fixture starts a new server and temporary folder for each test;
 * shareBytes puts a file there and shares it, and the test fetches it by link or id. Response
 * bodies are sealed frames, so they are opened with the share's key before being compared with the
 * file. Several tests change or remove the file after sharing it, to pin down what the server does
 * when the path no longer matches what was recorded.
 */
#include "lan/LanTestSupport.h"
#include "lan/SealedStream.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const qint64 kMiB = 1048576;

struct Download {
    int exitCode = -1;
    QByteArray headers;
    QByteArray body;
};

// curl as an independent client; only ever to 127.0.0.1.
QProcess* startCurl(const QString& url, const QString& bodyPath, const QStringList& extra = {})
{
    auto* curl = new QProcess;
    // Headers go to standard output and the body to a file, so the two never mix. The noproxy
    // option keeps proxy settings in the environment from diverting the loopback request.
    curl->start("curl", QStringList{"-sS", "--http1.1", "--noproxy", "*", "-D", "-", "-o", bodyPath} + extra +
                            QStringList{url});
    return curl;
}

// Takes over the process from startCurl and deletes it, so its output has to be read first. The
// body file must still exist at this point.
Download finishCurl(QProcess* curl, const QString& bodyPath)
{
    Download d;
    EXPECT_TRUE(curl->waitForFinished(60000));
    d.exitCode = curl->exitCode();
    d.headers = curl->readAllStandardOutput();
    d.body = testsupport::readFile(bodyPath);
    delete curl;
    return d;
}

Download curlGet(const QString& url, const QStringList& extra = {})
{
    // Must outlive finishCurl, which reads the body into memory; the folder is removed on return.
    QTemporaryDir dir;
    const QString bodyPath = dir.path() + "/body";
    return finishCurl(startCurl(url, bodyPath, extra), bodyPath);
}

// Writes a request and collects everything the server sends until it closes.
QByteArray exchange(quint16 port, const QByteArray& request, bool closeAfterWriting = false)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(request);
    socket.waitForBytesWritten(5000);
    if (closeAfterWriting) {
        socket.disconnectFromHost();
        return {};
    }
    QByteArray answer;
    // The server's close ends the loop, and so do ten seconds of silence. Bytes that arrived
    // together with the close may still be buffered, hence the extra readAll after the loop.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer;
}

// The same from a client that shuts down its sending side right after the request.
QByteArray halfClosedExchange(quint16 port, const QByteArray& request)
{
    // A raw socket allows closing only the sending direction while reading goes on. If connecting
    // or sending the full request fails, the answer stays empty.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        ::shutdown(fd, SHUT_WR);
        char buffer[65536];
        // recv gives 0 once the server closes and a negative value on error; both end the loop. It
        // blocks this thread, so the server has to answer from another one.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

QByteArray statusLine(const QByteArray& response)
{
    return response.left(response.indexOf("\r\n"));
}

class ShareServerTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so tests can rely on lan
    // being set and listening.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("curl").isEmpty())
            GTEST_SKIP() << "curl is missing (scripts/setup installs it)";
        lan = lantest::startedTransfer(lantest::loopbackSetup());
        ASSERT_NE(lan->port(), 0);
    }

    // The returned share carries the file's path, which tests use to alter the file behind the
    // server's back.
    LanTransfer::Share shareBytes(const QString& name, const QByteArray& bytes)
    {
        const auto s = lan->share(lantest::writeFile(dir, name, bytes));
        EXPECT_TRUE(s);
        return *s;
    }

    // Declared before lan, so the server is destroyed first and the folder with the shared files
    // only after it.
    QTemporaryDir dir;
    std::unique_ptr<LanTransfer> lan;
};

} // namespace

TEST_F(ShareServerTest, CurlDownloadsWholeSharesAndTheFileComesBackByteForByte)
{
    // The sizes cover a part of one frame, exactly one full frame, and two full frames plus a
    // half. The last gives 2621440 + 3 * 32 = 2621536 body bytes.
    for (qint64 size : {qint64(5), qint64(1000), kMiB, 2 * kMiB + kMiB / 2}) {
        const QByteArray data = lantest::pattern(size, int(size));
        const LanTransfer::Share s = shareBytes(QString("f%1").arg(size), data);
        EXPECT_EQ(s.link(), QString("http://127.0.0.1:%1/%2").arg(lan->port()).arg(s.id));
        const Download d = curlGet(s.link());
        ASSERT_EQ(d.exitCode, 0) << size;
        EXPECT_TRUE(d.headers.startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(d.headers.contains("Content-Type: application/octet-stream\r\n"));
        EXPECT_TRUE(
            d.headers.contains("Content-Length: " + QByteArray::number(lan::framedLength(size)) + "\r\n"));
        EXPECT_TRUE(d.headers.contains("Connection: close\r\n"));
        EXPECT_FALSE(d.headers.contains("Content-Range"));
        EXPECT_EQ(d.body.size(), lan::framedLength(size));
        EXPECT_EQ(lantest::decodeBody(d.body, s.key), data) << size;
    }
}

TEST_F(ShareServerTest, RangeStartsSendTheRestOfTheFile)
{
    const QByteArray data = lantest::pattern(1000);
    const LanTransfer::Share s = shareBytes("thousand", data);

    Download d = curlGet(s.link(), {"-r", "100-"});
    ASSERT_EQ(d.exitCode, 0);
    EXPECT_TRUE(d.headers.startsWith("HTTP/1.1 200 OK\r\n"));
    // 900 bytes remain from offset 100, and one frame adds 32. Content-Length counts sealed bytes,
    // while Content-Range counts positions in the plain file; the status stays 200 even for a
    // range.
    EXPECT_TRUE(d.headers.contains("Content-Length: 932\r\n"));
    EXPECT_TRUE(d.headers.contains("Content-Range: bytes 100-999/1000\r\n"));
    EXPECT_EQ(lantest::decodeBody(d.body, s.key), data.mid(100));

    d = curlGet(s.link(), {"-r", "999-"});
    // The last byte alone still costs a full frame overhead: 1 + 32.
    EXPECT_EQ(d.body.size(), 33);
    EXPECT_EQ(lantest::decodeBody(d.body, s.key), data.right(1));

    d = curlGet(s.link(), {"-r", "0-"});
    EXPECT_FALSE(d.headers.contains("Content-Range"));
    EXPECT_EQ(lantest::decodeBody(d.body, s.key), data);

    const QByteArray big = lantest::pattern(3 * kMiB, 9);
    const LanTransfer::Share b = shareBytes("big", big);
    // Six bytes before the first MiB ends, leaving 2 MiB + 6 bytes: two full frames and one of 6
    // bytes, 2097254 in all.
    d = curlGet(b.link(), {"-H", "Range: bytes=1048570-"});
    EXPECT_EQ(d.body.size(), lan::framedLength(big.size() - 1048570));
    EXPECT_EQ(lantest::decodeBody(d.body, b.key), big.mid(1048570));
}

TEST_F(ShareServerTest, ParallelDownloadsOfOneShareEachGetTheWholeFile)
{
    const QByteArray data = lantest::pattern(3 * kMiB + 17, 5);
    const LanTransfer::Share s = shareBytes("shared", data);
    std::vector<std::pair<QProcess*, QString>> running;
    // All the processes are started before any is waited for, so the downloads can overlap.
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.path() + QString("/body%1").arg(i);
        running.push_back({startCurl(s.link(), path), path});
    }
    QSet<QByteArray> bodies;
    for (auto& [curl, path] : running) {
        const Download d = finishCurl(curl, path);
        ASSERT_EQ(d.exitCode, 0);
        EXPECT_EQ(lantest::decodeBody(d.body, s.key), data);
        bodies.insert(d.body);
    }
    // Fresh nonces for every download: the same file never gives the same body twice.
    EXPECT_EQ(bodies.size(), 6);
}

TEST_F(ShareServerTest, RefusesBadRequestsWithABodilessStatus)
{
    const LanTransfer::Share s = shareBytes("thousand", lantest::pattern(1000));
    const LanTransfer::Share gone = shareBytes("gone", "soon deleted");
    // The id is still known to the server, but its path leads nowhere; the answer must be the same
    // 404 as for an unknown id.
    QFile::remove(gone.path);
    const QByteArray id = s.id.toLatin1();
    struct Case {
        QByteArray request;
        QByteArray status;
    };
    // Ids match by exact case and length, and so does the method name. Offset 1000 is one past the
    // last byte, 999, hence 416. The 9000-byte header never reaches a blank line, so the server
    // must give up on size instead of waiting for more.
    const std::vector<Case> cases = {
        {"\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"get /" + id + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /" + id + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /" + id.toUpper() + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + id.left(31) + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + gone.id.toLatin1() + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + id + " HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n", "HTTP/1.1 416 Range Not Satisfiable"},
        {"GET /" + id + " HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        const QByteArray answer = exchange(lan->port(), c.request);
        // Comparing the whole answer also rules out extra headers or a body.
        EXPECT_EQ(answer, c.status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            << c.request.left(60).toStdString();
    }
    // An HTTP/1.0 request line, a target without "/", a query, and bytes after the head are all fine.
    const QByteArray answer = exchange(lan->port(), "GET " + id + "?x=1 HTTP/1.0\r\n\r\nsomething more");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(lantest::decodeBody(answer.mid(answer.indexOf("\r\n\r\n") + 4), s.key), lantest::pattern(1000));

    // A client that stops sending once its request is out still gets the whole download.
    const QByteArray whole = halfClosedExchange(lan->port(), "GET /" + id + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(statusLine(whole), "HTTP/1.1 200 OK");
    EXPECT_EQ(lantest::decodeBody(whole.mid(whole.indexOf("\r\n\r\n") + 4), s.key), lantest::pattern(1000));

    // A peer that leaves after half a head gets nothing and leaves nothing behind.
    exchange(lan->port(), "GET /" + id + " HT", true);
    // The server notices the departure in its own time, so the count is polled for up to five
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lan->connectionCount() == 0; }, 5000));
}

TEST_F(ShareServerTest, AShareWhosePathNowNamesAPipeOrAFolderIsNotFound)
{
    const LanTransfer::Share pipe = shareBytes("pipe", "was a file");
    const LanTransfer::Share folder = shareBytes("folder", "was a file");
    // The paths must be free first: mkfifo and mkdir both fail on an existing name.
    ASSERT_TRUE(QFile::remove(pipe.path) && QFile::remove(folder.path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe.path).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder.path));
    const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    const QByteArray answer = exchange(lan->port(), "GET /" + pipe.id.toLatin1() + " HTTP/1.1\r\n\r\n");
    // Should the server wait for a writer on the pipe, this lets it go on.
    const int writer = ::open(QFile::encodeName(pipe.path).constData(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails at once when nobody is reading the pipe, so a negative
    // result is normal here.
    if (writer >= 0)
        ::close(writer);
    EXPECT_EQ(answer, notFound);
    EXPECT_EQ(exchange(lan->port(), "GET /" + folder.id.toLatin1() + " HTTP/1.1\r\n\r\n"), notFound);
}

TEST_F(ShareServerTest, SendsNoMoreThanTheRecordedSizeAndStopsWhenTheFileShrinks)
{
    const QByteArray data = lantest::pattern(3 * kMiB, 11);
    const LanTransfer::Share grows = shareBytes("grows", data);
    {
        // The inner scope closes the file, which flushes the appended bytes before curl asks for
        // it.
        QFile file(grows.path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(lantest::pattern(kMiB + 5, 12));
    }
    Download d = curlGet(grows.link());
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_EQ(lantest::decodeBody(d.body, grows.key), data);

    // Cut at a page's edge inside a middle frame, and a few bytes before the end of the last one.
    for (const qint64 cut : {kMiB + kMiB / 2, qint64(data.size()) - 100}) {
        const LanTransfer::Share shrinks = shareBytes("shrinks", data);
        ASSERT_TRUE(QFile::resize(shrinks.path, cut));
        d = curlGet(shrinks.link());
        EXPECT_NE(d.exitCode, 0) << cut; // a short body: curl reports a partial transfer
        // The head still promises the recorded size, 3145728 + 96 = 3145824 bytes, so a client can
        // tell that the body was cut short.
        EXPECT_TRUE(
            d.headers.contains("Content-Length: " + QByteArray::number(lan::framedLength(data.size()))));
        // The integer division below counts whole frames: a body of 2 * 1048608 bytes gives 2, so
        // the first 2 MiB of the file are expected.
        EXPECT_LT(d.body.size(), lan::framedLength(data.size())) << cut;
        // What did arrive is whole frames of the file's start.
        EXPECT_EQ(lantest::decodeBody(d.body, shrinks.key), data.left(d.body.size() / (kMiB + 32) * kMiB))
            << cut;
    }
}
