/*
 * Carries JSON objects over a local socket, one compact object per line. Incoming bytes gather in
 * buffer_, where readLines() cuts them at line breaks and emits each object. open_ gates both
 * directions; every way of ending clears it before anything is emitted, so closed() comes at most
 * once.
 */
#include "web/WebLink.h"

#include <QJsonDocument>
#include <QLocalSocket>

#include <poll.h>

WebLink::WebLink(qintptr socket, QObject* parent) : QObject(parent), socket_(new QLocalSocket(this))
{
    open_ = socket_->setSocketDescriptor(socket);
    connect(socket_, &QLocalSocket::readyRead, this, &WebLink::readLines);
    connect(socket_, &QLocalSocket::disconnected, this, &WebLink::ended);
    // What arrived with the descriptor, before anyone listened.
    if (open_ && socket_->bytesAvailable() > 0)
        readLines();
}

WebLink::~WebLink()
{
    open_ = false;
    socket_->disconnect(this);
}

void WebLink::send(const QJsonObject& message)
{
    if (!open_)
        return;
    socket_->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void WebLink::flush(int ms)
{
    if (open_)
        socket_->waitForBytesWritten(ms);
}

void WebLink::close()
{
    if (!open_)
        return;
    // Cleared before disconnecting, so that ended(), when the socket reports disconnected, returns
    // early and closed() stays unsent.
    open_ = false;
    socket_->disconnectFromServer();
}

bool WebLink::stillOpen()
{
    if (!open_)
        return false;
    pollfd state{int(socket_->socketDescriptor()), POLLIN | POLLRDHUP, 0};
    if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        // Reads what is still waiting in the socket.
        while (open_ && socket_->waitForReadyRead(0)) {
        }
        readLines();
        // Does nothing if the reads above already ended the link through the disconnected signal.
        ended();
    }
    return open_;
}

void WebLink::readLines()
{
    buffer_ += socket_->readAll();
    qsizetype start = 0;
    // Checks open_ each round because a receiver may close the link. With {} plus a line break and
    // {"a buffered, start ends at 3 and {"a waits for more.
    for (qsizetype end = buffer_.indexOf('\n'); open_ && end >= 0; end = buffer_.indexOf('\n', start)) {
        if (end - start > kMaxLine)
            return overlong();
        const QJsonDocument doc = QJsonDocument::fromJson(buffer_.mid(start, end - start));
        start = end + 1;
        if (doc.isObject())
            Q_EMIT received(doc.object());
    }
    buffer_.remove(0, start);
    if (open_ && buffer_.size() > kMaxLine)
        overlong();
}

void WebLink::overlong()
{
    // Nothing the two ends say comes near the limit; a line that does is not from our side.
    socket_->abort();
    ended();
}

void WebLink::ended()
{
    if (!open_)
        return;
    open_ = false;
    buffer_.clear();
    Q_EMIT closed();
}
