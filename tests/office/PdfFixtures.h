#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

#include "office/OfficeOps.h"

// Readable failure messages for texts and results.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
namespace OfficeOps {
inline void PrintTo(const Failure& f, std::ostream* os)
{
    *os << '(' << f.name.toStdString() << ", " << f.why.toStdString() << ')';
}
} // namespace OfficeOps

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
    QImage picture; // stored as 8-bit RGB, Flate-compressed
    QRectF place;   // in points, from the bottom-left
};

struct Page {
    QSizeF size{595, 842};
    QList<Text> texts;
    QList<Image> images;
    int rotate = 0;
};

// A page with the given lines from the top, one under another.
Page linesPage(const QStringList& lines, double size = 12, QSizeF pageSize = {595, 842});
// A PDF of those pages; `inheritSize` puts the page size on the page tree instead of each page.
QByteArray miniPdf(const QList<Page>& pages, bool inheritSize = false);
// A PDF of `count` pages, page n saying "Page n".
QByteArray numberedPdf(int count, QSizeF pageSize = {595, 842});
// A picture with smooth shading and some grain, like a scan or a photo.
QImage photo(int width, int height, quint32 seed = 1);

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
// qpdf --show-encryption output.
QString encryption(const QString& pdf, const QString& password = {});
// qpdf --encrypt: a copy locked with the given user password, AES-256 unless `key` says otherwise
// (for example {"128", "--use-aes=y"}).
bool encryptWithQpdf(const QString& in, const QString& out, const QString& userPassword,
                     const QString& ownerPassword = QStringLiteral("owner"),
                     const QStringList& key = {"256"});

// qpdf's most compact rewrite of a file (object streams, streams recompressed at level 9).
bool compactWithQpdf(const QString& in, const QString& out);

// Every entry of a folder, hidden ones included, sorted.
QStringList entries(const QString& folder);

// A test with a working folder for its files and its own system temporary folder, so it can check
// that nothing is left behind.
class OfficeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& name) const { return work_.filePath(name); }
    QString workDir() const { return work_.path(); }
    QString tempDir() const { return temp_.path(); }
    // Writes bytes to a file in the working folder and gives its path.
    QString file(const QString& name, const QByteArray& bytes);
    // The temporary folder is empty and the working folder holds no hidden partial file.
    void expectNoLeftovers() const;

private:
    QTemporaryDir work_;
    QTemporaryDir temp_;
    QByteArray savedTmp_;
};

} // namespace fixtures
