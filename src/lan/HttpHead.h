#pragma once

#include "lan/LanTransfer.h"

#include <QByteArray>
#include <functional>
#include <optional>

// The share server's side of HTTP: reading a request head and writing response heads. Pure functions.
namespace lan {

// A request head may grow to this many bytes before it counts as bad.
constexpr qsizetype kMaxHead = 8192;
// The most the server reads from a connection in one step.
constexpr qsizetype kReadStep = 16384;

enum class Status {
    Ok = 200,
    BadRequest = 400,
    NotFound = 404,
    RangeNotSatisfiable = 416,
    ServiceUnavailable = 503, // no place for the download now
};

struct Answer {
    Status status = Status::BadRequest;
    std::optional<LanTransfer::Share> share; // set with Ok
    qint64 start = 0;                        // first plaintext byte to send, with Ok
};

using ShareLookup = std::function<std::optional<LanTransfer::Share>(const QString& id)>;

// Answers a request head (the bytes before the first CR LF CR LF, UTF-8):
// - the request line, cut at runs of blanks, needs a second piece and "GET" (exactly) first, else 400;
// - the target up to "?", less one leading "/", must be 32 hex digits, else 404, and exactly the id of
//   a share, else 404;
// - "Range: bytes=<start>-…" (name in any case; the last usable line wins) gives the start; a start that
//   is not a whole number gives 0; a start outside the file gives 416. The protocol version and every
//   other header are not read.
Answer answerHead(const QByteArray& head, const ShareLookup& lookup);

// The start offset that one header line gives, if it is a usable Range line.
std::optional<qint64> rangeStart(const QString& line);

// "HTTP/1.1 200 OK" with the content type, the framed Content-Length of size − start, a Content-Range
// line when start > 0, and "Connection: close".
QByteArray successHead(qint64 size, qint64 start);
// A bodiless refusal: "HTTP/1.1 <status>", "Retry-After: <seconds>" when `retryAfter` is above 0,
// "Content-Length: 0", "Connection: close".
QByteArray refusalHead(Status status, int retryAfter = 0);

} // namespace lan
