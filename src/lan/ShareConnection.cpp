#include "lan/ShareConnection.h"

#include "lan/ConnectionSocket.h"
#include "lan/FramePool.h"
#include "lan/SealedStream.h"
#include "lan/ShareServer.h"

#include <QFile>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lan {

// What the sealing threads read and seal a download's frames from. Shared by the connection and the
// jobs it has started, so a job that finishes after its connection ended still has a valid file.
struct FrameSource {
    int fd;
    platform::SymmetricKey key;
    platform::RandomSource nonces;
    FrameSource(int f, const platform::SymmetricKey& k, platform::RandomSource n)
        : fd(f), key(k), nonces(std::move(n))
    {
    }
    ~FrameSource() { ::close(fd); }
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;
};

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

// What a sealing job leaves for its connection: the result, once `done`.
template <typename T> struct SealingJob {
    std::atomic<bool> done = false;
    T result{};
};

// How the sealing threads bring their connection's thread back when a job has ended: one call waits
// at a time, however many jobs end meanwhile, so a frame costs its thread no more than a flag when the
// connection is busy anyway. Cut off once the connection no longer takes the results.
struct ShareConnection::Wake {
    QMutex mutex;
    ShareConnection* connection; // under the mutex
    std::atomic<bool> posted = false;

    explicit Wake(ShareConnection* c) : connection(c) {}
    void operator()()
    {
        if (posted.exchange(true))
            return;
        QMutexLocker lock(&mutex);
        if (connection)
            QMetaObject::invokeMethod(connection, &ShareConnection::woken, Qt::QueuedConnection);
    }
    void cutOff()
    {
        QMutexLocker lock(&mutex);
        connection = nullptr;
    }
};

namespace {

// How long a thread watches for its turn before it sleeps: about the time one frame takes to send.
constexpr std::chrono::microseconds kWatchTurn{400};

void pause()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

} // namespace

// Whole frames of one download on their way to its socket, in file order. Each sealing thread hands
// over the frame it has sealed itself, once the frames before it have gone, so the kernel copies it
// from the cache of the processor that has just written it; a thread whose frame is not yet due waits
// for its turn. That wait always ends: frames are started in file order on threads taken in that
// order, so every earlier frame is already being sealed or handed over, and handing over never waits
// for the peer. Frames are known by the offset of their plaintext in the file. Once broken (a frame
// could not be read or sealed, or the download ended), nothing more is handed over.
struct FrameOrder {
    struct Frame {
        std::shared_ptr<char> buffer;
        qint64 n; // plaintext bytes
    };
    QMutex mutex;
    QWaitCondition turn;
    // The offset of the frame that goes next: changed under the mutex, watched without it.
    std::atomic<qint64> next;
    bool broken = false;

    explicit FrameOrder(qint64 start) : next(start) {}

    void deliver(SendSide& side, qint64 offset, const Frame& frame)
    {
        // The turn mostly comes within a send's time; waking a sleeping thread for it would leave the
        // socket idle for as long as the wake-up takes, so the thread whose frame comes right after the
        // one going now watches for a while first. The others sleep; each frame handed over wakes
        // them, and the one whose frame is then next watches while that frame goes.
        QMutexLocker lock(&mutex);
        while (!broken && next != offset) {
            if (offset - next <= LanTransfer::chunk) {
                lock.unlock();
                watchForTurn(offset);
                lock.relock();
                if (broken || next == offset)
                    break;
            }
            turn.wait(&mutex);
        }
        if (broken)
            return;
        lock.unlock();
        side.send(frame.buffer.get(), frame.n + kFrameOverhead, frame.buffer, offset);
        lock.relock();
        next += frame.n;
        turn.wakeAll();
    }

    // Watches for the turn of the frame at `offset` for at most about a send's time.
    void watchForTurn(qint64 offset) const
    {
        const auto until = std::chrono::steady_clock::now() + kWatchTurn;
        while (next != offset) {
            for (int i = 0; i < 64; ++i)
                pause();
            if (std::chrono::steady_clock::now() > until)
                return;
        }
    }

    // The next frame handed over is the one at `offset`: after frames that went a piece at a time, or
    // when frames were taken back unsent. Only while no frame is being sealed.
    void resumeAt(qint64 offset)
    {
        QMutexLocker lock(&mutex);
        next = offset;
    }

    // Also when the frame a thread waits for is never coming: that thread gives up its frame.
    void breakOff()
    {
        QMutexLocker lock(&mutex);
        broken = true;
        turn.wakeAll();
    }
};

namespace {

// Whole frames being sealed, for one download: enough to keep the sealing threads busy and the
// socket's queue filled while the kernel takes it.
constexpr int kSealingAhead = 6;
// Plaintext bytes per piece of a streamed frame: what a connection holds when it takes no more.
constexpr qint64 kPiece = 65536;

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

// One whole frame: n bytes of the file at offset, read straight into the frame's buffer and sealed
// there in place. False when the file ended sooner (it shrank) or could not be read, or sealing failed.
// Runs on a sealing thread.
bool sealChunk(const FrameSource& source, char* frame, qint64 offset, qint64 n)
{
    if (!readExactly(source.fd, frame + kFrameHeader, n, offset))
        return false;
    platform::AesGcm gcm(source.key, source.nonces);
    return sealFrame(gcm, frame, n);
}

// The next piece of a streamed frame, of at most `most` plaintext bytes: the frame's length and nonce
// come before its first piece, its tag after its last. None when the file ended sooner or sealing
// failed. Runs on a sealing thread.
std::optional<QByteArray> sealPiece(const FrameSource& source, FrameStream& stream, qint64 most)
{
    const qint64 n = std::min(stream.left, most);
    const qint64 head = stream.begun ? 0 : kFrameHeader;
    const qint64 tail = n == stream.left ? qint64(platform::AesGcm::kTag) : 0;
    QByteArray piece(head + n + tail, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(piece.data());
    if (!readExactly(source.fd, piece.data() + head, n, stream.offset))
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

} // namespace

ShareConnection::ShareConnection(ShareServer* server, int fd, const QHostAddress& peer, double now,
                                 bool seated)
    : QObject(server), server_(server), socket_(new ConnectionSocket(fd, this)), peer_(peer), openedAt_(now),
      placedAt_(now), seated_(seated), wake_(std::make_shared<Wake>(this))
{
    connect(socket_, &ConnectionSocket::readable, this, &ShareConnection::readHead);
    // A download moves on as the kernel takes its bytes; before one began, pump() does nothing.
    connect(socket_, &ConnectionSocket::sendable, this, &ShareConnection::pump);
    connect(socket_, &ConnectionSocket::ended, this, &ShareConnection::close);
    history_.record(now, 0);
}

ShareConnection::~ShareConnection()
{
    wake_->cutOff();
}

qint64 ShareConnection::taken() const
{
    return socket_->taken();
}

qint64 ShareConnection::takenOver(double now, double seconds) const
{
    return history_.takenOver(now, seconds, taken());
}

Contender::Stage ShareConnection::stage() const
{
    switch (state_) {
    case State::ReadingHead:
        return Contender::Stage::Head;
    case State::Asked:
        return Contender::Stage::Asked;
    case State::Sending:
    case State::Finishing:
        return Contender::Stage::Download;
    case State::Replying:
    case State::Closed:
        break;
    }
    return Contender::Stage::Answered;
}

void ShareConnection::takePlace(double now)
{
    seated_ = true;
    placedAt_ = now;
    if (state_ != State::Asked)
        return;
    const Answer asked = std::exchange(asked_, {});
    send(*asked.share, asked.start);
}

void ShareConnection::refuse(int retryAfter)
{
    if (state_ == State::Asked)
        reply(Status::ServiceUnavailable, retryAfter);
}

void ShareConnection::drop(bool reset)
{
    if (state_ != State::Closed)
        socket_->abort(reset);
}

void ShareConnection::readHead()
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

void ShareConnection::tick(double now)
{
    history_.record(now, taken());
    const bool stuck = socket_->sent() == sentAtTick_;
    sentAtTick_ = socket_->sent();
    if ((state_ != State::Sending && state_ != State::Finishing) || !stuck)
        return;
    // The peer took nothing for a while: the frames it has not begun to take go back, to be sealed
    // again once it reads, and the rest of the shared frame buffers it holds is copied. Until it
    // reads, no more is sealed than the kernel has room for.
    if (state_ == State::Sending && ahead_.empty() && !stream_) {
        if (const qint64 offset = socket_->sendSide()->takeBackUnsent(); offset >= 0) {
            order_->resumeAt(offset);
            nextOffset_ = offset;
        }
    }
    socket_->keepQueuedBytes();
    peerStalled_ = true;
    takenWhenStalled_ = taken();
}

void ShareConnection::answer(const QByteArray& head)
{
    Answer a = answerHead(head, server_->lookup_);
    if (a.status != Status::Ok) {
        reply(a.status);
        return;
    }
    if (!seated_) {
        asked_ = std::move(a);
        state_ = State::Asked;
        server_->seatWaiters();
        return;
    }
    send(*a.share, a.start);
}

void ShareConnection::reply(Status status, int retryAfter)
{
    state_ = State::Replying;
    socket_->send(refusalHead(status, retryAfter));
    socket_->closeWhenSent();
}

void ShareConnection::send(const LanTransfer::Share& share, qint64 start)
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
    order_ = std::make_shared<FrameOrder>(start);
    nextOffset_ = start;
    end_ = share.size;
    state_ = State::Sending;
    socket_->send(successHead(share.size, start));
    pump();
}

// Called again from within itself (a send can report at once), it only notes that it must run once
// more.
void ShareConnection::pump()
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

void ShareConnection::pumpOnce()
{
    // The streamed frame comes first and ends with its last piece; whole frames follow in file order.
    if (!sendPiece() || !sendFrames())
        return;
    sealAhead();
    streamNextFrame();
    if (stream_ && !pieceJob_ && socket_->queued() == 0) {
        pieceJob_ = startSealing<std::optional<QByteArray>>(
            [source = source_, stream = stream_] { return sealPiece(*source, *stream, kPiece); });
    }
    if (!stream_ && !pieceJob_ && ahead_.empty() && nextOffset_ == end_)
        finish();
}

bool ShareConnection::sendPiece()
{
    if (!pieceJob_ || !pieceJob_->done.load(std::memory_order_acquire))
        return true;
    const PieceJob done = std::exchange(pieceJob_, nullptr);
    const std::optional<QByteArray>& piece = done->result;
    if (!piece) {
        // The head promised the full length: what was sent still goes out, then the connection
        // closes, and the client sees a short body and fails.
        finish();
        return false;
    }
    if (stream_->left == 0)
        stream_.reset();
    socket_->send(*piece);
    return state_ == State::Sending;
}

bool ShareConnection::sendFrames()
{
    // The sealing threads have handed each finished frame over in order; what the kernel has not
    // taken yet goes from here as it has room.
    while (!ahead_.empty() && ahead_.front().job->done.load(std::memory_order_acquire)) {
        const bool sealed = ahead_.front().job->result;
        ahead_.pop_front();
        if (!sealed) {
            finish();
            return false;
        }
    }
    socket_->update();
    if (peerStalled_ && socket_->taken() > takenWhenStalled_ + LanTransfer::chunk)
        peerStalled_ = false; // it reads (more than a receive buffer holds for a peer that does not)
    return state_ == State::Sending;
}

void ShareConnection::sealAhead()
{
    // As many as keep the sealing threads and the socket busy together; for a peer that stopped
    // reading, only what the kernel has room for, after what is already on the way.
    qint64 coming = socket_->queued();
    for (const Ahead& a : ahead_)
        coming += a.n + kFrameOverhead;
    const qint64 room = peerStalled_ ? socket_->room() : std::numeric_limits<qint64>::max();
    while (!stream_ && nextOffset_ < end_ && int(ahead_.size()) < kSealingAhead) {
        const qint64 n = std::min(LanTransfer::chunk, end_ - nextOffset_);
        if (room < coming + n + kFrameOverhead)
            break;
        std::shared_ptr<char> buffer = server_->pool_->take();
        if (!buffer)
            break;
        if (ahead_.empty())
            order_->resumeAt(nextOffset_); // frames before it may have gone a piece at a time
        FrameJob job = startSealing<bool>(
            [source = source_, order = order_, side = socket_->sendSide(), buffer, offset = nextOffset_, n] {
                if (!sealChunk(*source, buffer.get(), offset, n)) {
                    order->breakOff();
                    return false;
                }
                order->deliver(*side, offset, {buffer, n});
                return true;
            });
        ahead_.push_back({std::move(job), n});
        nextOffset_ += n;
        coming += n + kFrameOverhead;
        roomAsked_ = false;
    }
}

void ShareConnection::streamNextFrame()
{
    if (stream_ || !ahead_.empty() || nextOffset_ == end_ || socket_->queued() > 0)
        return;
    // Nothing is sealed ahead: the kernel has had no room for a whole frame, or no buffer was free.
    // Room is waited for once; when it comes and is still too small for a frame (a small send
    // buffer), or when no buffer is free, the next frame goes a piece at a time.
    const bool roomCame = roomAsked_ && !socket_->awaitingRoom();
    if (!roomCame && server_->pool_->available()) {
        roomAsked_ = true;
        socket_->awaitRoom();
        return;
    }
    roomAsked_ = false;
    const qint64 n = std::min(LanTransfer::chunk, end_ - nextOffset_);
    stream_ = std::make_shared<FrameStream>(*source_, nextOffset_, n);
    nextOffset_ += n;
}

// Frames still being sealed are dropped; what is queued goes out, then the connection closes.
void ShareConnection::finish()
{
    state_ = State::Finishing;
    release();
    socket_->closeWhenSent();
}

void ShareConnection::woken()
{
    wake_->posted = false; // a job that ends from now on calls again
    pump();
}

template <typename T> std::shared_ptr<SealingJob<T>> ShareConnection::startSealing(std::function<T()> work)
{
    auto job = std::make_shared<SealingJob<T>>();
    server_->sealers_->start([job, wake = wake_, work = std::move(work)] {
        job->result = work();
        job->done.store(true, std::memory_order_release);
        (*wake)();
    });
    return job;
}

void ShareConnection::release()
{
    // Frames sealed from now on are never handed over.
    if (order_)
        order_->breakOff();
    ahead_.clear();
    pieceJob_.reset();
    wake_->cutOff();
    stream_.reset();
    source_.reset();
    order_.reset();
}

void ShareConnection::close()
{
    if (state_ == State::Closed)
        return;
    state_ = State::Closed;
    server_->forget(this);
    release();
    deleteLater();
}

} // namespace lan
