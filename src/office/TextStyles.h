#pragma once

#include <QColor>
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

    QTextBlockFormat format() const;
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

    void over(const ParagraphLevel& upper);
    ParagraphStyle style() const;
};

// The document every reader starts from: the default font is the system font at 12 points and the
// outer margin is 0, so page layout alone decides where text goes.
std::unique_ptr<QTextDocument> newDocument();

// Appends paragraphs and runs to a new document. The first paragraph uses the document's first block.
// A document stops growing at what far more than the 3001 pages of a PDF hold: a small compressed
// package can state billions of characters or paragraphs, so what comes beyond is dropped.
class StyledTextBuilder {
public:
    static constexpr qsizetype kMaxCharacters = 24 * 1024 * 1024;
    static constexpr qsizetype kMaxParagraphs = 500'000;

    StyledTextBuilder();

    void beginParagraph(const ParagraphStyle& style);
    // Appends text in the current paragraph (a paragraph is begun when none is). Line feeds and
    // carriage returns inside `text` begin new paragraphs of the same style.
    void addText(const QString& text, const RunStyle& style) { addText(text, style, style); }
    // The same with separate attributes for East-Asian characters (formats whose bold, italic and
    // size are set per script). Spaces belong to the script of the character before them.
    void addText(const QString& text, const RunStyle& western, const RunStyle& eastAsian);

    // Hands the document over; the builder is spent afterwards.
    std::unique_ptr<QTextDocument> finish();

private:
    // Starts a new paragraph unless the document is full; false once it is.
    bool nextParagraph(const QTextCharFormat& chars);

    std::unique_ptr<QTextDocument> doc_;
    QTextCursor cursor_;
    QTextBlockFormat block_;
    bool started_ = false;
    qsizetype characters_ = 0;
    qsizetype paragraphs_ = 1;
};

// True for code points that East-Asian typefaces serve: CJK ideographs, kana, hangul, CJK symbols
// and punctuation, full-width forms.
bool isEastAsian(char32_t c);

} // namespace OfficeCore
