// Compression: a rewrite with screen-sized JPEG pictures, and for scans a PDF of one JPEG per page;
// the smaller one is kept when it is clearly smaller than the input.
#include "office/OfficeFiles.h"
#include "office/OfficeOps.h"
#include "platform/PopplerPdf.h"
#include "platform/QpdfDocument.h"
#include "platform/TextRules.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>
#include <limits>

using platform::PopplerPdf;
using platform::QpdfDocument;

namespace OfficeOps {

namespace {

constexpr double kScanScale = 150.0 / 72.0;
constexpr double kScanQuality = 0.72;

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

// Candidate 1: the document rewritten with its pictures re-encoded for the screen.
QString rewriteCandidate(const QString& file, const PrivateTemp& temp)
{
    if (!temp.isValid())
        return {};
    QpdfDocument::Opened opened = QpdfDocument::open(file);
    if (!opened.document)
        return {};
    opened.document->recompressImages(150.0, int(kScanQuality * 100), kMaxPixels);
    const QString path = temp.path(candidateName("orlo-c1-"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    QpdfDocument::WriteOptions options;
    options.compact = true;
    const bool ok = opened.document->write(out, options) && out.flush();
    out.close();
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return path;
}

// Candidate 2: every page as one JPEG picture. Nothing when a page cannot be drawn: a copy that lost a
// page's content is no smaller copy of the document.
std::optional<QByteArray> pictureCandidate(const PopplerPdf& pdf)
{
    std::unique_ptr<QpdfDocument> out = QpdfDocument::createEmpty();
    if (!out)
        return std::nullopt;
    for (int p = 0; p < pdf.pageCount(); ++p) {
        const QSizeF size = pdf.pageSize(p);
        if (size.isEmpty())
            return std::nullopt;
        const PagePicture picture = jpegPage(pdf, p, kScanScale, kScanQuality);
        if (picture.bytes.isEmpty())
            return std::nullopt;
        QByteArray jpeg = picture.bytes;
        QBuffer reading(&jpeg);
        reading.open(QIODevice::ReadOnly);
        const QSize pixels = QImageReader(&reading, "jpeg").size();
        if (!pixels.isValid())
            return std::nullopt;
        if (!out->appendJpegPage(picture.bytes, pixels.width(), pixels.height(), size))
            return std::nullopt;
    }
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
        best = rewriteCandidate(file, temp);
        if (!best.isEmpty()) {
            const qint64 size = fileSize(best);
            bestSize = size >= 0 ? size : std::numeric_limits<qint64>::max();
        }

        qint64 characters = 0;
        for (int p = 0; p < pdf.pageCount(); ++p)
            characters += platform::characterCount(pdf.text(p));
        const bool scanLike = characters < 40LL * pdf.pageCount();

        if (scanLike) {
            const std::optional<QByteArray> pictures = pictureCandidate(pdf);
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
