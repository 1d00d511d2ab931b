#include "platform/WsConn.h"

#include "platform/MainQueue.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWebSocket>

namespace platform {

namespace {

QString describe(QAbstractSocket::SocketError error, const QString& detail)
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
        return QStringLiteral("代理连不上");
    default:
        return QStringLiteral("连接出错（") + detail + QStringLiteral("）");
    }
}

} // namespace

struct QtWsConn::Private {
    Events events;
    QPointer<QWebSocket> socket;
    QStringList waiting; // frames sent before the handshake finished
    bool open = false;
    bool over = false;       // failed or closed: nothing more arrives
    bool closedByUs = false; // close() was called: nothing more is reported at all

    void fail(const QString& reason)
    {
        if (over)
            return;
        over = true;
        const QStringList unsent = std::exchange(waiting, {});
        for (qsizetype i = 0; i < unsent.size(); ++i) {
            if (events.sendFailed)
                events.sendFailed(reason);
        }
        dispose(false);
        if (events.failed)
            events.failed(reason);
    }

    // Lets go of the socket. An open one says goodbye with 1001 and is deleted once the server has
    // answered (or after a few seconds); one that never opened is cut at once.
    void dispose(bool goingAway)
    {
        QWebSocket* s = socket.data();
        socket.clear();
        if (!s)
            return;
        s->disconnect();
        if (goingAway && s->state() == QAbstractSocket::ConnectedState) {
            QObject::connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
            QTimer::singleShot(5000, s, [s] {
                s->abort();
                s->deleteLater();
            });
            s->close(QWebSocketProtocol::CloseCodeGoingAway);
        } else {
            s->abort();
            s->deleteLater();
        }
    }
};

QtWsConn::QtWsConn(const QUrl& url, Events events) : d_(std::make_shared<Private>())
{
    d_->events = std::move(events);
    auto* s = new QWebSocket();
    d_->socket = s;
    s->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    s->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);

    const std::weak_ptr<Private> weak = d_;
    QObject::connect(s, &QWebSocket::connected, s, [weak] {
        const auto d = weak.lock();
        if (!d || d->over)
            return;
        d->open = true;
        const QStringList frames = std::exchange(d->waiting, {});
        for (const QString& frame : frames) {
            if (d->socket && d->socket->sendTextMessage(frame) <= 0 && d->events.sendFailed)
                d->events.sendFailed(QStringLiteral("连接已断开"));
        }
    });
    QObject::connect(s, &QWebSocket::textMessageReceived, s, [weak](const QString& text) {
        const auto d = weak.lock();
        if (d && !d->over && d->events.text)
            d->events.text(text);
    });
    QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [weak](const QByteArray& bytes) {
        const auto d = weak.lock();
        if (d && !d->over && d->events.binary)
            d->events.binary(bytes);
    });
    QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), s,
                     [weak, s](QAbstractSocket::SocketError error) {
                         if (const auto d = weak.lock())
                             d->fail(describe(error, s->errorString()));
                     });
    QObject::connect(s, &QWebSocket::disconnected, s, [weak, s] {
        const auto d = weak.lock();
        if (!d)
            return;
        if (!d->open)
            d->fail(s->error() == QAbstractSocket::UnknownSocketError
                        ? QStringLiteral("连接没能建立")
                        : describe(s->error(), s->errorString()));
        else if (s->closeCode() != QWebSocketProtocol::CloseCodeNormal)
            d->fail(QStringLiteral("连接断开了（代码 %1）").arg(int(s->closeCode())));
        else
            d->fail(QStringLiteral("服务器关闭了连接"));
    });

    // The handshake gets a fixed time; a server that accepts and then says nothing must not keep the
    // session waiting forever.
    MainQueue::shared().after(kHandshakeSeconds, [weak] {
        const auto d = weak.lock();
        if (d && !d->open)
            d->fail(QStringLiteral("连接超时"));
    });

    s->open(url);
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
    if (d.socket->sendTextMessage(text) <= 0 && d.events.sendFailed)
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
    d.dispose(true);
}

WsConnFactory QtWsConn::factory()
{
    return [](const QUrl& url, Events events) -> std::unique_ptr<WsConn> {
        return std::make_unique<QtWsConn>(url, std::move(events));
    };
}

} // namespace platform
