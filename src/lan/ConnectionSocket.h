#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <deque>
#include <memory>

class QSocketNotifier;

namespace lan {

// The sending half of a connection: bytes that others own (each with a hold that keeps them alive),
// queued in order and handed to the kernel as it takes them, several at a time (sendmsg) and without
// copying them. Any thread may queue: a sealing thread hands over the frame it has just sealed while
// the frame is still in its cache. One thread at a time talks to the kernel; the descriptor is only
// used and closed under that thread's lock, so a thread that comes late finds it closed rather than
// some other socket under the same number. Queueing and the counts never wait for a send in progress,
// so the owner's thread, which starts the sealing, is not held up by a sealing thread that sends.
// The owner's thread alone closes the descriptor; the counts that ask the kernel (taken, room) are
// for that thread.
class SendSide {
public:
    explicit SendSide(int fd) : fd_(fd) {}
    ~SendSide();
    SendSide(const SendSide&) = delete;
    SendSide& operator=(const SendSide&) = delete;

    // Queues `n` bytes at `data` and sends what the kernel takes now. `hold` is kept until they have
    // gone out (or the connection ends). A `tag` of 0 or more marks bytes that may be taken back as
    // long as none of them has gone. False when the connection is closed or has failed.
    bool send(const char* data, qint64 n, std::shared_ptr<const void> hold, qint64 tag = -1,
              bool own = false);
    // Takes back the tagged pieces at the end of the queue of which nothing has gone, and gives the
    // smallest tag among them, or -1.
    qint64 takeBackUnsent();
    // Sends what the kernel takes now. The bytes sent, or -1 when another thread is sending: it takes
    // what the kernel takes, and its sealing job's end makes the owner look again.
    qint64 flush();
    // Copies the bytes still queued into memory of their own and lets go of their holds.
    void keepQueuedBytes();
    // Closes the descriptor (with `reset`, dropping what the kernel still holds). Nothing more goes.
    void close(bool reset);
    // Shuts the sending side after the last byte, reads off what the peer sent unread, closes.
    void finish();

    int fd() const { return fd_; }
    bool failed() const;
    qint64 queued() const;
    qint64 sent() const;
    qint64 taken() const;
    qint64 room() const;

private:
    struct Queued {
        const char* data;
        qint64 size;
        std::shared_ptr<const void> hold;
        bool own; // the hold is memory of the queue's own
        qint64 tag;
    };
    qint64 flushLocked();
    void consume(qint64 n);
    void closeLocked();

    // Held while talking to the kernel, and while changing what such a talk may be using (the
    // descriptor, or queued bytes other than the newest). Taken before mutex_ when both are needed.
    mutable QMutex kernelMutex_;
    // Guards the queue; held only for a moment.
    mutable QMutex mutex_;
    std::atomic<int> fd_;
    std::atomic<bool> failed_ = false;
    std::deque<Queued> queue_;
    qint64 frontSent_ = 0;
    std::atomic<qint64> queued_ = 0;
    std::atomic<qint64> sent_ = 0;
    mutable std::atomic<qint64> lastTaken_ = 0; // what taken() found last
};

// An accepted TCP connection as a bare, non-blocking descriptor, on the share server's thread. Reading
// happens only when asked and stops for good with stopReading(), so nothing a client sends after its
// request head is ever read, and a client that shuts down its sending side after the request is not
// taken for gone. Sending goes through its SendSide, which other threads may share (sendSide()); what
// the kernel does not take at once goes out as it has room, from this thread. Its signals are emitted
// on this thread.
class ConnectionSocket : public QObject {
    Q_OBJECT
public:
    ConnectionSocket(int fd, QObject* parent);
    // Closes without telling anyone: the owner is going away.
    ~ConnectionSocket() override;

    // Up to max bytes: the count, 0 when the peer has closed, -1 on an error, -2 when nothing waits.
    qint64 receive(char* out, qint64 max);
    void stopReading();

    void send(QByteArray bytes);
    const std::shared_ptr<SendSide>& sendSide() const { return side_; }
    // After other threads have sent: watches for room while bytes wait, and ends the connection when
    // a send has failed.
    void update();

    qint64 queued() const { return side_->queued(); }
    qint64 sent() const { return side_->sent(); }
    // Bytes the peer has acknowledged: what the kernel took less what it still holds.
    qint64 taken() const { return side_->taken(); }
    // About how many more bytes the kernel would take now (its send buffer less what it holds).
    qint64 room() const { return side_->room(); }
    // Emits sendable() once the kernel has room, also when nothing is queued.
    void awaitRoom();
    bool awaitingRoom() const { return awaitingRoom_; }
    // Copies the bytes still queued into memory of their own and lets go of their holds, so that
    // what others lent goes back to them while the peer does not read.
    void keepQueuedBytes() { side_->keepQueuedBytes(); }

    // Sends what is queued, then closes the sending side and the connection.
    void closeWhenSent();
    // Ends the connection at once; what is still queued is dropped. With `reset`, so is what the
    // kernel still holds for the peer: the connection is reset rather than closed.
    void abort(bool reset = false);

Q_SIGNALS:
    // Bytes (or the end of the stream) can be read.
    void readable();
    // The kernel took queued bytes on this thread, or it has room again after awaitRoom().
    void sendable();
    // Once, when the connection is over: sent and closed, or failed. Not when the socket is destroyed.
    void ended();

private:
    void flush();
    void closed();

    std::shared_ptr<SendSide> side_;
    QSocketNotifier* reader_;
    QSocketNotifier* writer_;
    bool open_ = true;
    bool awaitingRoom_ = false;
    bool flushing_ = false;
    bool closing_ = false;
};

} // namespace lan
