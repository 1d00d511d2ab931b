/*
 * Parses an HTTP answer that arrives in pieces of any size. feed loops over its input and gives it
 * to readHead until a final head is parsed, then to readBody; each returns how many bytes it used,
 * or -1 after recording a fault. Bytes of an unfinished head or chunk line wait in pending_, while
 * body bytes go straight to the sink. Once the stream closes, finish must be called, since a body
 * without a length or chunks is complete only then.
 */
#include "lan/HttpReply.h"

#include "platform/TextRules.h"

#include <QList>
#include <cstring>

namespace lan {

namespace {

// Where the head ends: after a line feed followed by an empty line (with or without its CR). The index
// just past it, or -1. Looks from `from` on.
qsizetype headEnd(const QByteArray& text, qsizetype from)
{
    for (qsizetype i = text.indexOf('\n', from); i >= 0; i = text.indexOf('\n', i + 1)) {
        if (i + 1 < text.size() && text.at(i + 1) == '\n')
            return i + 2;
        if (i + 2 < text.size() && text.at(i + 1) == '\r' && text.at(i + 2) == '\n')
            return i + 3;
    }
    return -1;
}

QByteArray withoutCR(const QByteArray& line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// "HTTP/1.x 200 …": the status, or 0. A status is three digits from 100 on: "050" is no answer.
int statusOf(const QByteArray& line)
{
    // Status digits sit at 9 to 11, as in "HTTP/1.1 200 OK". "HTTP/1.1 2000" gives 0, because
    // position 12 must be a blank or the end of the line.
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
        return 0;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9')
            return 0;
        status = status * 10 + (c - '0');
    }
    return status >= 100 && (line.size() == 12 || line.at(12) == ' ') ? status : 0;
}

} // namespace

ReplyReader::ReplyReader(BodySink body) : body_(std::move(body)) {}

// The fault stays set, which is what makes later calls of feed and finish return false.
bool ReplyReader::fail(Fault fault)
{
    fault_ = fault;
    pending_ = QByteArray();
    return false;
}

qint64 ReplyReader::failed(Fault fault)
{
    fail(fault);
    return -1;
}

bool ReplyReader::feed(const char* data, qint64 n)
{
    if (fault_ != Fault::None)
        return false;
    // Counts the whole piece, including bytes after the body that are then ignored.
    received_ += n;
    while (n > 0 && !done_) {
        const qint64 used = head_ ? readBody(data, n) : readHead(data, n);
        if (used < 0)
            return false;
        data += used;
        n -= used;
    }
    return true;
}

bool ReplyReader::finish()
{
    if (fault_ != Fault::None || !head_)
        return false;
    // A body cut short of its length, or before the closing empty line of its chunks, leaves done_
    // false and so is reported as incomplete.
    if (!done_ && !head_->length && !head_->chunked)
        done_ = true; // a body without length ends with the stream
    return done_;
}

qint64 ReplyReader::readHead(const char* data, qint64 n)
{
    const qsizetype before = pending_.size();
    // pending_ holds at most kMaxReplyHead bytes on entry, because more without an end is a fault
    // below. So there is room for at least three more bytes, and feed's loop moves forward with
    // each call.
    const qint64 take = std::min<qint64>(n, kMaxReplyHead + 3 - before);
    pending_.append(data, take);
    // The search starts two bytes back because the end mark may be split between pieces. With 40
    // bytes pending that end in LF CR and a new piece "\nHi", the LF at 38 is found, end is 41 and
    // 1 is returned; "Hi" is left for the body.
    const qsizetype end = headEnd(pending_, std::max<qsizetype>(0, before - 2));
    if (end < 0) {
        if (pending_.size() > kMaxReplyHead)
            return failed(Fault::EndlessHead);
        return take;
    }
    const QByteArray text = pending_.left(end);
    pending_.clear();
    if (!parseHead(text))
        return -1;
    return end - before;
}

bool ReplyReader::parseHead(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    const int status = statusOf(withoutCR(lines.first()));
    if (status == 0)
        return fail(Fault::NotHttp);
    // head_ stays empty, so feed goes on with readHead for the next head. 101 is taken as a final
    // answer.
    if (status >= 100 && status < 200 && status != 101)
        return true; // an interim answer; the real one follows
    Head head;
    head.status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCR(lines.at(i));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (name == "content-length") {
            const std::optional<qint64> length = platform::parseInteger(QString::fromLatin1(value));
            // A repeated Content-Length is accepted when the values agree; 5 and then 6 fails,
            // since the end of the body would be ambiguous.
            if (!length || *length < 0 || (head.length && *head.length != *length))
                return fail(Fault::NotHttp);
            head.length = length;
        } else if (name == "retry-after") {
            const std::optional<qint64> seconds = platform::parseInteger(QString::fromLatin1(value));
            if (seconds && *seconds >= 0)
                head.retryAfter = seconds;
        } else if (name == "transfer-encoding" || name == "content-encoding") {
            for (const QByteArray& coding : value.split(',')) {
                const QByteArray c = coding.trimmed();
                if (c == "chunked" && name == "transfer-encoding")
                    head.chunked = true;
                else if (!c.isEmpty() && c != "identity")
                    head.coding = c;
            }
        }
    }
    // Done after all lines are read, so chunked wins over a Content-Length whichever comes first.
    if (head.chunked)
        head.length.reset();
    // These statuses carry no body, whatever the headers say; without this the reader would wait
    // for one.
    if (status == 204 || status == 304)
        head.length = 0;
    // An absent length does not compare equal to 0, so a body that runs to the end of the stream
    // is not taken as done.
    done_ = head.length == 0;
    left_ = head.length.value_or(0);
    head_ = head;
    return true;
}

qint64 ReplyReader::readBody(const char* data, qint64 n)
{
    if (head_->chunked)
        return readChunked(data, n);
    const qint64 take = head_->length ? std::min(n, left_) : n;
    if (take > 0 && !body_(data, take))
        return failed(Fault::BodyRefused);
    if (head_->length) {
        left_ -= take;
        done_ = left_ == 0;
    }
    // With 10 bytes left and 15 given, the sink gets 10 and all 15 count as used.
    return n; // whatever follows the body is not read
}

qint64 ReplyReader::takeLine(const char* data, qint64 n, bool* complete)
{
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', size_t(n)));
    const qint64 take = lf ? lf - data + 1 : n;
    pending_.append(data, take);
    *complete = lf != nullptr;
    return pending_.size() > kMaxChunkLine ? -1 : take;
}

// Steps through Size, Data and DataEnd, and through Trailer after a zero size.
// "5\r\nhello\r\n0\r\n\r\n" reads size 5, hands on "hello", takes the empty line after it, reads
// size 0 and ends at the empty trailer line. Data goes by count, since it may itself contain line
// feeds; the other states go by line.
qint64 ReplyReader::readChunked(const char* data, qint64 n)
{
    if (chunk_ == Chunk::Data) {
        const qint64 take = std::min(n, left_);
        if (!body_(data, take))
            return failed(Fault::BodyRefused);
        left_ -= take;
        if (left_ == 0)
            chunk_ = Chunk::DataEnd;
        return take;
    }
    bool complete = false;
    const qint64 used = takeLine(data, n, &complete);
    if (used < 0)
        return failed(chunk_ == Chunk::Trailer ? Fault::EndlessHead : Fault::BadChunks);
    if (!complete)
        return used;
    const QByteArray line = withoutCR(pending_.chopped(1));
    pending_.clear();
    switch (chunk_) {
    case Chunk::Size: {
        bool ok = false;
        const QByteArray digits =
            line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
        // Fifteen hex digits stay below 2^60 and fit qint64. An empty or longer field leaves ok
        // false, and "-5" parses but is caught by the sign check. Anything after ";" is a chunk
        // extension and is dropped.
        left_ = digits.isEmpty() || digits.size() > 15 ? -1 : digits.toLongLong(&ok, 16);
        if (!ok || left_ < 0)
            return failed(Fault::BadChunks);
        chunk_ = left_ == 0 ? Chunk::Trailer : Chunk::Data;
        return used;
    }
    case Chunk::DataEnd:
        if (!line.isEmpty())
            return failed(Fault::BadChunks);
        chunk_ = Chunk::Size;
        return used;
    case Chunk::Trailer:
        // takeLine bounds a single line; this sum bounds many short ones.
        trailer_ += line.size();
        if (trailer_ > kMaxReplyHead)
            return failed(Fault::EndlessHead);
        done_ = line.isEmpty();
        return used;
    case Chunk::Data:
        break;
    }
    return used;
}

} // namespace lan
