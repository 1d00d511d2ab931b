#include "lan/ShareServer.h"

#include "lan/SealedStream.h"
#include "platform/Clock.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lan {

namespace {

// An open file descriptor, closed with its owner.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads exactly n bytes at offset; false on an error or when the file ends sooner (it shrank).
bool readExactly(int fd, char* out, qint64 n, qint64 offset)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, size_t(n), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        n -= got;
        offset += got;
    }
    return true;
}

} // namespace

// One accepted connection: reads the request head, then answers with a refusal or a download.
class ShareConnection : public QObject {
public:
    ShareConnection(ShareServer* server, QTcpSocket* socket)
        : QObject(server), server_(server), socket_(socket), acceptedAt_(platform::Clock::shared().uptime())
    {
        socket_->setParent(this);
        // Qt stops taking bytes from the kernel once this much waits unread, so what a client sends
        // beyond the head is never buffered here.
        socket_->setReadBufferSize(kReadStep);
        connect(socket_, &QTcpSocket::readyRead, this, &ShareConnection::readHead);
        connect(socket_, &QTcpSocket::disconnected, this, &ShareConnection::close);
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { drop(); });
        server_->connections_.insert(this);
        readHead();
    }

    bool headOverdue(double now) const
    {
        return state_ == State::ReadingHead && now - acceptedAt_ >= server_->options_.headTimeout;
    }

    // Ends the connection at once, without a reply.
    void drop()
    {
        if (state_ == State::Closed)
            return;
        state_ = State::Closed;
        server_->connections_.remove(this);
        socket_->abort();
        deleteLater();
    }

private:
    enum class State { ReadingHead, Replying, Sending, Finishing, Closed };

    void readHead()
    {
        while (state_ == State::ReadingHead && socket_->bytesAvailable() > 0) {
            const qsizetype searchFrom = std::max<qsizetype>(0, buffer_.size() - 3);
            buffer_ += socket_->read(kReadStep);
            const qsizetype end = buffer_.indexOf("\r\n\r\n", searchFrom);
            if (end >= 0) {
                answer(buffer_.left(end));
                buffer_.clear();
                return;
            }
            if (buffer_.size() > kMaxHead) {
                reply(Status::BadRequest);
                return;
            }
        }
    }

    void answer(const QByteArray& head)
    {
        Answer a = answerHead(head, server_->lookup_);
        if (a.status != Status::Ok) {
            reply(a.status);
            return;
        }
        send(*a.share, a.start);
    }

    void reply(Status status)
    {
        state_ = State::Replying;
        socket_->write(refusalHead(status));
        socket_->disconnectFromHost();
    }

    void send(const LanTransfer::Share& share, qint64 start)
    {
        file_ = std::make_unique<FileHandle>(::open(QFile::encodeName(share.path).constData(), O_RDONLY | O_CLOEXEC));
        if (file_->fd() < 0) {
            reply(Status::NotFound);
            return;
        }
        gcm_ = std::make_unique<platform::AesGcm>(share.key, server_->options_.nonces);
        offset_ = start;
        end_ = share.size;
        state_ = State::Sending;
        socket_->write(successHead(share.size, start));
        connect(socket_, &QTcpSocket::bytesWritten, this, &ShareConnection::pump);
        pump();
    }

    // Keeps about two frames queued on the socket: one on its way to the kernel while the next is
    // ready. The next chunk is read and sealed only when the socket has taken most of what waits.
    void pump()
    {
        if (state_ != State::Sending)
            return;
        while (state_ == State::Sending && offset_ < end_ && socket_->bytesToWrite() <= LanTransfer::chunk) {
            const qint64 n = std::min(LanTransfer::chunk, end_ - offset_);
            QByteArray frame(n + kFrameOverhead, Qt::Uninitialized);
            if (!readExactly(file_->fd(), frame.data() + kFrameHeader, n, offset_) ||
                !sealFrame(*gcm_, frame.data(), n)) {
                // The head promised the full length; the client sees a short body and fails.
                drop();
                return;
            }
            socket_->write(frame);
            offset_ += n;
        }
        if (state_ == State::Sending && offset_ == end_) {
            state_ = State::Finishing;
            file_.reset();
            gcm_.reset();
            // Closes once every queued byte has been handed to the kernel.
            socket_->disconnectFromHost();
        }
    }

    void close()
    {
        if (state_ == State::Closed)
            return;
        state_ = State::Closed;
        server_->connections_.remove(this);
        deleteLater();
    }

    ShareServer* server_;
    QTcpSocket* socket_;
    double acceptedAt_;
    State state_ = State::ReadingHead;
    QByteArray buffer_;
    std::unique_ptr<FileHandle> file_;
    std::unique_ptr<platform::AesGcm> gcm_;
    qint64 offset_ = 0;
    qint64 end_ = 0;
};

ShareServer::ShareServer(Options options, ShareLookup lookup, QObject* parent)
    : QObject(parent), options_(std::move(options)), lookup_(std::move(lookup)), server_(new QTcpServer(this)),
      sweepTimer_(new QTimer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &ShareServer::acceptPending);
    sweepTimer_->setInterval(1000);
    connect(sweepTimer_, &QTimer::timeout, this, &ShareServer::sweep);
}

// The connections are children. Each leaves the set when it ends, never in its destructor: children
// are deleted after the set itself.
ShareServer::~ShareServer() = default;

quint16 ShareServer::listen(QString* error)
{
    if (!server_->listen(options_.address, 0)) {
        if (error)
            *error = server_->errorString();
        return 0;
    }
    sweepTimer_->start();
    return server_->serverPort();
}

void ShareServer::acceptPending()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (connections_.size() >= options_.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new ShareConnection(this, socket);
    }
}

void ShareServer::sweep()
{
    const double now = platform::Clock::shared().uptime();
    const auto open = connections_;
    for (ShareConnection* c : open) {
        if (c->headOverdue(now))
            c->drop();
    }
}

} // namespace lan
