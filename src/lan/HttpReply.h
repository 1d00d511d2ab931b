#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

// The receiver's side of HTTP: reading the answer to its GET as the bytes arrive. Pure; no sockets.
namespace lan {

// The most an answer's head (status line and header lines) may take, and the most a chunk-size line
// or the trailer of a chunked body may take, before the answer counts as one without end.
constexpr qsizetype kMaxReplyHead = 65536;
constexpr qsizetype kMaxChunkLine = 4096;

// Reads one HTTP/1.x answer: interim 1xx heads are skipped; then the head, then the body as
// Content-Length, the chunked transfer coding or the end of the stream delimits it. Body bytes are
// handed on as they are decoded; nothing of the body is kept. Not thread-safe.
class ReplyReader {
public:
    enum class Fault {
        None,
        NotHttp,     // the status line is not HTTP, or a header line cannot be read
        EndlessHead, // the head (or a chunk line, or the trailer) grew past its bound
        BadChunks,   // the chunked body is not in chunks
        BodyRefused, // the body sink said stop
    };
    struct Head {
        int status = 0;
        std::optional<qint64> length; // Content-Length, when given and the body is not chunked
        bool chunked = false;
        // The content coding (Content-Encoding, or a transfer coding other than chunked), lower case;
        // empty for none or "identity".
        QByteArray coding;
        // Retry-After in seconds, when given as a whole number of them (not as a date).
        std::optional<qint64> retryAfter;
    };
    // Takes body bytes in order; returns false to stop reading.
    using BodySink = std::function<bool(const char* data, qint64 n)>;

    explicit ReplyReader(BodySink body);

    // Takes the next bytes of the stream. False once the answer is known bad or the sink refused;
    // from then on every call returns false. Bytes after the end of the body are ignored.
    bool feed(const char* data, qint64 n);
    // The stream has ended: true when the body was complete (a body without length ends here).
    bool finish();

    bool headDone() const { return head_.has_value(); }
    const std::optional<Head>& head() const { return head_; }
    bool bodyDone() const { return done_; }
    Fault fault() const { return fault_; }
    // Bytes of the stream taken so far (head and body, as they arrived).
    qint64 received() const { return received_; }

private:
    enum class Chunk { Size, Data, DataEnd, Trailer };
    qint64 readHead(const char* data, qint64 n);
    bool parseHead(const QByteArray& text);
    qint64 readBody(const char* data, qint64 n);
    qint64 readChunked(const char* data, qint64 n);
    // Gathers a line of the chunked coding; the length taken, or -1 when it is too long.
    qint64 takeLine(const char* data, qint64 n, bool* complete);
    bool fail(Fault fault);     // false
    qint64 failed(Fault fault); // -1

    BodySink body_;
    QByteArray pending_; // the head, or a chunk line, so far
    std::optional<Head> head_;
    qint64 left_ = 0; // of the body with a length, or of the current chunk
    Chunk chunk_ = Chunk::Size;
    qint64 trailer_ = 0;
    bool done_ = false;
    Fault fault_ = Fault::None;
    qint64 received_ = 0;
};

} // namespace lan
