#pragma once

#include "lan/HttpHead.h"
#include "platform/Crypto.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>

class QTcpServer;
class QTimer;

namespace lan {

class ShareConnection;

// The HTTP server of the shares. Lives on its own thread and does all its work there: accepting,
// reading heads, answering, and pumping the frames of each download. Each connection reads at most
// one request head of at most 8 KiB (more is refused with 400, nothing after the head is read); a head
// that has not arrived within the time-out is dropped; beyond `maxConnections` open connections new
// ones are closed at once. A download sends exactly the share's recorded size from the start offset
// and is cut off when the file turns out shorter. Connections close after one answer.
class ShareServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::AnyIPv4;
        int maxConnections = 64;
        double headTimeout = 15; // seconds, on platform::Clock's uptime
        platform::RandomSource nonces = platform::secureRandom;
    };

    ShareServer(Options options, ShareLookup lookup, QObject* parent = nullptr);
    ~ShareServer() override;

    // Listens on a port the system chooses. The port, or 0 with the reason in `error`.
    quint16 listen(QString* error);
    // Closes every connection whose head is overdue (runs every second by itself).
    void sweep();
    int connectionCount() const { return int(connections_.size()); }

private:
    friend class ShareConnection;
    void acceptPending();

    Options options_;
    ShareLookup lookup_;
    QTcpServer* server_;
    QTimer* sweepTimer_;
    QSet<ShareConnection*> connections_;
};

} // namespace lan
