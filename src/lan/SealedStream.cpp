/*
 * Builds and opens the sealed frames of a download's body. On the sending side a frame's plaintext
 * already sits behind room for length and nonce, and is sealed where it lies. On the receiving
 * side feed() cuts the incoming bytes into frames, however they were split, and openBox() passes a
 * frame's plaintext to the sink only after the cipher has accepted it. The first failure sticks,
 * so finish() must follow the last feed() to learn whether the body ended on a frame boundary.
 */
#include "lan/SealedStream.h"

#include <QtEndian>
#include <cstring>

namespace lan {

qint64 framedLength(qint64 plainBytes)
{
    // Rounds up: one byte more than a chunk makes two frames and adds 64 bytes; an empty file
    // makes none.
    const qint64 frames = (plainBytes + LanTransfer::chunk - 1) / LanTransfer::chunk;
    return plainBytes + kFrameOverhead * frames;
}

bool sealFrame(platform::AesGcm& gcm, char* frame, qint64 n)
{
    auto* bytes = reinterpret_cast<unsigned char*>(frame);
    // The length leaves out its own four bytes: 100 plaintext bytes give 128 here and a frame of
    // 132.
    qToBigEndian<quint32>(quint32(n + 28), bytes);
    return gcm.seal(bytes + kFrameHeader, std::size_t(n), bytes + 4);
}

std::optional<QByteArray> sealFrame(platform::AesGcm& gcm, const QByteArray& plain)
{
    QByteArray frame(plain.size() + kFrameOverhead, Qt::Uninitialized);
    std::memcpy(frame.data() + kFrameHeader, plain.constData(), std::size_t(plain.size()));
    if (!sealFrame(gcm, frame.data(), plain.size()))
        return std::nullopt;
    return frame;
}

FrameOpener::FrameOpener(const platform::SymmetricKey& key, qint64 total, Sink sink, Progress progress)
    : gcm_(key), total_(total), sink_(std::move(sink)), progress_(std::move(progress))
{
}

void FrameOpener::fail(Failure failure)
{
    failure_ = failure;
    // The box being opened may lie in pending_, so callers return without touching it again.
    pending_.clear();
    pending_.squeeze();
}

bool FrameOpener::openBox(const char* box, qint64 length)
{
    if (length < 28) {
        fail(Failure::BadBody);
        return false;
    }
    const qint64 n = length - 28;
    // Only grows, so plain_ may be longer than this frame: n counts, not its size.
    if (plain_.size() < n)
        plain_.resize(n);
    if (!gcm_.open(reinterpret_cast<const unsigned char*>(box), std::size_t(length),
                   reinterpret_cast<unsigned char*>(plain_.data()))) {
        fail(Failure::BadBody);
        return false;
    }
    if (!sink_(plain_.constData(), n)) {
        fail(Failure::SinkRefused);
        return false;
    }
    opened_ += n;
    // Frames of 200 KiB report first after the third, at 600 KiB.
    if (opened_ - lastReport_ > 524288) {
        lastReport_ = opened_;
        if (progress_)
            progress_(opened_, total_);
    }
    return true;
}

bool FrameOpener::feed(const char* data, qint64 n)
{
    if (failure_ != Failure::None)
        return false;
    while (n > 0) {
        if (pending_.isEmpty() && n >= 4) {
            // Whole frames straight from the input, without copying them first.
            const qint64 length = qFromBigEndian<quint32>(data);
            // Checked before any gathering, so an oversized length never makes pending_ grow.
            if (length > kMaxBox) {
                fail(Failure::BadBody);
                return false;
            }
            if (n - 4 >= length) {
                if (!openBox(data + 4, length))
                    return false;
                data += 4 + length;
                n -= 4 + length;
                continue;
            }
        }
        // A frame split across pieces: gather its length, then the rest of it.
        if (pending_.size() < 4) {
            const qint64 take = std::min<qint64>(4 - pending_.size(), n);
            pending_.append(data, take);
            data += take;
            n -= take;
            if (pending_.size() < 4)
                break;
            if (qFromBigEndian<quint32>(pending_.constData()) > kMaxBox) {
                fail(Failure::BadBody);
                return false;
            }
        }
        const qint64 length = qFromBigEndian<quint32>(pending_.constData());
        // With a length of 128 and only those four bytes held, at most 128 more are taken; the
        // rest of the input starts the next frame.
        const qint64 take = std::min(4 + length - pending_.size(), n);
        pending_.append(data, take);
        data += take;
        n -= take;
        if (pending_.size() == 4 + length) {
            if (!openBox(pending_.constData() + 4, length))
                return false;
            pending_.resize(0); // keeps its capacity for the next split frame
        }
    }
    return true;
}

bool FrameOpener::finish()
{
    // fail() empties pending_, so without this a failed body would look complete.
    if (failure_ != Failure::None)
        return false;
    if (!pending_.isEmpty()) {
        fail(Failure::BadBody);
        return false;
    }
    if (progress_)
        progress_(opened_, total_);
    return true;
}

std::optional<QByteArray> openBody(const QByteArray& body, const platform::SymmetricKey& key,
                                   const FrameOpener::Progress& progress)
{
    QByteArray out;
    FrameOpener opener(
        key, body.size(),
        [&out](const char* data, qint64 n) {
            out.append(data, n);
            return true;
        },
        progress);
    // Plaintext gathered before a failure is discarded.
    if (!opener.feed(body) || !opener.finish())
        return std::nullopt;
    return out;
}

} // namespace lan
