#include "documents/PdfFontMaps.h"

#include "documents/OfficeCore.h"
#include "platform/QpdfDocument.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <map>

namespace OfficeCore {
namespace {

// What one typeface draws with an ideograph's glyph, below the unified ideographs.
QHash<char16_t, char16_t> sharedGlyphs(const QString& family)
{
    QHash<char16_t, char16_t> out;
    QFont font(family);
    font.setPixelSize(16);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return out;
    auto glyphOf = [&raw](char16_t c) {
        const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(c)));
        return g.isEmpty() ? 0u : g[0];
    };
    QHash<quint32, char16_t> ideographOfGlyph;
    for (char16_t c = 0x4E00; c <= 0x9FFF; ++c) {
        // Glyph 0 is the font's missing-glyph shape, shared by unrelated characters, so it must
        // not link them. Where two ideographs share a glyph, the lower code point is kept, as the
        // loop climbs.
        if (const quint32 g = glyphOf(c); g != 0 && !ideographOfGlyph.contains(g))
            ideographOfGlyph.insert(g, c);
    }
    // Radicals, CJK symbols, strokes and Extension A.
    for (char16_t c = 0x2E80; c < 0x4E00; ++c) {
        const quint32 g = glyphOf(c);
        // If a face shows ⾏ U+2F8F and 行 U+884C with one glyph, the first loop stored that glyph
        // with U+884C, and this one adds U+2F8F with U+884C.
        if (const auto it = ideographOfGlyph.constFind(g); g != 0 && it != ideographOfGlyph.constEnd())
            out.insert(c, *it);
    }
    return out;
}

} // namespace

QHash<char16_t, char16_t> standIns(const QStringList& families)
{
    static QMutex mutex;
    static QHash<QString, QHash<char16_t, char16_t>> byFamily;
    QHash<char16_t, char16_t> out = radicalMap(); // the radicals that fold to an ideograph under NFKC
    // Held while a new typeface is scanned, so a second thread asking for it waits instead of
    // scanning it again. It also keeps `it` valid, since an insertion by another thread could
    // rehash the table.
    QMutexLocker lock(&mutex);
    for (const QString& family : families) {
        auto it = byFamily.constFind(family);
        if (it == byFamily.constEnd())
            it = byFamily.insert(family, sharedGlyphs(family));
        for (auto entry = it->constBegin(); entry != it->constEnd(); ++entry) {
            // The first entry for a character stays: the NFKC folds go before the typefaces, and
            // an earlier typeface before a later one.
            if (!out.contains(entry.key()))
                out.insert(entry.key(), entry.value());
        }
    }
    return out;
}

namespace {

struct Token {
    enum Kind { Hex, Word, Open, Close } kind;
    QByteArray text; // the hex digits, or the word
    // Byte offsets into the source, `end` being one past the last byte; parseCMap cuts the head
    // and the tail by them.
    qsizetype begin = 0;
    qsizetype end = 0;
};

QList<Token> tokenize(const QByteArray& s)
{
    QList<Token> out;
    qsizetype i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '<') {
            // Everything up to the next '>' becomes one Hex token. A dictionary in double angle
            // brackets thus gives a Hex token and a word starting with '>', which parseCMap passes
            // over, as it reads entries just inside sections. An unclosed '<' ends the list, so a
            // section cut off there lacks its end word and is refused.
            const qsizetype close = s.indexOf('>', i);
            if (close < 0)
                break;
            out.append({Token::Hex, s.mid(i + 1, close - i - 1).trimmed(), i, close + 1});
            i = close + 1;
        } else if (c == '[' || c == ']') {
            out.append({c == '[' ? Token::Open : Token::Close, {}, i, i + 1});
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r')
                ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            const qsizetype start = i;
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '<' &&
                   s[i] != '[' && s[i] != ']' && s[i] != '%')
                ++i;
            out.append({Token::Word, s.mid(start, i - start), start, i});
        }
    }
    return out;
}

QString unitsOf(const QByteArray& hex)
{
    QString out;
    // Four digits make one UTF-16 unit, so D840DC00 becomes a surrogate pair of two units. One to
    // three digits left over are dropped.
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        out += QChar(char16_t(hex.mid(i, 4).toUInt(nullptr, 16)));
    return out;
}

QByteArray hexOf(const QString& units)
{
    QByteArray out;
    for (const QChar c : units)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

// A ToUnicode CMap taken apart: its entries by character code, and the text around them.
struct CMap {
    QByteArray head;
    QByteArray tail;
    // The last entry read sets this width, and write() pads the codes to it.
    int codeDigits = 4;
    // Sorted, so write() gives ascending codes; a code that occurs twice keeps the later text.
    std::map<quint32, QString> entries;

    QByteArray write() const
    {
        QByteArray out = head;
        auto it = entries.cbegin();
        while (it != entries.cend()) {
            QByteArray chunk;
            int n = 0;
            // A bfchar section may hold at most 100 entries, so 250 come out as sections of 100,
            // 100 and 50. Ranges are not restored: their codes are written one by one.
            for (; it != entries.cend() && n < 100; ++it, ++n) {
                chunk += '<' + QByteArray::number(it->first, 16).rightJustified(codeDigits, '0').toUpper() +
                         "> <" + hexOf(it->second) + ">\n";
            }
            out += QByteArray::number(n) + " beginbfchar\n" + chunk + "endbfchar\n";
        }
        return out + tail;
    }
};

std::optional<CMap> parseCMap(const QByteArray& cmap)
{
    const QList<Token> tokens = tokenize(cmap);
    CMap out;
    qsizetype firstSection = -1;
    qsizetype lastSectionEnd = -1;
    constexpr size_t kMaxEntries = 1 << 20;
    // Looks for section openers and skips the other tokens. One malformed or unclosed section
    // refuses the whole map, so a half-read map is not written back.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind != Token::Word || (t.text != "beginbfchar" && t.text != "beginbfrange"))
            continue;
        const bool range = t.text == "beginbfrange";
        if (firstSection < 0) {
            // The section starts with its entry count, on the same line.
            firstSection = i > 0 && tokens[i - 1].kind == Token::Word ? tokens[i - 1].begin : t.begin;
        }
        qsizetype j = i + 1;
        for (; j < tokens.size() && tokens[j].kind != Token::Word;) {
            if (!range) {
                if (j + 1 >= tokens.size() || tokens[j].kind != Token::Hex ||
                    tokens[j + 1].kind != Token::Hex)
                    return std::nullopt;
                out.codeDigits = int(tokens[j].text.size());
                out.entries[tokens[j].text.toUInt(nullptr, 16)] = unitsOf(tokens[j + 1].text);
                j += 2;
                continue;
            }
            if (j + 2 >= tokens.size() || tokens[j].kind != Token::Hex || tokens[j + 1].kind != Token::Hex)
                return std::nullopt;
            out.codeDigits = int(tokens[j].text.size());
            const quint32 lo = tokens[j].text.toUInt(nullptr, 16);
            const quint32 hi = tokens[j + 1].text.toUInt(nullptr, 16);
            // An inverted range is refused before the unsigned difference is taken, and so is a
            // range whose width plus the entries so far exceeds 1048576.
            if (hi < lo || out.entries.size() + (hi - lo) > kMaxEntries)
                return std::nullopt;
            if (tokens[j + 2].kind == Token::Hex) {
                QString dst = unitsOf(tokens[j + 2].text);
                if (dst.isEmpty())
                    return std::nullopt;
                // The last unit alone counts up: codes 0003 to 0005 with the text 0041 give 3 the
                // text A, 4 the text B and 5 the text C.
                for (quint32 code = lo; code <= hi; ++code) {
                    out.entries[code] = dst;
                    dst.back() = QChar(char16_t(dst.back().unicode() + 1));
                }
                j += 3;
            } else if (tokens[j + 2].kind == Token::Open) {
                j += 3;
                // The array form names a text per code: from lo 3, an array of 0041 and 0043 sets
                // 3 to A and 4 to C.
                for (quint32 code = lo; j < tokens.size() && tokens[j].kind == Token::Hex; ++code, ++j)
                    out.entries[code] = unitsOf(tokens[j].text);
                if (j >= tokens.size() || tokens[j].kind != Token::Close)
                    return std::nullopt;
                ++j;
            } else {
                return std::nullopt;
            }
        }
        if (j >= tokens.size() || (tokens[j].text != "endbfchar" && tokens[j].text != "endbfrange"))
            return std::nullopt;
        lastSectionEnd = tokens[j].end;
        i = j;
    }
    if (firstSection < 0)
        return std::nullopt;
    out.head = cmap.left(firstSection);
    // write() ends its sections with a newline of its own, so the line breaks after the last one
    // are dropped here. The old counts between sections go into neither head nor tail, as write()
    // makes new ones.
    qsizetype rest = lastSectionEnd;
    while (rest < cmap.size() && (cmap[rest] == '\n' || cmap[rest] == '\r'))
        ++rest;
    out.tail = cmap.mid(rest);
    return out;
}

} // namespace

std::optional<QByteArray> mendCMap(const QByteArray& cmap, const QHash<char16_t, char16_t>& standIns)
{
    std::optional<CMap> parsed = parseCMap(cmap);
    if (!parsed)
        return std::nullopt;
    bool changed = false;
    for (auto& [code, text] : parsed->entries) {
        if (text.size() != 1)
            continue;
        if (const auto it = standIns.constFind(text[0].unicode()); it != standIns.constEnd()) {
            text[0] = QChar(*it);
            changed = true;
        }
    }
    // Returning nothing instead of a reformatted copy tells the caller that this map needs no
    // replacement.
    if (!changed)
        return std::nullopt;
    return parsed->write();
}

std::optional<QByteArray> cmapFor(const QByteArray& written, const DrawnFont& font)
{
    std::optional<CMap> parsed = parseCMap(written);
    if (!parsed)
        return std::nullopt;
    // The writer numbers glyphs as it first draws them; its own map names, for each number, a
    // character that the font's table leads to the glyph by. Every such pair must meet the drawing.
    for (const auto& [code, text] : parsed->entries) {
        // Number 0 is the missing glyph, which says nothing about the drawing, and an empty text
        // gives nothing to look up.
        if (code == 0 || text.isEmpty())
            continue;
        if (code >= quint32(font.glyphs.size()))
            return std::nullopt;
        // If the drawing has glyph 57 under number 3 and the writer's map gives 3 as A, the font
        // must lead A to glyph 57. One mismatch means the numbering differs, and then no text of
        // the drawing may be used.
        const QList<quint32> glyph = font.font.glyphIndexesForString(text);
        if (glyph.size() != 1 || glyph.constFirst() != font.glyphs.at(code))
            return std::nullopt;
    }
    // Runs after the whole map has passed the check. It overwrites entries and also adds numbers
    // the writer's map left out.
    for (qsizetype code = 0; code < font.glyphs.size(); ++code) {
        const QString text = font.text.value(font.glyphs.at(code));
        if (!text.isEmpty())
            parsed->entries[quint32(code)] = text;
    }
    return parsed->write();
}

std::optional<QByteArray> rewriteTextMaps(const QByteArray& pdf, const QList<DrawnFont>& fonts,
                                          const QHash<char16_t, char16_t>& standIns)
{
    // The writer numbers its fonts as it first draws with them, and stores with each the bit set of its
    // glyphs: one bit per glyph, rounded down to whole bytes, and one byte more. A font that holds as many
    // glyphs as were drawn with it is the one drawn under its number.
    auto rewrite = [&](const platform::QpdfDocument::FontTextMap& written) {
        std::optional<QByteArray> rewritten;
        // With different font counts the writer's index would point at the wrong drawing, so the
        // font goes straight to mending.
        if (written.count == fonts.size()) {
            const DrawnFont& drawn = fonts.at(written.index);
            // 20 glyphs give 20 / 8 + 1 = 3 bytes, but so do 16 to 23, so this is a first sieve
            // and the pair check in cmapFor decides.
            if (written.glyphSetBytes == drawn.glyphs.size() / 8 + 1)
                rewritten = cmapFor(written.cmap, drawn);
        }
        return rewritten ? rewritten : mendCMap(written.cmap, standIns);
    };
    return platform::QpdfDocument::rewriteTextMaps(pdf, rewrite);
}

} // namespace OfficeCore
