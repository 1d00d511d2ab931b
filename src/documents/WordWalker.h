#pragma once

#include "documents/PageFields.h"
#include "documents/WordModel.h"
#include "documents/XmlTextReaders.h"

namespace OfficeCore::readers::wordml {

// Walks a story of a document (the body, a header or footer, the notes) and appends its paragraphs.
// `r` stands on the start of the element that holds the story (w:document, w:wordDocument, w:hdr,
// w:footnotes, …); the walk ends at its end. Styles met on the way (the 2003 format keeps them
// inline) are read into the context.
//
// One small method per element, found through a table from element name to handler. The methods
// are defined by concern: WordBody.cpp (paragraphs, runs, what the 2003 format keeps inline),
// WordTables.cpp, WordDrawings.cpp (text boxes, shapes, charts), WordNotes.cpp, WordFields.cpp and
// WordSections.cpp (a section's headers, footers and page numbering).
class BodyWalker {
public:
    BodyWalker(QXmlStreamReader& r, Context& context, bool notesPart = false)
        : r_(r), ctx_(context), styles_(context.styles), notesPart_(notesPart)
    {
    }

    bool walk(StyledTextBuilder& out);

private:
    // The state of the story being read. A story inside a paragraph (a text box, a note of the 2003
    // format) sets it aside, with the paragraph it interrupts, and takes it up again at its end.
    struct Story {
        StyledTextBuilder* out = nullptr;
        bool paraBegun = false;
        ParaProps paraDirect;
        QString paraStyleId;
        RunProps paraRun, runDirect;
        QString runStyleId;
        std::optional<RunStyle> runResolved;
        bool hidden = false;
        bool sectionBreak = false;
        QString noteMark;
        // What the text boxes in the line around the text being read take off its left and right.
        std::pair<double, double> boxIndents;
    };

    // The fields open here: the value of a form field, and whether any result text was shown; the
    // instruction so far and whether it has ended (a simple field's ended with its start tag); for a
    // page field, what it counts and the text and format of the result the file kept.
    struct Field {
        std::optional<QString> value;
        bool shown = false;
        QString instruction;
        bool separated = false;
        bool simple = false;
        std::optional<PageField> page;
        QString kept;
        std::optional<RunStyle> style;
    };

    struct TableState {
        QList<double> columns;
        TableLook look;
        bool begun = false;
        bool cellPending = false;
    };

    // The drawings and shapes open here, by the depth of their element: where a text box in them
    // stands on the page, or nothing for one set in the line.
    struct Shape {
        int depth;
        std::optional<FramePlace> place;
        double width; // of one in the line, in points; 0: not known
    };

    // The WordprocessingML elements that mean something to the walk, each to its handler.
    static const QList<ElementHandler<BodyWalker>> kHandlers;

    // The walk, paragraphs and runs (WordBody.cpp).
    void enterStory(StyledTextBuilder* out);
    bool start();
    void end();
    bool skip(QStringView);
    bool paragraph(QStringView);
    bool paragraphProps(QStringView);
    bool run(QStringView);
    bool runProps(QStringView);
    bool textElement(QStringView);
    bool breakElement(QStringView);
    bool characterElement(QStringView n);
    bool stylesElement(QStringView);
    bool fontsElement(QStringView);
    bool listsElement(QStringView);
    bool settingsElement(QStringView);
    ParaProps paragraphProps(Style* s = nullptr) const;
    void enterParagraphFrame(const ParaProps& para);
    void beginParagraph();
    RunStyle runStyleOf(const RunProps& p) const;
    RunStyle resolvedRun();
    void append(const QString& text);

    // Tables (WordTables.cpp).
    bool table(QStringView);
    bool tableGrid(QStringView);
    bool tableRow(QStringView);
    bool tableCell(QStringView);
    bool tableProps(QStringView);
    bool cellProps(QStringView);

    // Text boxes, shapes and charts (WordDrawings.cpp).
    bool textBox(QStringView);
    bool shapePart();
    void chart();

    // Notes (WordNotes.cpp).
    bool note(QStringView n);
    bool noteReference(QStringView n);
    bool noteMarkElement(QStringView);
    int noteCount(bool endnote) const { return endnote ? endnoteCount_ : footnoteCount_; }
    QString nextNoteMark(bool endnote);
    void appendMark(const QString& mark);

    // Fields (WordFields.cpp).
    bool fieldCharElement(QStringView);
    bool instructionElement(QStringView);
    bool simpleFieldElement(QStringView);
    void fieldChar();
    void endField(const Field& f);
    Field* pageResult();
    std::optional<QString> formValue();

    // Sections (WordSections.cpp).
    bool sectionElement(QStringView);
    void section(bool last);

    QXmlStreamReader& r_;
    Context& ctx_;
    Styles& styles_;
    const bool notesPart_;
    Story story_;
    StoryStack<Story> stories_;
    StyledTextBuilder* root_ = nullptr;
    int depth_ = 0;
    QList<TableState> tables_;
    int sectionsRead_ = 0;
    std::optional<PageFurniture> pendingSection_; // of the section the paragraph being read ends
    int footnoteCount_ = 0;
    int endnoteCount_ = 0;
    // The frame the last paragraph of the body went into (w:framePr), what tells it from others, and
    // whether the paragraph being read is in it.
    StyledTextBuilder* frameOut_ = nullptr;
    QString frameKey_;
    bool inFrame_ = false;
    QList<Shape> shapes_;
    QList<Field> fields_;
};

} // namespace OfficeCore::readers::wordml
