#include "platform/WsConn.h"

#include "platform/MainQueue.h"
#include "platform/NetworkRoute.h"
#include "platform/WsFrames.h"

#include <QHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>
#include <QtEndian>
#include <optional>

namespace platform {

namespace {

// More than any real handshake answer: a server that keeps talking without ending its head is cut.
constexpr qsizetype kMaxAnswerHead = 16 * 1024;
// How long a connection we leave may take to answer our close frame.
constexpr int kGoodbyeMs = 5000;
constexpr quint16 kNormalClose = 1000;
constexpr quint16 kGoingAway = 1001;
constexpr quint16 kProtocolError = 1002;

QString describe(QAbstractSocket::SocketError error, const QString& detail, const QString& proxy)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("服务器断开了连接");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("找不到服务器");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("连接超时");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("网络出错了");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("安全连接握手失败");
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理连不上（") + proxy + QStringLiteral("：") + detail + QStringLiteral("）");
    default:
        return QStringLiteral("连接出错（") + detail + QStringLiteral("）");
    }
}

QByteArray handshakeRequest(const QUrl& url, const QByteArray& key)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (!target.startsWith('/'))
        target.prepend('/');
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
           "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

bool hasToken(const QByteArray& list, const QByteArray& token)
{
    const QList<QByteArray> items = list.toLower().split(',');
    return std::any_of(items.begin(), items.end(), [&](const QByteArray& i) { return i.trimmed() == token; });
}

// Why the head of the server's answer to the handshake is no acceptance; empty when it is one. We
// asked for no extension and no subprotocol, so an answer that names one is no acceptance either.
QString refusalOf(const QByteArray& head, const QByteArray& key)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/"))
        return QStringLiteral("服务器的握手应答不对");
    if (status[1] != "101")
        return QStringLiteral("服务器没有接受连接（HTTP %1）").arg(QString::fromLatin1(status[1].left(3)));
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const bool accepted =
        fields.value("upgrade").toLower() == "websocket" && hasToken(fields.value("connection"), "upgrade") &&
        fields.value("sec-websocket-accept") == wsAcceptFor(key) &&
        !fields.contains("sec-websocket-extensions") && !fields.contains("sec-websocket-protocol");
    return accepted ? QString() : QStringLiteral("服务器的握手应答不对");
}

QByteArray closePayload(quint16 code)
{
    uchar bytes[2];
    qToBigEndian(code, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), 2);
}

QByteArray frame(WsOpcode opcode, QByteArrayView payload)
{
    return wsClientFrame(opcode, payload, QRandomGenerator::system()->generate());
}

} // namespace

struct QtWsConn::Private {
    Events events;
    QPointer<QTcpSocket> socket;
    QByteArray key;    // our Sec-WebSocket-Key
    QByteArray answer; // the head of the server's handshake answer, as far as it came
    WsFrameReader reader{kMaxMessageBytes};
    QStringList waiting; // frames sent before the handshake finished
    bool open = false;
    bool over = false;       // failed or closed: nothing more arrives
    bool closedByUs = false; // close() was called: nothing more is reported at all

    void connectTo(const QUrl& url, const std::weak_ptr<Private>& self);
    void readable();
    bool takeAnswer(QByteArray& bytes);
    void opened();
    void take(const WsFrameReader::Message& message);
    void takeText(const QByteArray& bytes);
    void takeClose(const QByteArray& payload);
    bool write(WsOpcode opcode, QByteArrayView payload);
    void fail(const QString& reason, std::optional<quint16> closeCode = std::nullopt);
    void dispose(std::optional<quint16> closeCode);
};

void QtWsConn::Private::connectTo(const QUrl& url, const std::weak_ptr<Private>& self)
{
    const NetworkRoutes::Route route = NetworkRoutes::fromEnvironment().routeTo(url);
    if (!route.problem.isEmpty()) {
        // Reported as any failure is, later on the main queue, never from inside the constructor.
        MainQueue::shared().post([self, problem = route.problem] {
            if (const auto d = self.lock())
                d->fail(problem);
        });
        return;
    }
    const bool secure = url.scheme() == QStringLiteral("wss");
    QTcpSocket* s = secure ? new QSslSocket() : new QTcpSocket();
    socket = s;
    // Through an HTTP proxy the socket asks for a tunnel with CONNECT; through SOCKS5 it connects.
    s->setProxy(route.proxy);
    const QString proxy = route.describe();
    const QByteArray request = handshakeRequest(url, key);
    const auto ready = [self, request] {
        const auto d = self.lock();
        if (d && !d->over)
            d->socket->write(request);
    };
    if (secure)
        QObject::connect(static_cast<QSslSocket*>(s), &QSslSocket::encrypted, s, ready);
    else
        QObject::connect(s, &QTcpSocket::connected, s, ready);
    QObject::connect(s, &QIODevice::readyRead, s, [self] {
        if (const auto d = self.lock())
            d->readable();
    });
    QObject::connect(s, &QAbstractSocket::errorOccurred, s, [self, s, proxy](QAbstractSocket::SocketError error) {
        if (const auto d = self.lock())
            d->fail(describe(error, s->errorString(), proxy));
    });
    QObject::connect(s, &QAbstractSocket::disconnected, s, [self] {
        if (const auto d = self.lock())
            d->fail(describe(QAbstractSocket::RemoteHostClosedError, {}, {}));
    });
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure)
        static_cast<QSslSocket*>(s)->connectToHostEncrypted(url.host(), port);
    else
        s->connectToHost(url.host(), port);
}

void QtWsConn::Private::readable()
{
    if (over || !socket)
        return;
    QByteArray bytes = socket->readAll();
    if (!open && !takeAnswer(bytes))
        return;
    for (const WsFrameReader::Message& message : reader.read(bytes)) {
        if (over)
            return; // a handler closed the connection
        take(message);
    }
}

// Reads the handshake answer; once it is complete and accepts, opens the connection and leaves in
// `bytes` what came after it.
bool QtWsConn::Private::takeAnswer(QByteArray& bytes)
{
    answer += bytes;
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0 && answer.size() <= kMaxAnswerHead)
        return false;
    const QString refusal = end < 0 || end > kMaxAnswerHead ? QStringLiteral("服务器的握手应答不对")
                                                            : refusalOf(answer.left(end), key);
    if (!refusal.isEmpty()) {
        fail(refusal);
        return false;
    }
    bytes = answer.mid(end + 4);
    answer.clear();
    opened();
    return !over;
}

void QtWsConn::Private::opened()
{
    open = true;
    const QStringList frames = std::exchange(waiting, {});
    for (const QString& text : frames) {
        if (!write(WsOpcode::Text, text.toUtf8()) && events.sendFailed)
            events.sendFailed(QStringLiteral("连接已断开"));
        if (over)
            return;
    }
}

void QtWsConn::Private::take(const WsFrameReader::Message& message)
{
    using Kind = WsFrameReader::Kind;
    switch (message.kind) {
    case Kind::Text:
        takeText(message.payload);
        break;
    case Kind::Binary:
        if (events.binary)
            events.binary(message.payload);
        break;
    case Kind::Ping: // the server's keep-alive
        write(WsOpcode::Pong, message.payload);
        break;
    case Kind::Pong:
        break;
    case Kind::Close:
        takeClose(message.payload);
        break;
    case Kind::TooLarge:
        if (events.dropped)
            events.dropped(QStringLiteral("消息超过 16 MiB，没有收下"));
        break;
    case Kind::Broken:
        fail(QStringLiteral("服务器发来的数据格式不对"), kProtocolError);
        break;
    }
}

// The whole message is checked, never one fragment alone. Text that is not UTF-8 does not end the
// connection: the server would send it again after every reconnect. It goes on as its bytes.
void QtWsConn::Private::takeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        if (events.binary)
            events.binary(bytes);
    } else if (events.text) {
        events.text(text);
    }
}

void QtWsConn::Private::takeClose(const QByteArray& payload)
{
    const quint16 code = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : kNormalClose;
    fail(code == kNormalClose ? QStringLiteral("服务器关闭了连接")
                              : QStringLiteral("连接断开了（代码 %1）").arg(code),
         code);
}

bool QtWsConn::Private::write(WsOpcode opcode, QByteArrayView payload)
{
    return socket && open && socket->write(frame(opcode, payload)) > 0;
}

void QtWsConn::Private::fail(const QString& reason, std::optional<quint16> closeCode)
{
    if (over)
        return;
    over = true;
    const QStringList unsent = std::exchange(waiting, {});
    for (qsizetype i = 0; i < unsent.size(); ++i) {
        if (events.sendFailed)
            events.sendFailed(reason);
    }
    dispose(closeCode);
    if (events.failed)
        events.failed(reason);
}

// Lets go of the socket. An open one sends its close frame when given a code, and is deleted once the
// server has ended the connection (or after a few seconds); any other is cut at once.
void QtWsConn::Private::dispose(std::optional<quint16> closeCode)
{
    QTcpSocket* s = socket.data();
    socket.clear();
    if (!s)
        return;
    s->disconnect();
    if (closeCode && open && s->state() == QAbstractSocket::ConnectedState) {
        s->write(frame(WsOpcode::Close, closePayload(*closeCode)));
        // What the server still sends, its own close frame included, no longer matters.
        QObject::connect(s, &QIODevice::readyRead, s, [s] { s->readAll(); });
        QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
        QTimer::singleShot(kGoodbyeMs, s, [s] {
            s->abort();
            s->deleteLater();
        });
    } else {
        s->abort();
        s->deleteLater();
    }
}

QtWsConn::QtWsConn(const QUrl& url, Events events) : d_(std::make_shared<Private>())
{
    d_->events = std::move(events);
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
    d_->key = nonce.toBase64();

    const std::weak_ptr<Private> weak = d_;
    // The handshake gets a fixed time; a server that accepts and then says nothing must not keep the
    // session waiting forever.
    MainQueue::shared().after(kHandshakeSeconds, [weak] {
        const auto d = weak.lock();
        if (d && !d->open)
            d->fail(QStringLiteral("连接超时"));
    });
    d_->connectTo(url, weak);
}

QtWsConn::~QtWsConn()
{
    close();
}

void QtWsConn::sendText(const QString& text)
{
    Private& d = *d_;
    if (d.closedByUs)
        return;
    if (d.over) {
        if (d.events.sendFailed)
            d.events.sendFailed(QStringLiteral("连接已断开"));
        return;
    }
    if (!d.open) {
        d.waiting << text;
        return;
    }
    if (!d.write(WsOpcode::Text, text.toUtf8()) && d.events.sendFailed)
        d.events.sendFailed(QStringLiteral("连接已断开"));
}

void QtWsConn::close()
{
    Private& d = *d_;
    if (d.over)
        return;
    d.over = true;
    d.closedByUs = true;
    d.waiting.clear();
    d.dispose(kGoingAway);
}

WsConnFactory QtWsConn::factory()
{
    return [](const QUrl& url, Events events) -> std::unique_ptr<WsConn> {
        return std::make_unique<QtWsConn>(url, std::move(events));
    };
}

} // namespace platform
