#pragma once

#include "documents/OdtModel.h"
#include "documents/XmlTextReaders.h"

#include <functional>

namespace OfficeCore::readers::odf {

// Walks a story of a document (office:body, or a header or footer of a master page) and appends its
// paragraphs; `r` stands on the start of the element that holds the story, and the walk ends at its
// end.
//
// One small method per element, found through a table from namespace and element name to handler.
// The methods are defined by concern: OdtBody.cpp (paragraphs, their text, notes), OdtLists.cpp,
// OdtTables.cpp and OdtFrames.cpp (frames, shapes and embedded objects).
class BodyWalker {
public:
    BodyWalker(QXmlStreamReader& r, const Styles& styles, StyledTextBuilder& out)
        : r_(r), styles_(styles), root_(&out)
    {
        story_.out = &out;
    }

    // Where the parts of embedded objects are read from, by their name in the package.
    void setObjects(std::function<std::optional<QByteArray>(const QString&)> objects)
    {
        objects_ = std::move(objects);
    }

    bool walk();

    // The master page the first paragraph asks for, if any.
    QString firstMasterPage() const { return firstMasterPage_; }

private:
    // The state of the story being read. A note, frame or shape sets it aside with the paragraph it
    // interrupts, and takes it up again at its end.
    struct Story {
        StyledTextBuilder* out = nullptr;
        QStringList spans;
        Resolved paragraphText;
        bool inParagraph = false;
        bool atParagraphStart = false;
        bool lastWasSpace = false;
        QString mark;
    };

    struct ListState {
        QString style;
        bool itemMarked = false; // the item's first paragraph has its marker
        int start = -1;          // a start value the item states
    };

    struct TableState {
        QList<double> columns;
        bool begun = false;
        int covered = 0; // cells still covered by a span to their left
        bool breakBefore = false;
        QString masterPage; // that the table's first page takes
    };

    // The frames open here, by the depth of their element, with where each stands on the page.
    struct Frame {
        int depth;
        std::optional<FramePlace> place;
    };

    // The elements that mean something to the walk, each to its handler, which is handed the
    // element's attributes too.
    using Handler = ElementHandler<BodyWalker, const QXmlStreamAttributes&>;
    static const QList<Handler> kHandlers;

    // The walk, paragraphs, their text and notes (OdtBody.cpp).
    void enterStory(StyledTextBuilder* out);
    bool start();
    void end();
    bool skip(QStringView, const QXmlStreamAttributes&);
    bool paragraph(QStringView, const QXmlStreamAttributes& a);
    bool span(QStringView, const QXmlStreamAttributes& a);
    bool spaces(QStringView, const QXmlStreamAttributes& a);
    bool pageField(QStringView n, const QXmlStreamAttributes& a);
    bool character(QStringView n, const QXmlStreamAttributes&);
    bool note(QStringView, const QXmlStreamAttributes& a);
    bool noteCitation(QStringView, const QXmlStreamAttributes&);
    bool noteBody(QStringView, const QXmlStreamAttributes&);
    void beginParagraph(const QString& styleName);
    void beginMasterPage(const QString& name);
    void superscript(const QString& mark);
    void text(QStringView raw);
    void append(const QString& literal);
    void addRun(const QString& run);
    std::optional<std::pair<RunStyle, RunStyle>> runStyles() const;

    // Lists (OdtLists.cpp).
    bool list(QStringView, const QXmlStreamAttributes& a);
    bool listItem(QStringView n, const QXmlStreamAttributes& a);
    QString nextMarker(const QString& style, const QList<ListLevel>& levels, int depth, int startValue);

    // Tables (OdtTables.cpp).
    bool table(QStringView, const QXmlStreamAttributes& a);
    bool tableColumn(QStringView, const QXmlStreamAttributes& a);
    bool tableRow(QStringView, const QXmlStreamAttributes&);
    bool tableCell(QStringView n, const QXmlStreamAttributes& a);

    // Frames, shapes and objects (OdtFrames.cpp).
    bool frame(QStringView, const QXmlStreamAttributes& a);
    bool textBox(QStringView, const QXmlStreamAttributes&);
    bool shape(QStringView, const QXmlStreamAttributes& a);
    bool object(QStringView, const QXmlStreamAttributes& a);
    void embeddedChart(QString href);
    void enterFrameText(const std::optional<FramePlace>& place);
    std::optional<FramePlace> framePlace(const QXmlStreamAttributes& a) const;

    QXmlStreamReader& r_;
    const Styles& styles_;
    std::function<std::optional<QByteArray>(const QString&)> objects_;
    Story story_;
    StoryStack<Story> stories_;
    StyledTextBuilder* root_;
    QList<Frame> frames_;
    int depth_ = 0;
    QList<ListState> lists_;
    QHash<QString, QList<int>> counters_;
    QList<TableState> tables_;
    QString firstMasterPage_;
    bool firstParagraph_ = true;
    bool breakAfter_ = false;
    bool endnote_ = false; // the note being read is an endnote
};

} // namespace OfficeCore::readers::odf
