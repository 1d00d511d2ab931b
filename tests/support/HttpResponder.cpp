/*
 * Listens on a free local port and answers from the table filled by set(). Each connection gathers
 * bytes until the blank line that ends the headers, notes the request target, writes a reply and
 * closes. It all happens in socket callbacks, so no answer comes unless the owning thread runs its
 * event loop.
 */
#include "support/HttpResponder.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

HttpResponder::HttpResponder() : server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // Outlives a single readyRead call, since a request may arrive in pieces.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n"))
                    return;
                // "GET /version.json HTTP/1.1" splits into three parts, the second being the
                // target; a query string stays part of the key.
                const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
                const QString target = first.size() >= 2 ? QString::fromUtf8(first.at(1)) : QString();
                requests_ << target;
                const Reply reply = replies_.value(target, Reply{404, {}, "text/plain"});
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
                out += "Content-Type: " + reply.contentType + "\r\n";
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
                out += "Connection: close\r\n\r\n";
                out += reply.body;
                socket->write(out);
                // Closes only after the bytes just written have gone out.
                socket->disconnectFromHost();
            });
        }
    });
}

HttpResponder::~HttpResponder() = default;

quint16 HttpResponder::port() const
{
    return server_->serverPort();
}

QString HttpResponder::base() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void HttpResponder::set(const QString& path, const Reply& reply)
{
    replies_.insert(path, reply);
}

} // namespace testsupport
