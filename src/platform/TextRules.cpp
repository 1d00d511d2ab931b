#include "platform/TextRules.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

int characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, int n)
{
    if (n <= 0)
        return {};
    // n UTF-16 units hold at most n characters.
    if (text.size() <= n)
        return text;
    // Only a head of the text is read, so a cut costs as much for a text of megabytes as for a short
    // one; a head that holds fewer than n whole characters (letters piled with marks) is doubled until
    // it does. Whether a boundary stands depends on what follows it, so inside a head only a boundary
    // with a further one after it, short of the head's end, is sure.
    for (qsizetype size = qsizetype(n) * 4;; size *= 2) {
        const bool whole = size >= text.size();
        const QStringView head = QStringView(text).left(std::min(size, text.size()));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
        int taken = 0;
        qsizetype end = 0;
        qsizetype candidate = finder.toNextBoundary();
        while (taken < n && candidate != -1) {
            const qsizetype next = finder.toNextBoundary();
            if (!whole && (next == -1 || next >= head.size()))
                break;
            end = candidate;
            ++taken;
            candidate = next;
        }
        if (taken == n || whole)
            return text.left(end);
    }
}

QString firstCharactersInBytes(const QString& text, qsizetype maxBytes)
{
    // Every UTF-16 unit takes at least one byte, so the cut lies within the first maxBytes units; one
    // unit more tells whether the boundary at the end of those is a boundary at all.
    const QStringView head = QStringView(text).left(std::max<qsizetype>(maxBytes, 0) + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    qsizetype end = 0;
    qsizetype bytes = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        bytes += head.mid(end, next - end).toUtf8().size();
        if (bytes > maxBytes || (next == head.size() && head.size() < text.size()))
            break;
        end = next;
    }
    if (end > 0 || text.isEmpty())
        return text.left(end);
    // One character longer than the whole allowance: its first code points.
    bytes = 0;
    for (qsizetype i = 0; i < head.size();) {
        const qsizetype step = head.at(i).isHighSurrogate() && i + 1 < head.size() ? 2 : 1;
        bytes += head.mid(i, step).toUtf8().size();
        if (bytes > maxBytes)
            break;
        i += step;
        end = i;
    }
    return text.left(end);
}

namespace {

bool isCombiningMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The text with marks beyond kDisplayMarks in a row dropped, built only until it is longer than
// `enough` UTF-16 units (then the rest could not be kept anyway). `unread` says whether the rest was
// left unread, which cuts the text; dropped marks alone cut nothing.
QString thinMarks(const QString& text, qsizetype enough, bool* unread)
{
    QString out;
    out.reserve(std::min(text.size(), enough + 2));
    int marks = 0;
    *unread = false;
    for (qsizetype i = 0; i < text.size();) {
        if (out.size() > enough) {
            *unread = true;
            break;
        }
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c =
            pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : char32_t(text.at(i).unicode());
        const qsizetype step = pair ? 2 : 1;
        marks = isCombiningMark(c) ? marks + 1 : 0;
        if (marks <= kDisplayMarks)
            out.append(QStringView(text).mid(i, step));
        i += step;
    }
    return out;
}

} // namespace

QString displayText(const QString& text)
{
    // Each UTF-16 unit takes at least one byte: more than kDisplayBytes units cannot all stay.
    bool unread = false;
    QString thin = thinMarks(text, kDisplayBytes, &unread);
    const QString kept = firstCharactersInBytes(firstCharacters(thin, kDisplayCharacters), kDisplayBytes);
    // Only a text that lost characters says so; one that only lost surplus marks is whole.
    if (!unread && kept.size() == thin.size())
        return thin;
    // Room for the mark that says the text goes on.
    const QString ellipsis = QStringLiteral("…");
    return firstCharactersInBytes(firstCharacters(kept, kDisplayCharacters - 1),
                                  kDisplayBytes - ellipsis.toUtf8().size()) +
           ellipsis;
}

QString trimmedWhitespaceAndNewlines(const QString& text)
{
    // QChar::isSpace covers the same set: tab to carriage return, next line, and every Unicode space,
    // line and paragraph separator.
    return text.trimmed();
}

bool isWhitespaceOnly(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString trimmedWhitespace(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Every space separator lies in the BMP, so UTF-16 units suffice.
    while (start < end && isWhitespaceOnly(text.at(start).unicode()))
        ++start;
    while (end > start && isWhitespaceOnly(text.at(end - 1).unicode()))
        --end;
    return text.mid(start, end - start);
}

std::optional<qint64> parseInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so the most negative value fits.
    qint64 value = 0;
    constexpr qint64 minValue = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (minValue + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == minValue)
        return std::nullopt;
    return -value;
}

QString doubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

int compareNames(const QString& a, const QString& b)
{
    const QList<uint> ua = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> ub = b.normalized(QString::NormalizationForm_C).toUcs4();
    const qsizetype n = std::min(ua.size(), ub.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (ua[i] != ub[i])
            return ua[i] < ub[i] ? -1 : 1;
    }
    if (ua.size() == ub.size())
        return 0;
    return ua.size() < ub.size() ? -1 : 1;
}

QString escapeControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (QChar::category(c) == QChar::Other_Control)
            out += QStringLiteral("\\u{") + QString::number(c, 16).toUpper().rightJustified(2, u'0') + u'}';
        else
            out += ch;
    }
    return out;
}

namespace {

// Where the scheme's ":" stands, or -1 when the text does not begin with a scheme (a letter, then
// letters, digits, "+", "-" and ".").
qsizetype schemeEnd(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (c == u':')
            return i > 0 ? i : -1;
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
            return -1;
    }
    return -1;
}

} // namespace

QString withoutUserInfo(const QString& address)
{
    qsizetype start = 0;
    const qsizetype colon = schemeEnd(address);
    if (colon >= 0) {
        if (address.mid(colon + 1, 2) != QStringLiteral("//")) {
            // No authority, so no user in it; but an address that carries another ("blob:https://…")
            // shows that one's.
            const QString rest = address.mid(colon + 1);
            const qsizetype inner = schemeEnd(rest);
            if (inner >= 0 && rest.mid(inner + 1, 2) == QStringLiteral("//"))
                return address.left(colon + 1) + withoutUserInfo(rest);
            return address;
        }
        start = colon + 3;
    } else if (address.startsWith(QStringLiteral("//"))) {
        start = 2;
    }
    qsizetype end = address.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = address.indexOf(stop, start);
        if (at >= 0)
            end = std::min(end, at);
    }
    const qsizetype user = end > start ? address.lastIndexOf(u'@', end - 1) : -1;
    if (user < start)
        return address;
    return address.left(start) + address.mid(user + 1);
}

QUrl withoutUserInfo(const QUrl& url)
{
    if (!url.isValid())
        return url;
    const QString shown = withoutUserInfo(url.toString(QUrl::FullyEncoded));
    return QUrl::fromEncoded(shown.toLatin1(), QUrl::StrictMode);
}

QString withoutOrphan(const QString& text)
{
    constexpr int kKept = 3;
    constexpr QChar kJoiner(0x2060);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    QList<qsizetype> starts; // of the last characters, from the end
    while (starts.size() < kKept && finder.toPreviousBoundary() >= 0)
        starts << finder.position();
    if (starts.size() < kKept)
        return text;
    QString out = text;
    // From the end, so the positions before each insertion stay right.
    for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
        const qsizetype at = starts[i];
        if (!text.at(at - 1).isSpace() && !text.at(at).isSpace())
            out.insert(at, kJoiner);
    }
    return out;
}

} // namespace platform
