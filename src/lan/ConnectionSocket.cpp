#include "lan/ConnectionSocket.h"

#include <QSocketNotifier>

#include <algorithm>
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

SendSide::~SendSide()
{
    closeLocked();
}

bool SendSide::send(const char* data, qint64 n, std::shared_ptr<const void> hold, qint64 tag, bool own)
{
    {
        QMutexLocker lock(&mutex_);
        if (fd_ < 0 || failed_)
            return false;
        if (n <= 0)
            return true;
        queued_ += n;
        queue_.push_back({data, n, std::move(hold), own, tag});
    }
    QMutexLocker kernel(&kernelMutex_);
    flushLocked();
    return !failed_;
}

qint64 SendSide::takeBackUnsent()
{
    QMutexLocker kernel(&kernelMutex_);
    QMutexLocker lock(&mutex_);
    qint64 first = -1;
    while (!queue_.empty() && queue_.back().tag >= 0 && !(queue_.size() == 1 && frontSent_ > 0)) {
        first = queue_.back().tag;
        queued_ -= queue_.back().size;
        queue_.pop_back();
    }
    return first;
}

qint64 SendSide::flush()
{
    if (!kernelMutex_.tryLock())
        return -1;
    const qint64 sent = flushLocked();
    kernelMutex_.unlock();
    return sent;
}

qint64 SendSide::flushLocked()
{
    qint64 total = 0;
    while (fd_ >= 0 && !failed_) {
        iovec pieces[kPiecesPerCall];
        int count = 0;
        {
            // Only this thread takes pieces off the front, so what they point at stays while the
            // lock is let go; others may add at the back meanwhile.
            QMutexLocker lock(&mutex_);
            for (auto it = queue_.begin(); it != queue_.end() && count < kPiecesPerCall; ++it, ++count) {
                const qint64 skip = count == 0 ? frontSent_ : 0;
                pieces[count] = {const_cast<char*>(it->data + skip), size_t(it->size - skip)};
            }
        }
        if (count == 0)
            break;
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            failed_ = true; // the owner ends the connection on its own thread
            break;
        }
        QMutexLocker lock(&mutex_);
        consume(n);
        total += n;
    }
    return total;
}

void SendSide::consume(qint64 n)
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

void SendSide::keepQueuedBytes()
{
    QMutexLocker kernel(&kernelMutex_);
    QMutexLocker lock(&mutex_);
    for (Queued& q : queue_) {
        if (q.own)
            continue;
        const qint64 skip = &q == &queue_.front() ? frontSent_ : 0;
        auto own = std::make_shared<const QByteArray>(q.data + skip, q.size - skip);
        if (skip > 0)
            frontSent_ = 0;
        q = {own->constData(), own->size(), own, true, -1};
    }
}

void SendSide::close(bool reset)
{
    QMutexLocker kernel(&kernelMutex_);
    if (reset && fd_ >= 0) {
        const linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    QMutexLocker lock(&mutex_);
    closeLocked();
}

void SendSide::finish()
{
    QMutexLocker kernel(&kernelMutex_);
    if (fd_ < 0)
        return;
    // The end of the stream goes out after the last byte. Whatever the client sent that was never
    // read is taken off first, so the close does not turn into a reset that could cut the reply.
    ::shutdown(fd_, SHUT_WR);
    char discard[16384];
    for (int i = 0; i < 64 && ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    QMutexLocker lock(&mutex_);
    closeLocked();
}

void SendSide::closeLocked()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    queue_.clear();
    queued_ = 0;
    frontSent_ = 0;
}

bool SendSide::failed() const
{
    return failed_;
}

qint64 SendSide::queued() const
{
    return queued_;
}

qint64 SendSide::sent() const
{
    return sent_;
}

qint64 SendSide::taken() const
{
    // What the kernel holds and what it was given must be read while no other thread gives it more:
    // a send between the two readings would make the count jump ahead or fall back. While a send is
    // in progress, the count of the last look is as good, and nobody waits for the send.
    if (!kernelMutex_.tryLock())
        return lastTaken_;
    int held = 0;
    const qint64 taken = fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &held) != 0 ? sent_.load() : sent_ - held;
    lastTaken_ = std::max(lastTaken_.load(), taken);
    kernelMutex_.unlock();
    return lastTaken_;
}

qint64 SendSide::room() const
{
    int buffer = 0;
    socklen_t length = sizeof buffer;
    int held = 0;
    if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, &length) != 0 ||
        ::ioctl(fd_, SIOCOUTQ, &held) != 0)
        return 0;
    return std::max(0, buffer - held);
}

ConnectionSocket::ConnectionSocket(int fd, QObject* parent)
    : QObject(parent), side_(std::make_shared<SendSide>(fd)),
      reader_(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
      writer_(new QSocketNotifier(fd, QSocketNotifier::Write, this))
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    writer_->setEnabled(false);
    connect(reader_, &QSocketNotifier::activated, this, &ConnectionSocket::readable);
    connect(writer_, &QSocketNotifier::activated, this, &ConnectionSocket::flush);
}

ConnectionSocket::~ConnectionSocket()
{
    disconnect(this, &ConnectionSocket::ended, nullptr, nullptr);
    abort();
}

qint64 ConnectionSocket::receive(char* out, qint64 max)
{
    const int fd = side_->fd(); // reading happens on this thread only, which alone closes it
    for (;;) {
        const ssize_t n = fd < 0 ? -1 : ::recv(fd, out, size_t(max), 0);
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

void ConnectionSocket::send(QByteArray bytes)
{
    if (!open_)
        return;
    auto owned = std::make_shared<const QByteArray>(std::move(bytes));
    flushing_ = true;
    const qint64 before = side_->sent();
    side_->send(owned->constData(), owned->size(), owned, -1, true);
    flushing_ = false;
    update();
    if (open_ && side_->sent() > before)
        Q_EMIT sendable();
}

void ConnectionSocket::update()
{
    if (!open_ || flushing_)
        return;
    if (side_->failed()) {
        abort();
        return;
    }
    const bool waiting = side_->queued() > 0;
    if (!waiting && closing_) {
        side_->finish();
        closed();
        return;
    }
    writer_->setEnabled(waiting || awaitingRoom_);
}

void ConnectionSocket::awaitRoom()
{
    if (!open_)
        return;
    awaitingRoom_ = true;
    writer_->setEnabled(true);
}

void ConnectionSocket::flush()
{
    if (!open_)
        return;
    flushing_ = true;
    const qint64 sent = side_->flush();
    flushing_ = false;
    if (sent < 0) {
        // A sealing thread is sending; waiting for it here would hold up this thread, which starts
        // the next sealing. Its job's end brings this connection's owner back to update().
        writer_->setEnabled(false);
        return;
    }
    const bool roomCame = awaitingRoom_ && side_->queued() == 0;
    if (roomCame)
        awaitingRoom_ = false;
    update();
    if (open_ && (sent > 0 || roomCame))
        Q_EMIT sendable();
}

void ConnectionSocket::closeWhenSent()
{
    closing_ = true;
    update();
}

void ConnectionSocket::abort(bool reset)
{
    if (!open_)
        return;
    side_->close(reset);
    closed();
}

void ConnectionSocket::closed()
{
    open_ = false;
    reader_->setEnabled(false);
    writer_->setEnabled(false);
    Q_EMIT ended();
}

} // namespace lan
