/*
 * Builds small PDF files object by object and measures what became of them. PdfBuilder keeps the
 * objects' bodies in a list whose positions are their numbers; callers add streams, pictures and
 * pages, pass the numbers on through ref(), and pdf() fills in the catalogue and the page tree at
 * the end. The free functions make test pictures, and read a finished file back with the command
 * line tools qpdf and pdftoppm, so results are judged by other programs than the one under test.
 */
#include "PdfBuilder.h"

#include "PdfFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>

namespace fixtures {

// Holds places 1 and 2 for the catalogue and the page tree, which pdf() writes. The first object a
// caller adds is therefore number 3.
PdfBuilder::PdfBuilder()
{
    objects_ = {QByteArray(), QByteArray()};
}

QByteArray PdfBuilder::ref(int id)
{
    return QByteArray::number(id) + " 0 R";
}

// Object numbers count from 1, so the size after appending is the new object's number. Nothing is
// ever removed, which keeps numbers already handed out valid.
int PdfBuilder::add(const QByteArray& object)
{
    objects_.append(object);
    return int(objects_.size());
}

// Gives a number before the body exists, for objects that refer to each other; fill it with set()
// before calling pdf().
int PdfBuilder::reserve()
{
    return add(QByteArray());
}

// The number has to come from add() or reserve(). A body set for 1 or 2 would be replaced in
// pdf().
void PdfBuilder::set(int id, const QByteArray& object)
{
    objects_[id - 1] = object;
}

// The length counts the data alone, without the line break before endstream. It is added here, so
// the entries must not hold one.
int PdfBuilder::stream(const QByteArray& entries, const QByteArray& data)
{
    return add("<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
}

int PdfBuilder::picture(const QImage& picture, const QByteArray& entries)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray raw;
    // Copies row by row because QImage pads each line to a multiple of 4 bytes: a row 5 pixels
    // wide has 15 bytes of samples but takes 16. The padding would shift every later row.
    for (int y = 0; y < rgb.height(); ++y)
        raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
                      QByteArray::number(rgb.height()) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode " + entries,
                  flate(raw));
}

// Stores the bytes as they are. Size and colour space are not read from the JPEG, so the caller's
// values have to agree with it.
int PdfBuilder::jpeg(const QByteArray& jpeg, QSize size, const QByteArray& colourSpace,
                     const QByteArray& entries)
{
    return stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(size.width()) + " /Height " +
                      QByteArray::number(size.height()) + " /ColorSpace " + colourSpace +
                      " /BitsPerComponent 8 /Filter /DCTDecode " + entries,
                  jpeg);
}

int PdfBuilder::page(const QByteArray& content, const QByteArray& resources, QSizeF size,
                     const QByteArray& entries)
{
    return pageOf(stream({}, content), resources, size, entries);
}

// Takes the number of an existing content stream, so one with its own filter can serve as a page.
// The resources go in without their outer brackets. Pages appear in the order of these calls,
// whatever their object numbers.
int PdfBuilder::pageOf(int contents, const QByteArray& resources, QSizeF size, const QByteArray& entries)
{
    const int page = add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(size.width()) +
                         ' ' + QByteArray::number(size.height()) + "] /Resources << " + resources +
                         " >> /Contents " + ref(contents) + ' ' + entries + " >>");
    pages_.append(page);
    return page;
}

QByteArray PdfBuilder::pdf() const
{
    // Works on a copy, so the builder stays unchanged and can take more objects and be written
    // again.
    QList<QByteArray> objects = objects_;
    objects[0] = "<< /Type /Catalog /Pages 2 0 R " + catalog_ + " >>";
    QByteArray kids;
    for (int id : pages_)
        kids += ref(id) + ' ';
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages_.size()) + " >>";
    return pdfOf(objects);
}

QByteArray flate(const QByteArray& data)
{
    return qCompress(data, 9).mid(4); // a zlib stream without Qt's length prefix
}

QByteArray jpegOf(const QImage& picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(picture);
    return bytes;
}

// Draws rings that grow finer outwards, so one picture holds both coarse and fine detail. For 2400
// × 1800 and a finest period of 48, the corner is 1500 from the centre; halfway there, at 750, the
// period is 96.
QImage rings(int width, int height, double finest)
{
    QImage image(width, height, QImage::Format_RGB32);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    // sin(k d²) has the period π / (k d) at the distance d: `finest` at the corners.
    const double k = M_PI / (finest * std::hypot(cx, cy));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            // Stays between 28 and 228, so red needs no clamp. Green does: 228 - 30 + 60 would
            // reach 258 near the right edge.
            const int v = int(128 + 100 * std::sin(k * d * d));
            // Detail in lightness, colour changing slowly, as in photographs.
            line[x] = qRgb(v, std::clamp(v - 30 + x * 60 / width, 0, 255),
                           std::clamp(v * 3 / 5 + y * 90 / height, 0, 255));
        }
    }
    return image;
}

// Pages count from 1. A page that does not exist, or output that is no JSON, ends as an empty
// list, so callers should check the count first.
QList<PictureInfo> pagePictures(const QString& pdf, int page)
{
    const Run r =
        run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"), pdf});
    const QJsonArray pages = QJsonDocument::fromJson(r.out).object().value("pages").toArray();
    QList<PictureInfo> pictures;
    for (const QJsonValue& entry : pages.at(page - 1).toObject().value("images").toArray()) {
        const QJsonObject image = entry.toObject();
        const QJsonArray filters = image.value("filter").toArray();
        const QJsonValue space = image.value("colorspace");
        pictures.append(
            {image.value("name").toString(),
             QSize(image.value("width").toInt(), image.value("height").toInt()),
             filters.isEmpty() ? QString() : filters.last().toString(),
             space.isString()
                 ? space.toString()
                 : QString::fromUtf8(QJsonDocument(space.toArray()).toJson(QJsonDocument::Compact))});
    }
    return pictures;
}

// With -singlefile the output is exactly the base name plus .png, without a page number to guess.
// The image is read into memory before the temporary folder goes; a failed run gives a null image.
QImage renderGrey(const QString& pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    const Run r =
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
             QStringLiteral("-singlefile"), pdf, base});
    return r.exitCode == 0 ? QImage(base + QStringLiteral(".png")) : QImage();
}

// Averages the difference over blocks of 16 × 16 and returns the worst, so a small spoiled spot is
// not diluted by a good page. A block that is off by 10 throughout sums to 2560, and 2560 / 256 =
// 10. Null or unequal sizes give 255, the largest difference there is.
double worstBlockDifference(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    double worst = 0;
    // Whole blocks only: of a width of 827, 51 blocks cover 816 and the last 11 columns are not
    // compared.
    for (int by = 0; by + 16 <= x.height(); by += 16) {
        for (int bx = 0; bx + 16 <= x.width(); bx += 16) {
            int sum = 0;
            for (int row = by; row < by + 16; ++row) {
                const uchar* u = x.constScanLine(row) + bx;
                const uchar* v = y.constScanLine(row) + bx;
                for (int i = 0; i < 16; ++i)
                    sum += std::abs(int(u[i]) - int(v[i]));
            }
            worst = std::max(worst, sum / 256.0);
        }
    }
    return worst;
}

} // namespace fixtures
