#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace platform {

// One WebSocket connection to a server, opened when it is made. What the connection hears arrives
// through the callbacks of its Events, on the main thread:
// - text and binary: one whole message each, in arrival order. A text message reaches text only when
//   the whole message is valid UTF-8 (a character may be split between its fragments); one that is
//   not arrives through binary as its bytes: one bad message must not end the connection, or the
//   server would send it again after every reconnect;
// - dropped: a message over the connection's size cap was skipped without being kept, with a short Chinese
//   description; the connection stays;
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
        std::function<void(const QString& reason)> dropped;
    };

    virtual ~WsConn() = default;

    // Sends one text frame (queued until the connection is open).
    virtual void sendText(const QString& text) = 0;
    // Ends the connection with close code 1001 (going away) and no reason.
    virtual void close() = 0;
};

// Makes a connection to a ws:// or wss:// address.
using WsConnFactory = std::function<std::unique_ptr<WsConn>(const QUrl& url, WsConn::Events events)>;

// Connections of our own over QTcpSocket (QSslSocket with the system's certificates for wss://): the
// opening handshake with a checked Sec-WebSocket-Accept, masked frames out, fragments put back
// together in, pings answered, close frames answered and sent. A 20 s handshake time-out (timed on
// the main queue), incoming messages capped at 16 MiB. The server is reached as NetworkRoutes decides
// from the environment: directly, through an HTTP proxy's CONNECT tunnel or through SOCKS5; proxy
// settings that cannot be used fail the connection with what is wrong.
// Framing the connection cannot read past (see WsFrameReader) fails it after a close frame 1002; a
// bad message does not: text that is not UTF-8 arrives through binary, a message over the cap is
// skipped and reported through dropped.
// (Qt's QWebSocket checks UTF-8 in every fragment on its own and ends the connection with 1007 when
// a server's fragment ends inside a character, which RFC 6455 allows.)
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
