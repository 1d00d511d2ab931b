#pragma once

#include <QByteArray>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace lan {

// An accepted TCP connection as a bare, non-blocking descriptor, on the share server's thread. Reading
// happens only when asked and stops for good with stopReading(), so nothing a client sends after its
// request head is ever read, and a client that shuts down its sending side after the request is not
// taken for gone. Sending queues bytes that others own (each with a hold that keeps them alive) and
// hands them to the kernel as it takes them, several at a time (sendmsg) and without copying them.
class ConnectionSocket : public QObject {
public:
    ConnectionSocket(int fd, QObject* parent);
    // Closes without telling anyone: the owner is going away.
    ~ConnectionSocket() override;

    // Called when bytes (or the end of the stream) can be read.
    std::function<void()> onReadable;
    // Called after the kernel took queued bytes, and once it has room again after awaitRoom().
    std::function<void()> onSent;
    // Called once when the connection is over: sent and closed, or failed.
    std::function<void()> onClosed;

    // Up to max bytes: the count, 0 when the peer has closed, -1 on an error, -2 when nothing waits.
    qint64 receive(char* out, qint64 max);
    void stopReading();

    // Queues `n` bytes at `data`; `hold` is kept until they have gone out (or the connection ends).
    void send(const char* data, qint64 n, std::shared_ptr<const void> hold);
    void send(QByteArray bytes);

    // Bytes queued here that the kernel has not taken yet.
    qint64 queued() const { return queued_; }
    // Bytes the kernel has taken.
    qint64 sent() const { return sent_; }
    // Bytes the peer has acknowledged: what the kernel took less what it still holds.
    qint64 taken() const;
    // About how many more bytes the kernel would take now (its send buffer less what it holds).
    qint64 room() const;
    // Calls onSent once the kernel has room, also when nothing is queued.
    void awaitRoom();
    bool awaitingRoom() const { return awaitingRoom_; }
    // Copies the bytes still queued into memory of their own and lets go of their holds, so that
    // what others lent goes back to them while the peer does not read.
    void keepQueuedBytes();

    // Sends what is queued, then closes the sending side and the connection.
    void closeWhenSent();
    // Ends the connection at once; what is still queued is dropped. With `reset`, so is what the
    // kernel still holds for the peer: the connection is reset rather than closed.
    void abort(bool reset = false);

private:
    struct Queued {
        const char* data;
        qint64 size;
        std::shared_ptr<const void> hold;
        bool own = false; // the hold is memory of the socket's own
    };
    void flush();
    void finish();
    void closeNow();
    // Takes `n` sent bytes off the front of the queue.
    void consume(qint64 n);

    int fd_;
    QSocketNotifier* reader_;
    QSocketNotifier* writer_;
    std::deque<Queued> queue_;
    qint64 frontSent_ = 0;
    qint64 queued_ = 0;
    qint64 sent_ = 0;
    bool awaitingRoom_ = false;
    bool flushing_ = false;
    bool closing_ = false;
};

} // namespace lan
