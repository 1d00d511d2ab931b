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
#include <QtEndian>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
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

using Sealed = std::optional<QByteArray>;
using SealWatcher = QFutureWatcher<Sealed>;

// One frame: n bytes of the file at offset, read and sealed. None when the file ended sooner (it
// shrank) or could not be read, or sealing failed. Runs on a sealing thread.
Sealed sealChunk(const FrameSource& source, qint64 offset, qint64 n)
{
    QByteArray frame(n + kFrameOverhead, Qt::Uninitialized);
    if (!readExactly(source.file.fd(), frame.data() + kFrameHeader, n, offset))
        return std::nullopt;
    platform::AesGcm gcm(source.key, source.nonces);
    if (!sealFrame(gcm, frame.data(), n))
        return std::nullopt;
    return frame;
}

// A frame sealed a piece at a time. The cipher's state passes from one sealing job to the next; one
// job at a time works on it.
struct FrameStream {
    platform::AesGcm gcm;
    qint64 length; // the frame's plaintext bytes
    qint64 offset; // the next one to seal
    qint64 left;   // how many are still to seal
    bool begun = false;
    FrameStream(const FrameSource& source, qint64 start, qint64 n)
        : gcm(source.key, source.nonces), length(n), offset(start), left(n)
    {
    }
};

// The next piece of a streamed frame, of at most `most` plaintext bytes: the frame's length and nonce
// come before its first piece, its tag after its last. None when the file ended sooner or sealing
// failed. Runs on a sealing thread.
Sealed sealPiece(const FrameSource& source, FrameStream& stream, qint64 most)
{
    const qint64 n = std::min(stream.left, most);
    const qint64 head = stream.begun ? 0 : kFrameHeader;
    const qint64 tail = n == stream.left ? qint64(platform::AesGcm::kTag) : 0;
    QByteArray piece(head + n + tail, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(piece.data());
    if (!readExactly(source.file.fd(), piece.data() + head, n, stream.offset))
        return std::nullopt;
    if (!stream.begun) {
        qToBigEndian<quint32>(quint32(stream.length + 28), bytes);
        if (!stream.gcm.beginSeal(bytes + 4))
            return std::nullopt;
        stream.begun = true;
    }
    if (!stream.gcm.sealMore(bytes + head, std::size_t(n), bytes + head))
        return std::nullopt;
    stream.offset += n;
    stream.left -= n;
    if (stream.left == 0 && !stream.gcm.endSeal(bytes + head + n))
        return std::nullopt;
    return piece;
}

// Frames being sealed at once for one download, and the most that may wait on its socket before it
// gets more: enough to keep the sealing threads and the socket busy at the same time.
constexpr int kSealingAhead = 3;
constexpr qint64 kQueuedOnSocket = 2 * LanTransfer::chunk;
// Plaintext bytes per piece of a streamed frame: what a connection holds when it takes no more.
constexpr qint64 kPiece = 65536;

double uptime()
{
    return platform::Clock::shared().uptime();
}

QHostAddress peerAddress(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

} // namespace

// Frames that may be sealed ahead or wait on sockets, for all downloads together. A hold gives its
// frame back when it is destroyed, so it can travel with the frame's bytes. Server thread only.
class ShareServer::Budget {
public:
    explicit Budget(int frames) : left_(std::make_shared<int>(frames)) {}

    bool available() const { return *left_ > 0; }
    // A hold on one frame, or none when every frame is held.
    std::shared_ptr<void> take()
    {
        if (*left_ <= 0)
            return {};
        --*left_;
        return std::shared_ptr<void>(left_.get(), [left = left_](void*) { ++*left; });
    }

private:
    std::shared_ptr<int> left_;
};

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

    // Queues bytes; `hold` is kept until they have gone out (or the connection ends).
    void send(QByteArray bytes, std::shared_ptr<void> hold = {})
    {
        if (fd_ < 0 || bytes.isEmpty())
            return;
        if (queue_.empty())
            waitingSince_ = uptime();
        queued_ += bytes.size();
        queue_.push_back({std::move(bytes), std::move(hold)});
        if (!flushing_)
            flush();
    }

    qint64 queued() const { return queued_; }
    qint64 sent() const { return sent_; }
    // Seconds since the kernel last took a byte, while bytes wait; 0 when none wait.
    double stalledFor(double now) const { return queue_.empty() ? 0 : now - waitingSince_; }

    // Sends what is queued, then closes the sending side and the connection.
    void closeWhenSent()
    {
        closing_ = true;
        if (!flushing_ && queue_.empty())
            finish();
    }

    // Ends the connection at once; what is still queued is dropped. With `reset`, so is what the
    // kernel still holds for the peer: the connection is reset rather than closed.
    void abort(bool reset = false)
    {
        queue_.clear();
        queued_ = 0;
        if (reset && fd_ >= 0) {
            const linger now{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        closeNow();
    }

private:
    struct Queued {
        QByteArray bytes;
        std::shared_ptr<void> hold;
    };

    void flush()
    {
        if (fd_ < 0)
            return;
        flushing_ = true;
        bool sent = false;
        while (!queue_.empty()) {
            const QByteArray& front = queue_.front().bytes;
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
            sent_ += n;
            if (frontSent_ == front.size()) {
                queue_.pop_front();
                frontSent_ = 0;
            }
        }
        if (sent)
            waitingSince_ = uptime();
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
    std::deque<Queued> queue_;
    qint64 frontSent_ = 0;
    qint64 queued_ = 0;
    qint64 sent_ = 0;
    double waitingSince_ = 0;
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
    ShareConnection(ShareServer* server, int fd, QHostAddress peer)
        : QObject(server), server_(server), socket_(new ConnectionSocket(fd, this)), peer_(std::move(peer)),
          acceptedAt_(uptime())
    {
        socket_->onReadable = [this] { readHead(); };
        socket_->onClosed = [this] { close(); };
        server_->connections_.push_back(this);
    }

    const QHostAddress& peer() const { return peer_; }
    bool waitingForHead() const { return state_ == State::ReadingHead; }
    bool closed() const { return state_ == State::Closed; }

    bool headOverdue(double now) const
    {
        return state_ == State::ReadingHead && now - acceptedAt_ >= server_->options_.headTimeout;
    }

    bool stalled(double now) const
    {
        return state_ != State::ReadingHead && state_ != State::Closed &&
               socket_->stalledFor(now) >= server_->options_.stallTimeout;
    }

    // Ends the connection at once, without a reply.
    void drop(bool reset = false)
    {
        if (state_ == State::Closed)
            return;
        socket_->abort(reset);
    }

    // Reads what has arrived of the head; answers once it is complete.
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
                buffer_ = QByteArray();
                answer(head);
                return;
            }
            if (buffer_.size() > kMaxHead) {
                socket_->stopReading();
                buffer_ = QByteArray();
                reply(Status::BadRequest);
                return;
            }
        }
    }

private:
    enum class State { ReadingHead, Replying, Sending, Finishing, Closed };

    struct Ahead {
        SealWatcher* job; // a child; the whole frame
        std::shared_ptr<void> hold;
    };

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
        nextOffset_ = start;
        end_ = share.size;
        state_ = State::Sending;
        socket_->onSent = [this] { pump(); };
        socket_->send(successHead(share.size, start));
        pump();
    }

    // A download that has had at least one frame's worth taken by its socket keeps up; only such a
    // download gets whole frames sealed ahead.
    bool keepsUp() const { return socket_->sent() >= LanTransfer::chunk; }

    // Moves the download on: hands over what is sealed, in file order, and starts sealing what comes
    // next. Called again from within itself (a send can report at once), it only notes that it must run
    // once more.
    void pump()
    {
        if (state_ != State::Sending)
            return;
        if (pumping_) {
            pumpAgain_ = true;
            return;
        }
        pumping_ = true;
        do {
            pumpAgain_ = false;
            pumpOnce();
        } while (pumpAgain_ && state_ == State::Sending);
        pumping_ = false;
    }

    void pumpOnce()
    {
        // The streamed frame comes first; it ends with its last piece.
        if (pieceJob_ && pieceJob_->isFinished()) {
            const std::unique_ptr<SealWatcher> done(std::exchange(pieceJob_, nullptr));
            const Sealed piece = done->result();
            if (!piece) {
                // The head promised the full length: what was sent still goes out, then the connection
                // closes, and the client sees a short body and fails.
                finish();
                return;
            }
            if (stream_->left == 0)
                stream_.reset();
            socket_->send(*piece);
            if (state_ != State::Sending)
                return;
        }
        // Whole frames follow it in file order as they are sealed.
        while (!stream_ && !ahead_.empty() && ahead_.front().job->isFinished()) {
            Ahead next = std::move(ahead_.front());
            ahead_.pop_front();
            const std::unique_ptr<SealWatcher> done(next.job);
            const Sealed frame = done->result();
            if (!frame) {
                finish();
                return;
            }
            socket_->send(*frame, std::move(next.hold));
            if (state_ != State::Sending)
                return;
        }
        // More whole frames while the download keeps up and the socket has little waiting, as far as
        // the budget allows.
        while (keepsUp() && nextOffset_ < end_ && int(ahead_.size()) < kSealingAhead &&
               socket_->queued() <= kQueuedOnSocket) {
            std::shared_ptr<void> hold = server_->budget_->take();
            if (!hold)
                break;
            const qint64 n = std::min(LanTransfer::chunk, end_ - nextOffset_);
            ahead_.push_back({startSealing([source = source_, offset = nextOffset_, n] {
                                  return sealChunk(*source, offset, n);
                              }),
                              std::move(hold)});
            nextOffset_ += n;
        }
        // Otherwise (the download does not keep up, or the budget is spent) the next frame is
        // streamed once it is at the front, a piece whenever the socket has taken everything before it.
        const bool wholeFramesLater = keepsUp() && server_->budget_->available();
        if (!stream_ && ahead_.empty() && nextOffset_ < end_ && !wholeFramesLater) {
            const qint64 n = std::min(LanTransfer::chunk, end_ - nextOffset_);
            stream_ = std::make_shared<FrameStream>(*source_, nextOffset_, n);
            nextOffset_ += n;
        }
        if (stream_ && !pieceJob_ && socket_->queued() == 0) {
            pieceJob_ = startSealing(
                [source = source_, stream = stream_] { return sealPiece(*source, *stream, kPiece); });
        }
        if (!stream_ && !pieceJob_ && ahead_.empty() && nextOffset_ == end_)
            finish();
    }

    // Frames still being sealed are dropped; what is queued goes out, then the connection closes.
    void finish()
    {
        state_ = State::Finishing;
        release();
        socket_->closeWhenSent();
    }

    SealWatcher* startSealing(std::function<Sealed()> work)
    {
        auto promise = std::make_shared<QPromise<Sealed>>();
        auto* watcher = new SealWatcher(this);
        connect(watcher, &SealWatcher::finished, this, &ShareConnection::pump);
        watcher->setFuture(promise->future());
        promise->start();
        server_->sealers_->start([promise, work = std::move(work)] {
            promise->addResult(work());
            promise->finish();
        });
        return watcher;
    }

    void release()
    {
        for (Ahead& a : ahead_)
            delete a.job;
        ahead_.clear();
        delete std::exchange(pieceJob_, nullptr);
        stream_.reset();
        source_.reset();
    }

    void close()
    {
        if (state_ == State::Closed)
            return;
        state_ = State::Closed;
        server_->forget(this);
        release();
        deleteLater();
    }

    ShareServer* server_;
    ConnectionSocket* socket_;
    QHostAddress peer_;
    double acceptedAt_;
    State state_ = State::ReadingHead;
    QByteArray buffer_;
    std::shared_ptr<FrameSource> source_;
    std::shared_ptr<FrameStream> stream_; // the frame being sent a piece at a time
    SealWatcher* pieceJob_ = nullptr;     // a child; the streamed frame's next piece
    std::deque<Ahead> ahead_;             // whole frames after the streamed one, oldest first
    qint64 nextOffset_ = 0;               // the first plaintext byte not yet given to a frame
    qint64 end_ = 0;
    bool pumping_ = false;
    bool pumpAgain_ = false;
};

ShareServer::ShareServer(Options options, ShareLookup lookup, QObject* parent)
    : QObject(parent), options_(std::move(options)), lookup_(std::move(lookup)),
      server_(new Listener([this](int fd) { accept(fd); }, this)), sweepTimer_(new QTimer(this)),
      sealers_(new QThreadPool(this)), budget_(std::make_shared<Budget>(options_.aheadFrames))
{
    sealers_->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    sweepTimer_->setInterval(1000);
    connect(sweepTimer_, &QTimer::timeout, this, &ShareServer::sweep);
}

// The connections are children. Each leaves the list when it ends, never in its destructor: children
// are deleted after the list itself. Sealing jobs hold only their frame source and stream; the pool
// waits for them. Holds on the budget keep its count alive by themselves.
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
    const QHostAddress peer = peerAddress(fd);
    const auto samePeer = [&peer](const ShareConnection* c) { return c->peer() == peer; };
    const auto anyPeer = [](const ShareConnection*) { return true; };
    const bool roomForPeer =
        std::count_if(connections_.begin(), connections_.end(), samePeer) < options_.maxPerAddress ||
        makeRoom(samePeer);
    if (!roomForPeer || (int(connections_.size()) >= options_.maxConnections && !makeRoom(anyPeer))) {
        ::close(fd);
        return;
    }
    auto* connection = new ShareConnection(this, fd, peer);
    // A request that came with the connection is answered at once.
    connection->readHead();
}

bool ShareServer::makeRoom(const std::function<bool(const ShareConnection*)>& among)
{
    const std::vector<ShareConnection*> oldestFirst = connections_;
    for (ShareConnection* c : oldestFirst) {
        if (!c->waitingForHead() || !among(c))
            continue;
        // Its head may have arrived since the server last looked; then it is answered, not dropped.
        c->readHead();
        if (c->waitingForHead())
            c->drop();
        if (c->closed())
            return true;
    }
    return false;
}

void ShareServer::forget(ShareConnection* connection)
{
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
}

void ShareServer::sweep()
{
    const double now = uptime();
    const std::vector<ShareConnection*> open = connections_;
    for (ShareConnection* c : open) {
        if (c->headOverdue(now))
            c->drop();
        else if (c->stalled(now))
            c->drop(true); // what the kernel still holds for a peer that takes nothing is let go too
    }
}

} // namespace lan
