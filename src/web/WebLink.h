#pragma once

#include "web/HelperProtocol.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

class QLocalSocket;

// One end of the connection between the program and its web helper process: JSON objects, one per
// line (compact JSON has no line break inside), over a connected local socket.
//  - What arrives is emitted as received(), in order. A line that is not a JSON object is dropped.
//  - A line longer than kMaxLine, or the other end going away, ends the link: closed() is then
//    emitted once. No receiver of either may destroy the link; it may post work that does.
//  - close() ends the link from this side once what was sent has been written; closed() is not
//    emitted for it.
// Main thread only.
class WebLink final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLine = 1 << 20;

    // Takes over a connected socket descriptor; the link owns it from now on.
    explicit WebLink(qintptr socket, QObject* parent = nullptr);
    ~WebLink() override;

    // Queues one message for the other end; nothing once the link has ended.
    void send(const QJsonObject& message);
    void say(const HelperProtocol::Message& message) { send(HelperProtocol::encode(message)); }
    // Waits up to `ms` until what was queued has been written (before the process ends, say).
    void flush(int ms);
    void close();
    bool isOpen() const { return open_; }
    // Whether the other end is still there, asking the socket now rather than waiting for the event
    // loop to say it went: when it has gone, what it said before is handed over first and the link ends
    // (closed() is emitted) before this returns false.
    bool stillOpen();

Q_SIGNALS:
    void received(const QJsonObject& message);
    void closed();

private:
    void readLines();
    void overlong();
    void ended();

    QLocalSocket* socket_;
    QByteArray buffer_;
    bool open_ = false;
};
