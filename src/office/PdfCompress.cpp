// Compression: a rewrite with screen-sized JPEG pictures, and for scans a PDF of one JPEG per page;
// the smaller one is kept when it is clearly smaller than the input.
#include "office/OfficeFiles.h"
#include "office/OfficeOps.h"
#include "platform/PopplerPdf.h"
#include "platform/QpdfDocument.h"
#include "platform/TextRules.h"
#include "platform/WorkRelay.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>
#include <limits>
#include <mutex>
#include <vector>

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

// Candidate 1: the document with its pictures re-encoded for the screen. The document stays open: its
// pages stand in for pages that candidate 2 cannot draw.
std::shared_ptr<QpdfDocument> rewritten(const QString& file)
{
    QpdfDocument::Opened opened = QpdfDocument::open(file);
    if (!opened.document)
        return nullptr;
    opened.document->recompressImages(150.0, kRewriteQuality, kMaxPixels);
    return std::shared_ptr<QpdfDocument>(std::move(opened.document));
}

// Writes candidate 1 into the temporary folder; its path, or empty.
QString writeCandidate(const QpdfDocument& document, const PrivateTemp& temp)
{
    if (!temp.isValid())
        return {};
    QString path = temp.path(candidateName("orlo-c1-"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    QpdfDocument::WriteOptions options;
    options.compact = true;
    const bool ok = document.write(out, options) && out.flush();
    out.close();
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return path;
}

// Candidate 2: every page as one JPEG picture, drawn on helper threads, each with the document opened
// for itself. A page that cannot be drawn keeps its own content, copied from `rewrite`, instead of
// coming out blank; without that copy there is no candidate. Pages with text are drawn one at a time:
// the renderer loads the fonts of every document into one font library.
std::optional<QByteArray> pictureCandidate(const QString& file, const PopplerPdf& pdf,
                                           const QList<qint64>& pageCharacters,
                                           const std::shared_ptr<QpdfDocument>& rewrite)
{
    std::unique_ptr<QpdfDocument> out = QpdfDocument::createEmpty();
    if (!out)
        return std::nullopt;
    const int helpers = platform::WorkRelay::defaultHelpers();
    std::vector<std::unique_ptr<PopplerPdf>> documents(static_cast<size_t>(helpers));
    std::mutex fonts;
    bool complete = true;
    platform::WorkRelay relay(helpers);
    for (int p = 0; p < pageCharacters.size(); ++p) {
        struct Drawn {
            PagePicture picture;
            QSize pixels;
        };
        auto drawn = std::make_shared<Drawn>();
        const bool hasText = pageCharacters[p] > 0;
        const auto draw = [&file, &documents, &fonts, p, hasText, drawn](int helper) {
            std::unique_ptr<PopplerPdf>& pdf = documents[size_t(helper)];
            if (!pdf)
                pdf = PopplerPdf::open(file).document;
            if (!pdf)
                return;
            std::unique_lock<std::mutex> lock(fonts, std::defer_lock);
            if (hasText)
                lock.lock();
            drawn->picture = jpegPage(*pdf, p, kScanScale, kScanQuality);
            QBuffer reading(&drawn->picture.bytes);
            reading.open(QIODevice::ReadOnly);
            drawn->pixels = QImageReader(&reading, "jpeg").size();
        };
        const auto place = [&out, &rewrite, &complete, p, drawn] {
            const PagePicture& picture = drawn->picture;
            if (!complete)
                return;
            if (!picture.bytes.isEmpty() && drawn->pixels.isValid() && !picture.points.isEmpty() &&
                out->appendJpegPage(picture.bytes, drawn->pixels.width(), drawn->pixels.height(),
                                    picture.points))
                return;
            complete = rewrite && out->appendPage(rewrite, p);
        };
        // What a helper holds for the page: its picture, 4 bytes a pixel.
        const QSizeF size = pdf.pageSize(p) * kScanScale;
        relay.submit(draw, place, qint64(std::min(size.width() * size.height(), double(kMaxPixels)) * 4));
    }
    relay.finish();
    if (!complete)
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QpdfDocument::WriteOptions options;
    options.compact = true;
    if (!out->write(buffer, options))
        return std::nullopt;
    return bytes;
}

} // namespace

Result pdfCompress(const QStringList& files, const Report& report)
{
    Result result;
    PrivateTemp temp;
    forEachInput(files, QStringLiteral("压缩"), report, [&](const QString& file) {
        const std::unique_ptr<PopplerPdf> opened = openPdfOrNote(result, file);
        if (!opened)
            return;
        const PopplerPdf& pdf = *opened;
        const qint64 inputSize = std::max<qint64>(fileSize(file), 0);

        QString best;
        qint64 bestSize = std::numeric_limits<qint64>::max();
        const std::shared_ptr<QpdfDocument> rewrite = rewritten(file);
        if (rewrite)
            best = writeCandidate(*rewrite, temp);
        if (!best.isEmpty()) {
            const qint64 size = fileSize(best);
            bestSize = size >= 0 ? size : std::numeric_limits<qint64>::max();
        }

        // Counting stops once the document has text enough not to be a scan.
        const qint64 enough = 40LL * pdf.pageCount();
        QList<qint64> pageCharacters;
        qint64 characters = 0;
        for (int p = 0; p < pdf.pageCount() && characters < enough; ++p) {
            pageCharacters.append(platform::characterCount(pdf.text(p)));
            characters += pageCharacters.last();
        }
        const bool scanLike = characters < enough;

        if (scanLike) {
            const std::optional<QByteArray> pictures = pictureCandidate(file, pdf, pageCharacters, rewrite);
            if (pictures && pictures->size() < bestSize && temp.isValid()) {
                const QString path = temp.path(candidateName("orlo-c2-"));
                if (writeNewFile(path, *pictures)) {
                    if (!best.isEmpty())
                        QFile::remove(best);
                    best = path;
                    bestSize = pictures->size();
                }
            }
        }

        const qint64 limit = qint64(double(inputSize) * 0.9);
        if (!best.isEmpty() && inputSize > 0 && bestSize < limit) {
            const QString output =
                placeFile(best, unique(sibling(file, stem(file) + QStringLiteral("_压缩.pdf"))));
            if (output.isEmpty()) {
                QFile::remove(best);
                result.failed.append({fileName(file), QStringLiteral("写文件失败")});
            } else {
                result.done.append(output);
            }
            return;
        }
        if (!best.isEmpty())
            QFile::remove(best);
        const QString reason = scanLike ? QStringLiteral("已经是压缩过的图，省不下空间")
                                        : QStringLiteral("文字型 PDF 本来就很紧凑，再压就要把文字变成图片了");
        result.failed.append({fileName(file), reason + QStringLiteral("（现在 ") + sizeText(file) + u'）'});
    });
    return result;
}

} // namespace OfficeOps
