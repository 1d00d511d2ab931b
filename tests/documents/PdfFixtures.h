#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Documents and pictures made by the tests themselves, and independent readers to check outputs:
// the poppler and qpdf command-line tools.
namespace fixtures {

// --- a small PDF writer of our own (standard Helvetica fonts, Flate pictures) --------------------

struct Text {
    QString text; // Latin-1 only
    double size = 12;
    double x = 72;
    double y = 720; // baseline, from the bottom
    bool bold = false;
};

struct Image {
    QImage picture;        // stored as 8-bit RGB, Flate-compressed
    QRectF place;          // in points, from the bottom-left
    QByteArray extra = {}; // further entries of the picture's dictionary
};

struct Page {
    QSizeF size{595, 842};
    QList<Text> texts;
    QList<Image> images;
    int rotate = 0;
};

// A PDF file of the given objects, numbered from 1; the first is the catalog.
QByteArray pdfOf(const QList<QByteArray>& objects);
// A picture XObject (an object for pdfOf): the picture as 8-bit RGB, Flate-compressed, with `extra`
// entries in its dictionary.
QByteArray imageObject(const QImage& picture, const QByteArray& extra = {});

// A page with the given lines from the top, one under another.
Page linesPage(const QStringList& lines, double size = 12, QSizeF pageSize = {595, 842});
// A PDF of those pages; `inheritSize` puts the page size on the page tree instead of each page.
QByteArray miniPdf(const QList<Page>& pages, bool inheritSize = false);
struct FormField {
    QString name; // Latin-1 only
    QString value;
    int page = 1; // 1-based
    bool operator==(const FormField&) const = default;
};
// A fillable form: each field a filled-in text box on its page, the pages as many as the fields need.
QByteArray formPdf(const QList<FormField>& fields);

// A PDF of `count` pages, page n saying "Page n".
QByteArray numberedPdf(int count, QSizeF pageSize = {595, 842});
// A picture with smooth shading and some grain, like a scan or a photo.
QImage photo(int width, int height, quint32 seed = 1);

// A HEIC photo whose pixels are stored as given, with the EXIF orientation tag `orientation` (1-8).
// False when libheif has no HEVC encoder here.
bool writeHeic(const QString& path, const QImage& stored, int orientation = 1);

// A PDF written by Qt's PDF writer: one page per entry, each line drawn in the system CJK font at
// `pointSize`.
QByteArray qtPdf(const QList<QStringList>& pages, double pointSize = 12);

bool writeFile(const QString& path, const QByteArray& bytes);

// --- independent readers ------------------------------------------------------------------------

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
Run run(const QString& program, const QStringList& arguments);

// pdfinfo: page count (-1 when it cannot read the file), with an optional password.
int pageCount(const QString& pdf, const QString& password = {});
// pdfinfo: the size of one page in points.
QSizeF pageSize(const QString& pdf, int page);
// pdftotext: the text of one page (1-based), trimmed.
QString pageText(const QString& pdf, int page, const QString& password = {});
// qpdf --check passes without errors or warnings.
bool qpdfCheck(const QString& pdf, const QString& password = {});
// qpdf's form helper: the terminal fields of the document's form with their full names, values and
// pages, in the form's order; empty when there is no form or qpdf cannot read the file.
QList<FormField> formFields(const QString& pdf);
// qpdf --show-encryption output.
QString encryption(const QString& pdf, const QString& password = {});
// qpdf --encrypt: a copy locked with the given user password, AES-256 unless `key` says otherwise
// (for example {"128", "--use-aes=y"}).
bool encryptWithQpdf(const QString& in, const QString& out, const QString& userPassword,
                     const QString& ownerPassword = QStringLiteral("owner"),
                     const QStringList& key = {"256"});

// qpdf's most compact rewrite of a file (object streams, streams recompressed at level 9).
bool compactWithQpdf(const QString& in, const QString& out);

// Edit distance between two texts, blanks left out, over the expected text's length.
double errorRate(const QString& expected, const QString& found);

// Every entry of a folder, hidden ones included, sorted.
QStringList entries(const QString& folder);

} // namespace fixtures
