/*
 * Turns the raw bytes of a request head into an Answer, and writes the response heads for both
 * outcomes. answerHead checks the request line, then the path, then asks the lookup for the share,
 * and settles the start offset last; the first check that fails decides the status. rangeStart
 * reads one header line for it, and successHead and refusalHead build their bytes from plain
 * values. Nothing is kept between calls.
 */
#include "lan/HttpHead.h"

#include "lan/SealedStream.h"
#include "platform/TextRules.h"

namespace lan {

namespace {

bool isHexId(const QString& path)
{
    if (path.size() != 32)
        return false;
    // Compared by code unit, so digits of other scripts, which QChar::isDigit would accept, do not
    // pass.
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

Answer refuse(Status status)
{
    return {status, std::nullopt, 0};
}

QString pathOf(const QString& target)
{
    // "/ab12?x=1" gives "ab12". One slash goes; "//ab12" keeps its second one and then fails
    // isHexId.
    const QStringList pieces = target.split(u'?', Qt::SkipEmptyParts);
    QString path = pieces.isEmpty() ? QString() : pieces.first();
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

} // namespace

std::optional<qint64> rangeStart(const QString& line)
{
    if (!line.toLower().startsWith(QLatin1String("range:")))
        return std::nullopt;
    const QString value = platform::trimmedWhitespace(line.mid(6));
    const qsizetype bytes = value.indexOf(QLatin1String("bytes="));
    const qsizetype dash = value.indexOf(u'-');
    // For "bytes=500-999" the dash is at 9 and three characters from 6 on are read: 500. In
    // "bytes=-500" the dash sits right at 6, which still counts as a Range line, with nothing
    // before the dash to read as a start.
    if (bytes < 0 || dash < 0 || dash < bytes + 6)
        return std::nullopt;
    return platform::parseInteger(value.mid(bytes + 6, dash - bytes - 6)).value_or(0);
}

Answer answerHead(const QByteArray& head, const ShareLookup& lookup)
{
    const QStringList lines = QString::fromUtf8(head).split(QStringLiteral("\r\n"));
    const QStringList request = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (request.size() < 2 || request.at(0) != QLatin1String("GET"))
        return refuse(Status::BadRequest);
    const QString path = pathOf(request.at(1));
    if (!isHexId(path))
        return refuse(Status::NotFound);
    std::optional<LanTransfer::Share> share = lookup(path);
    if (!share)
        return refuse(Status::NotFound);
    qint64 start = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (const auto s = rangeStart(lines.at(i)))
            start = *s;
    }
    // For 1000 bytes, 999 is the last start accepted. An empty share refuses even start 0.
    if (start < 0 || start >= share->size)
        return refuse(Status::RangeNotSatisfiable);
    return {Status::Ok, std::move(share), start};
}

QByteArray successHead(qint64 size, qint64 start)
{
    QByteArray head = "HTTP/1.1 200 OK\r\n"
                      "Content-Type: application/octet-stream\r\n"
                      "Content-Length: " +
                      QByteArray::number(framedLength(size - start)) + "\r\n";
    // The range counts plaintext bytes, the length above framed ones: size 1000 from 200 gives
    // "bytes 200-999/1000" beside framedLength(800).
    if (start > 0) {
        head += "Content-Range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(size - 1) +
                '/' + QByteArray::number(size) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

QByteArray refusalHead(Status status, int retryAfter)
{
    QByteArray line;
    switch (status) {
    case Status::Ok:
        line = "200 OK";
        break;
    case Status::BadRequest:
        line = "400 Bad Request";
        break;
    case Status::NotFound:
        line = "404 Not Found";
        break;
    case Status::RangeNotSatisfiable:
        line = "416 Range Not Satisfiable";
        break;
    case Status::ServiceUnavailable:
        line = "503 Service Unavailable";
        break;
    }
    const QByteArray when =
        retryAfter > 0 ? "Retry-After: " + QByteArray::number(retryAfter) + "\r\n" : QByteArray();
    return "HTTP/1.1 " + line + "\r\n" + when + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace lan
