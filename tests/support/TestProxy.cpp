/*
 * Acts as an HTTP or SOCKS5 proxy on a free local port, but leads each tunnel to one fixed local
 * port whatever host was asked for, so the names need not exist. Each connection gathers bytes in
 * its Client until readHttp() or readSocks() finds a complete request. openTunnel() then records
 * it and connects upstream, and relay() copies bytes both ways. It runs on signals, so the owning
 * thread needs its event loop.
 */
#include "support/TestProxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>
#include <memory>

namespace testsupport {

struct TestProxy::Client {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    int socksStage = 0; // 0 greeting, 1 login, 2 request, 3 tunnel
    bool tunnel = false;
};

TestProxy::TestProxy(Kind kind, quint16 upstreamPort)
    : kind_(kind), upstreamPort_(upstreamPort), server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &TestProxy::accept);
}

TestProxy::~TestProxy() = default;

void TestProxy::requireLogin(const QString& user, const QString& password)
{
    user_ = user;
    password_ = password;
}

quint16 TestProxy::port() const
{
    return server_->serverPort();
}

QString TestProxy::address(bool withLogin) const
{
    // Percent-encoded so that a ':' or '@' in the login does not break the address: user "a@b"
    // becomes "a%40b".
    const QString login = withLogin && !user_.isEmpty()
                              ? QString::fromLatin1(QUrl::toPercentEncoding(user_) + ':' +
                                                    QUrl::toPercentEncoding(password_) + '@')
                              : QString();
    return (kind_ == Kind::Socks5 ? QStringLiteral("socks5h://") : QStringLiteral("http://")) + login +
           QStringLiteral("127.0.0.1:") + QString::number(port());
}

void TestProxy::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto client = std::make_shared<Client>();
        client->socket = socket;
        connect(socket, &QTcpSocket::readyRead, socket, [this, client] {
            // From here on the bytes stay in the socket for openTunnel() and relay(); taken here,
            // they would be lost to the tunnel.
            if (client->tunnel)
                return;
            client->buffer += client->socket->readAll();
            if (kind_ == Kind::Socks5)
                readSocks(*client);
            else
                readHttp(*client);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestProxy::readHttp(Client& c)
{
    // The headers may come in pieces; the buffer is left as it is until the blank line is there.
    const qsizetype end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = c.buffer.left(end + 4);
    const QByteArray rest = c.buffer.mid(end + 4);
    c.buffer.clear();
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    if (request.size() != 3) {
        c.socket->disconnectFromHost();
        return;
    }
    if (!user_.isEmpty()) {
        const QByteArray expected = "basic " + (user_ + u':' + password_).toUtf8().toBase64();
        bool authorised = false;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("proxy-authorization:"))
                authorised = line.mid(line.indexOf(':') + 1).trimmed().toLower() == expected.toLower();
        }
        if (!authorised) {
            c.socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                            "Proxy-Authenticate: Basic realm=\"test\", charset=\"UTF-8\"\r\nContent-Length: 0\r\n\r\n");
            // The connection stays open, so the client can send the request again with its login.
            c.buffer = rest;
            return;
        }
    }
    const QByteArray& method = request.at(0);
    const QByteArray& target = request.at(1);
    if (method == "CONNECT") {
        // The client may already have sent bytes meant for the far end; rest carries them along.
        openTunnel(c, QStringLiteral("CONNECT ") + QString::fromLatin1(target),
                   "HTTP/1.1 200 Connection established\r\n\r\n", rest);
        return;
    }
    // A plain request, in absolute form: passed on in origin form.
    const QUrl url(QString::fromLatin1(target));
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // A target with path /x and query q=1 gives "GET /x?q=1 HTTP/1.1". The headers follow
    // unchanged; the + 1 skips the line feed that split() removed.
    QByteArray forward = method + ' ' + path + ' ' + request.at(2) + "\r\n" + head.mid(lines.value(0).size() + 1);
    openTunnel(c, QString::fromLatin1(method + ' ' + target), {}, forward + rest);
}

// The stages are separate ifs, not a chain, so messages that arrive together are handled in one
// call. Each stage returns without consuming anything while its message is incomplete.
void TestProxy::readSocks(Client& c)
{
    QByteArray& b = c.buffer;
    if (c.socksStage == 0) {
        // Version, count, then that many methods: 05 01 00 is complete at 2 + 1 = 3 bytes.
        if (b.size() < 2 || b.size() < 2 + uchar(b.at(1)))
            return;
        const QByteArray methods = b.mid(2, uchar(b.at(1)));
        b.remove(0, 2 + methods.size());
        // Method 0 means no login, 2 means user name and password.
        const char wanted = user_.isEmpty() ? 0 : 2;
        if (!methods.contains(wanted)) {
            c.socket->write(QByteArray("\x05\xff", 2));
            c.socket->disconnectFromHost();
            return;
        }
        c.socket->write(QByteArray("\x05", 1) + QByteArray(1, wanted));
        c.socksStage = wanted == 2 ? 1 : 2;
    }
    if (c.socksStage == 1) {
        // Version, then user and password, each after its length: "ab" with "xyz" takes 3 + 2 + 3
        // = 8 bytes. The second test must pass before the password's length, at index 2 + 2, can
        // be read.
        if (b.size() < 2 || b.size() < 3 + uchar(b.at(1)) || b.size() < 3 + uchar(b.at(1)) + uchar(b.at(2 + uchar(b.at(1)))))
            return;
        const int userLength = uchar(b.at(1));
        const QByteArray user = b.mid(2, userLength);
        const int passwordLength = uchar(b.at(2 + userLength));
        const QByteArray password = b.mid(3 + userLength, passwordLength);
        b.remove(0, 3 + userLength + passwordLength);
        const bool ok = user == user_.toUtf8() && password == password_.toUtf8();
        c.socket->write(QByteArray("\x01", 1) + QByteArray(1, ok ? 0 : 1));
        if (!ok) {
            c.socket->disconnectFromHost();
            return;
        }
        c.socksStage = 2;
    }
    if (c.socksStage == 2) {
        if (b.size() < 5)
            return;
        const uchar type = uchar(b.at(3));
        // IPv4 takes 4 bytes, IPv6 16, a name its length byte and itself: "a.test" gives 1 + 6 =
        // 7, so the whole request is 4 + 7 + 2 = 13 bytes with the port.
        const int addressLength = type == 1 ? 4 : type == 4 ? 16 : 1 + uchar(b.at(4));
        if (b.size() < 4 + addressLength + 2)
            return;
        QString host;
        if (type == 3)
            host = QString::fromLatin1(b.mid(5, addressLength - 1));
        else if (type == 1)
            host = QHostAddress(qFromBigEndian<quint32>(b.constData() + 4)).toString();
        else
            host = QHostAddress(reinterpret_cast<const quint8*>(b.constData() + 4)).toString();
        const quint16 port = qFromBigEndian<quint16>(b.constData() + 4 + addressLength);
        const QByteArray rest = b.mid(4 + addressLength + 2);
        b.clear();
        c.socksStage = 3;
        // The reply reports success with an all-zero bound address; its length is given because it
        // holds zero bytes.
        openTunnel(c, QStringLiteral("SOCKS5 %1:%2").arg(host).arg(port),
                   QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10), rest);
    }
}

void TestProxy::openTunnel(Client& c, const QString& record, const QByteArray& reply, const QByteArray& forward)
{
    requests_ << record;
    c.tunnel = true;
    QTcpSocket* client = c.socket;
    auto* upstream = new QTcpSocket(this);
    // The reply waits until upstream is connected and is written before relay() starts, so no
    // upstream byte can come ahead of it. reply and forward are captured by value, as the caller's
    // may be gone by then.
    connect(upstream, &QTcpSocket::connected, upstream, [this, client, upstream, reply, forward] {
        if (!reply.isEmpty())
            client->write(reply);
        if (!forward.isEmpty())
            upstream->write(forward);
        relay(client, upstream);
        relay(upstream, client);
        // What the client sent while the tunnel was being made.
        if (client->bytesAvailable() > 0)
            upstream->write(client->readAll());
    });
    // This covers a refused connection too: the client is then closed without a reply.
    connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
    connect(upstream, &QTcpSocket::disconnected, upstream, &QObject::deleteLater);
    upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
}

void TestProxy::relay(QTcpSocket* from, QTcpSocket* to)
{
    // One direction only, hence the two calls. With the receiver as context, the link ends when
    // either socket is deleted.
    connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
    connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
}

} // namespace testsupport
