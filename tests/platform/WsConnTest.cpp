#include "platform/WsConn.h"
#include "support/Barriers.h"
#include "support/FakeMainQueue.h"
#include "support/TownServer.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>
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
    QStringList drops;

    platform::WsConn::Events events()
    {
        return {[this](const QString& t) { texts << t; }, [this](const QByteArray& b) { binaries << b; },
                [this](const QString& r) { failures << r; }, [this](const QString& r) { sendFailures << r; },
                [this](const QString& r) { drops << r; }};
    }
};

QUrl socketOf(quint16 port)
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port));
}

QUrl socketOf(const TownServer& town)
{
    return socketOf(town.port());
}

bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

// Qt's own WebSocket server, holding the one connection the test makes.
struct QtServer {
    QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    QWebSocket* peer = nullptr;
    QStringList texts; // what the client sent

    QtServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            peer->setParent(&server);
            QObject::connect(peer, &QWebSocket::textMessageReceived,
                             [this](const QString& t) { texts << t; });
        });
    }
    QUrl url() const { return socketOf(server.serverPort()); }
};

// A server written out by hand, for what Qt's server never sends: text that is not UTF-8, frames that
// break the rules, handshake answers that are wrong.
struct HandServer {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray request; // the client's handshake
    QByteArray heard;   // the bytes the client sent after its handshake

    // The answer a server gives to a handshake, given the client's Sec-WebSocket-Key.
    std::function<QByteArray(const QByteArray& key)> answer = [](const QByteArray& key) {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               acceptOf(key) + "\r\n\r\n";
    };

    HandServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { read(); });
        });
    }
    QUrl url() const { return socketOf(server.serverPort()); }

    static QByteArray acceptOf(const QByteArray& key)
    {
        return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                        QCryptographicHash::Sha1)
            .toBase64();
    }
    // One unmasked server frame.
    static QByteArray frame(int opcode, const QByteArray& payload, bool fin = true)
    {
        QByteArray f(1, char((fin ? 0x80 : 0) | opcode));
        if (payload.size() < 126) {
            f += char(payload.size());
        } else {
            f += char(127);
            uchar length[8];
            qToBigEndian(quint64(payload.size()), length);
            f += QByteArray(reinterpret_cast<const char*>(length), 8);
        }
        return f + payload;
    }

    void read()
    {
        const QByteArray bytes = peer->readAll();
        if (!request.endsWith("\r\n\r\n")) {
            request += bytes;
            const QByteArray key = keyOf(request);
            if (request.endsWith("\r\n\r\n"))
                peer->write(answer(key));
            return;
        }
        heard += bytes;
    }
    static QByteArray keyOf(const QByteArray& request)
    {
        for (const QByteArray& line : request.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                return line.mid(line.indexOf(':') + 1).trimmed();
        }
        return {};
    }
    // The opcode and unmasked payload of every short frame the client sent.
    QList<std::pair<int, QByteArray>> clientFrames() const
    {
        QList<std::pair<int, QByteArray>> frames;
        for (qsizetype at = 0; at + 6 <= heard.size();) {
            const int length = heard[at + 1] & 0x7F; // the tests only read frames under 126 bytes
            const QByteArray mask = heard.mid(at + 2, 4);
            QByteArray payload = heard.mid(at + 6, length);
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ mask[i % 4]);
            frames.append({heard[at] & 0x0F, payload});
            at += 6 + length;
        }
        return frames;
    }
};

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

// Only the whole message has to be valid UTF-8: a server may cut a character between fragments.
TEST(QtWsConn, ATextMessageFragmentedInsideACharacterArrivesWhole)
{
    struct Case {
        int frameSize;
        int asciiFirst; // moves the cut within the character
        QString unit;
    };
    const QString cjk = QStringLiteral("青");
    const QString emoji = QStringLiteral("😀");
    for (const Case& c : {Case{512 * 1024, 0, cjk}, Case{512 * 1024, 1, cjk}, Case{512 * 1024, 1, emoji},
                          Case{1001, 0, cjk}}) {
        QtServer server;
        Heard heard;
        QtWsConn conn(server.url(), heard.events());
        ASSERT_TRUE(waitFor([&] { return server.peer; }));
        const QString unit = c.unit.repeated(20) + QStringLiteral("chat ");
        const QString line =
            QString(c.asciiFirst, u'a') + unit.repeated(600 * 1024 / unit.toUtf8().size() + 1);
        server.peer->setOutgoingFrameSize(c.frameSize);
        server.peer->sendTextMessage(line);
        ASSERT_TRUE(waitFor([&] { return !heard.texts.isEmpty() || !heard.failures.isEmpty(); }));
        EXPECT_EQ(heard.failures, QStringList()) << c.frameSize << " " << c.asciiFirst;
        ASSERT_EQ(heard.texts.size(), 1);
        EXPECT_TRUE(heard.texts[0] == line);
    }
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
    // The server records the close once the connection is gone: no frame can follow it.
    ASSERT_TRUE(testsupport::handlePostedEvents());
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
    ASSERT_TRUE(testsupport::handlePostedEvents()); // the failed socket is deleted by then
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
    ASSERT_TRUE(testsupport::handlePostedEvents()); // the lost socket is deleted by then
    EXPECT_EQ(heard.failures, QStringList{"服务器断开了连接"});
}

TEST(QtWsConn, AServerThatClosesFailsOnceWithItsCode)
{
    struct Case {
        QWebSocketProtocol::CloseCode code;
        QString failure;
    };
    for (const Case& c : {Case{QWebSocketProtocol::CloseCodeNormal, "服务器关闭了连接"},
                          Case{QWebSocketProtocol::CloseCodeBadOperation, "连接断开了（代码 1011）"}}) {
        QtServer server;
        Heard heard;
        QtWsConn conn(server.url(), heard.events());
        ASSERT_TRUE(waitFor([&] { return server.peer; }));
        QSignalSpy gone(server.peer, &QWebSocket::disconnected);
        server.peer->close(c.code);
        ASSERT_TRUE(waitFor([&] { return !heard.failures.isEmpty(); }));
        ASSERT_TRUE(waitFor([&] { return gone.size() == 1; })); // the closing handshake finished
        EXPECT_EQ(server.peer->closeCode(), c.code);
        conn.sendText("{}");
        EXPECT_EQ(heard.failures, QStringList{c.failure});
        EXPECT_EQ(heard.sendFailures, QStringList{"连接已断开"});
    }
}

TEST(QtWsConn, APingIsAnsweredWithItsPayload)
{
    QtServer server;
    Heard heard;
    QtWsConn conn(server.url(), heard.events());
    ASSERT_TRUE(waitFor([&] { return server.peer; }));
    QSignalSpy pongs(server.peer, &QWebSocket::pong);
    server.peer->ping("still there?");
    ASSERT_TRUE(waitFor([&] { return pongs.size() == 1; }));
    EXPECT_EQ(pongs[0][1].toByteArray(), "still there?");
    EXPECT_TRUE(heard.failures.isEmpty());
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

// The cap counts the whole message, however the server splits it, and the connection stays.
TEST(QtWsConn, AMessageOverSixteenMebibytesIsDroppedAndTheConnectionStays)
{
    for (const int frameSize : {int(QtWsConn::kMaxMessageBytes) + 64, 1024 * 1024}) {
        QtServer server;
        Heard heard;
        QtWsConn conn(server.url(), heard.events());
        ASSERT_TRUE(waitFor([&] { return server.peer; }));
        server.peer->setOutgoingFrameSize(frameSize);
        server.peer->sendTextMessage(QString(int(QtWsConn::kMaxMessageBytes), u'a')); // just fits
        server.peer->sendTextMessage(QString(int(QtWsConn::kMaxMessageBytes) + 1, u'a'));
        server.peer->sendTextMessage(QStringLiteral("{\"t\":\"after\"}"));
        ASSERT_TRUE(waitFor([&] { return heard.texts.size() == 2 || !heard.failures.isEmpty(); }));
        EXPECT_EQ(heard.failures, QStringList()) << frameSize;
        EXPECT_EQ(heard.texts[0].size(), int(QtWsConn::kMaxMessageBytes));
        EXPECT_EQ(heard.texts.value(1), "{\"t\":\"after\"}");
        EXPECT_EQ(heard.drops, QStringList{"消息超过 16 MiB，没有收下"});
        conn.sendText("{\"t\":\"still here\"}");
        ASSERT_TRUE(waitFor([&] { return server.texts.size() == 1; }));
    }
}

// RFC 6455 would end the connection; the server would then send the same message after every
// reconnect. The bytes go on as a data message instead.
TEST(QtWsConn, ATextMessageThatIsNotUtf8ArrivesAsItsBytesAndTheConnectionStays)
{
    HandServer server;
    Heard heard;
    QtWsConn conn(server.url(), heard.events());
    conn.sendText("hello");
    ASSERT_TRUE(waitFor([&] { return server.heard.size() > 0; }));
    const QByteArray cut = QStringLiteral("青").toUtf8().left(2);
    server.peer->write(HandServer::frame(0x1, "{\"t\":\"chat\",\"x\":\"" + cut + "\"}"));
    server.peer->write(HandServer::frame(0x1, "{\"t\":\"ok\"}"));
    ASSERT_TRUE(waitFor([&] { return !heard.texts.isEmpty() || !heard.failures.isEmpty(); }));
    EXPECT_EQ(heard.binaries, QList<QByteArray>{"{\"t\":\"chat\",\"x\":\"" + cut + "\"}"});
    EXPECT_EQ(heard.texts, QStringList{"{\"t\":\"ok\"}"});
    EXPECT_TRUE(heard.failures.isEmpty());
}

TEST(QtWsConn, BrokenFramingFailsOnceWithAProtocolError)
{
    const QList<QByteArray> broken = {
        HandServer::frame(0x3, "x"),              // an opcode that does not exist
        HandServer::frame(0x0, "x"),              // a continuation with nothing to continue
        QByteArray("\x81\x81", 2) + "abcd" + "x", // a masked server frame
        HandServer::frame(0x1, "a", false) + HandServer::frame(0x1, "b"), // a new message inside one
        HandServer::frame(0x9, QByteArray(126, 'p')),                     // a ping over 125 bytes
    };
    for (const QByteArray& bytes : broken) {
        HandServer server;
        Heard heard;
        QtWsConn conn(server.url(), heard.events());
        conn.sendText("hello");
        ASSERT_TRUE(waitFor([&] { return server.heard.size() > 0; }));
        server.peer->write(bytes);
        ASSERT_TRUE(waitFor([&] { return !heard.failures.isEmpty(); }));
        ASSERT_TRUE(waitFor([&] { return server.clientFrames().size() == 2; })) << bytes.toHex().constData();
        EXPECT_EQ(server.clientFrames()[1], (std::pair<int, QByteArray>{0x8, QByteArray("\x03\xea", 2)}));
        EXPECT_EQ(heard.failures, QStringList{"服务器发来的数据格式不对"});
        EXPECT_TRUE(heard.texts.isEmpty());
    }
}

TEST(QtWsConn, AHandshakeAnswerThatIsNotAnAcceptanceFails)
{
    struct Case {
        QByteArray answer; // "KEY" stands for the right Sec-WebSocket-Accept
        QString failure;
    };
    const QByteArray good = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: KEY\r\n\r\n";
    const std::vector<Case> cases = {
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "服务器没有接受连接（HTTP 403）"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: d3Jvbmc=\r\n\r\n",
         "服务器的握手应答不对"},
        {"HTTP/1.1 101 OK\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: KEY\r\n\r\n",
         "服务器的握手应答不对"},
        {"HTTP/1.1 101 OK\r\n" + QByteArray(20000, 'x'), "服务器的握手应答不对"},
        {"HTTP/1.1 101 Switching Protocols\r\n" + good, ""},
    };
    for (const Case& c : cases) {
        HandServer server;
        server.answer = [&c](const QByteArray& key) {
            return QByteArray(c.answer).replace("KEY", HandServer::acceptOf(key));
        };
        Heard heard;
        QtWsConn conn(server.url(), heard.events());
        conn.sendText("hello");
        ASSERT_TRUE(waitFor([&] { return !heard.failures.isEmpty() || server.heard.size() > 0; }));
        EXPECT_EQ(heard.failures.value(0), c.failure) << c.answer.left(40).constData();
        EXPECT_EQ(heard.sendFailures.size(), c.failure.isEmpty() ? 0 : 1);
    }
}

TEST(QtWsConn, TheHandshakeAsksForTheAddressedPathAndHost)
{
    HandServer server;
    Heard heard;
    QUrl url = server.url();
    url.setPath(QStringLiteral("/town/ws"));
    url.setQuery(QStringLiteral("a=1"));
    QtWsConn conn(url, heard.events());
    ASSERT_TRUE(waitFor([&] { return server.request.endsWith("\r\n\r\n"); }));
    EXPECT_TRUE(server.request.startsWith("GET /town/ws?a=1 HTTP/1.1\r\n"));
    EXPECT_TRUE(server.request.contains(
        QStringLiteral("\r\nHost: 127.0.0.1:%1\r\n").arg(server.server.serverPort()).toUtf8()));
    EXPECT_TRUE(server.request.contains("\r\nSec-WebSocket-Version: 13\r\n"));
    EXPECT_EQ(QByteArray::fromBase64(HandServer::keyOf(server.request)).size(), 16);
}

// wss:// goes through TLS with the certificates the system trusts: a server whose certificate they do
// not vouch for is refused, and one they do speaks as over ws://.
TEST(QtWsConn, ASecureAddressTrustsOnlyCertificatesTheSystemTrusts)
{
    QTemporaryDir dir;
    const QString key = dir.filePath("key.pem"), cert = dir.filePath("cert.pem");
    ASSERT_EQ(QProcess::execute("openssl",
                                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    QFile keyFile(key), certFile(cert);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    const QSslCertificate certificate(certFile.readAll());
    tls.setLocalCertificate(certificate);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(system); });
    for (const bool trusted : {false, true}) {
        if (trusted) {
            QSslConfiguration trusting = system;
            trusting.addCaCertificate(certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::SecureMode);
        server.setSslConfiguration(tls);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QStringList serverHeard;
        QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
            QWebSocket* peer = server.nextPendingConnection();
            peer->setParent(&server);
            QObject::connect(peer, &QWebSocket::textMessageReceived,
                             [&serverHeard](const QString& t) { serverHeard << t; });
        });
        Heard heard;
        QtWsConn conn(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(server.serverPort())), heard.events());
        conn.sendText(QStringLiteral("你好"));
        ASSERT_TRUE(waitFor([&] { return !heard.failures.isEmpty() || !serverHeard.isEmpty(); }));
        EXPECT_EQ(heard.failures, trusted ? QStringList() : QStringList{"安全连接握手失败"});
        EXPECT_EQ(serverHeard, trusted ? QStringList{"你好"} : QStringList());
    }
}
