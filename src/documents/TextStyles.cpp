/*
 * Turns paragraphs, runs, tables and side stories, handed on in reading order, into one
 * QTextDocument. Styles become Qt formats first; a builder then writes at a single cursor, and its
 * flags say whether the block under the cursor is already in use, whether a page break or section
 * waits for the next content, and whether the current cell's text is dropped. Notes, endnotes,
 * anchored text and placed frames are collected in builders of their own and joined in later.
 * Calls to begin and end tables must pair up, and finish() comes last because it gives the
 * document away.
 */
#include "documents/TextStyles.h"

#include "documents/PageBreaks.h"
#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <cmath>

namespace OfficeCore {

// Sets just what the run states, so everything else falls back to the document's default font.
// Both typefaces go into one family list, and Qt takes a glyph missing from the first from the
// second; `eastAsianFirst` decides which one leads.
QTextCharFormat RunStyle::format(bool eastAsianFirst) const
{
    QTextCharFormat f;
    QStringList families;
    if (!latinFont.isEmpty())
        families << latinFont;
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
    if (superscript)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (color)
        f.setForeground(*color);
    return f;
}

// Zero lengths are left unset. A first line indent is the exception that may be negative: the
// first line then hangs out to the left, so it is tested against zero and not for being positive.
QTextBlockFormat ParagraphStyle::format() const
{
    QTextBlockFormat f;
    switch (align) {
    case Align::Natural:
        break;
    case Align::Left:
        // Without AlignAbsolute, Qt mirrors left and right in a right-to-left paragraph. Natural
        // sets nothing and so follows the text's direction.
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
    if (firstLineIndent != 0)
        f.setTextIndent(firstLineIndent);
    // A Qt block holds one line height, so the first of fixed, minimum and percent that is stated
    // wins.
    if (fixedLineHeight > 0)
        f.setLineHeight(fixedLineHeight, QTextBlockFormat::FixedHeight);
    else if (minimumLineHeight > 0)
        f.setLineHeight(minimumLineHeight, QTextBlockFormat::MinimumHeight);
    else if (lineHeightPercent > 0)
        f.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
    if (pageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    setTabStops(f, tabs);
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
    inherit(pageBreakBefore, upper.pageBreakBefore);
    // The upper level's stops are merged even where they replace the lower ones, over an empty
    // list then, so they come out in order and without Clear entries. With 36 and 72 below and a
    // Clear at 36 above, 72 remains; with tabsReplace set, none would.
    if (upper.tabs)
        tabs = mergedTabStops(tabs && !upper.tabsReplace ? *tabs : QList<TabStop>{}, *upper.tabs);
    // The three heights change as one. If a lower level fixes 14 points and the upper one states
    // 150 percent, keeping the 14 would let it win in ParagraphStyle::format().
    if (upper.lineHeightPercent || upper.fixedLineHeight || upper.minimumLineHeight) {
        lineHeightPercent = upper.lineHeightPercent;
        fixedLineHeight = upper.fixedLineHeight;
        minimumLineHeight = upper.minimumLineHeight;
    }
}

// What no level states becomes zero, false or empty, values for which ParagraphStyle::format()
// sets nothing.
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
    s.pageBreakBefore = pageBreakBefore.value_or(false);
    s.tabs = tabs.value_or(QList<TabStop>{});
    return s;
}

std::unique_ptr<QTextDocument> newDocument()
{
    auto doc = std::make_unique<QTextDocument>();
    // The document is built once from start to end, so recording every insertion for undo would
    // only cost memory.
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    QFont font(platform::systemFamily([](const QString& f) { return QFontDatabase::hasFamily(f); }));
    font.setPointSizeF(12);
    doc->setDefaultFont(font);
    return doc;
}

// The edit block begun here stays open until finish() ends it.
StyledTextBuilder::StyledTextBuilder() : doc_(newDocument()), cursor_(doc_.get())
{
    setDefaultTabDistance(*doc_, kDefaultTabDistance);
    // Outside an edit block every insertion measures where the cursor now stands, which lays out its
    // whole paragraph again: a paragraph built from many small runs would cost the square of its length.
    cursor_.beginEditBlock();
}

StyledTextBuilder::~StyledTextBuilder() = default;

// Text anchored to the previous paragraph goes in before the new one opens, so it follows the
// paragraph that anchors it. The format is kept in block_ for later splits of the paragraph.
void StyledTextBuilder::beginParagraph(const ParagraphStyle& style)
{
    if (discard_)
        return;
    appendStory(anchored_);
    block_ = style.format();
    openParagraph();
}

void StyledTextBuilder::openParagraph()
{
    // A copy takes the page break. Were it set on block_, each paragraph split off at a line break
    // in addText would begin a new page too.
    QTextBlockFormat format = block_;
    if (pendingBreak_) {
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        pendingBreak_ = false;
    }
    // When started_ is false the cursor stands in an empty block that Qt supplied: the document's
    // first, a cell's first or the one after a table. That block is used up before any is added,
    // or a blank line would show.
    if (started_) {
        nextParagraph(format, QTextCharFormat());
    } else {
        cursor_.setBlockFormat(format);
        started_ = true;
    }
    startPendingSection(cursor_.block().position());
    paragraphEmpty_ = true;
}

// Acts on the last section that has begun. After beginSection() that is still the earlier one,
// until startPendingSection has opened the new one.
void StyledTextBuilder::setSectionFurniture(PageFurniture furniture)
{
    sections_.back().furniture = std::move(furniture);
}

// Just notes the wish, since the position is not known until content arrives. Two calls with
// nothing between them make one section.
void StyledTextBuilder::beginSection()
{
    sectionPending_ = true;
}

void StyledTextBuilder::startPendingSection(int position)
{
    // Inside a table the section stays pending, and the first paragraph opened outside of tables
    // starts it.
    if (!sectionPending_ || !tables_.empty())
        return; // a section begins outside tables
    sectionPending_ = false;
    // A section inherits the furniture it does not replace, and numbers its pages on from the section
    // before; the reader sets it anew when it knows.
    sections_.push_back({position, sections_.back().furniture});
    sections_.back().furniture.firstPageNumber.reset();
}

// Returns false at the paragraph limit. Filling up the character count there makes addText,
// addField and appendStory refuse whatever comes later, so the text does not pile up in the last
// paragraph.
bool StyledTextBuilder::nextParagraph(const QTextBlockFormat& format, const QTextCharFormat& chars)
{
    if (paragraphs_ >= kMaxParagraphs) {
        characters_ = kMaxCharacters; // nothing more: the document ends here
        return false;
    }
    ++paragraphs_;
    cursor_.insertBlock(format, chars);
    paragraphEmpty_ = true;
    return true;
}

// The break waits for the next content and is used up by whichever takes it first: a new
// paragraph, a run or a table. Several in a row give one break.
void StyledTextBuilder::pageBreak()
{
    if (!discard_)
        pendingBreak_ = true;
}

// A break that falls inside a paragraph splits it: the rest goes on as a paragraph of the same style
// at the top of the next page.
void StyledTextBuilder::takePageBreak()
{
    if (!pendingBreak_)
        return;
    // The split is made only where the paragraph already holds something. An empty one moves to
    // the next page itself, so no blank line stays behind.
    if (!paragraphEmpty_) {
        pendingBreak_ = false;
        QTextBlockFormat format = block_;
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        nextParagraph(format, QTextCharFormat());
        return;
    }
    QTextBlockFormat format = cursor_.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor_.setBlockFormat(format);
    pendingBreak_ = false;
}

// Cuts the text into stretches of one script and inserts each with that script's format. "Ab 漢字 c"
// becomes "Ab " western, "漢字 " East-Asian and "c" western.
void StyledTextBuilder::addText(const QString& whole, const RunStyle& western, const RunStyle& eastAsian)
{
    if (discard_)
        return;
    // Past the character limit the text is cut to what still fits; with no room left it is empty
    // and nothing is opened.
    const QString text = whole.left(std::max<qsizetype>(0, kMaxCharacters - characters_));
    if (text.isEmpty())
        return;
    characters_ += text.size();
    beginRun();
    const QTextCharFormat formats[2] = {western.format(false), eastAsian.format(true)};
    int script = 0; // 0 western, 1 East-Asian
    qsizetype from = 0;
    auto flush = [&](qsizetype to) {
        if (to > from)
            cursor_.insertText(text.mid(from, to - from), formats[script]);
        from = to;
    };
    for (qsizetype i = 0; i < text.size();) {
        // Ideographs above U+FFFF take two QChars and must be joined before isEastAsian can place
        // them; `width` then steps over both.
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        // A carriage return with its line feed counts as one break. In "a\r\nb", "a" is flushed at
        // 1, the feed at 2 is skipped and the next stretch begins at 3.
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
            flush(i);
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (!nextParagraph(block_, formats[script]))
                return;
            from = ++i;
            continue;
        }
        // A space belongs to no script and stays with the stretch before it, so spaces between
        // ideographs do not break the run.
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

// The order matters: openParagraph uses up a waiting break itself, takePageBreak still needs the
// old value of paragraphEmpty_, and a split sets that flag again, so it is cleared last.
void StyledTextBuilder::beginRun()
{
    if (!started_)
        openParagraph();
    takePageBreak();
    paragraphEmpty_ = false;
}

void StyledTextBuilder::addField(const PageField& field, const QString& kept, const RunStyle& style)
{
    // A field needs some text to carry its format, so a blank one gets "1". Unlike plain text it
    // goes in whole or not at all.
    const QString text = kept.simplified().isEmpty() ? QStringLiteral("1") : kept.simplified();
    if (discard_ || characters_ + text.size() > kMaxCharacters)
        return;
    characters_ += text.size();
    beginRun();
    cursor_.insertText(text, fieldFormat(style.format(), field));
}

void StyledTextBuilder::addMarker(const QString& marker, const RunStyle& style)
{
    if (discard_ || marker.isEmpty())
        return;
    if (!started_)
        openParagraph();
    // The tab reaches the paragraph's left indent where its first line hangs out to the left of it
    // (TabStops.h), else the next tab stop.
    addText(marker + u'\t', style);
}

void StyledTextBuilder::beginTable(const QList<double>& columnPoints, const TableLook& look)
{
    // A table inside a dropped cell is just counted, so that its rows and cells are ignored and
    // its endTable is matched to it.
    if (discard_) {
        ++discardedTables_;
        return;
    }
    // Tables nested too deep are counted as well, but their text is kept and runs on in the
    // enclosing cell. Everything nested inside such a table is treated alike.
    if (flatTables_ > 0 || int(tables_.size()) >= kMaxTableNesting) {
        ++flatTables_;
        return;
    }
    appendStory(anchored_);
    QTextTableFormat format;
    format.setBorder(0.5);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(Qt::black));
    format.setBorderCollapse(true);
    format.setCellPadding(3);
    format.setCellSpacing(0);
    format.setMargin(0);
    double total = 0;
    for (const double w : columnPoints)
        total += std::max(0.0, w);
    // The table takes its share of the text width, so a table drawn for wider pages still fits; each
    // column takes its share of the table, which is what the layout applies it to.
    std::optional<double> share;
    // Columns of 100 and 300 points get 25 and 75 percent. The table itself gets 100 percent when
    // it is as wide as the text or wider, 50 when half as wide.
    if (total > 0) {
        QList<QTextLength> widths;
        for (const double w : columnPoints)
            widths << QTextLength(QTextLength::PercentageLength, std::max(0.0, w) / total * 100.0);
        format.setColumnWidthConstraints(widths);
        share = total / std::max(total, kTextWidth) * 100.0;
    }
    // A stated width wins over the one summed from the columns.
    if (look.widthPercent && *look.widthPercent > 0)
        share = std::min(*look.widthPercent, 100.0);
    // The layout counts an indent into the table's width: the table grows by it, up to the text width.
    const double indent = std::clamp(look.indent, 0.0, kTextWidth / 2);
    // Frame margins are in pixels of 96 to the inch, so an indent of 36 points is set as 48.
    if (indent > 0)
        format.setLeftMargin(indent * kFrameLength);
    // A share of 50 percent with an indent of a tenth of the text width gives 60, which leaves the
    // cells their 50.
    if (share)
        format.setWidth(QTextLength(QTextLength::PercentageLength,
                                    std::min(100.0, *share + indent / kTextWidth * 100.0)));
    // The table takes the break itself; left pending, it would fall on the first paragraph inside
    // a cell.
    if (pendingBreak_) {
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        pendingBreak_ = false;
    }
    // Inserted at the end of a paragraph, the table follows that paragraph.
    tables_.emplace_back(cursor_, format, int(columnPoints.size()), look.rules);
    startPendingSection(tables_.back().firstPosition() - 1);
    started_ = false;
}

void StyledTextBuilder::beginRow()
{
    if (discardedTables_ > 0 || flatTables_ > 0 || tables_.empty())
        return;
    // A dropped cell ends with its row at the latest.
    discard_ = false;
    tables_.back().beginRow();
}

void StyledTextBuilder::beginCell(int span, bool mergedAbove)
{
    if (discardedTables_ > 0 || flatTables_ > 0 || tables_.empty())
        return;
    const QTextCursor cell = tables_.back().beginCell(span, mergedAbove);
    // A null cursor means the cell was merged into the one above. Its text is dropped until the
    // next cell, row or table end.
    discard_ = cell.isNull();
    if (discard_)
        return;
    cursor_ = cell;
    started_ = false;
    paragraphEmpty_ = true;
}

// At most one of the two counters is above zero at a time, since neither can start while the other
// runs.
void StyledTextBuilder::endTable()
{
    if (discardedTables_ > 0) {
        --discardedTables_;
        return;
    }
    if (flatTables_ > 0) {
        --flatTables_;
        return;
    }
    if (tables_.empty())
        return;
    // Must come before appendStory, which throws the story away while text is being dropped.
    discard_ = false;
    TableWriter table = std::move(tables_.back());
    table.finish();
    tables_.pop_back();
    // The cursor still stands in the table, so a story anchored in the last cell stays in that
    // cell. The table's end is asked for afterwards because this text moves it.
    appendStory(anchored_);
    // The block after the table, which Qt always keeps, takes what follows.
    cursor_.setPosition(table.endPosition());
    started_ = false;
    paragraphEmpty_ = true;
}

StyledTextBuilder& StyledTextBuilder::notes()
{
    if (!notes_)
        notes_ = std::make_unique<StyledTextBuilder>();
    return *notes_;
}

StyledTextBuilder& StyledTextBuilder::endnotes()
{
    if (!endnotes_)
        endnotes_ = std::make_unique<StyledTextBuilder>();
    return *endnotes_;
}

// The reference holds until the next paragraph, table begin, table end or finish(), which append
// the story and destroy its builder.
StyledTextBuilder& StyledTextBuilder::anchored()
{
    if (!anchored_)
        anchored_ = std::make_unique<StyledTextBuilder>();
    return *anchored_;
}

StyledTextBuilder& StyledTextBuilder::placed(const FramePlace& place)
{
    QTextCursor anchor(doc_.get());
    // Within a paragraph the frame is tied to the paragraph's start, however much text stands
    // before the cursor.
    anchor.setPosition(started_ ? cursor_.block().position() : cursor_.position());
    anchor.setKeepPositionOnInsert(true); // the text that follows is written where the anchor is
    // Each builder lives behind its own pointer, so references handed out earlier stay valid when
    // the list grows.
    frames_.push_back({anchor, place, std::make_unique<StyledTextBuilder>()});
    return *frames_.back().text;
}

// Valid only before finish(), which leaves doc_ null.
bool StyledTextBuilder::isEmpty() const
{
    return doc_->isEmpty() && tables_.empty() && (!notes_ || notes_->isEmpty()) &&
           (!endnotes_ || endnotes_->isEmpty()) && (!anchored_ || anchored_->isEmpty()) &&
           std::all_of(frames_.begin(), frames_.end(), [](const Frame& f) { return f.text->isEmpty(); });
}

void StyledTextBuilder::appendStory(std::unique_ptr<StyledTextBuilder>& story)
{
    if (!story)
        return;
    // The slot is emptied first, so a later call to its accessor starts a fresh story. Finishing
    // the story also joins in the notes and anchored text it holds itself.
    const std::unique_ptr<QTextDocument> doc = std::exchange(story, nullptr)->finish();
    if (doc->isEmpty() || discard_)
        return;
    dropPageBreaks(*doc);
    const qsizetype characters = doc->characterCount();
    // A story that would pass either limit is left out whole, not cut.
    if (characters_ + characters > kMaxCharacters || paragraphs_ + doc->blockCount() > kMaxParagraphs)
        return;
    characters_ += characters;
    paragraphs_ += doc->blockCount();
    // A fragment's first paragraph takes the format of the paragraph it goes into: the story's own.
    const QTextBlockFormat first = doc->begin().blockFormat();
    if (started_)
        nextParagraph(first, QTextCharFormat());
    else
        cursor_.setBlockFormat(first);
    cursor_.insertFragment(QTextDocumentFragment(doc.get()));
    started_ = true;
    paragraphEmpty_ = false;
}

// Side stories go to the very end: leftover anchored text, then notes, then endnotes. The builder
// cannot be used afterwards.
std::unique_ptr<QTextDocument> StyledTextBuilder::finish()
{
    tables_.clear();
    discard_ = false;
    cursor_.movePosition(QTextCursor::End);
    appendStory(anchored_);
    appendStory(notes_);
    appendStory(endnotes_);
    cursor_.endEditBlock();
    dropLeadingBreak(*doc_); // once the edits are in, so the document knows its tables
    cursor_ = QTextCursor();
    for (Section& section : sections_)
        setFurniture(*doc_, std::move(section.furniture), section.start);
    // The anchors are cursors that Qt moves along with edits, so their positions are read here,
    // after the stories have gone in.
    for (Frame& frame : frames_)
        addFrame(*doc_, frame.anchor.position(), frame.place, frame.text->finish());
    return std::move(doc_);
}

// Replaces characters that show properly only in a symbol typeface by ones an ordinary font has.
// In Wingdings U+F0A7 is reduced to A7 and looked up as U+25AA; in Symbol U+F0B7 finds no entry
// and becomes the plain bullet U+2022. Ordinary characters in other typefaces pass unchanged.
QString bulletText(const QString& text, const QString& typeface)
{
    const bool symbolic = typeface.contains(QStringLiteral("Symbol"), Qt::CaseInsensitive) ||
                          typeface.contains(QStringLiteral("Wingdings"), Qt::CaseInsensitive) ||
                          typeface.contains(QStringLiteral("Webdings"), Qt::CaseInsensitive);
    QString out;
    for (const QChar c : text) {
        char16_t u = c.unicode();
        // Symbol typefaces keep their characters at F0xx; older files write them at 00xx.
        if (u >= 0xF000 && u <= 0xF0FF)
            u -= 0xF000;
        else if (!symbolic) {
            out += c;
            continue;
        }
        static const QHash<char16_t, char16_t> wingdings = {
            {0x6C, 0x25CF}, {0x6E, 0x25A0}, {0x71, 0x2751}, {0x75, 0x25C6}, {0x76, 0x2756},
            {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xD8, 0x27A2}, {0xFC, 0x2714}, {0xE0, 0x27A2},
        };
        const bool wing = typeface.contains(QStringLiteral("ding"), Qt::CaseInsensitive);
        if (wing && wingdings.contains(u))
            out += QChar(wingdings.value(u));
        else if (u == 0x6F)
            out += QChar(u'o');
        else if (u == 0x2D)
            out += QChar(u'–');
        else
            out += QChar(0x2022);
    }
    return out;
}

// Counting a level resets the deeper ones. With starts of 1, counting levels 0, 1, 1, 0, 1 gives
// 1, 1.1, 1.2, 2, 2.1.
void ListNumbers::count(int level, int start)
{
    if (level < 0 || level >= counts_.size())
        return;
    counts_[level] = counts_[level] == 0 ? start : counts_[level] + 1;
    for (qsizetype k = level + 1; k < counts_.size(); ++k)
        counts_[k] = 0;
}

// A level not counted yet, or out of range, reads as its start, so a number can name an outer
// level that has had no item.
int ListNumbers::at(int level, int start) const
{
    return level >= 0 && level < counts_.size() && counts_[level] != 0 ? counts_[level] : start;
}

// East-Asian punctuation such as U+3001 is included and takes the same font as the ideographs;
// curly quotes such as U+201C fall in no range and count as western. The Hangul range ends at
// D7FF, just below the surrogates, so an unpaired one is western too.
bool isEastAsian(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x2FF0 && c <= 0x9FFF) ||
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

} // namespace OfficeCore
