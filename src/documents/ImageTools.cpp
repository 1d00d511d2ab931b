// Images to PDF (one A4 page per picture, JPEG files embedded as they are) and pictures to JPEG.
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "platform/JpegCodec.h"
#include "platform/QpdfDocument.h"

#include <QImageWriter>
#include <QPainter>
#include <algorithm>

using platform::QpdfDocument;

namespace OfficeOps {

namespace {

// JPEG has no transparency: what shows through is the white of paper.
QImage onWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDevicePixelRatio(1);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

// The JPEGs that go into a PDF as they are: baseline or progressive, 8 bits, grey or colour, as cameras
// and scanners write them.
bool embeddable(const platform::JpegHeader& header)
{
    return (header.components == 1 || header.components == 3) && header.precision == 8 && !header.arithmetic;
}

// A picture as a page shows it: a JPEG file and how it must be turned to be upright, or why there is none.
struct PlacedPicture {
    QpdfDocument::JpegFile jpeg;
    int orientation = 1;
    QSize upright;
    QString reason; // set when the picture cannot be shown
};

// A JPEG file goes in as it is, its orientation left to the page's drawing; any other picture is decoded
// upright and stored as a JPEG of high quality in `temp`.
PlacedPicture pagePicture(const QString& file, const PrivateTemp& temp, int number)
{
    PlacedPicture picture;
    QFile in(file);
    const QByteArray bytes =
        in.open(QIODevice::ReadOnly) && in.peek(3) == "\xff\xd8\xff" ? in.readAll() : QByteArray();
    const std::optional<platform::JpegHeader> header = platform::readJpegHeader(bytes);
    if (header && embeddable(*header)) {
        if (qint64(header->width) * header->height > kMaxPixels) {
            picture.reason = tooLargeText();
            return picture;
        }
        picture.jpeg = {file, header->width, header->height, header->components};
        picture.orientation = header->orientation;
        const bool turned = header->orientation >= 5;
        picture.upright =
            turned ? QSize(header->height, header->width) : QSize(header->width, header->height);
        return picture;
    }
    const Picture decoded = imageToCG(file);
    if (decoded.image.isNull()) {
        picture.reason = decoded.tooLarge ? tooLargeText() : QStringLiteral("这张图读不出来");
        return picture;
    }
    const QImage flat = onWhite(decoded.image).convertToFormat(QImage::Format_RGB888);
    const QString path = temp.path(QStringLiteral("picture-%1.jpg").arg(number));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(94);
    if (!temp.isValid() || !writer.write(flat)) {
        picture.reason = QStringLiteral("这张图读不出来");
        return picture;
    }
    picture.jpeg = {path, flat.width(), flat.height(), 3};
    picture.upright = flat.size();
    return picture;
}

} // namespace

Result imagesToPDF(const QStringList& files, const Report& report)
{
    Result result;
    if (files.isEmpty())
        return result;
    const QString collection = QStringLiteral("图片合集");
    StagedFile out(unique(sibling(files.first(), collection + QStringLiteral(".pdf"))));
    if (!out.open()) {
        result.failed.append({collection, QStringLiteral("建不了文件")});
        return result;
    }
    std::unique_ptr<QpdfDocument> pdf = QpdfDocument::createEmpty();
    if (!pdf) {
        result.failed.append({collection, QStringLiteral("建不了 PDF")});
        return result;
    }
    // Pictures that are not JPEG files go there as JPEG until the document is written.
    PrivateTemp temp;
    int pages = 0;
    // A plain loop: a PDF that cannot go on ends the whole operation.
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        report(progressLine(QStringLiteral("排版"), i + 1, int(files.size()), file));
        const PlacedPicture picture = pagePicture(file, temp, i);
        if (!picture.reason.isEmpty()) {
            result.failed.append({fileName(file), picture.reason});
            continue;
        }
        const double w = picture.upright.width();
        const double h = picture.upright.height();
        const bool landscape = w > h;
        const QSizeF page = landscape ? QSizeF(842, 595) : QSizeF(595, 842);
        const double s = std::min((page.width() - 36) / w, (page.height() - 36) / h);
        const QRectF place((page.width() - w * s) * 0.5, (page.height() - h * s) * 0.5, w * s, h * s);
        if (!pdf->appendPicturePage(page, place, picture.jpeg, picture.orientation)) {
            result.failed.append({collection, QStringLiteral("建不了 PDF")});
            return result;
        }
        ++pages;
    }
    if (pages == 0)
        return result; // the staged file goes with `out`: nothing is left behind
    if (!pdf->write(out.device(), {})) {
        result.failed.append({collection, QStringLiteral("建不了 PDF")});
        return result;
    }
    const QString written = out.commit();
    result.addOutput(written, collection, QStringLiteral("建不了文件"));
    return result;
}

Result heicToJPG(const QStringList& files, const Report& report)
{
    Result result;
    forEachInput(files, QStringLiteral("转换"), report, [&](const QString& file) {
        const Picture picture = imageToCG(file);
        if (picture.image.isNull()) {
            result.failed.append(
                {fileName(file), picture.tooLarge ? tooLargeText() : QStringLiteral("读不出这张图")});
            return;
        }
        StagedFile out(unique(withExtension(file, QStringLiteral("jpg"))));
        if (!out.open()) {
            result.failed.append({fileName(file), QStringLiteral("建不了文件")});
            return;
        }
        QImageWriter writer(&out.device(), "jpeg");
        writer.setQuality(88);
        QString written;
        if (writer.write(onWhite(picture.image)))
            written = out.commit();
        result.addOutput(written, fileName(file), QStringLiteral("写 JPG 失败"));
    });
    return result;
}

} // namespace OfficeOps
