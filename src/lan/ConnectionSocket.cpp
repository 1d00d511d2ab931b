#include "lan/ConnectionSocket.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace lan {

namespace {

// Pieces handed to the kernel in one call.
constexpr int kPiecesPerCall = 16;

} // namespace

ConnectionSocket::ConnectionSocket(int fd, QObject* parent)
    : QObject(parent), fd_(fd), reader_(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
      writer_(new QSocketNotifier(fd, QSocketNotifier::Write, this))
{
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    writer_->setEnabled(false);
    connect(reader_, &QSocketNotifier::activated, this, [this] {
        if (onReadable)
            onReadable();
    });
    connect(writer_, &QSocketNotifier::activated, this, &ConnectionSocket::flush);
}

ConnectionSocket::~ConnectionSocket()
{
    onClosed = nullptr;
    closeNow();
}

qint64 ConnectionSocket::receive(char* out, qint64 max)
{
    for (;;) {
        const ssize_t n = ::recv(fd_, out, size_t(max), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
    }
}

void ConnectionSocket::stopReading()
{
    reader_->setEnabled(false);
}

void ConnectionSocket::send(const char* data, qint64 n, std::shared_ptr<const void> hold)
{
    if (fd_ < 0 || n <= 0)
        return;
    queued_ += n;
    queue_.push_back({data, n, std::move(hold)});
    if (!flushing_)
        flush();
}

void ConnectionSocket::send(QByteArray bytes)
{
    auto owned = std::make_shared<const QByteArray>(std::move(bytes));
    send(owned->constData(), owned->size(), owned);
    if (!queue_.empty() && queue_.back().hold == owned)
        queue_.back().own = true;
}

qint64 ConnectionSocket::taken() const
{
    int held = 0;
    if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &held) != 0)
        return sent_;
    return sent_ - held;
}

qint64 ConnectionSocket::room() const
{
    int buffer = 0;
    socklen_t length = sizeof buffer;
    int held = 0;
    if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, &length) != 0 ||
        ::ioctl(fd_, SIOCOUTQ, &held) != 0)
        return 0;
    return std::max(0, buffer - held);
}

void ConnectionSocket::awaitRoom()
{
    if (fd_ < 0)
        return;
    awaitingRoom_ = true;
    writer_->setEnabled(true);
}

void ConnectionSocket::keepQueuedBytes()
{
    for (Queued& q : queue_) {
        if (q.own)
            continue;
        const qint64 skip = &q == &queue_.front() ? frontSent_ : 0;
        auto own = std::make_shared<const QByteArray>(q.data + skip, q.size - skip);
        if (skip > 0)
            frontSent_ = 0;
        q = {own->constData(), own->size(), own, true};
    }
}

void ConnectionSocket::consume(qint64 n)
{
    queued_ -= n;
    sent_ += n;
    while (n > 0) {
        Queued& front = queue_.front();
        const qint64 rest = front.size - frontSent_;
        if (n < rest) {
            frontSent_ += n;
            return;
        }
        n -= rest;
        frontSent_ = 0;
        queue_.pop_front();
    }
}

void ConnectionSocket::flush()
{
    if (fd_ < 0)
        return;
    flushing_ = true;
    bool sent = false;
    while (!queue_.empty()) {
        iovec pieces[kPiecesPerCall];
        int count = 0;
        for (auto it = queue_.begin(); it != queue_.end() && count < kPiecesPerCall; ++it, ++count) {
            const qint64 skip = count == 0 ? frontSent_ : 0;
            pieces[count] = {const_cast<char*>(it->data + skip), size_t(it->size - skip)};
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            flushing_ = false;
            abort();
            return;
        }
        sent = true;
        consume(n);
    }
    const bool roomCame = awaitingRoom_ && queue_.empty();
    if (roomCame)
        awaitingRoom_ = false;
    writer_->setEnabled(!queue_.empty() || awaitingRoom_);
    flushing_ = false;
    if (queue_.empty() && closing_) {
        finish();
        return;
    }
    if ((sent || roomCame) && onSent)
        onSent();
}

void ConnectionSocket::closeWhenSent()
{
    closing_ = true;
    if (!flushing_ && queue_.empty())
        finish();
}

void ConnectionSocket::abort(bool reset)
{
    queue_.clear();
    queued_ = 0;
    frontSent_ = 0;
    if (reset && fd_ >= 0) {
        const linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    closeNow();
}

void ConnectionSocket::finish()
{
    if (fd_ < 0)
        return;
    // The end of the stream goes out after the last byte. Whatever the client sent that was never
    // read is taken off first, so the close does not turn into a reset that could cut the reply.
    ::shutdown(fd_, SHUT_WR);
    char discard[16384];
    for (int i = 0; i < 64 && ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    closeNow();
}

void ConnectionSocket::closeNow()
{
    if (fd_ < 0)
        return;
    reader_->setEnabled(false);
    writer_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
    queue_.clear();
    queued_ = 0;
    if (onClosed) {
        auto closed = std::move(onClosed);
        closed();
    }
}

} // namespace lan
