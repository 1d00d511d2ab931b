#pragma once

#include "lan/LanTransfer.h"
#include "platform/Crypto.h"

#include <QByteArray>
#include <functional>
#include <optional>

// The body of a download: the file cut into chunks of LanTransfer::chunk bytes, each sealed on its own
// with AES-256-GCM and sent as one frame
//   L (4 bytes, big-endian, = n + 28) | nonce (12) | ciphertext (n) | tag (16)
// back to back, with nothing before, between or after them.
namespace lan {

constexpr qint64 kFrameHeader = 4 + 12;
constexpr qint64 kFrameOverhead = 32;
// The largest box the receiver accepts. Our own frames hold at most one chunk; other writers may cut
// differently, but a length beyond this is refused so a peer cannot make the receiver hold more.
constexpr qint64 kMaxBox = 16 * 1048576 + 28;

// The body's length for `plainBytes` bytes of file: each started chunk adds 32 bytes of frame.
qint64 framedLength(qint64 plainBytes);

// Seals the `n` plaintext bytes that already sit at frame + 16 into a whole frame of n + 32 bytes, in
// place. False when sealing fails.
bool sealFrame(platform::AesGcm& gcm, char* frame, qint64 n);
// The frame for a piece of plaintext (a copy; for tests and tools).
std::optional<QByteArray> sealFrame(platform::AesGcm& gcm, const QByteArray& plain);

// Opens a body as it arrives, piece by piece, and hands the plaintext on in order. Holds at most one
// frame of body and one of plaintext at a time, whatever the body's length. Not thread-safe.
class FrameOpener {
public:
    // Takes plaintext in order; returns false to stop (a write failed).
    using Sink = std::function<bool(const char* data, qint64 n)>;
    // Plaintext bytes opened so far and `total` (passed through): after a frame that brings more than
    // 512 KiB since the last report, and once more at the end.
    using Progress = std::function<void(qint64 done, qint64 total)>;
    enum class Failure { None, BadBody, SinkRefused };

    FrameOpener(const platform::SymmetricKey& key, qint64 total, Sink sink, Progress progress = {});

    // Takes the next bytes of the body. False once the body is known bad (a length beyond kMaxBox, a
    // box shorter than 28 bytes, a box that does not open) or the sink refused; from then on every
    // call returns false.
    bool feed(const char* data, qint64 n);
    bool feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }
    // The body has ended: true when it ended exactly after a frame (an empty body too); reports
    // progress one last time. False when part of a frame is left over or it failed before.
    bool finish();

    qint64 opened() const { return opened_; }
    Failure failure() const { return failure_; }

private:
    bool openBox(const char* box, qint64 length);
    void fail(Failure failure);

    platform::AesGcm gcm_;
    qint64 total_;
    Sink sink_;
    Progress progress_;
    QByteArray pending_; // the start of a frame whose end has not arrived
    QByteArray plain_;   // reused for each frame's plaintext
    qint64 opened_ = 0;
    qint64 lastReport_ = 0;
    Failure failure_ = Failure::None;
};

// A whole body opened at once: the plaintext, or none when the body is bad.
std::optional<QByteArray> openBody(const QByteArray& body, const platform::SymmetricKey& key,
                                   const FrameOpener::Progress& progress = {});

} // namespace lan
