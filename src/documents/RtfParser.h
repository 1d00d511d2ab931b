#pragma once

// The RTF reader's parser, shared by the files that read one concern each: RtfReader.cpp (groups,
// control words and destinations), RtfFonts.cpp (fonts, colours and code pages), RtfText.cpp (text,
// character and paragraph formatting), RtfTables.cpp (tables) and RtfStories.cpp (sections, headers
// and footers, notes, fields and shapes). Only the reader's files include it.
#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"

#include <QHash>
#include <array>

namespace OfficeCore::readers::RtfReading {

// Past this depth groups no longer keep their own state; their text is read on as the text around.
inline constexpr int kMaxGroupDepth = 256;

enum class Dest { Text, Skip, FontTable, ColorTable, SkipText, ListText, Shape, FieldInstruction };

// Where text goes: the body, the footnotes or endnotes, the text anchored to the current paragraph, a shape
// set on the page, or one of the page furniture's stories.
enum Story {
    Body,
    Notes,
    Endnotes,
    Anchored,
    Placed,
    Header,
    Footer,
    FirstHeader,
    FirstFooter,
    EvenHeader,
    EvenFooter,
    kStories
};

struct Font {
    QString name;
    int codePage = 0; // 0: the document's
};

// Character formatting, which \plain sets back to its defaults.
struct CharFormat {
    int latinFont = -1;
    int eastAsiaFont = -1;
    int codeFont = -1;        // the font \f named last, whose code page the text's bytes are in
    bool doubleByte = false;  // \dbch: font words name the East-Asian font
    bool rightToLeft = false; // \rtlch: associated properties name the complex-script text's
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false, hidden = false, superscript = false;
    // East-Asian text's own size, bold and italic (the associated properties of \dbch text); unset,
    // the western ones serve.
    std::optional<int> eastAsiaHalfPoints;
    std::optional<bool> eastAsiaBold, eastAsiaItalic;
    int color = 0;
};

// What a group keeps of its own: entering a group saves it whole, leaving the group restores it.
struct State {
    Dest dest = Dest::Text;
    int uc = 1;
    CharFormat format;
    Story story = Body;
    // Paragraph properties travel with the group as well; \pard resets them.
    ParagraphStyle para;
    bool inTable = false;
    bool pageFieldResult = false; // in the result of a page field, whose text the page decides
};

class RtfParser {
public:
    explicit RtfParser(const QByteArray& in) : in_(in) {}

    Doc parse();

private:
    // A control word with its parameter, as its handler sees it.
    struct Word {
        const QByteArray& name;
        bool hasParam;
        int n;
        // A toggle (\b, \b1 on; \b0 off).
        bool on() const { return !hasParam || n != 0; }
    };
    using Handler = void (RtfParser::*)(const Word&);
    // The words of the text's destinations, each to its handler.
    static const QHash<QByteArray, Handler> kHandlers;

    // --- groups, control words and destinations (RtfReader.cpp) -------------------------------

    // A character that follows \uN stands in for it and is dropped.
    bool consumeSkip();
    void endGroup();
    bool controlWord();
    void controlSymbol(char c);
    void apply(const QByteArray& w, bool hasParam, int n, bool starred);
    // Words that open or pick a destination; true when `w` was one (or a starred, unknown one).
    bool destinationWord(const QByteArray& w, bool starred);
    // The control word that starts at the backslash at `i`, and where the text after its letters
    // begins (`end`).
    QByteArrayView wordAt(qsizetype i, qsizetype& end) const;

    // --- fonts, colours and code pages (RtfFonts.cpp) -----------------------------------------

    void codePageWord(const Word& w);
    void defaultFontWord(const Word& w);
    void unicodeCountWord(const Word& w) { state_.uc = std::clamp(w.n, 0, 10); }
    void unicodeWord(const Word& w);
    void fontTableWord(const QByteArray& w, bool hasParam, int n);
    // Bytes of a font's name are in the font's own code page; a symbol font's name in the document's.
    void fontText(const QString& s);
    void finishFont();
    void colorTableWord(const QByteArray& w, int n);
    void textByte(char c);
    // Text bytes are in the code page of the font named last, or the document's where that font states
    // none.
    void flushBytes();

    // --- text, character and paragraph formatting (RtfText.cpp) ------------------------------

    void text(const QString& s);
    // The formats of text written now: for western and for East-Asian characters.
    std::pair<RunStyle, RunStyle> runStyles() const;
    StyledTextBuilder& builder();
    // Begins a paragraph in the current story unless one is open, in the table cell it belongs to.
    void openParagraph();
    void paragraphBreak();
    void paragraphWord(const Word&) { paragraphBreak(); }
    // Characters that a word stands for.
    void characterWord(const Word& w);
    void plainWord(const Word&);
    void boldWord(const Word& w);
    void italicWord(const Word& w);
    // Associated properties (\ab, \ai, \afs, \af): those of \dbch text are the East-Asian text's own.
    void associatedWord(const Word& w);
    void directionWord(const Word& w) { state_.format.rightToLeft = w.name == "rtlch"; }
    void superscriptWord(const Word& w) { state_.format.superscript = w.name == "super"; }
    void hiddenWord(const Word& w) { state_.format.hidden = w.on(); }
    void underlineWord(const Word& w) { state_.format.underline = w.name == "ul" && w.on(); }
    void fontSizeWord(const Word& w);
    // The font's code page serves the bytes that follow, whichever script it is named for.
    void fontWord(const Word& w);
    void byteWidthWord(const Word& w) { state_.format.doubleByte = w.name == "dbch"; }
    void colorWord(const Word& w) { state_.format.color = w.n; }
    void paragraphDefaultsWord(const Word&);
    void pageBreakBeforeWord(const Word&) { state_.para.pageBreakBefore = true; }
    void alignWord(const Word& w);
    // Spacing and indents, in twips.
    void spacingWord(const Word& w);
    void lineSpacingWord(const Word& w);
    void lineMultipleWord(const Word& w);
    // A tab stop's words: its kind and leader come first, its place (\tx) last; true when `w` was one.
    bool tabWord(const QByteArray& w, int n);

    // --- tables (RtfTables.cpp) ---------------------------------------------------------------

    void cellWord(const Word&) { cellEnd(); }
    void rowWord(const Word&);
    // A row's last cell has ended its paragraph already.
    void nestedRowWord(const Word&);
    void rowDefaultsWord(const Word&);
    void mergedAboveWord(const Word&) { table_.nextMergedAbove = true; }
    void cellBoundaryWord(const Word& w);
    void inTableWord(const Word&) { state_.inTable = true; }
    // Whether the paragraph being begun says before its end that it stands in a table: some writers put
    // \intbl after the paragraph's text. Reads on from the token being read to the paragraph's end.
    bool inTableAhead() const;
    // Opens the table, row and cell a paragraph of the body marked as a table's belongs to, or
    // closes the table before a paragraph that is not.
    void placeInTable();
    void cellEnd();

    // --- sections, headers and footers, notes, fields and shapes (RtfStories.cpp) --------------

    // The headers and footers of the section that ends: the stories it stated, over those of the
    // section before, which it inherits where it states none.
    PageFurniture endSection();
    void sectionWord(const Word&);
    // The section's properties start from their defaults.
    void sectionDefaultsWord(const Word&);
    void noSectionBreakWord(const Word&) { sectionBreak_ = false; }
    void pageWord(const Word&);
    void titlePageWord(const Word&) { titlePage_ = true; }
    void facingPagesWord(const Word&) { facingPages_ = true; }
    // Control words that open a story or a special destination; true when `w` was one.
    bool storyWord(const QByteArray& w);
    void enterStory(Story story);
    // The words of a shape's instructions that say where it stands: its box in twips, and what the box
    // counts from.
    void shapeWord(const QByteArray& w, int n);
    void noteMarkWord(const Word&) { noteMark(); }
    // The mark of a note: in the body the next footnote's or endnote's, each kind counted on its own
    // and in its own format; inside a note that note's own.
    void noteMark();
    // Whether the note whose mark stands in the body here is an endnote: its group follows the mark
    // and says so (\ftnalt) before its text. Reads on past the mark's own group, a short way.
    bool endnoteAhead() const;
    // How the document numbers its footnotes and endnotes (\ftnn…, \aftnn…; \ftnstart, \aftnstart).
    void noteNumberingWord(const Word& w);
    // A page field, in the format of its result (else of the text around it).
    void pageField(const PageField& field, const QString& kept,
                   const std::optional<std::pair<RunStyle, RunStyle>>& style);
    // The end of a field's group: a page field goes in where its result stood.
    void endField();
    // \chpgn: the number of the page.
    void pageNumberWord(const Word&) { pageField(PageField{}, {}, std::nullopt); }
    // The section's page numbers: where they start anew, and their format.
    void pageNumberingWord(const Word& w);

    const QByteArray& in_;
    qsizetype pos_ = 0;
    qsizetype tokenStart_ = 0; // where the token being read began
    State state_;
    QList<State> stack_;
    bool starred_ = false;
    int skipChars_ = 0;
    int codePage_ = 0;
    int defaultFont_ = -1;
    int lineSpacing_ = 0;
    TabStop tab_;                       // the tab stop whose place comes next
    std::optional<double> tabDistance_; // of the default tab stops, in points
    QByteArray pending_;
    QHash<int, Font> fonts_;
    int fontIndex_ = -1;
    int fontCodePage_ = 0;
    bool fontCodePageStated_ = false; // by \cpg
    QString fontName_;
    QByteArray fontRaw_;
    QList<QColor> colors_;
    QColor pendingColor_ = QColor(0, 0, 0);
    bool colorTouched_ = false;
    std::array<bool, kStories> paragraphOpen_{};
    StyledTextBuilder out_;
    std::array<std::unique_ptr<StyledTextBuilder>, kStories> furniture_;
    std::array<bool, kStories> furnitureSeen_{}; // in the section being read
    std::array<std::shared_ptr<QTextDocument>, kStories> sectionStories_;
    bool sectionHasText_ = true; // the first section counts from the start
    bool titlePage_ = false;
    bool facingPages_ = false;
    bool sectionBreak_ = false;
    // How the section being read numbers its pages.
    struct {
        int start = 1;
        bool restart = false;
        NumberFormat format = NumberFormat::Decimal;
    } pageNumbers_;
    // The fields open here, by the depth of their group: the instruction, the page field it is, and
    // the text and format of the result the file kept.
    struct Field {
        int depth;
        QString instruction;
        std::optional<PageField> page;
        QString kept;
        std::optional<std::pair<RunStyle, RunStyle>> style;
    };
    QList<Field> fields_;
    // How footnotes and endnotes are numbered, and the mark of the note being read.
    struct NoteNumbering {
        NumberFormat format;
        int start = 1;
        int count = 0;
    };
    NoteNumbering footnotes_{NumberFormat::Decimal};
    NoteNumbering endnotes_{NumberFormat::LowerRoman};
    QString noteMark_;
    int flattened_ = 0;
    QString listText_;
    QString pendingMarker_;
    // The shape being read, and the builder of the text of the last shape set on the page.
    struct {
        FramePlace place;
        double right = 0;
    } shape_;
    StyledTextBuilder* placed_ = nullptr;
    struct {
        bool open = false, rowOpen = false, cellOpen = false;
        int cell = 0;
        QList<double> boundaries;
        QList<bool> mergedAbove;
        bool nextMergedAbove = false;
    } table_;
};

} // namespace OfficeCore::readers::RtfReading
