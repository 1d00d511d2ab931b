#pragma once

#include <QTextDocument>
#include <memory>

// Headers and footers: text that a document repeats on its pages outside the body. A reader attaches
// them to the document it reads; the paged PDF writer draws them on every page. Plain data, no
// layout of its own; safe to build on the office worker thread.
namespace OfficeCore {

struct PageFurniture {
    // Each is null where the document defines no such text. `firstHeader` and `firstFooter` take the
    // first page's place when set; `evenHeader` and `evenFooter` take the even pages' place when set;
    // `header` and `footer` serve every other page. An empty document stands for a page kind that
    // the document leaves blank (a first page without the running header).
    std::shared_ptr<QTextDocument> header, footer;
    std::shared_ptr<QTextDocument> firstHeader, firstFooter;
    std::shared_ptr<QTextDocument> evenHeader, evenFooter;

    bool isEmpty() const;
    // The header and footer of page `page` (1-based) by the rules above; either may be null.
    const QTextDocument* headerFor(int page) const;
    const QTextDocument* footerFor(int page) const;
};

// Attaches furniture to `doc`, replacing any attached before; it lives as long as the document
// (QTextDocument::clone does not carry it).
void setFurniture(QTextDocument& doc, PageFurniture furniture);
// The furniture attached to `doc`, or null when none is.
const PageFurniture* furniture(const QTextDocument& doc);

} // namespace OfficeCore
