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
// - places: at most `maxConnections` connections, at most `maxPerAddress` from one remote address; who
//   gets a place when the server is full is decided by admit() (Admission.h): a connection still
//   waiting for its head, then one of the address holding the most, then a download that took next to
//   nothing lately makes way (but not for an address turned away lately), and otherwise the newcomer
//   is closed at once without an answer.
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
    // Closes every connection whose head is overdue and every download below the floor, and notes
    // what each peer has taken (runs every second by itself).
    void sweep();
    int connectionCount() const { return int(connections_.size()); }

private:
    friend class ShareConnection;
    class Listener;
    void accept(int fd);
    // Makes way for a newcomer from `peer`. False when it is refused.
    bool makeRoom(const QHostAddress& peer, double now);
    void forget(ShareConnection* connection);
    // Notes that a connection of `peer` was refused or closed for another or for being too slow: for
    // a while, its newcomers take no download's place (admit()).
    void turnAway(const QHostAddress& peer, double now);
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
    std::vector<ShareConnection*> connections_; // oldest first
    QHash<QHostAddress, double> turnedAway_;    // when each address was last turned away
};

} // namespace lan
