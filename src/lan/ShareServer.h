#pragma once

#include "lan/HttpHead.h"
#include "platform/Crypto.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>

class QTcpServer;
class QThreadPool;
class QTimer;

namespace lan {

class ShareConnection;

// The HTTP server of the shares. Lives on its own thread and does its work there: accepting, reading
// heads, answering, and sending the frames of each download, which a small pool of sealing threads
// reads and seals a few frames ahead. Each connection reads at most
// one request head of at most 8 KiB (more is refused with 400, nothing after the head is read); a head
// that has not arrived within the time-out is dropped; beyond `maxConnections` open connections new
// ones are closed at once. A download sends exactly the share's recorded size from the start offset
// and is cut off when the file turns out shorter. Connections close after one answer.
class ShareServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::AnyIPv4;
        quint16 port = 0; // 0: the system chooses
        int maxConnections = 64;
        double headTimeout = 15;                                // seconds, on platform::Clock's uptime
        platform::RandomSource nonces = platform::secureRandom; // called on the sealing threads
    };

    ShareServer(Options options, ShareLookup lookup, QObject* parent = nullptr);
    ~ShareServer() override;

    // Listens on the address and port of the options. The port, or 0 with the reason in `error`.
    quint16 listen(QString* error);
    // Closes every connection whose head is overdue (runs every second by itself).
    void sweep();
    int connectionCount() const { return int(connections_.size()); }

private:
    friend class ShareConnection;
    void accept(int fd);

    Options options_;
    ShareLookup lookup_;
    QTcpServer* server_;
    QTimer* sweepTimer_;
    QThreadPool* sealers_; // reads and seals the frames of every download
    QSet<ShareConnection*> connections_;
};

} // namespace lan
