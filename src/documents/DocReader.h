#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <memory>
#include <optional>

// Reading word-processor, rich-text, web and plain-text files into styled text for the office tools.
// Runs on the office worker thread; touches no shared state.
namespace OfficeCore {

// The extensions the document-to-PDF tool offers, lower case, in the order of its file chooser.
const QStringList& docTypes();
// The extensions the images-to-PDF tool offers.
const QStringList& imageTypes();

// The format readers, tried per extension in the order `types` gives.
enum class Reader { OfficeOpenXml, WordXml, WordBinary, Rtf, Rtfd, OpenDocument, Html };

// The readers for a lower-case extension, in the order they are tried; empty for plain text.
QList<Reader> types(const QString& extension);

// Reads one file into styled text, or nothing when it cannot be read. The extension (lower-cased)
// picks the readers; the first that gives at least one character (in the body, or in the headers and
// footers of its pages) wins and its text is normalised.
// When none does, or the extension has no readers, the file is decoded as plain text in the system
// font at 12 points; but a file of an extension with readers that begins as RTF does is read as RTF
// even when it holds no text, so its markup is never shown as text. Nothing external is ever loaded: no
// linked picture, style sheet or relationship.
std::unique_ptr<QTextDocument> read(const QString& path);

// Decodes text bytes: UTF-8 (a byte-order mark is dropped), else UTF-16 when a byte-order mark or the
// pattern of zero bytes says so, else GB 18030. Nothing when no decoding fits the whole text or the
// result holds NUL or many other control characters (binary data is not text). Empty bytes decode
// to an empty text.
std::optional<QString> decodeText(const QByteArray& bytes);
// The whole file decoded with decodeText; nothing when it cannot be read.
std::optional<QString> plainText(const QString& path);

// Cleans an imported text in place: links and embedded objects (pictures and the characters that
// carried them) go, and fixed or minimum line heights are lifted; every other style stays.
void normalize(QTextDocument& doc);

} // namespace OfficeCore
