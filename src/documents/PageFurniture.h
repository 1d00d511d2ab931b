#pragma once

#include "documents/NumberFormat.h"

#include <QList>
#include <QTextDocument>
#include <memory>
#include <optional>

// Headers and footers: text that a document repeats on its pages outside the body, and how a section
// numbers its pages. A reader attaches them to the document it reads, section by section; the paged
// PDF writer draws them on the pages of their section. Plain data, no layout of its own; safe to build
// on the office worker thread.
namespace OfficeCore {

struct PageFurniture {
    // Each is null where the section defines no such text. `firstHeader` and `firstFooter` take the
    // place of the first page of the section when set; `evenHeader` and `evenFooter` take the even
    // pages' place when set; `header` and `footer` serve every other page. An empty document stands
    // for a page kind that the section leaves blank (a first page without the running header).
    std::shared_ptr<QTextDocument> header, footer;
    std::shared_ptr<QTextDocument> firstHeader, firstFooter;
    std::shared_ptr<QTextDocument> evenHeader, evenFooter;
    // How the section numbers its pages (the numbers its page fields show, PageFields.h): anew from
    // `firstPageNumber` where set, else on from the section before; in `pageNumberFormat`.
    std::optional<int> firstPageNumber;
    NumberFormat pageNumberFormat = NumberFormat::Decimal;

    bool isEmpty() const;
    // Whether any of the stories holds text.
    bool hasText() const;
    // The header and footer of page `page` (1-based, counted over the whole document), which is or
    // is not the first page of its section; either may be null.
    const QTextDocument* headerFor(int page, bool firstOfSection) const;
    const QTextDocument* footerFor(int page, bool firstOfSection) const;
    // The same for a document of one section.
    const QTextDocument* headerFor(int page) const { return headerFor(page, page == 1); }
    const QTextDocument* footerFor(int page) const { return footerFor(page, page == 1); }
};

// Attaches the furniture of the section of `doc` that begins at character position `position` (0:
// the first section), replacing what was attached for a section beginning there. A section runs to
// the start of the next; the positions follow later edits of the document. Furniture lives as long as
// the document (QTextDocument::clone does not carry it).
void setFurniture(QTextDocument& doc, PageFurniture furniture, int position = 0);
// The furniture of the section that holds `position`, or null when that section has none.
const PageFurniture* furniture(const QTextDocument& doc, int position = 0);

// One section's furniture and where the section begins.
struct SectionFurniture {
    int start = 0;
    const PageFurniture* furniture = nullptr;
};
// Every section with furniture attached, in document order.
QList<SectionFurniture> sections(const QTextDocument& doc);

// Whether the document shows any text: in its body, in the headers and footers of its pages or in
// its frames (PageFrames.h).
bool hasText(const QTextDocument& doc);

} // namespace OfficeCore
