#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <functional>

namespace fixtures {

// A PDF put together object by object, for what the simple page writer cannot say: pictures of every
// kind, patterns, annotations, outlines, layers. Object 1 is the catalog and 2 the page tree; the others
// are numbered in the order they are added.
class PdfBuilder {
public:
    PdfBuilder();
    static QByteArray ref(int id);

    // An object; its number.
    int add(const QByteArray& object);
    // A number for an object given later with set().
    int reserve();
    void set(int id, const QByteArray& object);
    // A stream with these dictionary entries (without /Length).
    int stream(const QByteArray& entries, const QByteArray& data);
    // A picture XObject: 8-bit RGB, Flate-compressed.
    int picture(const QImage& picture, const QByteArray& entries = {});
    // A picture XObject of JPEG data as it stands.
    int jpeg(const QByteArray& jpeg, QSize size, const QByteArray& colourSpace = "/DeviceRGB",
             const QByteArray& entries = {});
    // A page drawing `content` with the given resources (what goes inside their dictionary), of `size`
    // points, with further entries; its number.
    int page(const QByteArray& content, const QByteArray& resources, QSizeF size = {595, 842},
             const QByteArray& entries = {});
    // A page whose content is the stream `contents`, added before.
    int pageOf(int contents, const QByteArray& resources, QSizeF size = {595, 842},
               const QByteArray& entries = {});
    // Further entries of the catalog.
    void setCatalog(const QByteArray& entries) { catalog_ = entries; }

    QByteArray pdf() const;

private:
    QList<QByteArray> objects_;
    QList<int> pages_;
    QByteArray catalog_;
};

// Zlib-compressed data, as /FlateDecode reads it.
QByteArray flate(const QByteArray& data);
// JPEG bytes of a picture at `quality` (0-100).
QByteArray jpegOf(const QImage& picture, int quality = 90);
// A picture with detail at every scale: rings that grow finer outwards, `finest` pixels apart at the
// corners, so that a copy with too few pixels shows clearly.
QImage rings(int width, int height, double finest = 24);

// The raw 8-bit RGB samples of a picture, row by row.
QByteArray rgbSamples(const QImage& picture);

// A picture in each colour space compression must handle: CMYK (and a CMYK JPEG stored inverted as Adobe's
// programs do), indexed (its decode array forwards or backwards), Lab, 16-bit, masked by a colour key or a
// soft mask, one ink or two.
struct ColourPicture {
    const char* what;
    std::function<int(PdfBuilder&, const QImage&)> build; // adds the picture made from an image; its number
    QString colourSpace; // how qpdf shows the colour space of a compressed copy begins
};
QList<ColourPicture> colourPictures();

// Zlib data that inflates to `head` and then `unit` over and over, `total` bytes in all.
QByteArray inflatingTo(const QByteArray& head, const QByteArray& unit, qint64 total);

// qpdf: the pictures a page names in its resources, in the order qpdf lists them.
struct PictureInfo {
    QString name; // with its slash
    QSize size;
    QString filter;      // the last filter, "" when none
    QString colourSpace; // a name, or "[/Lab …]" for an array as qpdf writes it
};
QList<PictureInfo> pagePictures(const QString& pdf, int page);
// The size of the picture a page names `name` (with its slash); invalid when there is none.
QSize pictureSize(const QString& pdf, int page, const QString& name);

// pdftoppm: one page (1-based) drawn in grey at `dpi`; a null picture when it cannot be drawn.
QImage renderGrey(const QString& pdf, int page, int dpi);
// How far apart two pictures look: the largest mean difference of grey levels (0-255) over the 16 × 16
// blocks they share; a picture that is missing or of another size counts 255.
double worstBlockDifference(const QImage& a, const QImage& b);

} // namespace fixtures
