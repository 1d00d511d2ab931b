#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace platform {

// The framing of a WebSocket (RFC 6455) as its client sees it, without a socket: the frames the
// client sends, the handshake's answer key, and a reader for the frames the server sends.

enum class WsOpcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA
};

// One whole (final) client frame, masked with `mask` as every client frame must be.
QByteArray wsClientFrame(WsOpcode opcode, QByteArrayView payload, quint32 mask);

// The Sec-WebSocket-Accept a server must answer to the Sec-WebSocket-Key `key`.
QByteArray wsAcceptFor(QByteArrayView key);

// Reads a server's frames from the bytes of the connection, given in pieces of any size as they
// come, and puts every message back together from its fragments. It hands back:
// - Text, Binary: one whole message of at most maxMessageBytes. Text is not checked for UTF-8 here:
//   only the whole message has to be valid, a character may be cut between two fragments;
// - Ping, Pong, Close: a control frame and its payload (they may come between fragments);
// - TooLarge: a data message is longer than maxMessageBytes. Its bytes are skipped as they come,
//   never kept, and reading goes on with the next message;
// - Broken: the bytes break the framing (reserved bits, an unknown opcode, a masked frame, a
//   control frame fragmented or over 125 bytes, a continuation with nothing to continue, a new
//   message inside another, a length over 2^63). Nothing can be read after it: the reader hands
//   back nothing more.
// What one read() hands back depends only on the bytes, not on how they were cut into pieces.
class WsFrameReader {
public:
    enum class Kind { Text, Binary, Ping, Pong, Close, TooLarge, Broken };
    struct Message {
        Kind kind;
        QByteArray payload;
        friend bool operator==(const Message&, const Message&) = default;
    };

    explicit WsFrameReader(quint64 maxMessageBytes);

    std::vector<Message> read(QByteArrayView bytes);

private:
    void takeHeader(QByteArrayView& in, std::vector<Message>& out);
    void startFrame(std::vector<Message>& out);
    bool frameIsValid(quint8 first, quint8 second) const;
    void startData(std::vector<Message>& out);
    void takePayload(QByteArrayView& in);
    void endFrame(std::vector<Message>& out);

    quint64 max_;
    QByteArray head_;        // the current frame's header, as far as it came
    bool inPayload_ = false; // the header is read; `left_` payload bytes are still to come
    bool fin_ = false;
    quint8 opcode_ = 0;
    quint64 left_ = 0;
    QByteArray control_;       // a control frame's payload
    quint8 messageOpcode_ = 0; // the data message under way: Text, Binary, or 0 for none
    quint64 messageBytes_ = 0;
    bool skipping_ = false; // the message under way is over the cap
    QByteArray message_;
    bool broken_ = false;
};

} // namespace platform
