#pragma once

#include <QList>
#include <QTextDocument>
#include <memory>

// Frames and text boxes that stand at a place of their own on the page instead of in the flow of
// the text (a letterhead's address, the fields of a business card or a fax form). A reader attaches
// each to the document with the place the document gives it and the paragraph that anchors it; the
// paged PDF writer draws it there on the page where that paragraph falls (or on the page it names),
// after the page's body, headers and footers, or before the body's text when it stands behind the
// text. A frame of a header or footer stands on every page that shows its story and is drawn before the
// story's text. The body does not flow around it, and nothing in it breaks the body's pages. Plain
// data; safe to build on the office worker thread.
namespace OfficeCore {

struct FramePlace {
    // What an offset counts from: the page's edge, the text area's edge, or (vertically) the top of
    // the anchoring paragraph.
    enum class From { Page, Margin, Paragraph };
    // A frame aligned to its reference instead of set off from it.
    enum class Align { None, Start, Center, End };

    From horizontalFrom = From::Margin;
    From verticalFrom = From::Paragraph;
    Align horizontalAlign = Align::None;
    Align verticalAlign = Align::None;
    double x = 0;     // points, rightwards
    double y = 0;     // points, downwards
    double width = 0; // points; 0: as wide as its text needs, at most the text area
    int page = 0;     // a frame anchored to a page by its number (1-based); 0: the anchor's page
    // Where the frame stands in the stack of a page's frames: one of a higher order covers one of a
    // lower and is drawn after it (frames of the same order, in the order they were attached). A
    // frame behind the text is drawn before the body's text, the others after it.
    qint64 order = 0;
    bool behind = false;
};

struct PageFrame {
    int anchor = 0; // the character position of the anchoring paragraph in the document
    FramePlace place;
    std::shared_ptr<QTextDocument> text;
};

// Attaches a frame anchored at character position `anchor` of `doc`. The position follows later
// edits of the document; the frame lives as long as the document.
void addFrame(QTextDocument& doc, int anchor, FramePlace place, std::shared_ptr<QTextDocument> text);
// The frames attached to `doc`, in the order they were attached, with their present anchors.
QList<PageFrame> frames(const QTextDocument& doc);

} // namespace OfficeCore
