/*
 * Turns style records into Qt formats and assembles a QTextDocument from them. Hierarchy levels
 * are stacked with over(), resolved by style() and converted by format(), which leaves zero and
 * unset values out so that the document's defaults show through. StyledTextBuilder then inserts
 * text at one cursor inside one edit block, splitting it at line breaks and changes of script. Its
 * character and paragraph counters bound the growth, and finish() must come last, since it gives
 * the document away.
 */
#include "office/TextStyles.h"

#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <cmath>

namespace OfficeCore {

QTextCharFormat RunStyle::format(bool eastAsianFirst) const
{
    QTextCharFormat f;
    QStringList families;
    if (!latinFont.isEmpty())
        families << latinFont;
    // Equal names are listed once. With fonts A (Latin) and B (East-Asian) the list is A, B for
    // western text and B, A for East-Asian text.
    if (!eastAsiaFont.isEmpty() && eastAsiaFont != latinFont) {
        if (eastAsianFirst)
            families.prepend(eastAsiaFont);
        else
            families << eastAsiaFont;
    }
    if (!families.isEmpty())
        f.setFontFamilies(families);
    if (points > 0)
        f.setFontPointSize(points);
    if (bold)
        f.setFontWeight(QFont::Bold);
    if (italic)
        f.setFontItalic(true);
    if (underline)
        f.setFontUnderline(true);
    if (color)
        f.setForeground(*color);
    return f;
}

QTextBlockFormat ParagraphStyle::format() const
{
    QTextBlockFormat f;
    switch (align) {
    case Align::Natural:
        break;
    case Align::Left:
        // Without AlignAbsolute, Qt swaps left and right in right-to-left paragraphs.
        f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        break;
    case Align::Center:
        f.setAlignment(Qt::AlignHCenter);
        break;
    case Align::Right:
        f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        break;
    case Align::Justified:
        f.setAlignment(Qt::AlignJustify);
        break;
    }
    if (spaceBefore > 0)
        f.setTopMargin(spaceBefore);
    if (spaceAfter > 0)
        f.setBottomMargin(spaceAfter);
    if (indentLeft > 0)
        f.setLeftMargin(indentLeft);
    if (indentRight > 0)
        f.setRightMargin(indentRight);
    // Tested against zero rather than for being positive, as a hanging indent is negative; the
    // margins above drop negative values.
    if (firstLineIndent != 0)
        f.setTextIndent(firstLineIndent);
    // A block holds one line height, so the first positive value wins: fixed, then minimum, then
    // proportional.
    if (fixedLineHeight > 0)
        f.setLineHeight(fixedLineHeight, QTextBlockFormat::FixedHeight);
    else if (minimumLineHeight > 0)
        f.setLineHeight(minimumLineHeight, QTextBlockFormat::MinimumHeight);
    else if (lineHeightPercent > 0)
        f.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
    return f;
}

std::optional<double> finiteNumber(QStringView text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void ParagraphLevel::over(const ParagraphLevel& upper)
{
    inherit(align, upper.align);
    inherit(spaceBefore, upper.spaceBefore);
    inherit(spaceAfter, upper.spaceAfter);
    inherit(indentLeft, upper.indentLeft);
    inherit(indentRight, upper.indentRight);
    inherit(firstLineIndent, upper.firstLineIndent);
    // Tests whether a value is stated, not whether it is non-zero. If the level below fixes 20
    // points and `upper` states 150 percent, the fixed height is cleared; left in place, it would
    // win in format() and hide the 150.
    if (upper.lineHeightPercent || upper.fixedLineHeight || upper.minimumLineHeight) {
        lineHeightPercent = upper.lineHeightPercent;
        fixedLineHeight = upper.fixedLineHeight;
        minimumLineHeight = upper.minimumLineHeight;
    }
}

ParagraphStyle ParagraphLevel::style() const
{
    ParagraphStyle s;
    s.align = align.value_or(Align::Natural);
    s.spaceBefore = spaceBefore.value_or(0);
    s.spaceAfter = spaceAfter.value_or(0);
    s.indentLeft = indentLeft.value_or(0);
    s.indentRight = indentRight.value_or(0);
    s.firstLineIndent = firstLineIndent.value_or(0);
    s.lineHeightPercent = lineHeightPercent.value_or(0);
    s.fixedLineHeight = fixedLineHeight.value_or(0);
    s.minimumLineHeight = minimumLineHeight.value_or(0);
    return s;
}

std::unique_ptr<QTextDocument> newDocument()
{
    auto doc = std::make_unique<QTextDocument>();
    // The document is built once from start to end, so no undo steps are kept for the insertions.
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    QFont font(platform::systemFamily([](const QString& f) { return QFontDatabase::hasFamily(f); }));
    font.setPointSizeF(12);
    doc->setDefaultFont(font);
    return doc;
}

StyledTextBuilder::StyledTextBuilder() : doc_(newDocument()), cursor_(doc_.get())
{
    // Outside an edit block every insertion measures where the cursor now stands, which lays out its
    // whole paragraph again: a paragraph built from many small runs would cost the square of its length.
    cursor_.beginEditBlock();
}

void StyledTextBuilder::beginParagraph(const ParagraphStyle& style)
{
    // Stored before any block is made: nextParagraph() reads it, and so do later line breaks
    // inside addText().
    block_ = style.format();
    if (started_) {
        nextParagraph(QTextCharFormat());
    } else {
        // A new document already has one empty block, which is formatted here instead of adding
        // another; `paragraphs_` starts at 1 to count it.
        cursor_.setBlockFormat(block_);
        started_ = true;
    }
}

bool StyledTextBuilder::nextParagraph(const QTextCharFormat& chars)
{
    if (paragraphs_ >= kMaxParagraphs) {
        // Using up the character allowance makes each later addText() return early, so no text
        // lands in the last paragraph by mistake.
        characters_ = kMaxCharacters; // nothing more: the document ends here
        return false;
    }
    ++paragraphs_;
    cursor_.insertBlock(block_, chars);
    return true;
}

void StyledTextBuilder::addText(const QString& whole, const RunStyle& western, const RunStyle& eastAsian)
{
    // Cuts the text to what is left of the allowance, in UTF-16 units; at the limit this gives an
    // empty string.
    const QString text = whole.left(std::max<qsizetype>(0, kMaxCharacters - characters_));
    if (text.isEmpty())
        return;
    characters_ += text.size();
    if (!started_) {
        cursor_.setBlockFormat(block_);
        started_ = true;
    }
    const QTextCharFormat formats[2] = {western.format(false), eastAsian.format(true)};
    int script = 0; // 0 western, 1 East-Asian
    qsizetype from = 0;
    // Inserts the pending run [from, to) in the current script's format, so it has to be called
    // before `script` changes.
    auto flush = [&](qsizetype to) {
        if (to > from)
            cursor_.insertText(text.mid(from, to - from), formats[script]);
        from = to;
    };
    for (qsizetype i = 0; i < text.size();) {
        // Surrogate pairs are joined first, because isEastAsian() needs the whole code point to
        // recognise ideographs above 0xFFFF.
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
            flush(i);
            // CR LF counts as one break: in "a\r\nb" the break is found at 1, `i` moves to 2 here
            // and to 3 below, where "b" starts.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (!nextParagraph(formats[script]))
                return;
            from = ++i;
            continue;
        }
        // Spaces never switch the script, so "Hi 你好" becomes the runs "Hi " and "你好". Spaces at
        // the start of a call count as western.
        if (!QChar::isSpace(c)) {
            const int next = isEastAsian(c) ? 1 : 0;
            if (next != script) {
                flush(i);
                script = next;
            }
        }
        i += width;
    }
    flush(text.size());
}

std::unique_ptr<QTextDocument> StyledTextBuilder::finish()
{
    // The edit block is closed and the cursor detached while the builder still owns the document.
    cursor_.endEditBlock();
    cursor_ = QTextCursor();
    return std::move(doc_);
}

bool isEastAsian(char32_t c)
{
    // General punctuation such as curly quotes and the ellipsis (0x2026) lies outside these ranges
    // and takes the western format.
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x2FF0 && c <= 0x9FFF) ||
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

} // namespace OfficeCore
