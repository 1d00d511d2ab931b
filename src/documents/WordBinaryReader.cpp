// The binary Word document (Word 97 and later, and WPS documents of the same layout): the text from
// the piece table, the character formatting of the formatted-disk pages (bold, italic, underline, size,
// colour, Latin and East-Asian typefaces) over the styles, and the paragraphs' alignment, spacing and
// indents, lists, tables, notes, headers and footers, and the text of text boxes. Fields keep their results,
// not their instructions.
#include "documents/CompoundFile.h"
#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <functional>

namespace OfficeCore::readers {
namespace {

// A view of bytes whose every read is bounds-checked; out of range reads give 0.
struct Bytes {
    const QByteArray& data;
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at + n <= data.size(); }
    quint8 u8(qint64 at) const { return has(at, 1) ? quint8(data[at]) : 0; }
    quint16 u16(qint64 at) const
    {
        return has(at, 2) ? qFromLittleEndian<quint16>(data.constData() + at) : 0;
    }
    quint32 u32(qint64 at) const
    {
        return has(at, 4) ? qFromLittleEndian<quint32>(data.constData() + at) : 0;
    }
};

// Walks a list of property modifiers (sprms), calling `take` with each one's code and operand.
void eachSprm(const QByteArray& grpprl, const std::function<void(quint16, const QByteArray&)>& take)
{
    const Bytes b{grpprl};
    qint64 at = 0;
    while (b.has(at, 2)) {
        const quint16 sprm = b.u16(at);
        at += 2;
        qint64 size = 0;
        switch (sprm >> 13) {
        case 0:
        case 1:
            size = 1;
            break;
        case 2:
        case 4:
        case 5:
            size = 2;
            break;
        case 3:
            size = 4;
            break;
        case 7:
            size = 3;
            break;
        default: // variable
            if (sprm == 0xD608 || sprm == 0xD606) {
                size = 2 + qint64(b.u16(at)) - 1;
            } else if (sprm == 0xC615 && b.u8(at) == 255) {
                const int deleted = b.u8(at + 1);
                const int added = b.u8(at + 2 + 4 * deleted);
                size = 1 + 1 + 4 * deleted + 1 + 3 * added;
            } else {
                size = 1 + b.u8(at);
            }
        }
        if (!b.has(at, size))
            return;
        take(sprm, grpprl.mid(at, size));
        at += size;
    }
}

// Character properties; for bold and italic, the operands 0x80 and 0x81 mean "as the style" and
// "the opposite of the style".
struct CharProps {
    int latinFont = -1;
    int eastAsiaFont = -1;
    int halfPoints = 20;
    bool bold = false, italic = false, underline = false, hidden = false;
    std::optional<QColor> color;
    int charStyle = -1;

    void apply(const QByteArray& grpprl)
    {
        const CharProps before = *this;
        eachSprm(grpprl, [&](quint16 sprm, const QByteArray& op) {
            const Bytes b{op};
            auto toggle = [&](bool styleValue) {
                const quint8 v = b.u8(0);
                return v == 0x80 ? styleValue : v == 0x81 ? !styleValue : v != 0;
            };
            switch (sprm) {
            case 0x0835:
                bold = toggle(before.bold);
                break;
            case 0x0836:
                italic = toggle(before.italic);
                break;
            case 0x083C:
                hidden = toggle(before.hidden);
                break;
            case 0x2A3E:
                underline = b.u8(0) != 0;
                break;
            case 0x4A43:
                halfPoints = std::clamp<int>(b.u16(0), 2, 3276);
                break;
            case 0x4A4F:
                latinFont = b.u16(0);
                break;
            case 0x4A50:
                eastAsiaFont = b.u16(0);
                break;
            case 0x4A30:
                charStyle = b.u16(0);
                break;
            case 0x2A42: {
                static const QRgb ico[] = {0,        0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                           0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000,
                                           0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0};
                const quint8 i = b.u8(0);
                if (i == 0 || i > 16)
                    color.reset();
                else
                    color = QColor(ico[i]);
                break;
            }
            case 0x6870:
                if (b.u8(3) == 0xFF)
                    color.reset();
                else
                    color = QColor(b.u8(0), b.u8(1), b.u8(2));
                break;
            default:
                break;
            }
        });
    }
};

// The tab stops a paragraph's or style's properties delete and add (sprmPChgTabsPapx, and
// sprmPChgTabs with its extra list of deletions by closeness): deletions as clearing stops first.
QList<TabStop> tabChanges(const Bytes& b, bool closeness)
{
    QList<TabStop> out;
    const auto twips = [&](qint64 at) { return qint16(b.u16(at)) / 20.0; };
    qint64 at = 1; // after the operand's size
    const int deleted = b.u8(at++);
    for (int i = 0; i < deleted; ++i)
        out.append({twips(at + 2 * i), TabStop::Kind::Clear, {}});
    at += 2 * qint64(deleted) * (closeness ? 2 : 1);
    const int added = b.u8(at++);
    for (int i = 0; i < added; ++i) {
        const quint8 tbd = b.u8(at + 2 * qint64(added) + i);
        static const TabStop::Kind kinds[] = {TabStop::Kind::Left, TabStop::Kind::Center,
                                              TabStop::Kind::Right, TabStop::Kind::Decimal};
        static const char16_t leaders[] = {0, u'.', u'-', u'_', u'_', 0x00B7, 0, 0};
        if ((tbd & 7) < 4) // bar tabs draw a line, which is no text
            out.append({twips(at + 2 * i), kinds[tbd & 7],
                        leaders[(tbd >> 3) & 7] ? QChar(leaders[(tbd >> 3) & 7]) : QChar()});
    }
    return out;
}

void applyParagraph(ParagraphLevel& p, const QByteArray& grpprl)
{
    std::optional<int> logical, physical;
    eachSprm(grpprl, [&](quint16 sprm, const QByteArray& op) {
        const Bytes b{op};
        const auto twips = [&] { return qint16(b.u16(0)) / 20.0; };
        switch (sprm) {
        case 0x2461:
            logical = b.u8(0);
            break;
        case 0x2403:
            physical = b.u8(0);
            break;
        case 0x2407:
            p.pageBreakBefore = b.u8(0) != 0;
            break;
        case 0xC60D:
        case 0xC615:
            p.tabs = mergedTabStops(p.tabs.value_or(QList<TabStop>{}), tabChanges(b, sprm == 0xC615));
            break;
        case 0xA413:
            p.spaceBefore = b.u16(0) / 20.0;
            break;
        case 0xA414:
            p.spaceAfter = b.u16(0) / 20.0;
            break;
        case 0x840F:
        case 0x845E:
            p.indentLeft = twips();
            break;
        case 0x840E:
        case 0x845D:
            p.indentRight = twips();
            break;
        case 0x8411:
        case 0x8460:
            p.firstLineIndent = twips();
            break;
        case 0x6412: {
            const qint16 line = qint16(b.u16(0));
            ParagraphLevel spacing;
            if (b.u16(2) != 0 && line > 0)
                spacing.lineHeightPercent = line / 240.0 * 100.0;
            else if (line < 0)
                spacing.fixedLineHeight = -line / 20.0;
            else if (line > 0)
                spacing.minimumLineHeight = line / 20.0;
            p.over(spacing);
            break;
        }
        default:
            break;
        }
    });
    if (const auto jc = logical ? logical : physical) {
        switch (*jc) {
        case 0:
            p.align = Align::Left;
            break;
        case 1:
            p.align = Align::Center;
            break;
        case 2:
            p.align = Align::Right;
            break;
        default:
            p.align = Align::Justified;
            break;
        }
    }
}

// The table and list properties of a paragraph.
struct ParagraphPlace {
    bool inTable = false;
    bool rowEnd = false; // the mark that ends a table row
    int depth = 0;       // tables nested around it
    bool innerCell = false, innerRowEnd = false;
    int listOverride = 0; // 1-based; 0: not in a list
    int listLevel = 0;
};

ParagraphPlace placeOf(const QByteArray& grpprl, ParagraphPlace p)
{
    eachSprm(grpprl, [&](quint16 sprm, const QByteArray& op) {
        const Bytes b{op};
        switch (sprm) {
        case 0x2416:
            p.inTable = b.u8(0) != 0;
            if (p.inTable && p.depth == 0)
                p.depth = 1;
            break;
        case 0x2417:
            p.rowEnd = b.u8(0) != 0;
            break;
        case 0x6649:
            p.depth = int(std::clamp<quint32>(b.u32(0), 0, 64));
            break;
        case 0x244B:
            p.innerCell = b.u8(0) != 0;
            break;
        case 0x244C:
            p.innerRowEnd = b.u8(0) != 0;
            break;
        case 0x460B:
            p.listOverride = b.u16(0);
            break;
        case 0x260A:
            p.listLevel = std::min<int>(b.u8(0), 8);
            break;
        default:
            break;
        }
    });
    return p;
}

struct Style {
    int base = -1;
    QByteArray papx; // paragraph style only
    QByteArray chpx;
};

// One level of a list: how its items are numbered and the marker they show.
struct ListLevelDef {
    int start = 1;
    NumberFormat format = NumberFormat::Decimal;
    bool bullet = false;
    QString text;             // the marker, with level numbers at `numbers`
    QList<qsizetype> numbers; // places in `text` whose character is a level (0-8) whose number goes there
    int follow = 0;           // after the marker: 0 a tab, 1 a blank, 2 nothing
    QByteArray papx, chpx;    // the level's paragraph and marker properties
};

// A formatted run: the bytes of the WordDocument stream from fc to fcEnd carry these properties.
struct FkpRun {
    quint32 fc;
    quint32 fcEnd;
    quint16 istd; // paragraph runs only
    QByteArray grpprl;
};

class WordBinary {
public:
    WordBinary(const QByteArray& doc, const QByteArray& table) : doc_(doc), table_(table), d_{doc}, t_{table}
    {
    }

    Doc read()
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

private:
    std::pair<quint32, quint32> fcLcb(int index) const
    {
        if (index >= blobCount_)
            return {0, 0};
        return {d_.u32(blob_ + 8 * index), d_.u32(blob_ + 8 * index + 4)};
    }

    // The piece table: which bytes of the WordDocument stream hold each stretch of the main text.
    bool readPieces(quint32 ccpText)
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

    void readFonts()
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

    void readStyles()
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

    // The lists (the list table, each list's levels right after it) and the list overrides that
    // paragraphs name, each standing for one list.
    void readLists()
    {
        const auto [fc, lcb] = fcLcb(73);
        if (!t_.has(fc, lcb) || lcb < 2)
            return;
        const int count = qint16(t_.u16(fc));
        qint64 at = qint64(fc) + lcb;
        for (int i = 0; i < count; ++i) {
            const qint64 lstf = qint64(fc) + 2 + 28 * qint64(i);
            if (!t_.has(lstf, 28))
                return;
            const bool simple = t_.u8(lstf + 26) & 1;
            QList<ListLevelDef> levels;
            for (int k = 0; k < (simple ? 1 : 9); ++k) {
                if (!t_.has(at, 28))
                    return;
                ListLevelDef level;
                level.start = std::clamp<qint32>(qint32(t_.u32(at)), 0, 1'000'000);
                const int nfc = t_.u8(at + 4);
                level.bullet = nfc == 23;
                level.format = numberFormatOfCode(nfc);
                QList<qsizetype> numbers;
                for (int j = 0; j < 9 && t_.u8(at + 6 + j) != 0; ++j)
                    numbers << t_.u8(at + 6 + j) - 1;
                level.follow = t_.u8(at + 15);
                const int chpxSize = t_.u8(at + 24);
                const int papxSize = t_.u8(at + 25);
                at += 28;
                level.papx = table_.mid(at, papxSize);
                level.chpx = table_.mid(at + papxSize, chpxSize);
                at += papxSize + chpxSize;
                const int length = t_.u16(at);
                at += 2;
                if (!t_.has(at, 2 * qint64(length)))
                    return;
                for (int c = 0; c < length; ++c)
                    level.text += QChar(char16_t(t_.u16(at + 2 * c)));
                at += 2 * qint64(length);
                // In order and each once, so replacing them from the last keeps the places of the others.
                std::sort(numbers.begin(), numbers.end());
                numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
                for (const qsizetype n : numbers) {
                    if (n < level.text.size() && level.text[n].unicode() < 9)
                        level.numbers << n;
                }
                levels << level;
            }
            lists_.insert(t_.u32(lstf), levels);
        }
        const auto [lfoFc, lfoLcb] = fcLcb(74);
        if (!t_.has(lfoFc, lfoLcb) || lfoLcb < 4)
            return;
        const quint32 overrides = t_.u32(lfoFc);
        for (quint32 i = 0; i < overrides && t_.has(lfoFc + 4 + 16 * qint64(i), 16); ++i)
            overrides_ << t_.u32(lfoFc + 4 + 16 * qint64(i));
    }

    // The level a paragraph's list properties name, or null when it is in no list.
    const ListLevelDef* listLevelOf(const ParagraphPlace& place) const
    {
        if (place.listOverride < 1 || place.listOverride > overrides_.size())
            return nullptr;
        const auto list = lists_.constFind(overrides_[place.listOverride - 1]);
        if (list == lists_.constEnd() || place.listLevel >= list->size())
            return nullptr;
        return &(*list)[place.listLevel];
    }

    // The marker of the next item of a paragraph's list, written at the start of its paragraph.
    void addListMarker(StyledTextBuilder& out, const ParagraphPlace& place, const ListLevelDef& level,
                       const FkpRun* markRun, int istd)
    {
        const QList<ListLevelDef>& levels = lists_[overrides_[place.listOverride - 1]];
        ListNumbers& numbers = listNumbers_[place.listOverride];
        numbers.count(place.listLevel, level.start);
        QString text = level.text;
        for (auto n = level.numbers.crbegin(); n != level.numbers.crend(); ++n) {
            const int k = text[*n].unicode();
            text.replace(*n, 1,
                         k < levels.size() ? listNumber(numbers.at(k, levels[k].start), levels[k].format)
                                           : QString());
        }
        CharProps props = charPropsAt(markRun, istd);
        props.apply(level.chpx);
        if (props.hidden || text.isEmpty())
            return;
        RunStyle style = runStyle(props);
        if (level.bullet) {
            const QString shown = bulletText(text, style.latinFont);
            if (shown != text)
                style.latinFont = style.eastAsiaFont = QString();
            text = shown;
        }
        if (level.follow == 0)
            out.addMarker(text, style);
        else
            out.addText(level.follow == 1 ? text + u' ' : text, style);
    }

    // The formatted-disk pages of character (12) or paragraph (13) properties, as runs by file offset.
    std::vector<FkpRun> readFkps(int index, bool paragraphs) const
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

    static const FkpRun* runAt(const std::vector<FkpRun>& runs, quint32 fc)
    {
        auto it = std::upper_bound(runs.begin(), runs.end(), fc,
                                   [](quint32 v, const FkpRun& r) { return v < r.fc; });
        if (it == runs.begin())
            return nullptr;
        --it;
        return fc < it->fcEnd ? &*it : nullptr;
    }

    // A style's properties with everything it inherits (at most 32 steps up, so a loop ends).
    QList<const Style*> chain(int istd) const
    {
        QList<const Style*> out;
        while (istd >= 0 && istd < styles_.size() && out.size() < 32) {
            out.prepend(&styles_[istd]);
            istd = styles_[istd].base;
        }
        return out;
    }

    CharProps charPropsAt(const FkpRun* direct, int paragraphStyle) const
    {
        CharProps p = defaults_;
        for (const Style* s : chain(paragraphStyle))
            p.apply(s->chpx);
        if (direct) {
            CharProps styled = p;
            styled.apply(direct->grpprl);
            if (styled.charStyle >= 0) {
                // A character style sits between the paragraph style and the direct formatting.
                for (const Style* s : chain(styled.charStyle))
                    p.apply(s->chpx);
                p.apply(direct->grpprl);
                return p;
            }
            return styled;
        }
        return p;
    }

    RunStyle runStyle(const CharProps& p) const
    {
        RunStyle s;
        if (p.latinFont >= 0 && p.latinFont < fonts_.size())
            s.latinFont = fonts_[p.latinFont];
        if (p.eastAsiaFont >= 0 && p.eastAsiaFont < fonts_.size())
            s.eastAsiaFont = fonts_[p.eastAsiaFont];
        s.points = p.halfPoints / 2.0;
        s.bold = p.bold;
        s.italic = p.italic;
        s.underline = p.underline;
        s.color = p.color;
        return s;
    }

    // Where each story begins in the text: main, footnotes, headers, macros, comments, endnotes,
    // text boxes, header text boxes.
    qsizetype storyStart(int story) const
    {
        qsizetype at = 0;
        for (int k = 0; k < story; ++k)
            at += stories_[k];
        return at;
    }

    // Where a shape stands, from its anchor record (FSPA): its left, top and right edges in twips from
    // the reference its bx and by bits name (0 the margin, 1 the page, 2 the column or paragraph).
    static FramePlace shapePlace(const Bytes& shape)
    {
        FramePlace place;
        const auto twips = [&](qint64 at) { return qint32(shape.u32(at)) / 20.0; };
        place.x = twips(4);
        place.y = twips(8);
        place.width = std::max(0.0, twips(12) - place.x);
        const quint16 flags = shape.u16(20);
        const int bx = (flags >> 1) & 3;
        const int by = (flags >> 3) & 3;
        place.horizontalFrom = bx == 1 ? FramePlace::From::Page : FramePlace::From::Margin;
        place.verticalFrom = by == 1   ? FramePlace::From::Page
                             : by == 0 ? FramePlace::From::Margin
                                       : FramePlace::From::Paragraph;
        return place;
    }

    // A table of positions: count + 1 character positions, then `count` records of `recordSize` bytes.
    struct Plc {
        QList<quint32> cps;
        QList<QByteArray> records;
    };
    Plc plc(int index, int recordSize) const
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

    // Text boxes of the main text or of the headers: each names the shape that holds it; the shape's
    // anchor stands in the text (the place of the anchor counted from the start of the main text or of
    // the headers) and its record says where the shape stands. By the place of the anchor.
    struct Box {
        qsizetype from, to; // its text, in the story of text boxes
        FramePlace place;
    };
    QHash<quint32, Box> textBoxes(int shapesIndex, int boxesIndex, int story) const
    {
        const Plc shapes = plc(shapesIndex, 26);
        QHash<quint32, std::pair<quint32, FramePlace>> anchorOfShape;
        for (qsizetype i = 0; i < shapes.records.size(); ++i) {
            const Bytes shape{shapes.records[i]};
            anchorOfShape.insert(shape.u32(0), {shapes.cps[i], shapePlace(shape)});
        }
        QHash<quint32, Box> out;
        const Plc boxes = plc(boxesIndex, 22);
        const qsizetype base = storyStart(story);
        for (qsizetype i = 0; i < boxes.records.size() && i + 1 < boxes.cps.size(); ++i) {
            const auto anchor = anchorOfShape.constFind(Bytes{boxes.records[i]}.u32(14));
            if (anchor != anchorOfShape.constEnd())
                out.insert(anchor->first, {base + boxes.cps[i], base + boxes.cps[i + 1], anchor->second});
        }
        return out;
    }

    Doc build()
    {
        StyledTextBuilder out;
        // Notes: by the position of their mark in the main text, the range of their own text.
        for (const auto& [refs, texts, story, endnote] :
             {std::tuple{2, 3, 1, false}, std::tuple{46, 47, 5, true}}) {
            const Plc ref = plc(refs, 2);
            const Plc text = plc(texts, 0);
            const qsizetype base = storyStart(story);
            for (qsizetype i = 0; i < ref.records.size() && i + 1 < text.cps.size(); ++i)
                notes_.insert(ref.cps[i], Note{base + text.cps[i], base + text.cps[i + 1], endnote});
        }
        boxes_ = textBoxes(40, 56, 6);
        headerBoxes_ = textBoxes(41, 58, 7);
        readSections();
        renderStory(out, 0, stories_[0], true, {&boxes_, 0});
        if (!sections_.empty())
            out.setSectionFurniture(sections_.back().furniture);
        return out.finish();
    }

    // A section: where its text ends (the character after its section mark), whether it begins on
    // a new page, and its headers, footers and page numbering.
    struct Section {
        quint32 end = 0;
        bool newPage = true;
        PageFurniture furniture;
    };

    // The sections of the main text (the section table, each section's properties in the
    // WordDocument stream) with their headers and footers: the header story holds six stories of
    // separators, then six per section (even header, odd header, even footer, odd footer, first
    // header, first footer); a section whose story is empty takes the one of the section before.
    void readSections()
    {
        const Plc sed = plc(6, 12);
        const Plc hdd = plc(11, 0);
        const qsizetype base = storyStart(2);
        const auto [dop, dopSize] = fcLcb(31);
        const bool facingPages = dopSize > 0 && (t_.u8(dop) & 1);
        std::array<std::shared_ptr<QTextDocument>, 6> stories;
        const qsizetype count = std::max<qsizetype>(1, sed.records.size());
        for (qsizetype i = 0; i < count && i < 4096; ++i) {
            Section section;
            section.end = i < sed.records.size() ? sed.cps[i + 1] : quint32(stories_[0]);
            bool titlePage = false;
            if (i < sed.records.size())
                readSectionProps(Bytes{sed.records[i]}.u32(2), section, titlePage);
            bool firstStated = false;
            for (int k = 0; k < 6; ++k) {
                const qsizetype at = 6 + 6 * i + k;
                if (at + 1 >= hdd.cps.size() || hdd.cps[at + 1] <= hdd.cps[at])
                    continue; // as the section before
                StyledTextBuilder story;
                renderStory(story, base + hdd.cps[at], base + hdd.cps[at + 1], false, {&headerBoxes_, base});
                auto doc = story.finish();
                const bool shows = !doc->toPlainText().trimmed().isEmpty() || !frames(*doc).isEmpty();
                stories[k] = shows ? std::shared_ptr<QTextDocument>(std::move(doc)) : nullptr;
                firstStated = firstStated || k >= 4;
            }
            PageFurniture& f = section.furniture;
            std::tie(f.evenHeader, f.header, f.evenFooter, f.footer, f.firstHeader, f.firstFooter) =
                std::tie(stories[0], stories[1], stories[2], stories[3], stories[4], stories[5]);
            if (sed.records.isEmpty()) // no section table: a first page of its own where it has stories
                titlePage = firstStated;
            settleFurniture(f, titlePage, facingPages);
            sections_.push_back(section);
        }
    }

    // A section's properties (SEPX): whether it begins a new page, whether its first page has
    // headers and footers of its own, and how it numbers its pages.
    void readSectionProps(quint32 fcSepx, Section& section, bool& titlePage) const
    {
        const qint16 size = qint16(d_.u16(fcSepx));
        if (fcSepx == 0xFFFFFFFF || size <= 0 || !d_.has(qint64(fcSepx) + 2, size))
            return;
        bool restart = false;
        int start = 1;
        eachSprm(doc_.mid(qint64(fcSepx) + 2, size), [&](quint16 sprm, const QByteArray& op) {
            const Bytes b{op};
            switch (sprm) {
            case 0x3009: // the kind of break: 0 none, 1 a new column, else a new page
                section.newPage = b.u8(0) >= 2;
                break;
            case 0x300A:
                titlePage = b.u8(0) != 0;
                break;
            case 0x300E:
                section.furniture.pageNumberFormat = numberFormatOfCode(b.u8(0));
                break;
            case 0x3011:
                restart = b.u8(0) != 0;
                break;
            case 0x501C:
                start = b.u16(0);
                break;
            case 0x7044:
                start = int(std::min<quint32>(b.u32(0), 1'000'000));
                break;
            default:
                break;
            }
        });
        if (restart)
            section.furniture.firstPageNumber = start;
    }

    // The text boxes whose anchors a story holds, and where the places of their anchors count from.
    struct Anchors {
        const QHash<quint32, Box>* boxes; // none: the story holds no anchors
        qsizetype origin;
    };

    // Lays out the characters [from, to) as paragraphs: the main text, a note, a header or a text
    // box. Only the main text carries note marks; the main text and the headers carry text box
    // anchors.
    void renderStory(StyledTextBuilder& out, qsizetype from, qsizetype to, bool main,
                     Anchors anchors = {nullptr, 0})
    {
        StoryWalk walk(out, from, std::min(to, text_.size()), main, anchors);
        qsizetype start = from;
        while (start < walk.to) {
            qsizetype end = start;
            while (end < walk.to && text_[end] != u'\r' && text_[end] != u'\a' && text_[end] != u'\f')
                ++end;
            walk.at = start;
            renderParagraph(walk, start, end);
            start = end + 1;
        }
        if (walk.tableOpen)
            out.endTable();
    }

    // What the walk through one story keeps from paragraph to paragraph.
    struct StoryWalk {
        StoryWalk(StyledTextBuilder& out, qsizetype from, qsizetype to, bool main, Anchors anchors)
            : out(out), from(from), to(to), main(main), anchors(anchors)
        {
        }
        StyledTextBuilder& out;
        qsizetype from, to;
        bool main;
        Anchors anchors;
        // Fields: 0x13 opens one, 0x14 ends its instruction, 0x15 closes it. Only results are text;
        // a page field's (PageFields.h) is the page's to write.
        struct Field {
            bool inInstruction = true;
            QString instruction;
            std::optional<PageField> page;
            QString kept;
            std::optional<RunStyle> style;
        };
        QList<Field> fields;
        // Neighbouring characters mostly share their run: each run is resolved once.
        std::optional<RunStyle> resolved;
        const FkpRun* resolvedRun = nullptr;
        int resolvedStyle = -1;
        bool resolvedHidden = false;
        bool tableOpen = false, rowOpen = false, cellOpen = false;
        qsizetype at = 0;   // where the paragraph being read begins
        size_t section = 0; // of the main text, the one being read
    };

    // Characters of one format, gathered to be added at once.
    struct RunText {
        StyledTextBuilder& out;
        QString text;
        std::optional<RunStyle> format;

        void flush()
        {
            if (!text.isEmpty() && format)
                out.addText(text, *format);
            text.clear();
        }
        void add(QChar c, const RunStyle& style)
        {
            if (!format || !sameStyle(*format, style)) {
                flush();
                format = style;
            }
            text += c;
        }
    };

    // The paragraph of the characters [start, end), which its mark at `end` ends.
    void renderParagraph(StoryWalk& walk, qsizetype start, qsizetype end)
    {
        const qsizetype mark = std::min(end, walk.to - 1);
        const FkpRun* papx = runAt(papx_, fcOf_[size_t(mark)]);
        const int istd = papx ? papx->istd : 0;
        ParagraphPlace place;
        for (const Style* s : chain(istd))
            place = placeOf(s->papx, place);
        if (papx)
            place = placeOf(papx->grpprl, place);
        // A list's level indents the paragraph over its style; the paragraph's own indents win.
        const ListLevelDef* listLevel = listLevelOf(place);
        ParagraphLevel level;
        for (const Style* s : chain(istd))
            applyParagraph(level, s->papx);
        if (listLevel)
            applyParagraph(level, listLevel->papx);
        if (papx)
            applyParagraph(level, papx->grpprl);
        if (place.rowEnd && place.depth <= 1) {
            // The row's own mark carries the row's properties and no text.
            walk.rowOpen = false;
            walk.cellOpen = false;
            return;
        }
        if (place.innerRowEnd)
            return; // a nested table is read as the paragraphs of its cell
        placeInTable(walk, place);
        walk.out.beginParagraph(level.style());
        if (listLevel)
            addListMarker(walk.out, place, *listLevel, runAt(chpx_, fcOf_[size_t(mark)]), istd);
        renderCharacters(walk, start, end, istd);
        if (walk.main && endsSection(walk, end))
            return;
        if (end < walk.to && text_[end] == u'\f')
            walk.out.pageBreak();
        if (end < walk.to && text_[end] == u'\a' && place.depth <= 1)
            walk.cellOpen = false;
    }

    // Whether the mark at `end` of the main text ends a section, which then ends: what follows
    // begins the next section, on a new page where that one asks for it.
    bool endsSection(StoryWalk& walk, qsizetype end)
    {
        if (walk.section + 1 >= sections_.size() || quint32(end) + 1 < sections_[walk.section].end)
            return false;
        walk.out.setSectionFurniture(sections_[walk.section].furniture);
        walk.out.beginSection();
        if (sections_[++walk.section].newPage)
            walk.out.pageBreak();
        return true;
    }

    // Opens the table, row and cell that a paragraph in a table stands in; a paragraph outside
    // closes the table.
    void placeInTable(StoryWalk& walk, const ParagraphPlace& place)
    {
        if (!(place.depth > 0 && place.inTable)) {
            if (walk.tableOpen)
                walk.out.endTable();
            walk.tableOpen = false;
            return;
        }
        if (!walk.tableOpen) {
            walk.out.beginTable(tableColumns(walk));
            walk.tableOpen = true;
            walk.rowOpen = false;
        }
        if (!walk.rowOpen) {
            walk.out.beginRow();
            walk.rowOpen = true;
            walk.cellOpen = false;
        }
        if (!walk.cellOpen) {
            walk.out.beginCell();
            walk.cellOpen = true;
        }
    }

    // The widths of the columns of the table a paragraph opens, in points: from the definition that
    // the mark ending its first row carries (the cells' edges in twips), none where it has none.
    QList<double> tableColumns(const StoryWalk& walk) const
    {
        for (qsizetype i = walk.at; i < walk.to; ++i) {
            if (text_[i] != u'\a' && text_[i] != u'\r')
                continue;
            const FkpRun* papx = runAt(papx_, fcOf_[size_t(i)]);
            ParagraphPlace place;
            for (const Style* s : chain(papx ? papx->istd : 0))
                place = placeOf(s->papx, place);
            if (papx)
                place = placeOf(papx->grpprl, place);
            if (!place.inTable)
                return {}; // the table ended without a row's definition
            if (!place.rowEnd || !papx)
                continue;
            QList<double> widths;
            eachSprm(papx->grpprl, [&](quint16 sprm, const QByteArray& op) {
                const Bytes b{op};
                if (sprm != 0xD608 || !widths.isEmpty())
                    return;
                const int cells = b.u8(2);
                for (int k = 0; k < cells && b.has(3 + 2 * qint64(k + 1), 2); ++k)
                    widths << (qint16(b.u16(3 + 2 * (k + 1))) - qint16(b.u16(3 + 2 * k))) / 20.0;
            });
            return widths;
        }
        return {};
    }

    // The characters [start, end) of a paragraph whose style is `istd`.
    void renderCharacters(StoryWalk& walk, qsizetype start, qsizetype end, int istd)
    {
        RunText run{walk.out, {}, {}};
        for (qsizetype i = start; i < end; ++i) {
            const char16_t c = text_[i].unicode();
            if (fieldMark(walk, run, c, i, istd))
                continue;
            if (!walk.fields.isEmpty() && walk.fields.last().inInstruction) {
                if (walk.fields.last().instruction.size() < 256) // instructions are a few words
                    walk.fields.last().instruction += QChar(c);
                continue;
            }
            if (walk.anchors.boxes && c == 0x08) {
                anchor(walk, run, i);
                continue;
            }
            const std::optional<QString> note = noteAt(walk, c, i - walk.from);
            const QChar shown = shownCharacter(c);
            if (shown.isNull() && !note)
                continue; // pictures, objects
            const std::optional<RunStyle> style = styleAt(walk, i, istd);
            if (!style)
                continue; // hidden
            if (note) {
                run.flush();
                RunStyle mark = *style;
                mark.superscript = true;
                walk.out.addText(*note, mark);
                continue;
            }
            if (!walk.fields.isEmpty() && walk.fields.last().page) {
                StoryWalk::Field& field = walk.fields.last();
                field.kept += shown;
                if (!field.style)
                    field.style = style;
                continue;
            }
            run.add(shown, *style);
        }
        run.flush();
    }

    // A field's marks, which open it, end its instruction and close it; true when `c` at `i` was one.
    // A page field goes in where it closes.
    bool fieldMark(StoryWalk& walk, RunText& run, char16_t c, qsizetype i, int istd) const
    {
        if (c == 0x13) {
            walk.fields.append(StoryWalk::Field{});
            if (walk.fields.size() > 64)
                walk.fields.removeFirst();
        } else if (c == 0x14 && !walk.fields.isEmpty()) {
            walk.fields.last().inInstruction = false;
            walk.fields.last().page = pageFieldOf(walk.fields.last().instruction);
        } else if (c == 0x15 && !walk.fields.isEmpty()) {
            StoryWalk::Field field = walk.fields.takeLast();
            if (field.inInstruction)
                field.page = pageFieldOf(field.instruction);
            const bool inInstruction = std::any_of(walk.fields.begin(), walk.fields.end(),
                                                   [](const auto& f) { return f.inInstruction; });
            if (!field.style)
                field.style = styleAt(walk, i, istd);
            if (field.page && field.style && !inInstruction) {
                run.flush();
                walk.out.addField(*field.page, field.kept, *field.style);
            }
        }
        return c == 0x13 || c == 0x14 || c == 0x15;
    }

    // A drawn object's anchor at `i`: the text of its text box stands at the shape's place.
    void anchor(StoryWalk& walk, RunText& run, qsizetype i)
    {
        const auto box = walk.anchors.boxes->constFind(quint32(i - walk.anchors.origin));
        if (box != walk.anchors.boxes->constEnd() && box->from < box->to && depth_ < 4) {
            run.flush();
            ++depth_;
            renderStory(walk.out.placed(box->place), box->from, box->to, false);
            --depth_;
        }
    }

    // The mark that a note reference (0x02) at `cp` shows. In the main text it numbers the note and
    // lays out the note's own text after the body; in a note's text it is that note's mark.
    std::optional<QString> noteAt(StoryWalk& walk, char16_t c, qsizetype cp)
    {
        if (c != 0x02)
            return std::nullopt;
        if (!walk.main)
            return noteMark_.isEmpty() ? std::nullopt : std::optional(noteMark_);
        const auto found = notes_.constFind(quint32(cp));
        if (found == notes_.constEnd())
            return std::nullopt;
        const int number = found->endnote ? ++endnoteCount_ : ++footnoteCount_;
        QString note =
            found->endnote ? listNumber(number, NumberFormat::LowerRoman) : QString::number(number);
        noteMark_ = note;
        if (depth_ < 4) {
            ++depth_;
            renderStory(found->endnote ? walk.out.endnotes() : walk.out.notes(), found->from, found->to,
                        false);
            --depth_;
        }
        return note;
    }

    // The character shown for `c`; none for pictures, objects and other marks.
    static QChar shownCharacter(char16_t c)
    {
        if (c == 0x0B)
            return QChar::LineSeparator;
        if (c == 0x1E)
            return QChar(0x2011);
        if (c == 0x1F)
            return QChar::SoftHyphen;
        if (c == u'\t' || c >= 0x20)
            return QChar(c);
        return {};
    }

    // The format of the character at `i`; none when it is hidden.
    std::optional<RunStyle> styleAt(StoryWalk& walk, qsizetype i, int istd) const
    {
        const FkpRun* direct = runAt(chpx_, fcOf_[size_t(i)]);
        if (!walk.resolved || walk.resolvedRun != direct || walk.resolvedStyle != istd) {
            const CharProps props = charPropsAt(direct, istd);
            walk.resolved = props.hidden ? std::nullopt : std::optional(runStyle(props));
            walk.resolvedRun = direct;
            walk.resolvedStyle = istd;
            walk.resolvedHidden = props.hidden;
        }
        if (walk.resolvedHidden)
            return std::nullopt;
        return walk.resolved;
    }

    static bool sameStyle(const RunStyle& a, const RunStyle& b)
    {
        return a.latinFont == b.latinFont && a.eastAsiaFont == b.eastAsiaFont && a.points == b.points &&
               a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.color == b.color;
    }

    const QByteArray& doc_;
    const QByteArray& table_;
    Bytes d_;
    Bytes t_;
    qint64 blob_ = 0;
    int blobCount_ = 0;
    struct Note {
        qsizetype from, to;
        bool endnote;
    };
    quint32 stories_[8] = {};
    QHash<quint32, Note> notes_; // by the position of the mark
    QHash<quint32, Box> boxes_, headerBoxes_;
    std::vector<Section> sections_;
    int footnoteCount_ = 0, endnoteCount_ = 0;
    int depth_ = 0;
    QString noteMark_;
    QString text_;
    std::vector<quint32> fcOf_; // the file offset of every character of text_
    QStringList fonts_;
    QList<Style> styles_;
    QHash<quint32, QList<ListLevelDef>> lists_; // by the list's id
    QList<quint32> overrides_;                  // the list id of each override
    QHash<int, ListNumbers> listNumbers_;       // by override
    CharProps defaults_;
    std::vector<FkpRun> chpx_;
    std::vector<FkpRun> papx_;
};

} // namespace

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
    return WordBinary(*doc, *table).read();
}

} // namespace OfficeCore::readers
