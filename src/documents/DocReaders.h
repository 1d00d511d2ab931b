#pragma once

#include "documents/PageFurniture.h"
#include <QByteArray>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <functional>
#include <memory>

// The format readers behind OfficeCore::read. Each takes the whole file and gives the styled text, or
// nothing when the bytes are not its format, are damaged or pass the readers' bounds. None follows an
// external reference: no relationship, link or resource outside the file is opened.
namespace OfficeCore::readers {

using Doc = std::unique_ptr<QTextDocument>;

Doc officeOpenXml(const QByteArray& bytes); // WordprocessingML package (.docx, .docm, .dotx)
// Word 2003 XML, and the single-file form of a package. `claimed` is set when the root element says
// the bytes are such a document, read or not: one that cannot be read is refused, never handed on.
Doc wordXml(const QByteArray& bytes, bool* claimed = nullptr);
Doc wordBinary(const QByteArray& bytes); // Word 97 and later binary, WPS of the same layout
Doc rtf(const QByteArray& bytes);
Doc openDocument(const QByteArray& bytes); // OpenDocument text package
Doc html(const QByteArray& bytes);

// Bounds shared by the readers.
inline constexpr qint64 kMaxPartBytes = 64 * 1024 * 1024; // one part of a package, inflated
inline constexpr int kMaxXmlDepth = 256;

// Sets the bounds every XML reader works under (entity expansion; no external entities are read).
void guard(QXmlStreamReader& reader);

// Walks the content of the element `reader` stands on, to its end tag, refusing nesting deeper than
// kMaxXmlDepth. `start` sees each start tag and says whether it read the element to its end itself;
// `characters` and `end` see text and end tags. False on malformed XML or too deep nesting.
bool walkElement(QXmlStreamReader& reader, const std::function<bool()>& start,
                 const std::function<void()>& characters, const std::function<void()>& end);

// walkElement that also keeps `depth`: one more inside each element, counted before `start` and
// `end` see it (the element `reader` stands on is depth 0 of the walk).
bool walkElementCounting(QXmlStreamReader& reader, int& depth, const std::function<bool()>& start,
                         const std::function<void()>& characters, const std::function<void()>& end);

// Settles furniture read from a document's section: first-page stories count only when the document
// gives its first page its own (`titlePage`), where a first page without a header of its own is left
// blank; even-page stories only when it tells even pages from odd ones.
void settleFurniture(PageFurniture& furniture, bool titlePage, bool evenPages);

} // namespace OfficeCore::readers
