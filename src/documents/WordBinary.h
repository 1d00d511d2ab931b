#pragma once

// The binary Word document reader, shared by the files that read one concern each:
// WordBinaryReader.cpp (the file's streams and tables, the piece table and the text, fonts, styles and
// formatted-disk pages), WordBinaryFormats.cpp (character and paragraph properties), WordBinaryLists.cpp
// (lists), WordBinaryTables.cpp (tables), WordBinarySections.cpp (sections, headers and footers, notes
// and text boxes) and WordBinaryText.cpp (laying out a story's paragraphs and characters). Only the
// reader's files include it.
#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"

#include <QHash>
#include <QtEndian>
#include <functional>
#include <vector>

namespace OfficeCore::readers::WordBinaryReading {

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
void eachSprm(const QByteArray& grpprl, const std::function<void(quint16, const QByteArray&)>& take);

// Character properties; for bold and italic, the operands 0x80 and 0x81 mean "as the style" and
// "the opposite of the style".
struct CharProps {
    int latinFont = -1;
    int eastAsiaFont = -1;
    int halfPoints = 20;
    bool bold = false, italic = false, underline = false, hidden = false;
    std::optional<QColor> color;
    int charStyle = -1;

    void apply(const QByteArray& grpprl);
};

// A paragraph's alignment, spacing, indents, tab stops and page break, as its properties change them.
void applyParagraph(ParagraphLevel& p, const QByteArray& grpprl);

// The table and list properties of a paragraph.
struct ParagraphPlace {
    bool inTable = false;
    bool rowEnd = false; // the mark that ends a table row
    int depth = 0;       // tables nested around it
    bool innerCell = false, innerRowEnd = false;
    int listOverride = 0; // 1-based; 0: not in a list
    int listLevel = 0;
};

// `p` as the properties `grpprl` change it.
ParagraphPlace placeOf(const QByteArray& grpprl, ParagraphPlace p);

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

    Doc read();

private:
    // --- the file's streams and tables, the text (WordBinaryReader.cpp) -----------------------

    std::pair<quint32, quint32> fcLcb(int index) const;
    // The piece table: which bytes of the WordDocument stream hold each stretch of the main text.
    bool readPieces(quint32 ccpText);
    void readFonts();
    void readStyles();
    // The formatted-disk pages of character (12) or paragraph (13) properties, as runs by file offset.
    std::vector<FkpRun> readFkps(int index, bool paragraphs) const;
    static const FkpRun* runAt(const std::vector<FkpRun>& runs, quint32 fc);

    // A table of positions: count + 1 character positions, then `count` records of `recordSize` bytes.
    struct Plc {
        QList<quint32> cps;
        QList<QByteArray> records;
    };
    Plc plc(int index, int recordSize) const;

    // --- character and paragraph properties (WordBinaryFormats.cpp) ---------------------------

    // A style's properties with everything it inherits (at most 32 steps up, so a loop ends).
    QList<const Style*> chain(int istd) const;
    CharProps charPropsAt(const FkpRun* direct, int paragraphStyle) const;
    RunStyle runStyle(const CharProps& p) const;
    // The table and list properties of the paragraph whose properties are `papx`, over its style's.
    ParagraphPlace placeAt(const FkpRun* papx) const;

    // --- lists (WordBinaryLists.cpp) ----------------------------------------------------------

    // The lists (the list table, each list's levels right after it) and the list overrides that
    // paragraphs name, each standing for one list.
    void readLists();
    // The level a paragraph's list properties name, or null when it is in no list.
    const ListLevelDef* listLevelOf(const ParagraphPlace& place) const;
    // The marker of the next item of a paragraph's list, written at the start of its paragraph.
    void addListMarker(StyledTextBuilder& out, const ParagraphPlace& place, const ListLevelDef& level,
                       const FkpRun* markRun, int istd);

    // --- sections, headers and footers, notes and text boxes (WordBinarySections.cpp) ---------

    Doc build();
    // Where each story begins in the text: main, footnotes, headers, macros, comments, endnotes,
    // text boxes, header text boxes.
    qsizetype storyStart(int story) const;
    // Where a shape stands, from its anchor record (FSPA): its left, top and right edges in twips from
    // the reference its bx and by bits name (0 the margin, 1 the page, 2 the column or paragraph).
    static FramePlace shapePlace(const Bytes& shape);

    // Text boxes of the main text or of the headers: each names the shape that holds it; the shape's
    // anchor stands in the text (the place of the anchor counted from the start of the main text or of
    // the headers) and its record says where the shape stands. By the place of the anchor.
    struct Box {
        qsizetype from, to; // its text, in the story of text boxes
        FramePlace place;
    };
    QHash<quint32, Box> textBoxes(int shapesIndex, int boxesIndex, int story) const;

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
    void readSections();
    // A section's properties (SEPX): whether it begins a new page, whether its first page has
    // headers and footers of its own, and how it numbers its pages.
    void readSectionProps(quint32 fcSepx, Section& section, bool& titlePage) const;

    // --- laying out a story (WordBinaryText.cpp) ----------------------------------------------

    // The text boxes whose anchors a story holds, and where the places of their anchors count from.
    struct Anchors {
        const QHash<quint32, Box>* boxes; // none: the story holds no anchors
        qsizetype origin;
    };

    // Lays out the characters [from, to) as paragraphs: the main text, a note, a header or a text
    // box. Only the main text carries note marks; the main text and the headers carry text box
    // anchors.
    void renderStory(StyledTextBuilder& out, qsizetype from, qsizetype to, bool main,
                     Anchors anchors = {nullptr, 0});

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
    void renderParagraph(StoryWalk& walk, qsizetype start, qsizetype end);
    // Whether the mark at `end` of the main text ends a section, which then ends: what follows
    // begins the next section, on a new page where that one asks for it.
    bool endsSection(StoryWalk& walk, qsizetype end);
    // The characters [start, end) of a paragraph whose style is `istd`.
    void renderCharacters(StoryWalk& walk, qsizetype start, qsizetype end, int istd);
    // A field's marks, which open it, end its instruction and close it; true when `c` at `i` was one.
    // A page field goes in where it closes.
    bool fieldMark(StoryWalk& walk, RunText& run, char16_t c, qsizetype i, int istd) const;
    // A drawn object's anchor at `i`: the text of its text box stands at the shape's place.
    void anchor(StoryWalk& walk, RunText& run, qsizetype i);
    // The mark that a note reference (0x02) at `cp` shows. In the main text it numbers the note and
    // lays out the note's own text after the body; in a note's text it is that note's mark.
    std::optional<QString> noteAt(StoryWalk& walk, char16_t c, qsizetype cp);
    // The character shown for `c`; none for pictures, objects and other marks.
    static QChar shownCharacter(char16_t c);
    // The format of the character at `i`; none when it is hidden.
    std::optional<RunStyle> styleAt(StoryWalk& walk, qsizetype i, int istd) const;
    static bool sameStyle(const RunStyle& a, const RunStyle& b);

    // --- tables (WordBinaryTables.cpp) --------------------------------------------------------

    // Opens the table, row and cell that a paragraph in a table stands in; a paragraph outside
    // closes the table.
    void placeInTable(StoryWalk& walk, const ParagraphPlace& place);
    // The widths of the columns of the table a paragraph opens, in points: from the definition that
    // the mark ending its first row carries (the cells' edges in twips), none where it has none.
    QList<double> tableColumns(const StoryWalk& walk) const;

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

} // namespace OfficeCore::readers::WordBinaryReading
