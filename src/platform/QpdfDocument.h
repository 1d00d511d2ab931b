#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/PagePictures.h"

class QIODevice;

namespace platform {

// A PDF document's structure, held by qpdf: opening (with a password), taking pages from other
// documents, and writing the result plain, without encryption or locked with AES-256. No exception
// leaves this class: every failure comes back as a value. One instance belongs to one thread at a
// time; nothing is shared between instances apart from read-only input files. qpdf lives in the
// document libraries' module (DocLibs.h): the static functions reach it, the documents are its own.
class QpdfDocument {
public:
    virtual ~QpdfDocument() = default;
    QpdfDocument(const QpdfDocument&) = delete;
    QpdfDocument& operator=(const QpdfDocument&) = delete;

    enum class OpenStatus {
        Opened,
        Unreadable, // no such file, or not a PDF qpdf can recover
        Locked,     // opening needs a password, and none of the given ones fits
    };
    struct Opened {
        std::unique_ptr<QpdfDocument> document; // set when status is Opened
        OpenStatus status = OpenStatus::Unreadable;
    };

    // Opens a file. A file that needs a password to open is tried with each of `passwords` in turn
    // (as UTF-8, and in PDFDocEncoding for older encryption), and reports Locked when none fits.
    // Warnings of damaged files are kept quiet; qpdf's recovery is used. The file stays open as long as
    // the document is read, within the process's budget of open files (PdfInputFile.h): past it, the file
    // read longest ago is closed, and opened again when it is read again.
    static Opened open(const QString& path, const QStringList& passwords = {});
    // A new document without pages.
    static std::unique_ptr<QpdfDocument> createEmpty();

    virtual int pageCount() const = 0;

    // Whether the file asked for a password when it was opened.
    virtual bool wasLocked() const = 0;

    // Appends a copy of page `index` (0-based) of `source`, an opened document, at the end. The same page may
    // be appended more than once; each time it becomes a page of its own. The page's annotations come with
    // it, and the form fields among them join this document's form (a field whose name is taken here gets a
    // new one), so a form stays fillable. When this document is written, it carries what of the sources'
    // outline, named destinations, links, page labels and layers concerns its pages (see PdfNavigation).
    // The source stays in use until this document is written, so this document keeps it alive. False when
    // the page cannot be copied: its objects nest deeper than copying can follow (CopyDepth.h), or they
    // cannot be read.
    virtual bool appendPage(const std::shared_ptr<QpdfDocument>& source, int index) = 0;

    // A JPEG file to show on a page. Its bytes go into the document as they are, read from the file only
    // when the document is written, so the pictures of a long document are never all held at once.
    struct JpegFile {
        QString path;
        int width = 0; // stored pixels
        int height = 0;
        int components = 0; // 1 grey or 3 colour
    };
    // Appends a white page of `page` points that shows `picture` filling `place` (points, from the page's
    // bottom-left corner), turned and mirrored as the EXIF orientation `orientation` (1-8) says the stored
    // picture must be to be seen upright: the page's drawing does the turn, the picture is not re-encoded.
    // `place` is the upright picture's. False when the page cannot be made.
    virtual bool appendPicturePage(QSizeF page, QRectF place, const JpegFile& picture, int orientation) = 0;

    // Replaces page `index` (0-based, of the pages the document was opened with) by a page of the given size
    // in points that shows one RGB JPEG picture over the whole page, without the old page's annotations,
    // boxes and turn: the picture is meant to show the page as a viewer draws it. The JPEG bytes go into
    // the file unchanged. False when that fails.
    virtual bool replacePageWithJpeg(int index, const QByteArray& jpeg, int pixelWidth, int pixelHeight,
                                     QSizeF points) = 0;

    // What each page draws, as far as shrinking its pictures goes (see PictureShrinker). Looking makes
    // inline images worth it into picture XObjects; it is done once.
    virtual std::vector<PagePictures> surveyPictures() = 0;
    // Re-encodes the document's pictures as PictureShrinker describes, each brought down to what its
    // largest placement needs at `dpi`, as JPEG of the given quality (0-100), with at most `maxPixels`
    // decoded per picture; the pages as they are after it.
    virtual std::vector<PagePictures> recompressImages(double dpi, int jpegQuality, qint64 maxPixels) = 0;

    enum class Encryption {
        None,   // written without encryption, whatever the source had
        Aes256, // AES-256 (revision 6), the password as both user and owner password, all permissions
    };
    struct WriteOptions {
        Encryption encryption = Encryption::None;
        QString password; // for Aes256; never logged
        // Object streams and recompressed streams, for the smallest file. What is decoded to be compressed
        // again is bounded (see RewriteBudget): a stream that inflates past it is copied as stored.
        bool compact = false;
    };
    // Writes the whole document into `out` (already open for writing). False when writing fails;
    // what was written up to then is the caller's to discard.
    virtual bool write(QIODevice& out, const WriteOptions& options) const = 0;
    // After write() failed: the path of the file of this document, or of one whose pages were copied in,
    // that could not be read for it (gone, replaced, changed or damaged since it was opened); empty when
    // the writing itself failed.
    virtual QString unreadableFile() const = 0;

    // The text map (ToUnicode) of one composite (Type0) font of a file, as rewriteTextMaps shows it.
    struct FontTextMap {
        int index = 0;             // the font's place among the file's composite fonts, by object number
        int count = 0;             // how many composite fonts the file has
        qint64 glyphSetBytes = -1; // the size of the font's glyph set (CIDSet); -1 when it has none
        QByteArray cmap;           // the map as stored, decoded
    };
    using TextMapRewrite = std::function<std::optional<QByteArray>(const FontTextMap&)>;
    // The PDF `pdf` with the text maps of its composite fonts rewritten: `rewrite` sees each font that
    // has a map, and a map it gives replaces the old one (compressed; the rest of the file is copied as it
    // is). The input unchanged when nothing was replaced; nothing when the bytes are no readable PDF.
    static std::optional<QByteArray> rewriteTextMaps(const QByteArray& pdf, const TextMapRewrite& rewrite);

protected:
    QpdfDocument() = default;
};

} // namespace platform
