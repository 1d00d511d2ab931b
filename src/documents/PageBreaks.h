#pragma once

class QTextDocument;

// Page breaks that a document's structure rules out, cleared from the formats that ask for them. Used
// by the document readers' builder on the thread that owns the document.
namespace OfficeCore {

// Text that stands beside the body's flow (a text box, a frame set in a line, a note) breaks none of
// the body's pages, whatever its paragraphs and tables say: clears every page break of `doc`.
void dropPageBreaks(QTextDocument& doc);

// Nothing comes before a document's first page: clears a break before its first paragraph, or before
// a table it begins with. Call it once the document's edits are done, so it knows its tables.
void dropLeadingBreak(QTextDocument& doc);

} // namespace OfficeCore
