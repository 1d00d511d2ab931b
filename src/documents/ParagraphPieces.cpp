#include "documents/ParagraphPieces.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <optional>

namespace OfficeCore {
namespace {

// A place to split, as an offset into the paragraph, and the spacing that keeps the line before it
// justified.
struct Cut {
    int at = 0;
    struct Spacing {
        int from;
        int length;
        QTextCharFormat format;
    };
    QList<Spacing> spacing;
};

bool hasRightToLeft(const QString& text)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO ||
            d == QChar::DirRLI)
            return true;
    }
    return false;
}

// Scripts whose spaces Qt stretches like letters when it justifies a line.
bool spacesAsLetters(QChar::Script script)
{
    return script == QChar::Script_Han || script == QChar::Script_Hiragana ||
           script == QChar::Script_Katakana || script == QChar::Script_Bopomofo ||
           script == QChar::Script_Tibetan;
}

// The script a character is set in: its own, or for a common one (a blank, a digit) the one of the
// text before it, else after it.
QChar::Script scriptAt(const QString& text, qsizetype i, qsizetype from, qsizetype to)
{
    const auto own = [&](qsizetype k) {
        const QChar::Script s = text.at(k).script();
        return s == QChar::Script_Common || s == QChar::Script_Inherited ? QChar::Script_Unknown : s;
    };
    for (qsizetype k = i; k >= from; --k) {
        if (const QChar::Script s = own(k); s != QChar::Script_Unknown)
            return s;
    }
    for (qsizetype k = i + 1; k < to; ++k) {
        if (const QChar::Script s = own(k); s != QChar::Script_Unknown)
            return s;
    }
    return QChar::Script_Common;
}

// Qt justifies every line of a paragraph but its last, by widening the blanks after words or, where a
// line has none, the places after letters and digits. A line that ends a piece is the last line of its
// paragraph, so it is given the same widening through word or letter spacing. Nothing when the line
// was not justified or already carries spacing of its own.
QList<Cut::Spacing> keepJustified(const QTextLine& line, const QTextBlock& paragraph, int offset)
{
    const QString text = paragraph.text();
    const qsizetype from = line.textStart();
    qsizetype end = from + line.textLength();
    if (end <= from || text.at(end - 1) == QChar::LineSeparator)
        return {};
    while (end > from && text.at(end - 1).isSpace())
        --end;
    --end; // the last character is no place to widen
    const double need = line.width() - line.naturalTextWidth();
    if (end <= from || need <= 0)
        return {};
    // Places as positions and lengths: a character beyond the 16-bit range takes two.
    QList<std::pair<qsizetype, int>> blanks, letters;
    for (qsizetype i = from; i < end;) {
        char32_t c = text.at(i).unicode();
        int n = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            n = 2;
        }
        if (QChar::isLetterOrNumber(c))
            letters.append({i, n});
        else if (QChar::isSpace(c))
            (spacesAsLetters(scriptAt(text, i, from, end)) ? letters : blanks).append({i, n});
        i += n;
    }
    for (auto run = paragraph.begin(); !run.atEnd(); ++run) {
        const QTextFragment f = run.fragment();
        const qsizetype at = f.position() - paragraph.position();
        const QTextCharFormat format = f.charFormat();
        if (at < end && at + f.length() > from &&
            (format.hasProperty(QTextFormat::FontLetterSpacing) ||
             format.hasProperty(QTextFormat::FontWordSpacing)))
            return {};
    }
    const QList<std::pair<qsizetype, int>>& places = blanks.isEmpty() ? letters : blanks;
    if (places.isEmpty())
        return {};
    // A hair less than the room, so the line cannot come out wider than the room it is measured in.
    const double each = (need - 0.01) / places.size();
    QTextCharFormat spacing;
    if (blanks.isEmpty()) {
        spacing.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        spacing.setFontLetterSpacing(each);
    } else {
        spacing.setFontWordSpacing(each);
    }
    QList<Cut::Spacing> out;
    for (const auto& [at, length] : places)
        out.append({offset + int(at), length, spacing});
    return out;
}

class Splitter {
public:
    Splitter(QTextDocument& doc, QPaintDevice* device, double width, int piece)
        : doc_(doc), device_(device), width_(width), piece_(piece)
    {
    }

    // The places to split `block` at, in order.
    QList<Cut> cutsOf(const QTextBlock& block) const
    {
        QList<Cut> cuts;
        const QString text = block.text();
        const int length = int(text.size());
        QTextBlock::iterator runs = block.begin();
        int start = 0;
        while (length - start > kLongParagraph) {
            while (!runs.atEnd() &&
                   runs.fragment().position() + runs.fragment().length() <= block.position() + start)
                ++runs;
            std::optional<Cut> cut;
            // A little more than a piece: room for the lines that are not picked.
            for (int window = piece_ + std::max(1024, piece_ / 8); !cut; window *= 2) {
                cut = cutIn(block, text, runs, start, std::min(window, length - start));
                if (window >= length - start)
                    break;
            }
            if (!cut)
                break;
            start = cut->at;
            cuts.append(std::move(*cut));
        }
        return cuts;
    }

private:
    // Lays out `window` characters of the paragraph from `start` (`runs` at the run holding it) and
    // picks the line start nearest `piece_` characters in. The last two lines of the window are never
    // picked: where they break may depend on text beyond the window.
    std::optional<Cut> cutIn(const QTextBlock& block, const QString& text, QTextBlock::iterator runs,
                             int start, int window) const
    {
        QTextDocument scratch;
        scratch.setUndoRedoEnabled(false);
        scratch.setDefaultFont(doc_.defaultFont());
        scratch.setDefaultTextOption(doc_.defaultTextOption());
        scratch.setIndentWidth(doc_.indentWidth());
        scratch.setUseDesignMetrics(doc_.useDesignMetrics());
        scratch.setDocumentMargin(0);
        scratch.rootFrame()->setFrameFormat(doc_.rootFrame()->frameFormat());
        scratch.documentLayout()->setPaintDevice(device_);
        scratch.setTextWidth(width_);

        QTextBlockFormat format = block.blockFormat();
        if (start > 0)
            format.setTextIndent(0);
        QTextCursor into(&scratch);
        into.beginEditBlock(); // one layout at the end
        into.setBlockFormat(format);
        into.setBlockCharFormat(block.charFormat());
        const int from = block.position() + start;
        const int to = from + window;
        for (; !runs.atEnd() && runs.fragment().position() < to; ++runs) {
            const QTextFragment run = runs.fragment();
            const int a = std::max(from, run.position());
            const int b = std::min(to, run.position() + run.length());
            if (a < b)
                into.insertText(text.mid(a - block.position(), b - a), run.charFormat());
        }
        into.endEditBlock();

        const QTextBlock laid = scratch.begin();
        const QTextLayout* layout = laid.layout();
        scratch.documentLayout()->blockBoundingRect(laid); // lays the paragraph out
        int pick = 0;
        for (int i = 1; i + 2 < layout->lineCount(); ++i) {
            if (layout->lineAt(i).textStart() > piece_ && pick > 0)
                break;
            pick = i;
        }
        if (pick == 0)
            return std::nullopt;
        Cut cut{start + layout->lineAt(pick).textStart(), {}};
        if ((format.alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignJustify)
            cut.spacing = keepJustified(layout->lineAt(pick - 1), laid, from);
        return cut;
    }

    QTextDocument& doc_;
    QPaintDevice* device_;
    double width_;
    int piece_;
};

// Whether a paragraph's text can be copied into another document as it is: block and frame marks
// would open new paragraphs there.
bool copiesAsItIs(const QString& text)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 ||
            c.unicode() == 0xFDD1)
            return false;
    }
    return true;
}

} // namespace

void splitLongParagraphs(QTextDocument& doc, QPaintDevice* device, double width, int piece)
{
    QList<QTextBlock> longOnes;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 > kLongParagraph && !block.textList() &&
            doc.frameAt(block.position()) == doc.rootFrame() && !hasRightToLeft(block.text()) &&
            copiesAsItIs(block.text()))
            longOnes.append(block);
    }
    if (longOnes.isEmpty())
        return;
    const Splitter splitter(doc, device, width, piece);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    // From the last paragraph to the first, each from its end, so places found stay where they are.
    for (auto block = longOnes.crbegin(); block != longOnes.crend(); ++block) {
        const QList<Cut> cuts = splitter.cutsOf(*block);
        if (cuts.isEmpty())
            continue;
        const QTextBlockFormat whole = block->blockFormat();
        const QTextCharFormat marks = block->charFormat();
        for (const Cut& cut : cuts) {
            for (const Cut::Spacing& s : cut.spacing) {
                cursor.setPosition(s.from);
                cursor.setPosition(s.from + s.length, QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(s.format);
            }
        }
        QTextBlockFormat first = whole, middle = whole, last = whole;
        first.setBottomMargin(0);
        first.setPageBreakPolicy(whole.pageBreakPolicy() & ~QTextFormat::PageBreak_AlwaysAfter);
        for (QTextBlockFormat* rest : {&middle, &last}) {
            rest->setTopMargin(0);
            rest->setTextIndent(0);
            rest->setPageBreakPolicy(whole.pageBreakPolicy() & ~QTextFormat::PageBreak_AlwaysBefore);
        }
        middle.setBottomMargin(0);
        middle.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        const int position = block->position();
        for (auto cut = cuts.crbegin(); cut != cuts.crend(); ++cut) {
            cursor.setPosition(position + cut->at);
            cursor.insertBlock(cut == cuts.crbegin() ? last : middle, marks);
        }
        cursor.setPosition(position);
        cursor.setBlockFormat(first);
    }
    cursor.endEditBlock();
}

void keepParagraphsWide(QTextDocument& doc, QPaintDevice* device, double width)
{
    const double room = width * 0.75; // the most indents and margins may take
    // Qt scales indent steps, not margins, from 96 dpi to the device's resolution.
    const double step = doc.indentWidth() * (device ? device->logicalDpiY() / 96.0 : 1.0);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat f = block.blockFormat();
        QTextList* list = block.textList();
        const auto margins = [&] { return f.leftMargin() + f.rightMargin() + std::max(0.0, f.textIndent()); };
        int listIndent = list ? list->format().indent() : 0;
        if ((f.indent() + listIndent) * step + margins() <= room)
            continue;
        if (listIndent * step > room) {
            // Every item of the list is as deep, so the list's own indent is narrowed for all of them.
            QTextListFormat lf = list->format();
            listIndent = std::max(1, int(room / step));
            lf.setIndent(listIndent);
            list->setFormat(lf);
        }
        f.setIndent(std::clamp(int((room - listIndent * step) / step), 0, f.indent()));
        const double left = room - (f.indent() + listIndent) * step;
        if (margins() > left) {
            const double scale = std::max(0.0, left) / margins();
            f.setLeftMargin(f.leftMargin() * scale);
            f.setRightMargin(f.rightMargin() * scale);
            if (f.textIndent() > 0)
                f.setTextIndent(f.textIndent() * scale);
        }
        cursor.setPosition(block.position());
        cursor.setBlockFormat(f);
    }
    cursor.endEditBlock();
}

} // namespace OfficeCore
