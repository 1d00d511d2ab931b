/*
 * Builds small PDFs object by object for tests, and measures the pictures in finished ones.
 * Objects are collected in a list whose order gives their numbers, pages are noted as they are
 * added, and pdf() fills in the catalog and page tree at the end. On top of that, colourPictures
 * offers one picture in many colour spaces and encodings, each made by a function that adds it to
 * a given builder and returns its number. The measuring side asks qpdf for the pictures of a page,
 * renders pages with pdftoppm and compares the renderings block by block.
 */
#include "PdfBuilder.h"

#include "PdfFixtures.h"
#include "platform/JpegCodec.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <functional>
#include <zlib.h>

namespace fixtures {

PdfBuilder::PdfBuilder()
{
    // Objects 1 and 2 are held for the catalog and the page tree, so pages can name "2 0 R" as
    // their parent before the tree is written. The first object added gets number 3.
    objects_ = {QByteArray(), QByteArray()};
}

QByteArray PdfBuilder::ref(int id)
{
    return QByteArray::number(id) + " 0 R";
}

// Object numbers start at 1, so the list's size after appending is the number of the new object,
// and the object numbered id lies at index id - 1.
int PdfBuilder::add(const QByteArray& object)
{
    objects_.append(object);
    return int(objects_.size());
}

// Gives a number that other objects can refer to before the object itself is known, as when two
// objects point at each other. set fills it in later.
int PdfBuilder::reserve()
{
    return add(QByteArray());
}

// The id must come from add or reserve. What is set for 1 or 2 does not reach the file, since
// pdf() writes those itself.
void PdfBuilder::set(int id, const QByteArray& object)
{
    objects_[id - 1] = object;
}

// The length is that of the data as given, so data has to be encoded already in the way any
// /Filter in the entries says.
int PdfBuilder::stream(const QByteArray& entries, const QByteArray& data)
{
    return add("<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
}

int PdfBuilder::picture(const QImage& picture, const QByteArray& entries)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray raw;
    // Copied row by row because QImage pads its lines to a multiple of four bytes, which a PDF
    // does not expect: 5 pixels take 15 bytes, but the line holds 16.
    for (int y = 0; y < rgb.height(); ++y)
        raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
                      QByteArray::number(rgb.height()) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode " + entries,
                  flate(raw));
}

int PdfBuilder::jpeg(const QByteArray& jpeg, QSize size, const QByteArray& colourSpace,
                     const QByteArray& entries)
{
    // The JPEG goes in byte for byte, so the size and colour space given must be those of its own
    // data.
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

// Takes the number of an existing content stream, so several pages can share one. The order of the
// calls is the order of the pages.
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
    // Works on a copy, so the builder stays as it was: more pages can be added and pdf() called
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
            // Stays between 28 and 228, so red needs no clamping. Green does: its slope adds from
            // -30 to almost +30, which can reach -2 or 257.
            const int v = int(128 + 100 * std::sin(k * d * d));
            // Detail in lightness, colour changing slowly, as in photographs.
            line[x] = qRgb(v, std::clamp(v - 30 + x * 60 / width, 0, 255),
                           std::clamp(v * 3 / 5 + y * 90 / height, 0, 255));
        }
    }
    return image;
}

QList<PictureInfo> pagePictures(const QString& pdf, int page)
{
    const Run r =
        run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"), pdf});
    // Pages count from 1 here and from 0 in the array. A page that does not exist, or output that
    // is not JSON, gives an empty list.
    const QJsonArray pages = QJsonDocument::fromJson(r.out).object().value("pages").toArray();
    QList<PictureInfo> pictures;
    for (const QJsonValue entry : pages.at(page - 1).toObject().value("images").toArray()) {
        const QJsonObject image = entry.toObject();
        const QJsonArray filters = image.value("filter").toArray();
        const QJsonValue space = image.value("colorspace");
        // Of a chain of filters the last is kept, the one that yields the samples; a picture
        // without any gets an empty text. A colour space that is an array becomes compact JSON,
        // the notation used for Lab and the inks in colourPictures.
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

// A name that is not on the page gives an invalid size, -1 by -1, which equals no real picture's.
QSize pictureSize(const QString& pdf, int page, const QString& name)
{
    for (const PictureInfo& p : pagePictures(pdf, page))
        if (p.name == name)
            return p.size;
    return {};
}

QImage renderGrey(const QString& pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    const Run r =
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
             QStringLiteral("-singlefile"), pdf, base});
    // With -singlefile the output is named exactly base.png, without a page number. The image is
    // loaded before dir goes out of scope and deletes the file. A failed run gives a null image,
    // which worstBlockDifference rates 255.
    return r.exitCode == 0 ? QImage(base + QStringLiteral(".png")) : QImage();
}

// Takes the mean grey difference of each 16 by 16 block and returns the largest, so damage in one
// spot is not averaged away: one block off by 64 among 10000 would move the mean of the whole
// picture by just 0.0064. Pictures that are null or differ in size get the worst value, 255. Edges
// that fill no whole block are not compared; 40 by 30 pixels give two blocks.
double worstBlockDifference(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    double worst = 0;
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

namespace {

// The samples of a picture, `components` bytes a pixel made by `sample` from its RGB colour and position.
QByteArray samplesOf(const QImage& picture, const std::function<QByteArray(QRgb, int x, int y)>& sample)
{
    QByteArray data;
    for (int y = 0; y < picture.height(); ++y) {
        // Lines are read as QRgb, so the picture must be in a 32-bit format, such as the one rings
        // makes.
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            data += sample(line[x], x, y);
    }
    return data;
}

// Keeps the low eight bits of a value, so callers pass 0 to 255.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// A picture of `size` with the given dictionary entries (size, type and length added) and samples.
int pictureOf(PdfBuilder& b, QSize size, const QByteArray& entries, const QByteArray& samples)
{
    return b.stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(size.width()) +
                        " /Height " + QByteArray::number(size.height()) + " /Filter /FlateDecode " + entries,
                    fixtures::flate(samples));
}

// CMYK values of a colour: grey taken out as black.
std::array<int, 4> cmykOf(QRgb c)
{
    const int cy = 255 - qRed(c), m = 255 - qGreen(c), y = 255 - qBlue(c);
    // Half of the grey common to the three inks moves to black, so all four channels carry
    // something and none drops below zero. RGB 200, 100, 50 gives 55, 155, 205 before, then k = 27
    // and the result 28, 128, 178, 27.
    const int k = std::min({cy, m, y}) / 2;
    return {cy - k, m - k, y - k, k};
}

// An indexed picture of 216 colours at 8 bits. `backwards` stores each index turned around (255 - i) under a
// decode array that turns it back, [255 0].
int indexedColours(PdfBuilder& b, const QImage& picture, bool backwards)
{
    QByteArray table;
    // Six levels per channel in steps of 51, red changing slowest: entry 93 has levels 2, 3 and 3,
    // the colour 102, 153, 153.
    for (int i = 0; i < 216; ++i)
        table += bytes({i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51});
    return pictureOf(b, picture.size(),
                     "/ColorSpace [/Indexed /DeviceRGB 215 <" + table.toHex() + ">] /BitsPerComponent 8" +
                         (backwards ? " /Decode [255 0]" : ""),
                     samplesOf(picture, [backwards](QRgb c, int, int) {
                         // Rounds to the nearest of the six levels: 127 gives 2 and 128 gives 3.
                         // The top is 5, so the index ends at 215, the last entry of the table.
                         const auto level = [](int v) { return (v + 25) / 51; };
                         const int index = level(qRed(c)) * 36 + level(qGreen(c)) * 6 + level(qBlue(c));
                         // The array [255 0] reads a stored byte s as 255 - s: index 93 is stored
                         // as 162 and comes back as 93.
                         return bytes({backwards ? 255 - index : index});
                     }));
}

// An indexed picture of 16 greys at 4 bits; `backwards` as above, 15 - i under [15 0].
int indexedGreys(PdfBuilder& b, const QImage& picture, bool backwards)
{
    QByteArray table;
    for (int i = 0; i < 16; ++i)
        table += bytes({i * 17});
    // Two pixels share a byte. The even one writes its value into both halves and the odd one adds
    // nothing, so a pair shows the grey of its left pixel. Grey 200 is index 12, byte 0xCC, or
    // 0x33 when backwards. A row of odd width still ends on a whole byte, as PDF requires: 5
    // pixels take 3 bytes.
    const QByteArray nibbles = samplesOf(picture, [backwards](QRgb c, int x, int) {
        const int stored = backwards ? 15 - qGray(c) / 16 : qGray(c) / 16;
        return x % 2 ? QByteArray() : bytes({stored << 4 | stored});
    });
    return pictureOf(b, picture.size(),
                     "/ColorSpace [/Indexed /DeviceGray 15 <" + table.toHex() + ">] /BitsPerComponent 4" +
                         (backwards ? " /Decode [15 0]" : ""),
                     nibbles);
}

// Two spot inks, gold and navy, whose mix a tint transform gives in CMYK: (t1, t2) → (t2, 0.2 t1 + 0.8 t2,
// 0.8 t1, 0.3 t2), by a PostScript calculator or by a sampled function (`functionType` 4 or 0),
// which both say the same.
int twoInks(PdfBuilder& b, const QImage& picture, int functionType)
{
    const QByteArray range = "/Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]";
    // The calculator starts with t1 and t2 on the stack and leaves the four CMYK values in order.
    // The sampled table holds the same mix at the corners (0,0), (1,0), (0,1) and (1,1), the first
    // input changing fastest; (1,0) is 0, 51, 204, 0, that is 0, 0.2, 0.8, 0. Four corners are
    // enough because the mix is linear in both inks, so interpolation between them gives the rest.
    // A change to one form has to be made in the other too.
    const int tint =
        functionType == 4
            ? b.stream("/FunctionType 4 " + range,
                       "{ exch 1 index 0.8 mul 1 index 0.2 mul add exch 0.8 mul 2 index 0.3 mul }")
            : b.stream("/FunctionType 0 /Size [2 2] /BitsPerSample 8 " + range,
                       bytes({0, 0, 0, 0, 0, 51, 204, 0, 255, 204, 0, 77, 255, 255, 204, 77}));
    return pictureOf(b, picture.size(),
                     "/ColorSpace [/DeviceN [/Gold /Navy] /DeviceCMYK " + PdfBuilder::ref(tint) +
                         "] /BitsPerComponent 8",
                     samplesOf(picture, [](QRgb c, int, int) {
                         // Gold covers where red is missing and navy where blue is, so white paper
                         // gets no ink.
                         return bytes({255 - qRed(c), 255 - qBlue(c)});
                     }));
}

} // namespace

QByteArray rgbSamples(const QImage& picture)
{
    return samplesOf(picture, [](QRgb c, int, int) { return bytes({qRed(c), qGreen(c), qBlue(c)}); });
}

QList<ColourPicture> colourPictures()
{
    // The last text of an entry names a colour space in the notation of pagePictures. For the
    // indexed pictures it is that of the colours in the table, and for an array it is just the
    // beginning.
    return {
        {"CMYK",
         [](PdfBuilder& b, const QImage& picture) {
             return pictureOf(b, picture.size(), "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                              samplesOf(picture, [](QRgb c, int, int) {
                                  const auto k = cmykOf(c);
                                  return bytes({k[0], k[1], k[2], k[3]});
                              }));
         },
         "/DeviceCMYK"},
        {"CMYK JPEG stored inverted, as Adobe's programs do",
         [](PdfBuilder& b, const QImage& picture) {
             platform::JpegEncoder encoder(picture.width(), picture.height(),
                                           platform::JpegLayout::CmykHalfColour, 92);
             // The encoder takes one row per call, from the top down, and finish gives the data
             // after the last one. Inks are stored as 255 minus their value, and the /Decode array
             // below turns all four channels back; one without the other would show a negative.
             for (int y = 0; y < picture.height(); ++y) {
                 const QByteArray row =
                     samplesOf(picture.copy(0, y, picture.width(), 1), [](QRgb c, int, int) {
                         const auto k = cmykOf(c);
                         return bytes({255 - k[0], 255 - k[1], 255 - k[2], 255 - k[3]});
                     });
                 encoder.writeRow(reinterpret_cast<const uchar*>(row.constData()));
             }
             return b.jpeg(encoder.finish().value_or(QByteArray()), picture.size(), "/DeviceCMYK",
                           "/Decode [1 0 1 0 1 0 1 0]");
         },
         "/DeviceCMYK"},
        {"indexed, 216 colours", [](PdfBuilder& b, const QImage& p) { return indexedColours(b, p, false); },
         "/DeviceRGB"},
        {"indexed, 16 greys in 4 bits",
         [](PdfBuilder& b, const QImage& p) { return indexedGreys(b, p, false); }, "/DeviceGray"},
        {"indexed, 216 colours, decoded backwards",
         [](PdfBuilder& b, const QImage& p) { return indexedColours(b, p, true); }, "/DeviceRGB"},
        {"indexed, 16 greys in 4 bits, decoded backwards",
         [](PdfBuilder& b, const QImage& p) { return indexedGreys(b, p, true); }, "/DeviceGray"},
        {"grey decoded backwards",
         [](PdfBuilder& b, const QImage& picture) {
             return pictureOf(b, picture.size(), "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                              samplesOf(picture, [](QRgb c, int, int) { return bytes({255 - qGray(c)}); }));
         },
         "/DeviceGray"},
        {"Lab",
         [](PdfBuilder& b, const QImage& picture) {
             // L runs over the whole byte, 0 to 255 for 0 to 100. The a and b bytes span -100 to
             // 100, so 128 is close to neutral. A third of a channel difference is at most 85,
             // which keeps them between 43 and 213.
             return pictureOf(
                 b, picture.size(),
                 "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] "
                 "/BitsPerComponent 8",
                 samplesOf(picture, [](QRgb c, int, int) {
                     return bytes(
                         {qGray(c), 128 + (qRed(c) - qGreen(c)) / 3, 128 + (qGreen(c) - qBlue(c)) / 3});
                 }));
         },
         "[\"/Lab\","},
        {"16-bit RGB",
         [](PdfBuilder& b, const QImage& picture) {
             return pictureOf(b, picture.size(), "/ColorSpace /DeviceRGB /BitsPerComponent 16",
                              samplesOf(picture, [](QRgb c, int, int) {
                                  // PDF stores 16-bit samples with the high byte first. The
                                  // picture is in the high bytes; the low ones are the same for
                                  // every pixel.
                                  return bytes({qRed(c), 0x5a, qGreen(c), 0xa5, qBlue(c), 0x0f});
                              }));
         },
         "/DeviceRGB"},
        {"colour-key masked",
         [](PdfBuilder& b, const QImage& picture) {
             return pictureOf(
                 b, picture.size(),
                 "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 250 255 250 255]",
                 samplesOf(picture, [](QRgb c, int x, int y) {
                     // The mask hides pixels whose three components all lie in 250 to 255, so the
                     // white disc becomes a hole. In a picture made by rings red stays at 228 or
                     // below, so nothing outside the disc is hidden.
                     const bool hole = std::hypot(x - 300, y - 450) < 200;
                     return hole ? bytes({255, 255, 255}) : bytes({qRed(c), qGreen(c), qBlue(c)});
                 }));
         },
         "/DeviceRGB"},
        {"with a soft mask",
         [](PdfBuilder& b, const QImage& picture) {
             // The mask is added first because the picture refers to its number. It rises from
             // clear at the left to opaque at x = 1199, so it suits pictures up to 1200 pixels
             // wide; from x = 1204 the value would pass 255 and wrap round to 0.
             const int mask =
                 pictureOf(b, picture.size(), "/ColorSpace /DeviceGray /BitsPerComponent 8",
                           samplesOf(picture, [](QRgb, int x, int) { return bytes({x * 255 / 1199}); }));
             return pictureOf(b, picture.size(),
                              "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " + PdfBuilder::ref(mask),
                              samplesOf(picture, [](QRgb c, int, int) {
                                  return bytes({qRed(c), qGreen(c), qBlue(c)});
                              }));
         },
         "/DeviceRGB"},
        {"two inks, their mix given by a PostScript calculator",
         [](PdfBuilder& b, const QImage& p) { return twoInks(b, p, 4); },
         "[\"/DeviceN\",[\"/Gold\",\"/Navy\","},
        {"two inks, their mix given by a sampled function",
         [](PdfBuilder& b, const QImage& p) { return twoInks(b, p, 0); },
         "[\"/DeviceN\",[\"/Gold\",\"/Navy\","},
        {"one ink",
         [](PdfBuilder& b, const QImage& picture) {
             // The tint runs in a straight line from no ink to the CMYK values in /C1. Grey 55 is
             // stored as 200, a tint of about 0.78, which gives about 0.63 magenta.
             return pictureOf(
                 b, picture.size(),
                 "/ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 "
                 "0 0] /C1 [0 0.8 0.9 0.1] /N 1 >>] /BitsPerComponent 8",
                 samplesOf(picture, [](QRgb c, int, int) { return bytes({255 - qGray(c)}); }));
         },
         "[\"/Separation\",\"/Spot\","},
    };
}

// Zlib data that inflates to `head` and then `unit` over and over, `total` bytes in all, made without
// compressing all of them: one chunk of repeats is compressed once, ended by a full flush (so nothing
// after it refers back to it), and its bytes are repeated.
QByteArray inflatingTo(const QByteArray& head, const QByteArray& unit, qint64 total)
{
    // Holds whole units up to 1 MiB, so the pattern continues unbroken from one chunk to the next.
    // unit has to be between one byte and 1 MiB long, or the loops here make no progress.
    QByteArray chunk;
    while (chunk.size() + unit.size() <= (1 << 20))
        chunk += unit;
    const auto deflated = [](const QByteArray& data, int flush) {
        z_stream z{};
        // The negative window size asks for raw deflate data without header or checksum, so the
        // pieces can be joined under the single header and checksum written below.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // Room for the worst case plus the flush marker, so a single call to deflate takes all the
        // input.
        QByteArray out(int(deflateBound(&z, uLong(data.size())) + 64), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - int(z.avail_out));
        deflateEnd(&z);
        return out;
    };
    // The two bytes are the zlib header. A full flush ends on a byte boundary without marking the
    // last block, which lets the next piece simply be appended.
    QByteArray zlib = "\x78\xda" + deflated(head, Z_FULL_FLUSH);
    uLong check = adler32(1, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    const QByteArray block = deflated(chunk, Z_FULL_FLUSH);
    const uLong chunkCheck =
        adler32(1, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
    // Whole chunks are added as long as they fit into total. With a head of 10 bytes, a one-byte
    // unit and a total of 3000000, two chunks go in.
    for (qint64 done = head.size(); done + chunk.size() <= total; done += chunk.size()) {
        zlib += block;
        // Works out the checksum of the joined data from the two parts' checksums and the chunk's
        // length, without going over the repeated bytes again.
        check = adler32_combine(check, chunkCheck, chunk.size());
    }
    // Finishing with no input writes an empty block marked as the last, which tells the inflater
    // that the data ends here.
    zlib += deflated({}, Z_FINISH);
    // The zlib format closes with the Adler-32 of the inflated data, highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib += char((check >> shift) & 0xff);
    return zlib;
}

} // namespace fixtures
