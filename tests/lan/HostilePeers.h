#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>
#include <vector>

namespace lantest {

// Connections to a loopback port that stand for other machines on the network: each is bound to a
// loopback address of its own group (on Linux all of 127.0.0.0/8 reaches this machine without setup).
// They run on a thread of their own and behave as a hostile peer would: they connect, send their
// request (if they have one) and then read nothing, or only a trickle; whatever the server closes is
// connected again at once. Needs a few more open files than connections (raiseOpenFileLimit).
class HostilePeers {
public:
    struct Group {
        QString firstAddress; // e.g. "127.0.1.1"; the group's further addresses count up from it
        int addresses = 1;
        int perAddress = 1;
        QByteArray request; // sent once after connecting; empty: nothing is ever sent
        int trickle = 0;    // bytes read every 50 ms; 0: nothing is ever read
        // The receive buffer asked for before connecting; 0: the system's. A small one makes a trickle
        // reach the server as a steady rate rather than in bursts as large as the buffer.
        int receiveBuffer = 0;
    };

    HostilePeers(quint16 port, std::vector<Group> groups);
    ~HostilePeers();
    HostilePeers(const HostilePeers&) = delete;
    HostilePeers& operator=(const HostilePeers&) = delete;

    // Connections the server closed and that were made again.
    qint64 reconnects() const { return reconnects_.load(); }
    // Connections that were open at the last look.
    int connected() const { return connected_.load(); }

private:
    void run();

    quint16 port_;
    std::vector<Group> groups_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> reconnects_{0};
    std::atomic<int> connected_{0};
    std::thread thread_;
};

// Raises this process's soft limit of open files to at least `files` (as far as the hard limit goes).
void raiseOpenFileLimit(int files);

} // namespace lantest
