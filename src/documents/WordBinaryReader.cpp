// The binary Word document (Word 97 and later, and WPS documents of the same layout): the text from
// the piece table, the character formatting of the formatted-disk pages (bold, italic, underline, size,
// colour, Latin and East-Asian typefaces) over the styles, and the paragraphs' alignment, spacing and
// indents, lists, tables, notes, headers and footers, and the text of text boxes. Fields keep their results,
// not their instructions. This file finds the file's streams and tables and reads the text, the fonts,
// the styles and the formatted-disk pages.
#include "documents/CompoundFile.h"
#include "documents/WordBinary.h"

#include <QStringDecoder>
#include <algorithm>

namespace OfficeCore::readers::WordBinaryReading {

Doc WordBinary::read()
{
    if (d_.u16(0) != 0xA5EC || d_.u16(2) < 0xC1)
        return nullptr; // Word 97 and later only
    const quint16 csw = d_.u16(0x20);
    const qint64 rgLw = 0x22 + 2 * qint64(csw) + 2;
    const quint16 cslw = d_.u16(rgLw - 2);
    // The main text, then the stories of footnotes, headers, (macros,) comments, endnotes, text
    // boxes and header text boxes, one after the other.
    quint64 total = 0;
    for (int k = 0; k < 8; ++k) {
        stories_[k] = quint32(std::min<quint64>(d_.u32(rgLw + 12 + 4 * k), quint32(doc_.size())));
        total += stories_[k];
    }
    const quint32 ccpText = stories_[0];
    blob_ = rgLw + 4 * qint64(cslw) + 2;
    blobCount_ = d_.u16(blob_ - 2);
    if (!d_.has(blob_, 8 * qint64(blobCount_)) || ccpText > quint32(doc_.size()) ||
        total > quint64(doc_.size()))
        return nullptr;

    if (!readPieces(quint32(total + (total > ccpText ? 1 : 0))) || text_.size() < qsizetype(ccpText))
        return nullptr;
    readFonts();
    readStyles();
    readLists();
    chpx_ = readFkps(12, false);
    papx_ = readFkps(13, true);
    return build();
}

std::pair<quint32, quint32> WordBinary::fcLcb(int index) const
{
    if (index >= blobCount_)
        return {0, 0};
    return {d_.u32(blob_ + 8 * index), d_.u32(blob_ + 8 * index + 4)};
}

bool WordBinary::readPieces(quint32 ccpText)
{
    const auto [fcClx, lcbClx] = fcLcb(33);
    if (!t_.has(fcClx, lcbClx) || lcbClx == 0)
        return false;
    qint64 at = fcClx;
    const qint64 end = qint64(fcClx) + lcbClx;
    while (at < end && t_.u8(at) == 0x01) {
        // Property modifiers of pieces: not needed. Their size is signed in the format; a negative
        // one would lead the walk back to where it came from.
        const qint16 size = qint16(t_.u16(at + 1));
        if (size < 0)
            return false;
        at += 3 + size;
    }
    if (at >= end || t_.u8(at) != 0x02)
        return false;
    const quint32 lcb = t_.u32(at + 1);
    at += 5;
    if (lcb < 4 || !t_.has(at, lcb))
        return false;
    const qint64 n = (qint64(lcb) - 4) / 12;
    QStringDecoder cp1252("windows-1252");
    for (qint64 i = 0; i < n && text_.size() < qsizetype(ccpText); ++i) {
        const quint32 cpStart = t_.u32(at + 4 * i);
        const quint32 cpEnd = std::min(t_.u32(at + 4 * (i + 1)), ccpText);
        if (cpEnd <= cpStart)
            continue;
        const quint32 raw = t_.u32(at + 4 * (n + 1) + 8 * i + 2);
        const bool compressed = raw & 0x40000000;
        const quint32 fc = compressed ? (raw & 0x3FFFFFFF) / 2 : raw & 0x3FFFFFFF;
        const quint32 count = cpEnd - cpStart;
        const qint64 bytes = qint64(count) * (compressed ? 1 : 2);
        if (!d_.has(fc, bytes))
            return false;
        if (compressed) {
            text_ += cp1252.decode(QByteArrayView(doc_.constData() + fc, count));
        } else {
            text_ += QString::fromUtf16(reinterpret_cast<const char16_t*>(doc_.constData() + fc), count);
        }
        for (quint32 k = 0; k < count; ++k)
            fcOf_.push_back(fc + k * (compressed ? 1 : 2));
    }
    return fcOf_.size() == size_t(text_.size()) && !text_.isEmpty();
}

void WordBinary::readFonts()
{
    const auto [fc, lcb] = fcLcb(15);
    if (!t_.has(fc, lcb) || lcb < 4)
        return;
    qint64 at = fc;
    quint16 count = t_.u16(at);
    at += 2;
    if (count == 0xFFFF) {
        count = t_.u16(at);
        at += 2;
    }
    at += 2; // cbExtra
    const qint64 end = qint64(fc) + lcb;
    for (int i = 0; i < count && at < end; ++i) {
        const qint64 next = at + 1 + t_.u8(at);
        QString name;
        for (qint64 p = at + 40; p + 2 <= next && t_.u16(p) != 0; p += 2)
            name += QChar(char16_t(t_.u16(p)));
        fonts_.append(name);
        at = next;
    }
}

void WordBinary::readStyles()
{
    const auto [fc, lcb] = fcLcb(1);
    if (!t_.has(fc, lcb) || lcb < 20)
        return;
    const quint16 cbStshi = t_.u16(fc);
    const qint64 stshi = qint64(fc) + 2;
    const quint16 count = t_.u16(stshi);
    const quint16 baseSize = t_.u16(stshi + 2);
    defaults_.latinFont = t_.u16(stshi + 12);
    defaults_.eastAsiaFont = t_.u16(stshi + 14);
    qint64 at = stshi + cbStshi;
    const qint64 end = qint64(fc) + lcb;
    for (int istd = 0; istd < count && at + 2 <= end; ++istd) {
        const quint16 cbStd = t_.u16(at);
        const qint64 std = at + 2;
        at = std + cbStd;
        Style style;
        if (cbStd < baseSize + 2 || at > end) {
            styles_.append(style);
            continue;
        }
        const int stk = t_.u16(std + 2) & 0x0F;
        const int base = t_.u16(std + 2) >> 4;
        style.base = base == 0x0FFF ? -1 : base;
        const qint64 name = std + baseSize;
        qint64 upx = name + 2 + 2 * (qint64(t_.u16(name)) + 1);
        auto nextUpx = [&](qint64& p) {
            const quint16 size = t_.u16(p);
            const qint64 data = p + 2;
            p = data + size + ((data + size - std) & 1); // padded to an even offset in the style
            return std::pair{data, qint64(size)};
        };
        if (stk == 1) {
            const auto [papx, papxSize] = nextUpx(upx);
            if (papxSize >= 2 && t_.has(papx, papxSize) && papx + papxSize <= at)
                style.papx = table_.mid(papx + 2, papxSize - 2);
        }
        if (stk == 1 || stk == 2) {
            const auto [chpx, chpxSize] = nextUpx(upx);
            if (t_.has(chpx, chpxSize) && chpx + chpxSize <= at)
                style.chpx = table_.mid(chpx, chpxSize);
        }
        styles_.append(style);
    }
}

std::vector<FkpRun> WordBinary::readFkps(int index, bool paragraphs) const
{
    std::vector<FkpRun> runs;
    const auto [fc, lcb] = fcLcb(index);
    if (!t_.has(fc, lcb) || lcb < 4)
        return runs;
    const qint64 n = (qint64(lcb) - 4) / 8;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 page = qint64(t_.u32(fc + 4 * (n + 1) + 4 * i) & 0x3FFFFF) * 512;
        if (!d_.has(page, 512))
            continue;
        const int count = d_.u8(page + 511);
        if (count == 0 || 4 * (count + 1) > 511)
            continue;
        const qint64 offsets = page + 4 * qint64(count + 1);
        for (int k = 0; k < count; ++k) {
            FkpRun run{d_.u32(page + 4 * k), d_.u32(page + 4 * (k + 1)), 0, {}};
            const int stride = paragraphs ? 13 : 1;
            const qint64 offset = 2 * qint64(d_.u8(offsets + stride * k));
            if (offset == 0 || offset >= 511) {
                runs.push_back(run);
                continue;
            }
            const qint64 at = page + offset;
            if (paragraphs) {
                qint64 size = 2 * qint64(d_.u8(at)) - 1;
                qint64 data = at + 1;
                if (d_.u8(at) == 0) {
                    size = 2 * qint64(d_.u8(at + 1));
                    data = at + 2;
                }
                if (size >= 2 && data + size <= page + 511) {
                    run.istd = d_.u16(data);
                    run.grpprl = doc_.mid(data + 2, size - 2);
                }
            } else {
                const qint64 size = d_.u8(at);
                if (at + 1 + size <= page + 511)
                    run.grpprl = doc_.mid(at + 1, size);
            }
            runs.push_back(run);
        }
    }
    std::sort(runs.begin(), runs.end(), [](const FkpRun& a, const FkpRun& b) { return a.fc < b.fc; });
    return runs;
}

const FkpRun* WordBinary::runAt(const std::vector<FkpRun>& runs, quint32 fc)
{
    auto it =
        std::upper_bound(runs.begin(), runs.end(), fc, [](quint32 v, const FkpRun& r) { return v < r.fc; });
    if (it == runs.begin())
        return nullptr;
    --it;
    return fc < it->fcEnd ? &*it : nullptr;
}

WordBinary::Plc WordBinary::plc(int index, int recordSize) const
{
    Plc out;
    const auto [fc, lcb] = fcLcb(index);
    if (!t_.has(fc, lcb) || lcb < 4)
        return out;
    const qint64 n = (qint64(lcb) - 4) / (4 + recordSize);
    for (qint64 i = 0; i <= n; ++i)
        out.cps << t_.u32(fc + 4 * i);
    for (qint64 i = 0; i < n; ++i)
        out.records << table_.mid(fc + 4 * (n + 1) + recordSize * i, recordSize);
    return out;
}

} // namespace OfficeCore::readers::WordBinaryReading

namespace OfficeCore::readers {

Doc wordBinary(const QByteArray& bytes)
{
    const auto file = CompoundFile::open(bytes);
    if (!file)
        return nullptr;
    const auto doc = file->stream(QStringLiteral("WordDocument"));
    if (!doc || doc->size() < 0x200)
        return nullptr;
    const quint16 flags = qFromLittleEndian<quint16>(doc->constData() + 0x0A);
    if (flags & 0x0100)
        return nullptr; // encrypted: a password would be needed
    const auto table = file->stream((flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"));
    if (!table)
        return nullptr;
    return WordBinaryReading::WordBinary(*doc, *table).read();
}

} // namespace OfficeCore::readers
