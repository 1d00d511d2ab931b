#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace platform {

// One WebSocket connection to a server, opened when it is made. What the connection hears arrives
// through the callbacks of its Events, on the main thread:
// - text and binary: one whole message each, in arrival order;
// - failed: exactly once when the connection is over for any reason other than close() (refused,
//   lost, closed by the server, handshake time-out), with a short Chinese description; nothing
//   arrives after it;
// - sendFailed: a frame did not go out (the connection failed before or after it was handed over).
// Frames sent before the handshake has finished wait and go out once the connection opens; if it
// never opens, each of them is reported through sendFailed before failed arrives.
// After close() the connection reports nothing more. Main thread only.
class WsConn {
public:
    struct Events {
        std::function<void(const QString&)> text;
        std::function<void(const QByteArray&)> binary;
        std::function<void(const QString& reason)> failed;
        std::function<void(const QString& reason)> sendFailed;
    };

    virtual ~WsConn() = default;

    // Sends one text frame (queued until the connection is open).
    virtual void sendText(const QString& text) = 0;
    // Ends the connection with close code 1001 (going away) and no reason.
    virtual void close() = 0;
};

// Makes a connection to a ws:// or wss:// address.
using WsConnFactory = std::function<std::unique_ptr<WsConn>(const QUrl& url, WsConn::Events events)>;

// Connections through QWebSocket: a 20 s handshake time-out (timed on the main queue), incoming
// messages capped at 16 MiB, no proxy for loopback addresses.
class QtWsConn final : public WsConn {
public:
    static constexpr double kHandshakeSeconds = 20.0;
    static constexpr quint64 kMaxMessageBytes = 16ull * 1024 * 1024;

    QtWsConn(const QUrl& url, Events events);
    ~QtWsConn() override;

    void sendText(const QString& text) override;
    void close() override;

    static WsConnFactory factory();

private:
    struct Private;
    std::shared_ptr<Private> d_;
};

} // namespace platform
