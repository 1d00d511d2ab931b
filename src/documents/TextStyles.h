#pragma once

#include "documents/NumberFormat.h"
#include "documents/PageFields.h"
#include "documents/PageFrames.h"
#include "documents/PageFurniture.h"
#include "documents/TabStops.h"
#include "documents/TableWriter.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <optional>

// Styled text as the document readers hand it on: a QTextDocument whose blocks are the paragraphs and
// whose character formats carry the run attributes. The readers describe runs and paragraphs with the
// small records below and append them through StyledTextBuilder, so every format comes out the same
// way: a run's Latin typeface first and its East-Asian typeface second in the font family list, the
// size in points, bold, italic, single underline and the foreground colour.
namespace OfficeCore {

struct RunStyle {
    QString latinFont;    // empty: the document's default
    QString eastAsiaFont; // empty: the Latin font serves East-Asian characters too
    double points = 0;    // 0: the document's default size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool superscript = false;    // a note's mark
    std::optional<QColor> color; // none: the standard text colour

    // The format of this run. For East-Asian characters the East-Asian typeface goes first, so that a
    // Latin typeface that happens to hold CJK glyphs does not take them over.
    QTextCharFormat format(bool eastAsianFirst = false) const;
};

enum class Align { Natural, Left, Center, Right, Justified };

struct ParagraphStyle {
    Align align = Align::Natural;
    double spaceBefore = 0; // points
    double spaceAfter = 0;
    double indentLeft = 0;
    double indentRight = 0;
    double firstLineIndent = 0;   // negative for a hanging indent
    double lineHeightPercent = 0; // proportional line height; 0: single
    double fixedLineHeight = 0;   // exact line height in points; 0: none
    double minimumLineHeight = 0; // least line height in points; 0: none
    bool pageBreakBefore = false;
    QList<TabStop> tabs;

    QTextBlockFormat format() const;
};

// How a table stands on the page where its document says more than its columns' widths: its width as
// a share of the text width, its indent from the text's left edge, and the rules drawn around and
// between its cells (widths in points; 0 draws none).
struct TableLook {
    std::optional<double> widthPercent;
    double indent = 0;
    using Rules = TableRules;
    Rules rules;
};

// A decimal number as a style attribute writes it, or nothing when it is not one or not finite.
std::optional<double> finiteNumber(QStringView text);

// One level of a style hierarchy over the level below: a stated value wins, an unstated one inherits.
template <typename T> void inherit(std::optional<T>& mine, const std::optional<T>& upper)
{
    if (upper)
        mine = upper;
}

// Paragraph properties as one level of a style hierarchy states them (defaults, a style, its
// parents, the paragraph itself); unset fields inherit from the level below.
struct ParagraphLevel {
    std::optional<Align> align;
    std::optional<double> spaceBefore, spaceAfter, indentLeft, indentRight, firstLineIndent;
    // Line spacing is one setting: a level that states any of the three replaces all three.
    std::optional<double> lineHeightPercent, fixedLineHeight, minimumLineHeight;
    std::optional<bool> pageBreakBefore;
    // Tab stops: a level's stops join those below it (TabStops.h), or take their place where the
    // format says a level states all its stops (`tabsReplace`).
    std::optional<QList<TabStop>> tabs;
    bool tabsReplace = false;

    void over(const ParagraphLevel& upper);
    ParagraphStyle style() const;
};

// The document every reader starts from: the default font is the system font at 12 points and the
// outer margin is 0, so page layout alone decides where text goes.
std::unique_ptr<QTextDocument> newDocument();

// Appends paragraphs, runs and tables to a new document. The first paragraph uses the document's first
// block. A document stops growing at what far more than the 3001 pages of a PDF hold: a small
// compressed package can state billions of characters or paragraphs, so what comes beyond is dropped.
//
// Besides the body a builder keeps side stories that readers write into through their own builders:
// footnotes and endnotes, which follow the body in that order, and anchored text (frames, text boxes,
// shapes), which follows the paragraph that anchors it.
class StyledTextBuilder {
public:
    static constexpr qsizetype kMaxCharacters = 24 * 1024 * 1024;
    static constexpr qsizetype kMaxParagraphs = 500'000;
    // Every level of tables inside tables about doubles the time the layout takes; deeper tables
    // are read as the paragraphs of the cell that holds them.
    static constexpr int kMaxTableNesting = 10;
    // The text width documents are laid out in (A4 less two 52-point margins): a table as wide as
    // its columns up to this, scaled down to it when wider.
    static constexpr double kTextWidth = 595 - 2 * 52;
    // The distance of the tab stops where a document states none (half an inch, as word
    // processors have it); a reader sets the document's own on the document it hands on.
    static constexpr double kDefaultTabDistance = 36;

    StyledTextBuilder();
    ~StyledTextBuilder();

    // Starts a paragraph; anchored text written since the last one comes first, as paragraphs of
    // their own.
    void beginParagraph(const ParagraphStyle& style);
    // Appends text in the current paragraph (a paragraph is begun when none is). Line feeds and
    // carriage returns inside `text` begin new paragraphs of the same style.
    void addText(const QString& text, const RunStyle& style) { addText(text, style, style); }
    // The same with separate attributes for East-Asian characters (formats whose bold, italic and
    // size are set per script). Spaces belong to the script of the character before them.
    void addText(const QString& text, const RunStyle& western, const RunStyle& eastAsian);
    // A field whose text the page decides (PageFields.h), meanwhile the text the file kept (or "1").
    void addField(const PageField& field, const QString& kept, const RunStyle& style);
    // A list item's marker at the start of the current paragraph, then a tab that reaches the
    // paragraph's left indent (the text of a hanging indent lines up after the marker).
    void addMarker(const QString& marker, const RunStyle& style);
    // What follows begins on a new page: the rest of the current paragraph, the next paragraph or
    // the next table.
    void pageBreak();

    // A table of the given column widths in points (none known: columns are added as cells need
    // them). Rows and cells follow; each cell's paragraphs go into it until the next cell, row or
    // the table's end. `span` cells are merged to the right; a cell `mergedAbove` continues the
    // cell above it and its own content is dropped.
    void beginTable(const QList<double>& columnPoints, const TableLook& look = {});
    void beginRow();
    void beginCell(int span = 1, bool mergedAbove = false);
    void endTable();

    // Sections, for the headers and footers of their pages: the furniture of the section being
    // written (the document's first until `beginSection`), and the start of the next section with
    // the next paragraph or table.
    void setSectionFurniture(PageFurniture furniture);
    void beginSection();

    // The notes that follow the body (footnotes, which a page shows at its foot), the endnotes that
    // follow them at the document's end, and the anchored text of the current paragraph.
    StyledTextBuilder& notes();
    StyledTextBuilder& endnotes();
    StyledTextBuilder& anchored();
    // A frame that stands at its own place on the page (PageFrames.h), anchored at the current
    // paragraph (or the next, between paragraphs); its text goes into the builder given.
    StyledTextBuilder& placed(const FramePlace& place);
    // Whether nothing has been written.
    bool isEmpty() const;

    // Hands the document over, with the anchored text and the notes at its end; the builder is spent
    // afterwards.
    std::unique_ptr<QTextDocument> finish();

private:
    // Makes the current block a new paragraph of format block_ (a fresh block is used as it is).
    void openParagraph();
    // Starts a new paragraph unless the document is full; false once it is.
    bool nextParagraph(const QTextBlockFormat& format, const QTextCharFormat& chars);
    // Appends the paragraphs of a finished side story.
    void appendStory(std::unique_ptr<StyledTextBuilder>& story);
    void takePageBreak();
    // Readies the current paragraph for text: begun, and on a new page where a break waits.
    void beginRun();
    // Notes where the section begun last starts, once its first block is there.
    void startPendingSection(int position);

    std::unique_ptr<QTextDocument> doc_;
    QTextCursor cursor_;
    QTextBlockFormat block_;
    bool started_ = false;       // the current block belongs to a paragraph
    bool paragraphEmpty_ = true; // the current paragraph has no text yet
    bool pendingBreak_ = false;
    bool discard_ = false;    // inside a cell merged into the one above
    int flatTables_ = 0;      // tables read as paragraphs, past the nesting limit
    int discardedTables_ = 0; // tables inside a dropped cell
    std::vector<TableWriter> tables_;
    qsizetype characters_ = 0;
    qsizetype paragraphs_ = 1;
    std::unique_ptr<StyledTextBuilder> notes_, endnotes_, anchored_;
    struct Section {
        int start = 0;
        PageFurniture furniture;
    };
    std::vector<Section> sections_{Section{}};
    struct Frame {
        QTextCursor anchor;
        FramePlace place;
        std::unique_ptr<StyledTextBuilder> text;
    };
    std::vector<Frame> frames_;
    bool sectionPending_ = false;
};

// The character a bullet written in a symbol typeface (Symbol, Wingdings and the like, whose
// characters sit in the private use area or stand on their Latin code points) stands for; other
// characters as they are.
QString bulletText(const QString& text, const QString& typeface);

// The running numbers of one list of up to nine levels, as Word counts them.
class ListNumbers {
public:
    // Counts an item at `level` (0-based): its number goes one up, or to `start` for the level's first
    // item since an item of a higher level; the numbers of deeper levels start again.
    void count(int level, int start);
    // The current number of `level`, or `start` when no item of it has been counted since.
    int at(int level, int start) const;

private:
    QList<int> counts_ = QList<int>(9, 0); // 0: not counted
};

// True for code points that East-Asian typefaces serve: CJK ideographs, kana, hangul, CJK symbols
// and punctuation, full-width forms.
bool isEastAsian(char32_t c);

} // namespace OfficeCore
