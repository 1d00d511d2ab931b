#pragma once

#include "lan/Admission.h"
#include "lan/HttpHead.h"
#include "platform/Crypto.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <memory>
#include <vector>

class QThreadPool;
class QTimer;

namespace lan {

class FramePool;
class ShareConnection;

// The HTTP server of the shares. Lives on its own thread and does its work there: accepting, reading
// heads, answering, and sending the frames of each download. Each connection reads at most one request
// head of at most 8 KiB (more is refused with 400, nothing after the head is read); a head that has not
// arrived within the head time-out is dropped. A download sends exactly the share's recorded size from
// the start offset and is cut off when the file turns out shorter. Connections close after one answer.
//
// Peers on the network may be hostile, so what one of them holds is bounded:
// - places: at most `maxConnections` connections hold a place, at most `maxPerAddress` of one remote
//   address. When the server is full, a newcomer with a valid request takes the place of the
//   connection that moved the fewest bytes over the last few seconds among those past a short grace
//   period, whatever the number of addresses holding them; a connection still waiting for its request
//   head goes first, and a new place is never given up in its first seconds (admission rules,
//   Admission.h). Until it has a place, a newcomer is heard at the door: its head is read and its
//   request waits a few seconds for a place, or is refused with "503 Service Unavailable" and a
//   Retry-After, never a reset. The door holds a bounded number of
//   newcomers, at most `maxPerAddress` of one address.
//   Addresses whose connections were closed for being slow or idle lately wait behind the others, at
//   the door and for a place, and so do those that come back sooner than a refusal told them; a try
//   that comes when the refusal said is never worse than the one before. So with any mix of peers
//   that keep connections idle, do not read, read slower than a real download, or come back at once,
//   from any number of addresses, a real download gets a place within about the grace period.
// - time: a download whose peer took less than `floorRate` bytes a second over the last `floorWindow`
//   seconds is cut off, whether or not it reads now and then.
// - memory: whole frames are read and sealed ahead into the buffers of one pool of `aheadFrames`
//   frames for the whole server, and for a peer that has not shown that it reads only as many as the
//   kernel has room for; a download whose peer takes nothing for a second gives its buffers back (what
//   it had begun to take is copied). Without a buffer, a frame goes a small piece at a time. Whatever
//   the peers do, the server holds that pool plus, per connection, a small piece or the rest of a
//   frame it had begun to take.
class ShareServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::AnyIPv4;
        quint16 port = 0; // 0: the system chooses
        AdmissionRules admission;
        double headTimeout = 15;     // seconds, on platform::Clock's uptime
        double floorWindow = 30;     // seconds, likewise
        qint64 floorRate = 8 * 1024; // bytes a second
        int aheadFrames = 8;         // whole frames sealed or on their way, for all downloads together
        platform::RandomSource nonces = platform::secureRandom; // called on the sealing threads
    };

    ShareServer(Options options, ShareLookup lookup, QObject* parent = nullptr);
    ~ShareServer() override;

    // Listens on the address and port of the options. The port, or 0 with the reason in `error`.
    quint16 listen(QString* error);
    // Closes every connection whose head is overdue and every download below the floor, refuses the
    // requests that waited too long at the door, notes what each peer has taken, and seats whom it can
    // (runs every second by itself).
    void sweep();
    // Open connections: those holding a place and those heard at the door.
    int connectionCount() const { return int(connections_.size()); }
    int placesTaken() const;

private:
    friend class ShareConnection;
    class Listener;
    void accept(int fd);
    // What the admission rules see of the open connections now.
    // What the admission rules see of the open connections now; the bytes moved only `withMoved`.
    std::vector<Contender> contenders(double now, bool withMoved) const;
    // The door holds too many with the newcomer from `peer`: the one the rules pick leaves.
    void thinDoor(const QHostAddress& peer, double now);
    // Seats the requests waiting at the door that the rules let in, in their order, and refuses those
    // they refuse (also when a connection at the door has just sent its request).
    void seatWaiters();
    // Closes a connection to make way for another. False when it turns out to have sent its request
    // meanwhile: it is answered instead.
    bool makeWay(ShareConnection* connection, double now);
    // Turns a request waiting at the door away, with a 503 that says when to come back.
    void refuse(ShareConnection* connection);
    // Closes a connection for being slow or idle; with `reset`, also what the kernel still holds.
    void closeAsSlow(ShareConnection* connection, double now, bool reset);
    // Notes that a connection of `peer` was closed as slow, or that it came back too soon.
    void mark(const QHostAddress& peer, double now);
    static void remember(QHash<QHostAddress, double>& times, const QHostAddress& peer, double time);
    void forget(ShareConnection* connection);
    // Frame buffers came free: every download may go on.
    void pumpAll();

    Options options_;
    ShareLookup lookup_;
    Listener* listener_;
    QTimer* sweepTimer_;
    QThreadPool* sealers_; // reads and seals frames and pieces of frames for every download
    std::unique_ptr<FramePool> pool_;
    // A call of pumpAll() is on its way: buffers that come free meanwhile need no call of their own.
    std::atomic<bool> pumpPosted_ = false;
    QTimer* graceTimer_; // a place comes past its grace while a request waits
    bool seating_ = false;
    bool seatAgain_ = false;
    bool seatPosted_ = false;
    std::vector<ShareConnection*> connections_; // oldest first
    QHash<QHostAddress, double> marked_;        // when each address was last marked
    QHash<QHostAddress, double> comeBackAt_;    // when refused addresses were told to come back
};

} // namespace lan
