#pragma once

#include "lan/Admission.h"
#include "lan/HttpHead.h"

#include <QHostAddress>
#include <QObject>
#include <deque>
#include <memory>
#include <optional>

namespace lan {

class ConnectionSocket;
class ShareServer;
struct FrameOrder;
struct FrameSource;
struct FrameStream;
template <typename T> struct SealingJob;

// One accepted connection of the share server, on its thread: reads the request head, then answers
// with a refusal or a download. A connection heard at the door (the server was full when it came)
// holds no place: its valid request waits until the server seats it or refuses it. A download's frames are
// read and sealed on the server's sealing threads. Whole frames go into buffers of the server's FramePool: as
// many as the kernel has room for until the peer has shown that it reads, then several ahead at once. A peer
// that takes nothing for a while gives back the frames it has not begun to take (they are sealed again when
// it reads) and is back to what the kernel has room for, so a peer that does not read holds none for long.
// Without a free buffer, or when the kernel's send buffer is too small for a whole frame, a frame is sealed
// and sent a small piece at a time instead, each piece only once the kernel has taken the one before. A
// sealing thread hands the whole frame it has sealed to the socket itself (FrameOrder), in file order.
class ShareConnection : public QObject {
public:
    ShareConnection(ShareServer* server, int fd, const QHostAddress& peer, double now, bool seated);
    ~ShareConnection() override;

    const QHostAddress& peer() const { return peer_; }
    bool waitingForHead() const { return state_ == State::ReadingHead; }
    // At the door with a valid request.
    bool asking() const { return state_ == State::Asked; }
    bool closed() const { return state_ == State::Closed; }
    bool seated() const { return seated_; }
    Contender::Stage stage() const;
    double openedAt() const { return openedAt_; }
    // When it took its place, or came to the door.
    double placedAt() const { return placedAt_; }
    // Bytes the peer has acknowledged, and what it took over the last `seconds`.
    qint64 taken() const;
    qint64 takenOver(double now, double seconds) const;

    // Reads what has arrived of the head; answers once it is complete.
    void readHead();
    // Takes its place; a request waiting at the door gets its download.
    void takePlace(double now);
    // A request waiting at the door gets no place: it is told that the server is busy, and to come back
    // in `retryAfter` seconds.
    void refuse(int retryAfter);
    // Ends the connection at once, without a reply; with `reset`, also what the kernel still holds.
    void drop(bool reset = false);
    // Once a second: notes what the peer has taken, and gives back the frame buffers of a download
    // whose peer took nothing since the last look.
    void tick(double now);
    // Moves a download on (also when a frame buffer has come free).
    void pump();

private:
    enum class State { ReadingHead, Asked, Replying, Sending, Finishing, Closed };
    using FrameJob = std::shared_ptr<SealingJob<bool>>; // the frame's sealing and handing over
    using PieceJob = std::shared_ptr<SealingJob<std::optional<QByteArray>>>;
    struct Ahead {
        FrameJob job;
        qint64 n;
    };
    struct Wake;

    void answer(const QByteArray& head);
    void reply(Status status, int retryAfter = 0);
    void send(const LanTransfer::Share& share, qint64 start);
    void pumpOnce();
    // Hands over the finished piece of the streamed frame. False when the download ended.
    bool sendPiece();
    // Hands over sealed whole frames in order. False when the download ended.
    bool sendFrames();
    void sealAhead();
    void streamNextFrame();
    void finish();
    void release();
    void close();
    void woken();
    template <typename T> std::shared_ptr<SealingJob<T>> startSealing(std::function<T()> work);

    ShareServer* server_;
    ConnectionSocket* socket_;
    QHostAddress peer_;
    double openedAt_;
    double placedAt_;
    bool seated_;
    State state_ = State::ReadingHead;
    QByteArray buffer_;
    Answer asked_; // the request waiting at the door
    TakenHistory history_;
    qint64 sentAtTick_ = 0;
    std::shared_ptr<FrameSource> source_;
    std::shared_ptr<FrameStream> stream_; // the frame being sent a piece at a time
    PieceJob pieceJob_;                   // the streamed frame's next piece
    std::deque<Ahead> ahead_;             // whole frames after the streamed one, in file order
    std::shared_ptr<FrameOrder> order_;
    std::shared_ptr<Wake> wake_;
    qint64 nextOffset_ = 0; // the first plaintext byte not yet given to a frame
    qint64 end_ = 0;
    bool roomAsked_ = false;  // waiting for the kernel to have room for a whole frame
    bool peerStalled_ = true; // has not shown yet that it reads, or took nothing for a while since
    qint64 takenWhenStalled_ = 0;
    bool pumping_ = false;
    bool pumpAgain_ = false;
};

} // namespace lan
