// Images to PDF (one A4 page per picture) and pictures to JPEG.
#include "office/OfficeFiles.h"
#include "office/OfficeOps.h"

#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace OfficeOps {

namespace {

// JPEG has no transparency: what shows through is the white of paper.
QImage onWhite(const QImage& image)
{
    // An opaque picture goes back as it is, sharing its pixels; only one with an alpha channel
    // pays for a second full-size image.
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDevicePixelRatio(1);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    // The painter's default mode blends over the white: a black pixel with alpha 128 of 255 comes
    // out as grey 127.
    painter.drawImage(0, 0, image);
    return flat;
}

} // namespace

// A picture that can't be read is noted in `failed` and skipped, while a failure of the PDF itself
// returns at once, before the commit.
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
    QPdfWriter writer(&out.device());
    writer.setResolution(72); // one unit is one point
    writer.setCreator(QStringLiteral("青苔坞"));
    // Declared after `writer` and `out`, so on an early return it is destroyed first, while the
    // device it paints on still exists.
    QPainter painter;
    int pages = 0;
    // A plain loop: a PDF that cannot go on ends the whole operation.
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        report(progressLine(QStringLiteral("排版"), i + 1, int(files.size()), file));
        const Picture picture = imageToCG(file);
        if (picture.image.isNull()) {
            result.failed.append(
                {fileName(file), picture.tooLarge ? tooLargeText() : QStringLiteral("这张图读不出来")});
            continue;
        }
        const double w = picture.image.width();
        const double h = picture.image.height();
        // A square picture counts as upright.
        const bool landscape = w > h;
        const double pageW = landscape ? 842 : 595;
        const double pageH = landscape ? 595 : 842;
        // The sides are already swapped for a wide picture, so the orientation stays Portrait;
        // Landscape would turn the page again. The layout must be set before the page begins.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageW, pageH), QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (pages == 0) {
            // The painter starts with the first picture, so the first page gets that picture's size.
            if (!painter.begin(&writer)) {
                result.failed.append({collection, QStringLiteral("建不了 PDF")});
                return result;
            }
        } else if (!writer.newPage()) {
            result.failed.append({collection, QStringLiteral("建不了 PDF")});
            return result;
        }
        painter.fillRect(QRectF(0, 0, pageW, pageH), Qt::white);
        // The smaller ratio keeps the whole picture at least 18 points from each edge. For 3000 x
        // 2000 the ratios are 806/3000 and 559/2000; the first wins, giving about 806 x 537 with
        // 18 points left and right and 29 above and below. Small pictures are enlarged the same
        // way.
        const double s = std::min((pageW - 36) / w, (pageH - 36) / h);
        const QRectF target((pageW - w * s) * 0.5, (pageH - h * s) * 0.5, w * s, h * s);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture.image);
        ++pages;
    }
    if (pages == 0)
        return result; // the staged file goes with `out`: nothing is left behind
    // Ending the painter writes the rest of the PDF to the device, so it comes before the commit.
    // With no page it was never begun and end() would fail, hence the check above.
    if (!painter.end()) {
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
    // A `return` in here leaves only the current file.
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
        // Stays empty when encoding fails, and nothing is committed then.
        QString written;
        if (writer.write(onWhite(picture.image)))
            written = out.commit();
        result.addOutput(written, fileName(file), QStringLiteral("写 JPG 失败"));
    });
    return result;
}

} // namespace OfficeOps
