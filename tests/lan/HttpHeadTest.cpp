/*
 * Hands raw request heads to answerHead as plain bytes, without a socket, and compares the
 * returned status, share and start offset with tables of cases. The lookup from oneShare knows a
 * single id, so a well-formed request for another target ends as NotFound. The last test checks
 * the response heads as exact text, where the announced length is that of the framed body and not
 * of the file.
 */
#include "lan/HttpHead.h"
#include "lan/SealedStream.h"

#include <gtest/gtest.h>

using lan::Status;

namespace {

const QString kId = "0123456789abcdef0123456789abcdef";

// The lambda keeps its own copy of size, so the lookup stays valid after this function returns.
lan::ShareLookup oneShare(qint64 size)
{
    return [size](const QString& id) -> std::optional<LanTransfer::Share> {
        // The comparison is exact and case-sensitive, so an upper-case, shortened or lengthened id
        // gives NotFound.
        if (id != kId)
            return std::nullopt;
        LanTransfer::Share s;
        s.id = id;
        s.size = size;
        return s;
    };
}

} // namespace

TEST(HttpHead, AnswersRequestLinesAndTargets)
{
    struct Case {
        QByteArray head;
        Status status;
    };
    const QByteArray id = kId.toLatin1();
    // The method must be GET in capitals followed by a space; further spaces are skipped, but a
    // tab does not separate. The version may be absent. One leading slash is optional, while a
    // second becomes part of the id and gives NotFound.
    const std::vector<Case> cases = {
        {"GET /" + id + " HTTP/1.1\r\nHost: x", Status::Ok},
        {"GET /" + id + " HTTP/1.0", Status::Ok},
        {"GET  /" + id + "   HTTP/1.1", Status::Ok},
        {"GET /" + id, Status::Ok},
        {"GET " + id + " HTTP/1.1", Status::Ok},
        {"GET /" + id + "?x=1 HTTP/1.1", Status::Ok},
        {"GET ?/" + id + " HTTP/1.1", Status::Ok}, // empty pieces before "?" are dropped
        {"get /" + id + " HTTP/1.1", Status::BadRequest},
        {"POST /" + id + " HTTP/1.1", Status::BadRequest},
        {"GET", Status::BadRequest},
        {"", Status::BadRequest},
        {"\r\nGET /" + id, Status::BadRequest},
        {"GET\t/" + id + " HTTP/1.1", Status::BadRequest},
        {"GET /" + id.toUpper() + " HTTP/1.1", Status::NotFound},
        {"GET /" + id.left(31) + " HTTP/1.1", Status::NotFound},
        {"GET /" + id + "0 HTTP/1.1", Status::NotFound},
        {"GET //" + id + " HTTP/1.1", Status::NotFound},
        {"GET /" + id.left(31) + "g HTTP/1.1", Status::NotFound},
        {"GET /ffffffffffffffffffffffffffffffff HTTP/1.1", Status::NotFound},
        {"GET / HTTP/1.1", Status::NotFound},
        {"GET /../../etc/passwd HTTP/1.1", Status::NotFound},
    };
    for (const Case& c : cases) {
        const lan::Answer a = lan::answerHead(c.head, oneShare(1000));
        EXPECT_EQ(a.status, c.status) << c.head.toStdString();
        // A share comes back exactly when the status is Ok, so a refusal leaves the caller nothing
        // to send.
        EXPECT_EQ(a.share.has_value(), c.status == Status::Ok) << c.head.toStdString();
    }
}

TEST(HttpHead, RangeLinesGiveTheStart)
{
    struct Case {
        QStringList lines;
        Status status;
        qint64 start;
    };
    // The share has 1000 bytes, so 999 is the last usable start and 1000 gives 416. A range that
    // can't be read means the whole file from 0, not an error; 99999999999999999999 is such a case
    // because it doesn't fit in qint64. The last "bytes=" line wins even when its number is
    // unreadable, but a line with another unit leaves the earlier start alone.
    const std::vector<Case> cases = {
        {{}, Status::Ok, 0},
        {{"Range: bytes=100-"}, Status::Ok, 100},
        {{"Range: bytes=0-"}, Status::Ok, 0},
        {{"Range: bytes=999-"}, Status::Ok, 999},
        {{"Range: bytes=1000-"}, Status::RangeNotSatisfiable, 0},
        {{"RANGE: bytes=5-"}, Status::Ok, 5},
        {{"range:bytes=5-9"}, Status::Ok, 5},
        {{"Range:   bytes=7-,20-30  "}, Status::Ok, 7},
        {{"Range: items=5-"}, Status::Ok, 0},
        {{"Range: bytes=abc-"}, Status::Ok, 0},
        {{"Range: bytes=-500"}, Status::Ok, 0},
        {{"Range: BYTES=5-"}, Status::Ok, 0},
        {{"Range: x-y bytes=5-"}, Status::Ok, 0},
        {{"Range: bytes=5"}, Status::Ok, 0},
        {{"Range: bytes= 5-"}, Status::Ok, 0},
        {{"Range: bytes=+5-"}, Status::Ok, 5},
        {{"Range: bytes=99999999999999999999-"}, Status::Ok, 0},
        {{"Range: bytes=5-", "Range: bytes=9-"}, Status::Ok, 9},
        {{"Range: bytes=5-", "Range: items=9-"}, Status::Ok, 5},
        {{"Range: bytes=5-", "Range: bytes=x-"}, Status::Ok, 0},
        {{"X-Range: bytes=5-"}, Status::Ok, 0},
    };
    for (const Case& c : cases) {
        QByteArray head = "GET /" + kId.toLatin1() + " HTTP/1.1";
        for (const QString& line : c.lines)
            head += "\r\n" + line.toUtf8();
        const lan::Answer a = lan::answerHead(head, oneShare(1000));
        EXPECT_EQ(a.status, c.status) << head.toStdString();
        // The start is compared for Ok only, so the 0 in the 416 row is not checked.
        if (a.status == Status::Ok) {
            EXPECT_EQ(a.start, c.start) << head.toStdString();
        }
    }
}

TEST(HttpHead, ResponseHeadsAnnounceTheFramedLength)
{
    // Each begun piece of 1048576 bytes costs 32 extra bytes. So 5 becomes 37, 1048577 needs two
    // pieces and gains 64, and 2621440 is two and a half pieces, counted as three, and gains 96.
    EXPECT_EQ(lan::framedLength(0), 0);
    EXPECT_EQ(lan::framedLength(5), 37);
    EXPECT_EQ(lan::framedLength(1048576), 1048608);
    EXPECT_EQ(lan::framedLength(1048577), 1048577 + 64);
    EXPECT_EQ(lan::framedLength(2621440), 2621440 + 96);

    EXPECT_EQ(lan::successHead(1000, 0), "HTTP/1.1 200 OK\r\n"
                                         "Content-Type: application/octet-stream\r\n"
                                         "Content-Length: 1032\r\n"
                                         "Connection: close\r\n\r\n");
    // From 100 on, 900 bytes remain, and one frame makes that 932. Content-Range names the last
    // byte inclusively, hence 999. The status line stays 200, the one status that fetch accepts.
    EXPECT_EQ(lan::successHead(1000, 100), "HTTP/1.1 200 OK\r\n"
                                           "Content-Type: application/octet-stream\r\n"
                                           "Content-Length: 932\r\n"
                                           "Content-Range: bytes 100-999/1000\r\n"
                                           "Connection: close\r\n\r\n");
    EXPECT_EQ(lan::refusalHead(Status::RangeNotSatisfiable),
              "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(lan::refusalHead(Status::NotFound),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(lan::refusalHead(Status::BadRequest),
              "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A busy server says when to come back.
    EXPECT_EQ(lan::refusalHead(Status::ServiceUnavailable, 2),
              "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\nContent-Length: 0\r\nConnection: "
              "close\r\n\r\n");
}
