/*
 * Builds masked client frames and the handshake answer, and decodes server frames with a resumable
 * state machine. read() alternates between takeHeader(), which fills head_ until startFrame() can
 * judge it, and takePayload(), which routes bytes to control_ or message_; endFrame() then emits
 * what is complete. The state between calls lives in the members, so input may stop at any byte.
 * Once broken_ is set, later input is ignored.
 */
#include "platform/WsFrames.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <algorithm>

namespace platform {

namespace {

constexpr quint8 kFinal = 0x80;
constexpr quint8 kReserved = 0x70;
constexpr quint8 kMasked = 0x80;
constexpr quint64 kMaxControlPayload = 125;

bool isControl(quint8 opcode)
{
    return opcode & 0x8;
}

// The length of a frame header whose first bytes are `head` (at least two of them tell it all).
qsizetype headerSize(const QByteArray& head)
{
    if (head.size() < 2)
        return 2;
    const quint8 second = quint8(head[1]);
    const quint8 length = second & 0x7F;
    // 126 and 127 are markers for a 2- or 8-byte length that follows: an unmasked second byte of
    // 0x7E gives 2 + 2 + 0 = 4.
    const qsizetype extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    return 2 + extended + ((second & kMasked) ? 4 : 0);
}

// Needs the complete header in `head`, since an extended length is read straight from the bytes
// after the first two.
quint64 payloadLength(const QByteArray& head)
{
    const quint8 length = quint8(head[1]) & 0x7F;
    const auto* extended = reinterpret_cast<const uchar*>(head.constData() + 2);
    if (length == 126)
        return qFromBigEndian<quint16>(extended);
    if (length == 127)
        return qFromBigEndian<quint64>(extended);
    return length;
}

} // namespace

QByteArray wsClientFrame(WsOpcode opcode, QByteArrayView payload, quint32 mask)
{
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame += char(kFinal | quint8(opcode));
    const auto size = quint64(payload.size());
    uchar number[8];
    if (size < 126) {
        frame += char(kMasked | size);
    } else if (size <= 0xFFFF) {
        // 300 bytes are announced as 0xFE, 0x01, 0x2C: marker 126 with the mask bit, then the size
        // in network order.
        frame += char(kMasked | 126);
        qToBigEndian(quint16(size), number);
        frame.append(reinterpret_cast<const char*>(number), 2);
    } else {
        frame += char(kMasked | 127);
        qToBigEndian(size, number);
        frame.append(reinterpret_cast<const char*>(number), 8);
    }
    uchar key[4];
    qToBigEndian(mask, key);
    frame.append(reinterpret_cast<const char*>(key), 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    char* bytes = frame.data() + start;
    // The key index counts from the payload's start, not the frame's, so the header length does
    // not shift it.
    for (qsizetype i = 0; i < payload.size(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % 4]);
    return frame;
}

QByteArray wsAcceptFor(QByteArrayView key)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(key);
    sha1.addData(QByteArrayView("258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
    return sha1.result().toBase64();
}

WsFrameReader::WsFrameReader(quint64 maxMessageBytes) : max_(maxMessageBytes) {}

std::vector<WsFrameReader::Message> WsFrameReader::read(QByteArrayView in)
{
    std::vector<Message> out;
    while (!broken_ && !in.isEmpty()) {
        if (inPayload_)
            takePayload(in);
        else
            takeHeader(in, out);
        // Checked right after a header too, so a frame with an empty payload ends even when no
        // more input follows.
        if (inPayload_ && left_ == 0)
            endFrame(out);
    }
    return out;
}

void WsFrameReader::takeHeader(QByteArrayView& in, std::vector<Message>& out)
{
    // At least 1, because startFrame() clears a complete header at once. With length marker 126,
    // one pass takes 2 bytes and the next the other 2.
    const qsizetype n = std::min(headerSize(head_) - head_.size(), in.size());
    head_.append(in.first(n));
    in = in.sliced(n);
    // The first two bytes tell how long the rest of the header is.
    if (head_.size() == headerSize(head_))
        startFrame(out);
}

void WsFrameReader::startFrame(std::vector<Message>& out)
{
    const quint8 first = quint8(head_[0]);
    const quint8 second = quint8(head_[1]);
    fin_ = first & kFinal;
    opcode_ = first & 0x0F;
    left_ = payloadLength(head_);
    head_.clear();
    if (!frameIsValid(first, second)) {
        broken_ = true;
        out.push_back({Kind::Broken, {}});
        return;
    }
    inPayload_ = true;
    if (isControl(opcode_))
        control_.clear();
    else
        startData(out);
}

bool WsFrameReader::frameIsValid(quint8 first, quint8 second) const
{
    if ((first & kReserved) || (second & kMasked) || (left_ >> 63))
        return false; // no extension was agreed on, and a server never masks
    switch (WsOpcode(opcode_)) {
    case WsOpcode::Close:
    case WsOpcode::Ping:
    case WsOpcode::Pong:
        return fin_ && left_ <= kMaxControlPayload;
    case WsOpcode::Continuation:
        // Control frames leave messageOpcode_ alone, so a ping between two fragments does not
        // invalidate the continuation after it.
        return messageOpcode_ != 0;
    case WsOpcode::Text:
    case WsOpcode::Binary:
        return messageOpcode_ == 0;
    }
    return false;
}

void WsFrameReader::startData(std::vector<Message>& out)
{
    if (opcode_ != quint8(WsOpcode::Continuation)) {
        messageOpcode_ = opcode_;
        messageBytes_ = 0;
        skipping_ = false;
    }
    if (skipping_)
        return;
    // Checked against what the frame announces, so nothing of a message over the cap is ever kept.
    if (left_ > max_ - messageBytes_) {
        // Later fragments of this message return early above, so TooLarge is reported once per
        // message.
        skipping_ = true;
        message_ = QByteArray();
        out.push_back({Kind::TooLarge, {}});
        return;
    }
    // Keeps messageBytes_ at or below max_, so the subtraction above cannot wrap. With a cap of 10
    // and 6 bytes counted, a fragment of 4 passes and one of 5 does not.
    messageBytes_ += left_;
}

void WsFrameReader::takePayload(QByteArrayView& in)
{
    const auto n = qsizetype(std::min(left_, quint64(in.size())));
    const QByteArrayView part = in.first(n);
    in = in.sliced(n);
    left_ -= quint64(n);
    if (isControl(opcode_))
        control_.append(part);
    else if (!skipping_)
        message_.append(part);
}

void WsFrameReader::endFrame(std::vector<Message>& out)
{
    inPayload_ = false;
    if (isControl(opcode_)) {
        const Kind kind = WsOpcode(opcode_) == WsOpcode::Close  ? Kind::Close
                          : WsOpcode(opcode_) == WsOpcode::Ping ? Kind::Ping
                                                                : Kind::Pong;
        out.push_back({kind, std::exchange(control_, {})});
        return;
    }
    if (!fin_)
        return;
    if (!skipping_) {
        // The kind comes from the message's first frame, as opcode_ is Continuation when the last
        // fragment arrives.
        const Kind kind = WsOpcode(messageOpcode_) == WsOpcode::Text ? Kind::Text : Kind::Binary;
        out.push_back({kind, std::exchange(message_, {})});
    }
    messageOpcode_ = 0;
    skipping_ = false;
}

} // namespace platform
