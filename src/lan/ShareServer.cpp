#include "lan/ShareServer.h"

#include "lan/SealedStream.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// An accepted TCP connection as a bare, non-blocking descriptor. Reading happens only when asked and
// stops for good with stopReading(), so nothing a client sends after its request head is ever read,
// and a client that shuts down its sending side after the request is not taken for gone. Sending
// queues byte arrays and hands them to the kernel as it takes them, without copying them.
class ConnectionSocket : public QObject {
public:
    ConnectionSocket(int fd, QObject* parent)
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

    // Closes without telling anyone: the owner is going away.
    ~ConnectionSocket() override
    {
        onClosed = nullptr;
        closeNow();
    }

    // Called when bytes (or the end of the stream) can be read.
    std::function<void()> onReadable;
    // Called after queued bytes went out.
    std::function<void()> onSent;
    // Called once when the connection is over: sent and closed, or failed.
    std::function<void()> onClosed;

    // Up to max bytes: the count, 0 when the peer has closed, -1 on an error, -2 when nothing waits.
    qint64 receive(char* out, qint64 max)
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

    void stopReading() { reader_->setEnabled(false); }

    void send(QByteArray bytes)
    {
        if (fd_ < 0 || bytes.isEmpty())
            return;
        queued_ += bytes.size();
        queue_.push_back(std::move(bytes));
        if (!flushing_)
            flush();
    }

    qint64 queued() const { return queued_; }

    // Sends what is queued, then closes the sending side and the connection.
    void closeWhenSent()
    {
        closing_ = true;
        if (!flushing_ && queue_.empty())
            finish();
    }

    // Ends the connection at once; what is still queued is dropped.
    void abort()
    {
        queue_.clear();
        queued_ = 0;
        closeNow();
    }

private:
    void flush()
    {
        if (fd_ < 0)
            return;
        flushing_ = true;
        bool sent = false;
        while (!queue_.empty()) {
            const QByteArray& front = queue_.front();
            const ssize_t n =
                ::send(fd_, front.constData() + frontSent_, size_t(front.size() - frontSent_), MSG_NOSIGNAL);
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
            frontSent_ += n;
            queued_ -= n;
            if (frontSent_ == front.size()) {
                queue_.pop_front();
                frontSent_ = 0;
            }
        }
        writer_->setEnabled(!queue_.empty());
        flushing_ = false;
        if (queue_.empty() && closing_) {
            finish();
            return;
        }
        if (sent && onSent)
            onSent();
    }

    void finish()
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

    void closeNow()
    {
        if (fd_ < 0)
            return;
        reader_->setEnabled(false);
        writer_->setEnabled(false);
        ::close(fd_);
        fd_ = -1;
        if (onClosed) {
            auto closed = std::move(onClosed);
            closed();
        }
    }

    int fd_;
    QSocketNotifier* reader_;
    QSocketNotifier* writer_;
    std::deque<QByteArray> queue_;
    qint64 frontSent_ = 0;
    qint64 queued_ = 0;
    bool flushing_ = false;
    bool closing_ = false;
};

// Hands every accepted descriptor to the server as it is, without a QTcpSocket around it.
class Listener : public QTcpServer {
public:
    Listener(std::function<void(int)> accept, QObject* parent)
        : QTcpServer(parent), accept_(std::move(accept))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { accept_(int(descriptor)); }

private:
    std::function<void(int)> accept_;
};

// One accepted connection: reads the request head, then answers with a refusal or a download.
class ShareConnection : public QObject {
public:
    ShareConnection(ShareServer* server, int fd)
        : QObject(server), server_(server), socket_(new ConnectionSocket(fd, this)),
          acceptedAt_(platform::Clock::shared().uptime())
    {
        socket_->onReadable = [this] { readHead(); };
        socket_->onClosed = [this] { close(); };
        server_->connections_.insert(this);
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
        socket_->abort();
    }

private:
    enum class State { ReadingHead, Replying, Sending, Finishing, Closed };

    void readHead()
    {
        char chunk[kReadStep];
        while (state_ == State::ReadingHead) {
            const qint64 n = socket_->receive(chunk, kReadStep);
            if (n == -2)
                return; // nothing more for now
            if (n <= 0) {
                drop(); // the peer left or failed before its head was complete
                return;
            }
            const qsizetype searchFrom = std::max<qsizetype>(0, buffer_.size() - 3);
            buffer_.append(chunk, n);
            const qsizetype end = buffer_.indexOf("\r\n\r\n", searchFrom);
            if (end >= 0) {
                socket_->stopReading();
                const QByteArray head = buffer_.left(end);
                buffer_.clear();
                answer(head);
                return;
            }
            if (buffer_.size() > kMaxHead) {
                socket_->stopReading();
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
        socket_->send(refusalHead(status));
        socket_->closeWhenSent();
    }

    void send(const LanTransfer::Share& share, qint64 start)
    {
        // The path may name something else by now. Opened without blocking, so a pipe put in the file's
        // place cannot stall the server thread waiting for a writer; only a regular file is served.
        const int fd = ::open(QFile::encodeName(share.path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            reply(Status::NotFound);
            return;
        }
        source_ = std::make_shared<FrameSource>(fd, share.key, server_->options_.nonces);
        offset_ = start;
        end_ = share.size;
        state_ = State::Sending;
        socket_->onSent = [this] { pump(); };
        socket_->send(successHead(share.size, start));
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
            socket_->send(*frame);
        }
        while (state_ == State::Sending && offset_ < end_ && int(sealing_.size()) < kSealingAhead &&
               socket_->queued() <= kQueuedOnSocket) {
            const qint64 n = std::min(LanTransfer::chunk, end_ - offset_);
            startSealing(offset_, n);
            offset_ += n;
        }
        if (state_ == State::Sending && offset_ == end_ && sealing_.empty())
            finish();
    }

    // Frames still being sealed are dropped; what is queued goes out, then the connection closes.
    void finish()
    {
        state_ = State::Finishing;
        for (FrameWatcher* w : sealing_)
            delete w;
        sealing_.clear();
        source_.reset();
        socket_->closeWhenSent();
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
        for (FrameWatcher* w : sealing_)
            delete w;
        sealing_.clear();
        source_.reset();
        deleteLater();
    }

    ShareServer* server_;
    ConnectionSocket* socket_;
    double acceptedAt_;
    State state_ = State::ReadingHead;
    QByteArray buffer_;
    std::shared_ptr<FrameSource> source_;
    std::deque<FrameWatcher*> sealing_; // children; oldest first
    qint64 offset_ = 0;
    qint64 end_ = 0;
};

ShareServer::ShareServer(Options options, ShareLookup lookup, QObject* parent)
    : QObject(parent), options_(std::move(options)), lookup_(std::move(lookup)),
      server_(new Listener([this](int fd) { accept(fd); }, this)), sweepTimer_(new QTimer(this)),
      sealers_(new QThreadPool(this))
{
    sealers_->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    sweepTimer_->setInterval(1000);
    connect(sweepTimer_, &QTimer::timeout, this, &ShareServer::sweep);
}

// The connections are children. Each leaves the set when it ends, never in its destructor: children
// are deleted after the set itself. Sealing jobs hold only their frame source; the pool waits for them.
ShareServer::~ShareServer() = default;

quint16 ShareServer::listen(QString* error)
{
    if (!server_->listen(options_.address, options_.port)) {
        if (error)
            *error = server_->errorString();
        return 0;
    }
    sweepTimer_->start();
    return server_->serverPort();
}

void ShareServer::accept(int fd)
{
    if (connections_.size() >= options_.maxConnections) {
        ::close(fd);
        return;
    }
    new ShareConnection(this, fd);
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
