/*
 * Runs real fetches over loopback, against the program's own server and against small scripted
 * servers that misbehave in chosen ways, then checks the message, the Downloads folder, the
 * revealed files and the log. Fetch callbacks may come from another thread, so they post to the
 * main queue, and the tests turn the event loop until a result is there. The scripted servers live
 * on the main thread as well and make progress only during those waits. The busy-sender test
 * replaces the main queue with a fake one, so that waits between tries take no real time.
 */
#include "lan/LanTestSupport.h"
#include "lan/SealedStream.h"
#include "platform/MainQueue.h"
#include "platform/PartialFiles.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWorkspace.h"
#include "support/HttpResponder.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const qint64 kMiB = 1048576;

// What one fetch reported. The result stays empty until the fetch has ended, and progress holds
// pairs of bytes done and total in the order they were delivered.
struct Outcome {
    std::optional<LanTransfer::FetchResult> result;
    bool answeredAtOnce = false;
    bool answeredOnMainThread = false;
    std::vector<std::pair<qint64, qint64>> progress;
};

// Runs a fetch and waits for its end; the callbacks hand their news to the main thread as the LAN
// window does.
Outcome runFetch(LanTransfer& lan, const QString& link)
{
    // The callbacks share ownership, because a posted task can still run after a timeout has ended
    // runFetch.
    auto outcome = std::make_shared<Outcome>();
    // The callback reads this only on the main thread, the same thread that sets it, so it needs
    // no lock.
    bool returned = false;
    lan.fetch(
        link,
        [outcome, &returned](const LanTransfer::FetchResult& r) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                // True only if the callback ran inside fetch itself, before the call came back.
                outcome->answeredAtOnce = !returned;
                outcome->answeredOnMainThread = true;
                outcome->result = r;
                return;
            }
            // On another thread the outcome isn't touched directly. The result is copied into the
            // task, since the reference ends with the callback.
            platform::MainQueue::shared().post([outcome, r] { outcome->result = r; });
        },
        [outcome](qint64 done, qint64 total) {
            // Progress takes the same queue as the result, so reports posted earlier are in the
            // list by the time the result is seen.
            platform::MainQueue::shared().post([outcome, done, total] {
                outcome->progress.push_back({done, total});
            });
        });
    returned = true;
    // The wait also drives the servers of the test. On a timeout the test is marked as failed and
    // the outcome returns without a result.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->result.has_value(); }, 30000)) << link.toStdString();
    return *outcome;
}

QString failureOf(const Outcome& o)
{
    // A success or a missing result gives a text of its own, so comparing it with an expected
    // message fails readably.
    if (!o.result || !o.result->error)
        return "(no failure)";
    return o.result->error->msg;
}

// A server that answers each request with fixed bytes and closes: the answers in turn, the last one
// again and again.
class RawResponder {
public:
    explicit RawResponder(QByteArray answer) : RawResponder(QList<QByteArray>{std::move(answer)}) {}
    explicit RawResponder(QList<QByteArray> answers) : answers_(std::move(answers))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Picks the answer when the connection is accepted. With three answers the indexes
                // run 0, 1, 2, 2 and so on; the list must hold at least one. The count is one per
                // connection, which equals one per request because each connection is closed after
                // its answer.
                const QByteArray answer = answers_.at(std::min<qsizetype>(requests, answers_.size() - 1));
                ++requests;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answer] {
                    lastRequest = socket->readAll();
                    socket->write(answer);
                    // The socket sends what is still waiting to be written before it closes, so
                    // the answer isn't cut off.
                    socket->disconnectFromHost();
                });
                // Each socket removes itself once disconnected; deleteLater is needed because the
                // signal comes from that same socket.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QString("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    int requests = 0;
    QByteArray lastRequest;

private:
    QTcpServer server_;
    QList<QByteArray> answers_;
};

// A server that answers every request by a script: fixed bytes, then a line every 100 ms if it has one,
// and then a close unless it keeps the connection open.
class ScriptedSender {
public:
    // One behaviour for all requests. An empty answer sends nothing, and an empty drip means no
    // repeated line.
    struct Script {
        QByteArray answer;
        QByteArray drip;
        bool close = true;
    };
    // Answers and closes.
    static Script says(QByteArray answer) { return {std::move(answer), {}, true}; }
    // Answers, then sends the drip line every 100 ms, and never closes.
    static Script keepsOpen(QByteArray answer, QByteArray drip = {})
    {
        return {std::move(answer), std::move(drip), false};
    }
    explicit ScriptedSender(Script script) : script_(std::move(script))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QString("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    QByteArray lastRequest;

private:
    void answer(QTcpSocket* socket)
    {
        lastRequest = socket->readAll();
        socket->write(script_.answer);
        if (!script_.drip.isEmpty()) {
            // The timer belongs to the socket, so it stops when the connection goes away.
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket,
                             [this, socket] { socket->write(script_.drip); });
            timer->start(100);
        }
        if (script_.close)
            socket->disconnectFromHost();
    }

    QTcpServer server_;
    Script script_;
};

// A sender that sends the first part of its answer at once and the rest only when released.
class PausingSender {
public:
    PausingSender(QByteArray first, QByteArray rest) : first_(std::move(first)), rest_(std::move(rest))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // Keeps only the latest connection, which is enough for a test with a single fetch.
            socket_ = server_.nextPendingConnection();
            QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] {
                socket_->readAll();
                socket_->write(first_);
            });
        });
    }
    // May be called only once a connection exists, since socket_ is null until then. The test
    // waits for the first progress report before calling it.
    void release()
    {
        socket_->write(rest_);
        socket_->disconnectFromHost();
    }
    QString base() const { return QString("http://127.0.0.1:%1/").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    QByteArray first_;
    QByteArray rest_;
};

class ReceiveTest : public ::testing::Test {
protected:
    // A port of 0 would mean that no server is listening, and every link made below would be
    // useless.
    void SetUp() override
    {
        lan = lantest::startedTransfer(lantest::loopbackSetup());
        ASSERT_NE(lan->port(), 0);
    }

    // Builds the link a user would paste: link() itself carries no key.
    QString fullLink(const LanTransfer::Share& s) const { return s.link() + "#k=" + LanTransfer::hex(s.key); }
    // Hidden entries are listed too, because partial files start with a dot and leftovers would
    // otherwise go unnoticed.
    QStringList downloadsEntries() const
    {
        return QDir(downloads.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // A well-formed key of 64 digits that belongs to no share, for fetches that should fail for
    // another reason or never open a frame.
    QString keyHex() const { return QString("ab").repeated(32); }

    testsupport::FakeWorkspace workspace;
    testsupport::ScopedDownloads downloads;
    QTemporaryDir dir;
    std::unique_ptr<LanTransfer> lan;
};

} // namespace

TEST_F(ReceiveTest, SavesASharedFileUnderAFreeNameAndShowsIt)
{
    // Exactly three full frames, which gives the progress check below round numbers.
    const QByteArray data = lantest::pattern(3 * kMiB, 21);
    const auto s = lan->share(lantest::writeFile(dir, "big.bin", data));
    ASSERT_TRUE(s);

    const Outcome first = runFetch(*lan, "  \n" + fullLink(*s) + " \n");
    ASSERT_TRUE(first.result && first.result->ok()) << failureOf(first).toStdString();
    // The callback came from another thread, which is why the result has to travel through the
    // main queue.
    EXPECT_FALSE(first.answeredOnMainThread);
    const QString saved = downloads.path() + "/收到的文件";
    EXPECT_EQ(first.result->file, saved);
    EXPECT_EQ(testsupport::readFile(saved), data);
    const qint64 total = 3 * kMiB + 96;
    // Each frame reports the file bytes so far, while the total counts the framed body: 3145728 +
    // 3 * 32 = 3145824. The done value therefore ends 96 below the total. A last report at the end
    // repeats the third value.
    EXPECT_EQ(first.progress, (std::vector<std::pair<qint64, qint64>>{
                                  {kMiB, total}, {2 * kMiB, total}, {3 * kMiB, total}, {3 * kMiB, total}}));

    // The same link works again; the taken name is kept and the new file gets the suffix 2.
    const Outcome second = runFetch(*lan, fullLink(*s));
    ASSERT_TRUE(second.result && second.result->ok()) << failureOf(second).toStdString();
    EXPECT_EQ(second.result->file, saved + " 2");
    EXPECT_EQ(testsupport::readFile(saved + " 2"), data);

    EXPECT_EQ(workspace.revealed, (QStringList{saved, saved + " 2"}));
    EXPECT_EQ(downloadsEntries(), (QStringList{"收到的文件", "收到的文件 2"}));
    const QString log = lantest::logText();
    EXPECT_TRUE(log.contains("局域网：收到 " + saved + "（3145728 字节）"));
    EXPECT_FALSE(log.contains(LanTransfer::hex(s->key)));
}

TEST_F(ReceiveTest, RefusesLinksOutsideTheLocalNetworkWithoutConnecting)
{
    struct Case {
        QString link;
        QString text;
    };
    const QString bad = "链接不对，应该长得像 http://192.168.1.5:12345/abcdef…";
    const QString outside = "只接收同一个局域网里的地址";
    const std::vector<Case> cases = {
        {"", bad},
        {"https://192.168.1.5:1234/x#k=" + keyHex(), bad},
        {"ftp://192.168.1.5/x", bad},
        {"http://", bad},
        {"http://8.8.8.8:1234/x#k=" + keyHex(), outside},
        {"http://10.0.0.1.example.com:1234/x#k=" + keyHex(), outside},
        {"http://example.com/x#k=" + keyHex(), outside},
        {"http://192.168.1.300:1234/x#k=" + keyHex(), outside},
        {"http://127.0.0.2:1234/x#k=" + keyHex(), outside},
        {"http://[::1]:1234/x#k=" + keyHex(), outside},
        {"http://LOCALHOST:1234/x#k=" + keyHex(), outside},
        {"http://0x7f.0.0.1:1234/x#k=" + keyHex(), outside},
        {"http://2130706433:1234/x#k=" + keyHex(), outside},
    };
    for (const Case& c : cases) {
        const Outcome o = runFetch(*lan, c.link);
        // The answer comes before fetch returns, so the refusal doesn't wait for any network
        // traffic.
        EXPECT_TRUE(o.answeredAtOnce) << c.link.toStdString();
        EXPECT_EQ(failureOf(o), c.text) << c.link.toStdString();
    }
    EXPECT_TRUE(workspace.revealed.isEmpty());
}

TEST_F(ReceiveTest, ReportsWhatWentWrongAndLeavesNothingBehind)
{
    const QByteArray data = lantest::pattern(3 * kMiB, 22);
    const auto s = lan->share(lantest::writeFile(dir, "big.bin", data));
    ASSERT_TRUE(s);
    // Taken after sharing, because share writes a log line of its own.
    const QString logBefore = lantest::logText();

    // No key in the link: downloaded in full, then refused.
    EXPECT_EQ(failureOf(runFetch(*lan, s->link())), "链接里缺密钥（# 后面那段）");
    // One changed key digit.
    QString wrongKey = fullLink(*s);
    // Swaps the last digit for another valid one, so the key still parses and only the decryption
    // can fail.
    wrongKey[wrongKey.size() - 1] = wrongKey.back() == u'0' ? u'1' : u'0';
    EXPECT_EQ(failureOf(runFetch(*lan, wrongKey)), "解密失败，可能链接不完整");
    // An id the server does not know.
    EXPECT_EQ(failureOf(runFetch(*lan, QString("http://127.0.0.1:%1/%2#k=%3")
                                           .arg(lan->port())
                                           .arg(QString("0").repeated(32), keyHex()))),
              "对面没给文件（HTTP 404）");

    // Bodies that are not the whole stream: cut inside a frame, or cut between frames although the head
    // promised more.
    platform::AesGcm gcm(s->key);
    const QByteArray frame = *lan::sealFrame(gcm, data.left(kMiB));
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(lan::framedLength(data.size())) +
        "\r\nConnection: close\r\n\r\n";
    // The head promises three frames, 3145824 bytes. The first body stops halfway through a frame;
    // the second stops after a whole one, where the frames alone look complete and only the
    // promised length shows the loss.
    for (const QByteArray& body : {frame.left(frame.size() / 2), frame}) {
        RawResponder cut(head + body);
        const Outcome o = runFetch(*lan, cut.base() + s->id + "#k=" + LanTransfer::hex(s->key));
        EXPECT_FALSE(o.result->ok());
        EXPECT_EQ(failureOf(o), "对面中途断开了，文件没收完整");
    }

    // Nothing listens there.
    quint16 closedPort;
    {
        // The system picks a free port for the probe, and the end of this block closes it again,
        // so the fetch is refused at once.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    EXPECT_EQ(failureOf(runFetch(*lan, QString("http://127.0.0.1:%1/x#k=%2").arg(closedPort).arg(keyHex()))),
              "连不上对面（对方拒绝连接），可能对方的程序没开，或者链接过期了");

    // Checked once at the end, so this covers every failed fetch of this test.
    EXPECT_TRUE(downloadsEntries().isEmpty()) << downloadsEntries().join(", ").toStdString();
    EXPECT_TRUE(workspace.revealed.isEmpty());
    EXPECT_EQ(lantest::logText(), logBefore); // nothing is logged on failure
}

TEST_F(ReceiveTest, FollowsNoRedirectAndAcceptsOnlyStatus200)
{
    const auto s = lan->share(lantest::writeFile(dir, "small", "small file"));
    ASSERT_TRUE(s);
    // The redirect leads to a real share, and the link carries the matching key. Following it
    // would therefore succeed, so the failure shows that it was not followed.
    RawResponder redirect("HTTP/1.1 302 Found\r\nLocation: " + s->link().toLatin1() +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(failureOf(runFetch(*lan, redirect.base() + "x#k=" + LanTransfer::hex(s->key))),
              "对面没给文件（HTTP 302）");
    // A single request also shows that this status isn't tried again, unlike 503.
    EXPECT_EQ(redirect.requests, 1);

    testsupport::HttpResponder web;
    web.set("/gone", {404, "<html>no</html>", "text/html"});
    // 206 is a success status in HTTP, but a part of a file is not accepted as the file.
    web.set("/other", {206, "partial", "text/plain"});
    web.set("/empty", {200, "", "application/octet-stream"});
    // Read as a frame, the first four bytes "not " give a length of 1852797984, far beyond a real
    // frame. This is reported as a decryption failure, not as a body cut short.
    web.set("/garbage", {200, "not frames at all", "application/octet-stream"});
    EXPECT_EQ(failureOf(runFetch(*lan, web.base() + "gone#k=" + keyHex())), "对面没给文件（HTTP 404）");
    EXPECT_EQ(failureOf(runFetch(*lan, web.base() + "other#k=" + keyHex())), "对面没给文件（HTTP 206）");
    EXPECT_EQ(failureOf(runFetch(*lan, web.base() + "garbage#k=" + keyHex())), "解密失败，可能链接不完整");
    // Must come before the next fetch, which succeeds and leaves a file.
    EXPECT_TRUE(downloadsEntries().isEmpty());

    // A 200 with an empty body is an empty file.
    const Outcome empty = runFetch(*lan, web.base() + "empty#k=" + keyHex());
    ASSERT_TRUE(empty.result->ok()) << failureOf(empty).toStdString();
    EXPECT_EQ(empty.result->file, downloads.path() + "/收到的文件");
    EXPECT_TRUE(testsupport::readFile(empty.result->file).isEmpty());
}

TEST_F(ReceiveTest, NeverReplacesOrFollowsWhatIsInTheDownloadsFolder)
{
    const auto s = lan->share(lantest::writeFile(dir, "small", "new content"));
    ASSERT_TRUE(s);
    QTemporaryDir elsewhere;
    {
        // The inner block closes the file, so its content is written out before the fetch looks
        // for a free name.
        QFile old(downloads.path() + "/收到的文件");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    // A link whose target doesn't exist. Asking whether the name exists would follow the link and
    // say no, and writing there would create the file in the other folder.
    QFile::link(elsewhere.path() + "/victim", downloads.path() + "/收到的文件 2");

    const Outcome o = runFetch(*lan, fullLink(*s));
    ASSERT_TRUE(o.result->ok()) << failureOf(o).toStdString();
    // Both the ordinary file and the dangling link count as taken, so the third name is the first
    // free one.
    EXPECT_EQ(o.result->file, downloads.path() + "/收到的文件 3");
    EXPECT_EQ(testsupport::readFile(downloads.path() + "/收到的文件"), "old content");
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/victim"));
    EXPECT_EQ(testsupport::readFile(o.result->file), "new content");
}

TEST_F(ReceiveTest, AMissingDownloadsFolderIsReported)
{
    const auto s = lan->share(lantest::writeFile(dir, "small", "content"));
    ASSERT_TRUE(s);
    // Takes the place of the fixture's Downloads folder until the test ends. The path is never
    // created.
    testsupport::ScopedDownloads missing(dir.path() + "/no such folder");
    EXPECT_EQ(failureOf(runFetch(*lan, fullLink(*s))), "找不到下载文件夹：" + dir.path() + "/no such folder");
}

TEST_F(ReceiveTest, AsksForTheBodyAsItIsAndSaysWhatReallyWentWrong)
{
    const auto s = lan->share(lantest::writeFile(dir, "small", "small file"));
    ASSERT_TRUE(s);
    const QString key = "#k=" + LanTransfer::hex(s->key);
    platform::AesGcm gcm(s->key);
    // A valid frame for the right key, so in the cases that use it unchanged only the HTTP around
    // it is wrong.
    const QByteArray frame = *lan::sealFrame(gcm, QByteArray("small file"));
    QByteArray endlessHead = "HTTP/1.1 200 OK\r\n";
    // Each line adds 110 bytes, so the head passes 200000 bytes without the blank line that would
    // end it.
    while (endlessHead.size() < 200000)
        endlessHead += "X-More: " + QByteArray(100, 'a') + "\r\n";
    struct Case {
        const char* situation;
        ScriptedSender::Script script;
        QString text;
    };
    using S = ScriptedSender;
    // Each case must give its own message. The trickling head sends a line every 100 ms, so the
    // silence timeout of 1 second never applies and another bound has to end it. In the short
    // body, 42 bytes arrive where 100 were promised. The last case flips one bit at index 30,
    // behind the 4 length bytes, so the frame keeps its shape but no longer opens.
    const std::vector<Case> cases = {
        {"a compressed body",
         S::says("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\n\r\nnot gzip"),
         "对面发来的内容被压缩过（gzip），不是本程序发出的文件"},
        {"header lines without end", S::keepsOpen(endlessHead), "对面的回答头没完没了，不像是在传文件"},
        {"header lines that trickle without end", S::keepsOpen("HTTP/1.1 200 OK\r\n", "X-More: a\r\n"),
         "对面的回答头没完没了，不像是在传文件"},
        {"no answer at all, the connection kept open", S::keepsOpen({}), "对面 1 秒没有动静，连接超时了"},
        {"closed without a word (a full sender)", S::says({}),
         "对面没有回应就断开了，可能对方正忙，过一会儿再试"},
        {"something that is not HTTP", S::says("SSH-2.0-OpenSSH_9.2\r\n\r\n"),
         "对面的回答看不懂，不像是在传文件"},
        {"half a head, then closed", S::says("HTTP/1.1 200 OK\r\nContent-Len"),
         "对面回答到一半就断开了，没给文件"},
        {"chunks that are not chunks",
         S::says("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + frame + "\r\n0\r\n\r\n"),
         "对面的回答看不懂，不像是在传文件"},
        {"a body cut short", S::says("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + frame),
         "对面中途断开了，文件没收完整"},
        {"a body that does not open with the key",
         S::says("HTTP/1.1 200 OK\r\n\r\n" + frame.left(30) + char(frame.at(30) ^ 1) + frame.mid(31)),
         "解密失败，可能链接不完整"},
    };
    LanTransfer::Setup quick = lantest::loopbackSetup();
    // One second keeps the silent case short, and the expected message quotes this number.
    quick.receiveTimeout = 1;
    // This transfer is never started: receiving needs no server of its own.
    LanTransfer impatient(quick);
    for (const Case& c : cases) {
        ScriptedSender server(c.script);
        EXPECT_EQ(failureOf(runFetch(impatient, server.base() + s->id + key)).toStdString(),
                  c.text.toStdString())
            << c.situation;
        // The request asks for an unencoded body, since compression would change the frames.
        EXPECT_TRUE(server.lastRequest.contains("\r\nAccept-Encoding: identity\r\n"))
            << c.situation << ": " << server.lastRequest.toStdString();
    }
    EXPECT_TRUE(downloadsEntries().isEmpty());

    // What the server itself sends is still received.
    const Outcome ok = runFetch(*lan, fullLink(*s));
    ASSERT_TRUE(ok.result->ok()) << failureOf(ok).toStdString();
    EXPECT_EQ(testsupport::readFile(ok.result->file), "small file");
}

TEST_F(ReceiveTest, APausedReceiveKeepsItsPartialFileThroughAnotherCopysSweepButSaysWhenItWasRemoved)
{
    const QByteArray data = lantest::pattern(2 * kMiB, 23);
    const platform::SymmetricKey key = *platform::SymmetricKey::random();
    platform::AesGcm gcm(key);
    const QByteArray body = *lan::sealFrame(gcm, data.left(kMiB)) + *lan::sealFrame(gcm, data.mid(kMiB));
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                            "\r\nConnection: close\r\n\r\n";
    // The order matters: the first pass leaves one finished file, and the second must leave that
    // same single entry and add none.
    for (const bool removed : {false, true}) {
        // The first part holds the head and exactly one whole frame, 1048576 + 32 bytes. The
        // receiver can write and report that frame before it has to wait.
        PausingSender sender(head + body.left(kMiB + 32), body.mid(kMiB + 32));
        auto outcome = std::make_shared<Outcome>();
        // Calls fetch directly, because runFetch would wait for an end that comes only after
        // release.
        lan->fetch(
            sender.base() + QString("a").repeated(32) + "#k=" + LanTransfer::hex(key),
            [outcome](const LanTransfer::FetchResult& r) {
                platform::MainQueue::shared().post([outcome, r] { outcome->result = r; });
            },
            [outcome](qint64 done, qint64 total) {
                platform::MainQueue::shared().post([outcome, done, total] {
                    outcome->progress.push_back({done, total});
                });
            });
        // Paused after its first frame, for longer than any age rule would wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome->progress.empty(); }, 30000));
        // Only names with a leading dot count, since the finished file of the first pass may
        // already be there.
        const QStringList partial = downloadsEntries().filter(QRegularExpression("^\\."));
        ASSERT_EQ(partial.size(), 1);
        const QString partialPath = downloads.path() + "/" + partial.first();
        // Makes the file look an hour old, so that its age alone would mark it as abandoned.
        ASSERT_TRUE(testsupport::makeHourOld(partialPath));

        // Another copy of the program starts and sweeps the shared Downloads folder; or something else
        // removes the file all the same.
        EXPECT_EQ(platform::removeStalePartials(downloads.path(), QDateTime::currentMSecsSinceEpoch()), 0);
        EXPECT_TRUE(QFile::exists(partialPath));
        if (removed) {
            // The receive goes on after the file is gone, and the loss comes out in the result
            // once the rest has arrived.
            ASSERT_TRUE(QFile::remove(partialPath));
        }

        sender.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->result.has_value(); }, 30000));
        if (removed) {
            EXPECT_EQ(failureOf(*outcome), "文件还没存好就被别的程序删掉了");
            // The entry is the file from the first pass; the failed receive adds nothing under a
            // second name.
            EXPECT_EQ(downloadsEntries(), QStringList{"收到的文件"});
        } else {
            ASSERT_TRUE(outcome->result->ok()) << failureOf(*outcome).toStdString();
            EXPECT_EQ(testsupport::readFile(outcome->result->file), data);
            EXPECT_EQ(downloadsEntries(), QStringList{"收到的文件"});
        }
    }
}

TEST_F(ReceiveTest, AChunkedBodyShowsTheBytesReceivedWithoutATotal)
{
    const QByteArray data = lantest::pattern(3 * kMiB, 24);
    const platform::SymmetricKey key = *platform::SymmetricKey::random();
    platform::AesGcm gcm(key);
    QByteArray body;
    for (qint64 at = 0; at < data.size(); at += kMiB)
        body += *lan::sealFrame(gcm, data.mid(at, kMiB));
    // Chunks that cut across the frames, with an extension, and a trailer.
    QByteArray chunked;
    // Pieces of 100000 bytes don't line up with frames of 1048608, so chunk borders fall inside
    // frames and their length fields don't match each other.
    for (qint64 at = 0; at < body.size(); at += 100000) {
        const QByteArray piece = body.mid(at, 100000);
        // Chunk sizes are hexadecimal: 100000 is written as 186a0, and the last piece of 45824
        // bytes as b300.
        chunked += QByteArray::number(piece.size(), 16) + ";x=1\r\n" + piece + "\r\n";
    }
    chunked += "0\r\nX-Trailer: yes\r\n\r\n";
    // The connection stays open after the body, so the receiver must recognise the end by the zero
    // chunk and its trailer, not by a close.
    ScriptedSender server(
        ScriptedSender::keepsOpen("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked));

    const Outcome o =
        runFetch(*lan, server.base() + QString("b").repeated(32) + "#k=" + LanTransfer::hex(key));
    ASSERT_TRUE(o.result->ok()) << failureOf(o).toStdString();
    EXPECT_EQ(testsupport::readFile(o.result->file), data);
    // A total of -1 says that the length is unknown; the done values are the same as for a body
    // with a length.
    EXPECT_EQ(o.progress, (std::vector<std::pair<qint64, qint64>>{
                              {kMiB, -1}, {2 * kMiB, -1}, {3 * kMiB, -1}, {3 * kMiB, -1}}));
}

// A sender that is busy says so with 503 and when to come back: the receiver comes back then (within
// bounds), a few times, and tells the user that the sender is busy when it never gets a place.
TEST_F(ReceiveTest, ABusySenderIsAskedAgainWhenItSaysAFewTimesBeforeTheUserIsTold)
{
    testsupport::FakeMainQueue queue; // times the waits between the tries
    const QByteArray data = "the file";
    const platform::SymmetricKey key = *platform::SymmetricKey::random();
    platform::AesGcm gcm(key);
    const QByteArray body = *lan::sealFrame(gcm, data);
    const QByteArray served = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
    // The argument is a whole header line with its line end, or empty to leave the header out.
    const auto busy = [](const QByteArray& retryAfter) {
        return "HTTP/1.1 503 Service Unavailable\r\n" + retryAfter +
               "Content-Length: 0\r\nConnection: close\r\n\r\n";
    };
    const QString link = QString("a").repeated(32) + "#k=" + LanTransfer::hex(key);

    // Starts a fetch; its result once it is there.
    const auto start = [&](const QString& base) {
        auto result = std::make_shared<std::optional<LanTransfer::FetchResult>>();
        lan->fetch(base + link,
                   [result](const LanTransfer::FetchResult& r) {
                       platform::MainQueue::shared().post([result, r] { *result = r; });
                   },
                   {});
        return result;
    };
    // Lets the receiver run until it waits for its next try (or has ended), then moves time on.
    const auto waitThenPass = [&](RawResponder& sender, int requests, double seconds) {
        // Time may move only once the next try is waiting in the queue. If it moved earlier, the
        // wait would begin after the jump and the try would not come due.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return sender.requests == requests && queue.pending() > 0; }, 10000));
        queue.advance(seconds);
    };

    struct Case {
        QByteArray retryAfter;
        double wait; // seconds before the next try
    };
    // A missing header, a word or a date all mean 2 seconds. Numbers are kept between 1 and 10, so
    // 0 becomes 1 and 100000 becomes 10.
    const std::vector<Case> cases = {
        {"Retry-After: 3\r\n", 3},    {"", 2},
        {"Retry-After: soon\r\n", 2}, {"Retry-After: Fri, 31 Dec 1999 23:59:59 GMT\r\n", 2},
        {"Retry-After: 0\r\n", 1},    {"Retry-After: 100000\r\n", 10},
    };
    for (const Case& c : cases) {
        // Busy twice and then served, so each case goes through two waits.
        RawResponder sender({busy(c.retryAfter), busy(c.retryAfter), served});
        const auto result = start(sender.base());
        // Stops just short of the due time: for a wait of 3 seconds the clock moves by 2.99, and
        // the missing 0.01 follows below.
        waitThenPass(sender, 1, c.wait - 0.01);
        // Real time for a request sent too early to reach the server, so that the count below
        // would show it.
        QTest::qWait(50);
        EXPECT_EQ(sender.requests, 1) << c.retryAfter.toStdString();
        queue.advance(0.01);
        waitThenPass(sender, 2, c.wait);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The result is posted to the fake queue, which runs its tasks only when told to,
                // so the wait has to run them itself.
                queue.runReady();
                return result->has_value();
            },
            10000));
        ASSERT_TRUE((*result)->ok()) << (*result)->error->msg.toStdString();
        EXPECT_EQ(sender.requests, 3);
        EXPECT_EQ(testsupport::readFile((*result)->file), data);
        // Frees the name for the next case and leaves the folder empty for the last check of the
        // test.
        QFile::remove((*result)->file);
    }

    // Busy every time: four tries in all, and nothing left behind.
    RawResponder always(busy("Retry-After: 1\r\n"));
    const auto result = start(always.base());
    // Passes the three waits after tries 1, 2 and 3. The fourth busy answer schedules no further
    // try and ends the fetch.
    for (int tries = 1; tries < 4; ++tries)
        waitThenPass(always, tries, 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            queue.runReady();
            return result->has_value();
        },
        10000));
    // Four requests are the first try and the three repeats that the message speaks of.
    EXPECT_EQ(always.requests, 4);
    ASSERT_FALSE((*result)->ok());
    EXPECT_EQ((*result)->error->msg.toStdString(),
              "对面正忙，同时来下载的人太多；已经自动重试了 3 次，请过一会儿再试");
    EXPECT_TRUE(downloadsEntries().isEmpty());
}
