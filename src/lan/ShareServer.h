#pragma once

#include "lan/HttpHead.h"
#include "platform/Crypto.h"

#include <QHostAddress>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QThreadPool;
class QTimer;

namespace lan {

class ShareConnection;

// The HTTP server of the shares. Lives on its own thread and does its work there: accepting, reading
// heads, answering, and sending the frames of each download. Each connection reads at most one request
// head of at most 8 KiB (more is refused with 400, nothing after the head is read); a head that has not
// arrived within the head time-out is dropped. A download sends exactly the share's recorded size from
// the start offset and is cut off when the file turns out shorter. Connections close after one answer.
//
// Peers on the network may be hostile, so what one of them holds is bounded:
// - at most `maxConnections` connections, and at most `maxPerAddress` from one remote address. A
//   newcomer beyond either limit takes the place of the oldest connection (of that address, or of all)
//   that is still waiting for its head; a connection that has sent its request is never dropped for a
//   newcomer, so when there is none to replace, the newcomer is closed at once without an answer.
// - a download whose socket takes no byte for `stallTimeout` seconds while bytes wait is cut off.
// - memory: a download's first frame, and any frame for which the shared budget has no room, is read
//   and sealed a small piece at a time, each only when the socket has taken the one before. Only a
//   download that keeps up with its frames gets whole frames read and sealed ahead on the sealing
//   threads, and those come out of one budget of `aheadFrames` frames for the whole server. Whatever
//   the peers do, the server holds at most that budget plus one small piece per connection.
class ShareServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::AnyIPv4;
        quint16 port = 0; // 0: the system chooses
        int maxConnections = 64;
        int maxPerAddress = 8;
        double headTimeout = 15;  // seconds, on platform::Clock's uptime
        double stallTimeout = 30; // seconds, likewise
        int aheadFrames = 6;      // whole frames sealed or waiting to be sent, for all downloads together
        platform::RandomSource nonces = platform::secureRandom; // called on the sealing threads
    };

    ShareServer(Options options, ShareLookup lookup, QObject* parent = nullptr);
    ~ShareServer() override;

    // Listens on the address and port of the options. The port, or 0 with the reason in `error`.
    quint16 listen(QString* error);
    // Closes every connection whose head is overdue and every download that has stalled (runs every
    // second by itself).
    void sweep();
    int connectionCount() const { return int(connections_.size()); }

private:
    friend class ShareConnection;
    class Budget;
    void accept(int fd);
    // Drops the oldest connection that passes `among` and is still waiting for its head, once its head
    // has been looked for a last time. False when there is none.
    bool makeRoom(const std::function<bool(const ShareConnection*)>& among);
    void forget(ShareConnection* connection);

    Options options_;
    ShareLookup lookup_;
    QTcpServer* server_;
    QTimer* sweepTimer_;
    QThreadPool* sealers_; // reads and seals frames and pieces of frames for every download
    std::shared_ptr<Budget> budget_;
    std::vector<ShareConnection*> connections_; // oldest first
};

} // namespace lan
