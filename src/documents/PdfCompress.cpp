// Compression: a rewrite with screen-sized JPEG pictures, and for scans a copy whose pages that still
// hold oversized pictures of kinds the rewrite cannot shrink are drawn as one JPEG each; the smaller one
// is kept when it is clearly smaller than the input.
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "platform/PopplerPdf.h"
#include "platform/QpdfDocument.h"
#include "platform/TextRules.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <vector>

using platform::PagePictures;
using platform::PopplerPdf;
using platform::QpdfDocument;

namespace OfficeOps {

namespace {

constexpr double kScanScale = 150.0 / 72.0;
constexpr double kScanQuality = 0.72;
// The rewrite's pictures: 150 dpi of where they are placed, JPEG quality 62 (0-100). Averaged down rather
// than sampled, they stay close to the original at that quality, for a file a good deal smaller.
constexpr int kRewriteQuality = 62;

QString candidateName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
           QStringLiteral(".pdf");
}

qint64 fileSize(const QString& path)
{
    QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

QpdfDocument::WriteOptions compact()
{
    QpdfDocument::WriteOptions options;
    options.compact = true;
    return options;
}

// Writes a candidate into the temporary folder; its path, or empty.
QString writeCandidate(const QpdfDocument& document, const PrivateTemp& temp, const char* prefix)
{
    if (!temp.isValid())
        return {};
    QString path = temp.path(candidateName(prefix));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    const bool ok = document.write(out, compact()) && out.flush();
    out.close();
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return path;
}

// Counts what is written without keeping it.
class CountingDevice final : public QIODevice {
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override { return len; }
};

// The size the document would have when written; -1 when it cannot be written.
qint64 writtenSize(const QpdfDocument& document)
{
    CountingDevice counter;
    counter.open(QIODevice::WriteOnly);
    return document.write(counter, compact()) ? counter.pos() : -1;
}

// What poppler may read of a document's pages for their text, all pages together; a page's part is its
// content as a renderer reads it.
constexpr qint64 kReadableContent = 1LL << 30;

// Characters of text per page; counting stops once the document has text enough not to be a scan. A page
// that no reader may read whole (too much content, or content of unknown size), or that the pages read
// before leave no room for, counts as a page with text: it is never read for its text, nor drawn as a
// picture. One that the room left cannot hold is marked over the limit.
QList<qint64> pageCharacters(const PopplerPdf& pdf, std::vector<PagePictures>& pages)
{
    const qint64 enough = 40LL * pdf.pageCount();
    QList<qint64> counts;
    qint64 characters = 0;
    qint64 room = kReadableContent;
    for (int p = 0; p < pdf.pageCount() && characters < enough; ++p) {
        PagePictures* page = size_t(p) < pages.size() ? &pages[size_t(p)] : nullptr;
        if (page && !page->overLimit && page->contentBytes > room)
            page->overLimit = true;
        const bool readable = page && !page->overLimit && page->contentBytes >= 0;
        if (readable)
            room -= page->contentBytes;
        counts.append(readable ? platform::characterCount(pdf.text(p)) : 40);
        characters += counts.last();
    }
    return counts;
}

// Draws the listed pages as one JPEG picture each, one at a time (the renderer decodes a page's pictures
// whole), and puts them in place of those pages of `rewrite`. False when no page was replaced.
bool drawPages(const PopplerPdf& pdf, const QList<int>& pages, QpdfDocument& rewrite)
{
    bool replaced = false;
    for (const int p : pages) {
        // A page whose picture cannot be made stays as the rewrite has it.
        PagePicture picture = jpegPage(pdf, p, kScanScale, kScanQuality);
        if (picture.bytes.isEmpty() || picture.points.isEmpty())
            continue;
        QBuffer reading(&picture.bytes);
        reading.open(QIODevice::ReadOnly);
        const QSize pixels = QImageReader(&reading, "jpeg").size();
        if (pixels.isValid() &&
            rewrite.replacePageWithJpeg(p, picture.bytes, pixels.width(), pixels.height(), picture.points))
            replaced = true;
    }
    return replaced;
}

// The pages worth drawing as pictures: those still holding pictures larger than needed that the rewrite
// could not shrink. A page that is one picture the rewrite re-encoded needs no drawing; a bilevel scan
// would only grow; a page no reader may read whole is never handed to the renderer.
QList<int> pagesToDraw(const std::vector<PagePictures>& pages, int pageCount)
{
    QList<int> list;
    for (int p = 0; p < pageCount && size_t(p) < pages.size(); ++p) {
        const PagePictures& page = pages[size_t(p)];
        if (page.keptPictures && !page.overLimit && page.contentBytes >= 0 && !page.bilevelScan)
            list.append(p);
    }
    return list;
}

QString scanReason()
{
    return QStringLiteral("已经是压缩过的图，省不下空间");
}

// Why a document was not compressed, as far as what it holds tells: content too large to read, a scan
// whose pictures are as small as they get, or a document of text (or drawings) with nothing to shrink. The
// scan-like test alone would call a short text without any picture a compressed scan.
QString notWorthItReason(const std::vector<PagePictures>& pages, bool scanLike)
{
    if (std::any_of(pages.begin(), pages.end(), [](const PagePictures& p) { return p.overLimit; }))
        return QStringLiteral("页面内容解开后超过 256 MB，读不完，压不了");
    const bool pictures =
        std::any_of(pages.begin(), pages.end(), [](const PagePictures& p) { return p.showsPictures; });
    if (scanLike && pictures)
        return scanReason();
    return QStringLiteral("文字型 PDF 本来就很紧凑，再压就要把文字变成图片了");
}

Failure notWorthIt(const QString& file, const QString& reason)
{
    return {fileName(file), reason + QStringLiteral("（现在 ") + sizeText(file) + u'）'};
}

// The smaller candidate so far, in the temporary folder.
struct Best {
    QString path;
    qint64 size = std::numeric_limits<qint64>::max();

    // Takes a written candidate in place of the one before, whose file goes.
    void take(const QString& candidate, qint64 bytes)
    {
        if (!path.isEmpty())
            QFile::remove(path);
        path = candidate;
        size = bytes >= 0 ? bytes : std::numeric_limits<qint64>::max();
    }
};

// Candidate 2, for scans: the rewrite with its pages that still hold oversized pictures drawn as pictures,
// written only when it beats the best so far.
void offerDrawnPages(const PopplerPdf& pdf, const std::vector<PagePictures>& pages, QpdfDocument& rewrite,
                     const PrivateTemp& temp, Best& best)
{
    const QList<int> drawn = pagesToDraw(pages, pdf.pageCount());
    if (drawn.isEmpty() || !drawPages(pdf, drawn, rewrite))
        return;
    const qint64 size = writtenSize(rewrite);
    if (size < 0 || size >= best.size)
        return;
    const QString path = writeCandidate(rewrite, temp, "orlo-c2-");
    if (!path.isEmpty())
        best.take(path, size);
}

// Moves the best candidate to the output when it is clearly smaller than the input, else says why not.
void decide(const QString& file, Best& best, const QString& reason, Result& result)
{
    const qint64 inputSize = std::max<qint64>(fileSize(file), 0);
    const qint64 limit = qint64(double(inputSize) * 0.9);
    if (!best.path.isEmpty() && inputSize > 0 && best.size < limit) {
        const QString output =
            placeFile(best.path, unique(sibling(file, stem(file) + QStringLiteral("_压缩.pdf"))));
        if (output.isEmpty()) {
            QFile::remove(best.path);
            result.failed.append({fileName(file), QStringLiteral("写文件失败")});
        } else {
            result.done.append(output);
        }
        return;
    }
    if (!best.path.isEmpty())
        QFile::remove(best.path);
    result.failed.append(notWorthIt(file, reason));
}

void compressOne(const QString& file, const PrivateTemp& temp, Result& result)
{
    const std::unique_ptr<PopplerPdf> opened = openPdfOrNote(result, file);
    if (!opened)
        return;
    const PopplerPdf& pdf = *opened;
    // Both readers must take the file: the rewrite needs qpdf, and only what qpdf has measured of a page's
    // content is handed to poppler.
    std::unique_ptr<QpdfDocument> rewrite = QpdfDocument::open(file).document;
    if (!rewrite) {
        result.failed.append({fileName(file), QStringLiteral("打不开，可能需要密码")});
        return;
    }
    // A scan made only of black-and-white pictures is as small as it gets: said before any work.
    std::vector<PagePictures> pages = rewrite->surveyPictures();
    if (!pages.empty() &&
        std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p.bilevelScan; })) {
        result.failed.append(notWorthIt(file, scanReason()));
        return;
    }
    Best best;
    pages = rewrite->recompressImages(150.0, kRewriteQuality, kMaxPixels);
    const QString path = writeCandidate(*rewrite, temp, "orlo-c1-");
    if (!path.isEmpty())
        best.take(path, fileSize(path));
    const QList<qint64> characters = pageCharacters(pdf, pages);
    qint64 total = 0;
    for (const qint64 c : characters)
        total += c;
    const bool scanLike = total < 40LL * pdf.pageCount();
    if (scanLike)
        offerDrawnPages(pdf, pages, *rewrite, temp, best);
    decide(file, best, notWorthItReason(pages, scanLike), result);
}

} // namespace

Result pdfCompress(const QStringList& files, const Report& report)
{
    Result result;
    PrivateTemp temp;
    forEachInput(files, QStringLiteral("压缩"), report,
                 [&](const QString& file) { compressOne(file, temp, result); });
    return result;
}

} // namespace OfficeOps
