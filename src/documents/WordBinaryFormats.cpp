// The binary Word reader's character and paragraph properties: the property modifiers of styles and
// formatted runs, and what a character's or paragraph's properties come to over its styles.
#include "documents/WordBinary.h"

namespace OfficeCore::readers::WordBinaryReading {

// Walks the list front to back, so a later modifier for the same property reaches `take` after an
// earlier one. Nothing but the code tells how long an operand is, so each size must be right even
// for modifiers that the callers ignore: one wrong size would misread all that follow.
void eachSprm(const QByteArray& grpprl, const std::function<void(quint16, const QByteArray&)>& take)
{
    const Bytes b{grpprl};
    qint64 at = 0;
    while (b.has(at, 2)) {
        const quint16 sprm = b.u16(at);
        at += 2;
        qint64 size = 0;
        // The top three bits of the code choose the operand's size: 0x4A43 >> 13 is 2, so two
        // bytes follow; 0x6870 gives 3, so four bytes; 0xC615 gives 6, the variable case.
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
                // These two carry a two-byte count that is one more than the bytes after it: a
                // count of 10 makes 2 + 10 - 1 = 11 bytes, count included.
                size = 2 + qint64(b.u16(at)) - 1;
            } else if (sprm == 0xC615 && b.u8(at) == 255) {
                // A size byte of 255 stands for a longer operand, so its length comes from its own
                // lists: four bytes for each deletion, three for each added stop. With 20 deleted
                // and 60 added that is 1 + 1 + 80 + 1 + 180 = 263 bytes.
                const int deleted = b.u8(at + 1);
                const int added = b.u8(at + 2 + 4 * deleted);
                size = 1 + 1 + 4 * deleted + 1 + 3 * added;
            } else {
                // The size byte stays in the operand, so whoever reads it finds the content from
                // index 1.
                size = 1 + b.u8(at);
            }
        }
        // A modifier whose operand runs past the end is dropped and ends the walk; those before it
        // have already been applied.
        if (!b.has(at, size))
            return;
        take(sprm, grpprl.mid(at, size));
        at += size;
    }
}

void CharProps::apply(const QByteArray& grpprl)
{
    // The operands 0x80 and 0x81 refer to the values on entry, not to what an earlier modifier of
    // this list set. Over a bold style, 0x81 gives not bold however often the list repeats it.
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
            // The bounds keep the size between 1 and 1638 points.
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
            // Index 0 and anything past the table's end clear the colour, which also drops one
            // inherited from a style.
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

namespace {

// The tab stops a paragraph's or style's properties delete and add (sprmPChgTabsPapx, and
// sprmPChgTabs with its extra list of deletions by closeness): deletions as clearing stops first.
QList<TabStop> tabChanges(const Bytes& b, bool closeness)
{
    QList<TabStop> out;
    // Positions are signed twentieths of a point: 720 gives 36 points.
    const auto twips = [&](qint64 at) { return qint16(b.u16(at)) / 20.0; };
    qint64 at = 1; // after the operand's size
    const int deleted = b.u8(at++);
    for (int i = 0; i < deleted; ++i)
        out.append({twips(at + 2 * i), TabStop::Kind::Clear, {}});
    // With closeness, a second array of two-byte values follows the deleted positions and is
    // skipped unread: three deletions take 12 bytes instead of 6.
    at += 2 * qint64(deleted) * (closeness ? 2 : 1);
    const int added = b.u8(at++);
    for (int i = 0; i < added; ++i) {
        // The descriptor bytes follow all the added positions, one per stop. The low three bits
        // give the kind and the next three the leader: 0x0A is kind 2, a right tab, with leader 1,
        // a dot.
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

} // namespace

void applyParagraph(ParagraphLevel& p, const QByteArray& grpprl)
{
    // Held back until the walk ends, because 0x2461 wins over 0x2403 whichever comes first in the
    // list.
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
            // The second word tells whether the first is a multiple of 240ths of a line: 360 with
            // it set is 150 percent. Without it, 240 is a height of at least 12 points. A negative
            // value is an exact height either way, so -240 is exactly 12 points.
            const qint16 line = qint16(b.u16(0));
            ParagraphLevel spacing;
            if (b.u16(2) != 0 && line > 0)
                spacing.lineHeightPercent = line / 240.0 * 100.0;
            else if (line < 0)
                spacing.fixedLineHeight = -line / 20.0;
            else if (line > 0)
                spacing.minimumLineHeight = line / 20.0;
            // Merged as a level of its own, so that an inherited spacing of another kind does not
            // stay beside the new one.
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

// Takes the place so far by value and returns it changed, so calls can be chained from the base
// style to the paragraph itself. What the list does not mention stays as it was.
ParagraphPlace placeOf(const QByteArray& grpprl, ParagraphPlace p)
{
    eachSprm(grpprl, [&](quint16 sprm, const QByteArray& op) {
        const Bytes b{op};
        switch (sprm) {
        case 0x2416:
            p.inTable = b.u8(0) != 0;
            // The plain table flag names no depth, so it stands for the outermost table unless a
            // depth is already known.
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
            // An override of 0 takes the paragraph out of a list that its style put it in.
            p.listOverride = b.u16(0);
            break;
        case 0x260A:
            // Keeps the level within the nine (0 to 8) that a list has.
            p.listLevel = std::min<int>(b.u8(0), 8);
            break;
        default:
            break;
        }
    });
    return p;
}

// Returns the styles base first, ready to be applied in order: if style 5 is based on 1 and 1 on
// 0, the result is 0, 1, 5. An index out of range, such as the -1 of a style without a base, ends
// the walk. The pointers lead into `styles_`, which must not change while they are used.
QList<const Style*> WordBinary::chain(int istd) const
{
    QList<const Style*> out;
    while (istd >= 0 && istd < styles_.size() && out.size() < 32) {
        out.prepend(&styles_[istd]);
        istd = styles_[istd].base;
    }
    return out;
}

CharProps WordBinary::charPropsAt(const FkpRun* direct, int paragraphStyle) const
{
    CharProps p = defaults_;
    for (const Style* s : chain(paragraphStyle))
        p.apply(s->chpx);
    if (direct) {
        // A trial run, since the direct formatting itself names the character style. If there is
        // one, the result is discarded and the direct formatting applied again over that style, so
        // its 0x80 and 0x81 then refer to the character style's values.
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

RunStyle WordBinary::runStyle(const CharProps& p) const
{
    RunStyle s;
    // A font index outside the font table leaves the name empty, which RunStyle takes as the
    // default.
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

ParagraphPlace WordBinary::placeAt(const FkpRun* papx) const
{
    ParagraphPlace place;
    // A paragraph without a run of its own takes style 0. The direct properties come last and so
    // win over the styles.
    for (const Style* s : chain(papx ? papx->istd : 0))
        place = placeOf(s->papx, place);
    if (papx)
        place = placeOf(papx->grpprl, place);
    return place;
}

std::optional<RunStyle> WordBinary::styleAt(StoryWalk& walk, qsizetype i, int istd) const
{
    const FkpRun* direct = runAt(chpx_, fcOf_[size_t(i)]);
    // The paragraph style is part of the key as well as the run, because the same direct
    // formatting gives another result over another style. `i` must be a valid index into `fcOf_`;
    // it is not checked here.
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

bool WordBinary::sameStyle(const RunStyle& a, const RunStyle& b)
{
    // RunText::add starts a new stretch of text when this is false. Sizes from runStyle are whole
    // half points, which a double holds exactly, so comparing them with == works.
    return a.latinFont == b.latinFont && a.eastAsiaFont == b.eastAsiaFont && a.points == b.points &&
           a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.color == b.color;
}

} // namespace OfficeCore::readers::WordBinaryReading
