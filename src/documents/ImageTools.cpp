// Images to PDF (one A4 page per picture, JPEG files embedded as they are) and pictures to JPEG.
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "platform/JpegCodec.h"
#include "platform/QpdfDocument.h"
#include "platform/WorkRelay.h"

#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <memory>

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

// An input as read before it is placed: a JPEG file's bytes and header, and whether its data is damaged,
// which a helper thread finds out.
struct ReadPicture {
    QByteArray jpeg;
    std::optional<platform::JpegHeader> header;
    bool damaged = false;

    explicit ReadPicture(const QString& file)
    {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly) && in.peek(3) == "\xff\xd8\xff")
            jpeg = in.readAll();
        header = platform::readJpegHeader(jpeg);
    }

    // What checking it holds: the file, and a progressive one's coefficients, which libjpeg keeps whole.
    qint64 cost() const
    {
        const qint64 coefficients = header && header->progressive
                                        ? qint64(header->width) * header->height * header->components * 2
                                        : 0;
        return jpeg.size() + coefficients;
    }

    // A JPEG whose data is cut short or garbled would show as a grey or partial page, whether it goes in
    // as it is or is decoded first. Decoding it to find out takes a while: this runs on a helper thread.
    void check()
    {
        damaged = header && platform::jpegDataDamaged(jpeg);
        jpeg = QByteArray();
    }
};

// A JPEG file goes in as it is, its orientation left to the page's drawing; any other picture is decoded
// upright and stored as a JPEG of high quality in `temp`.
PlacedPicture pagePicture(const QString& file, const ReadPicture& read, const PrivateTemp& temp, int number)
{
    PlacedPicture picture;
    const std::optional<platform::JpegHeader>& header = read.header;
    if (read.damaged) {
        picture.reason = QStringLiteral("这张图读不出来");
        return picture;
    }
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
    // A picture without colour goes in as one grey channel, whatever its depth or form.
    QImage flat = onWhite(decoded.image);
    const bool grey = flat.allGray();
    flat = flat.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const QString path = temp.path(QStringLiteral("picture-%1.jpg").arg(number));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(94);
    if (!temp.isValid() || !writer.write(flat)) {
        picture.reason = QStringLiteral("这张图读不出来");
        return picture;
    }
    picture.jpeg = {path, flat.width(), flat.height(), grey ? 1 : 3};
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
    bool broken = false; // the PDF cannot go on: the whole operation ends
    // JPEG files are checked on helper threads while the pages are laid out here, in order; what the
    // checks under way hold stays within a budget.
    platform::WorkRelay relay(platform::WorkRelay::defaultHelpers(), 0, 96LL << 20);
    for (int i = 0; i < files.size() && !broken; ++i) {
        const QString& file = files[i];
        report(progressLine(QStringLiteral("排版"), i + 1, int(files.size()), file));
        auto read = std::make_shared<ReadPicture>(file);
        const qint64 held = read->cost();
        relay.submit([read](int) { read->check(); },
                     [&, read, file, i] {
                         if (broken)
                             return;
                         const PlacedPicture picture = pagePicture(file, *read, temp, i);
                         if (!picture.reason.isEmpty()) {
                             result.failed.append({fileName(file), picture.reason});
                             return;
                         }
                         const double w = picture.upright.width();
                         const double h = picture.upright.height();
                         const QSizeF page = w > h ? QSizeF(842, 595) : QSizeF(595, 842);
                         const double s = std::min((page.width() - 36) / w, (page.height() - 36) / h);
                         const QRectF place((page.width() - w * s) * 0.5, (page.height() - h * s) * 0.5,
                                            w * s, h * s);
                         broken = !pdf->appendPicturePage(page, place, picture.jpeg, picture.orientation);
                         pages += broken ? 0 : 1;
                     },
                     held);
    }
    relay.finish();
    if (broken) {
        result.failed.append({collection, QStringLiteral("建不了 PDF")});
        return result;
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
