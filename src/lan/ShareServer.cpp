#include "lan/ShareServer.h"

#include "lan/SealedStream.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <deque>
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

// What the sealing threads read and seal a download's frames from. Shared by the connection and the
// jobs it has started, so a job that finishes after its connection ended still has a valid file.
struct FrameSource {
    FileHandle file;
    platform::SymmetricKey key;
    platform::RandomSource nonces;
    FrameSource(int fd, const platform::SymmetricKey& k, platform::RandomSource n)
        : file(fd), key(k), nonces(std::move(n))
    {
    }
};

// One frame: n bytes of the file at offset, read and sealed. None when the file ended sooner (it
// shrank) or could not be read, or sealing failed. Runs on a sealing thread.
std::optional<QByteArray> sealChunk(const FrameSource& source, qint64 offset, qint64 n)
{
    QByteArray frame(n + kFrameOverhead, Qt::Uninitialized);
    if (!readExactly(source.file.fd(), frame.data() + kFrameHeader, n, offset))
        return std::nullopt;
    platform::AesGcm gcm(source.key, source.nonces);
    if (!sealFrame(gcm, frame.data(), n))
        return std::nullopt;
    return frame;
}

using FrameWatcher = QFutureWatcher<std::optional<QByteArray>>;

// Frames being sealed at once for one download, and the most that may wait on the socket: enough to
// keep the sealing threads and the socket busy at the same time, little enough that a download holds
// only a few chunks whatever the file's size.
constexpr int kSealingAhead = 3;
constexpr qint64 kQueuedOnSocket = 2 * LanTransfer::chunk;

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
        const int fd = ::open(QFile::encodeName(share.path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            reply(Status::NotFound);
            return;
        }
        source_ = std::make_shared<FrameSource>(fd, share.key, server_->options_.nonces);
        offset_ = start;
        end_ = share.size;
        state_ = State::Sending;
        socket_->write(successHead(share.size, start));
        connect(socket_, &QTcpSocket::bytesWritten, this, &ShareConnection::pump);
        pump();
    }

    // Reading and sealing run on the server's sealing threads, a few frames ahead of the socket; the
    // frames go out in file order as they are ready. The next chunk is taken only when the socket has
    // sent most of what waits, so a slow client holds back the reading rather than filling memory.
    void pump()
    {
        while (state_ == State::Sending && !sealing_.empty() && sealing_.front()->isFinished()) {
            std::unique_ptr<FrameWatcher> done(sealing_.front());
            sealing_.pop_front();
            const std::optional<QByteArray> frame = done->result();
            if (!frame) {
                // The head promised the full length: what was sent still goes out, then the connection
                // closes, and the client sees a short body and fails.
                finish();
                return;
            }
            socket_->write(*frame);
        }
        while (state_ == State::Sending && offset_ < end_ && int(sealing_.size()) < kSealingAhead &&
               socket_->bytesToWrite() <= kQueuedOnSocket) {
            const qint64 n = std::min(LanTransfer::chunk, end_ - offset_);
            startSealing(offset_, n);
            offset_ += n;
        }
        if (state_ == State::Sending && offset_ == end_ && sealing_.empty())
            finish();
    }

    // Closes once every queued byte has been handed to the kernel; frames still being sealed are
    // dropped.
    void finish()
    {
        state_ = State::Finishing;
        for (FrameWatcher* w : sealing_)
            delete w;
        sealing_.clear();
        source_.reset();
        socket_->disconnectFromHost();
    }

    void startSealing(qint64 offset, qint64 n)
    {
        auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
        auto* watcher = new FrameWatcher(this);
        connect(watcher, &FrameWatcher::finished, this, &ShareConnection::pump);
        watcher->setFuture(promise->future());
        sealing_.push_back(watcher);
        promise->start();
        server_->sealers_->start([promise, source = source_, offset, n] {
            promise->addResult(sealChunk(*source, offset, n));
            promise->finish();
        });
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
    std::shared_ptr<FrameSource> source_;
    std::deque<FrameWatcher*> sealing_; // children; oldest first
    qint64 offset_ = 0;
    qint64 end_ = 0;
};

ShareServer::ShareServer(Options options, ShareLookup lookup, QObject* parent)
    : QObject(parent), options_(std::move(options)), lookup_(std::move(lookup)), server_(new QTcpServer(this)),
      sweepTimer_(new QTimer(this)), sealers_(new QThreadPool(this))
{
    sealers_->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    connect(server_, &QTcpServer::newConnection, this, &ShareServer::acceptPending);
    sweepTimer_->setInterval(1000);
    connect(sweepTimer_, &QTimer::timeout, this, &ShareServer::sweep);
}

// The connections are children. Each leaves the set when it ends, never in its destructor: children
// are deleted after the set itself. Sealing jobs hold only their frame source; the pool waits for them.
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
