#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "platform/Clock.h"
#include "platform/HeifImage.h"
#include "platform/PopplerPdf.h"
#include "platform/TextRules.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace OfficeOps {

// --- names ----------------------------------------------------------------------------------------

namespace {

// The index of the dot that starts the extension, or -1.
qsizetype extensionDot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot > 0 && dot < name.size() - 1) ? dot : -1;
}

} // namespace

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString stem(const QString& path)
{
    const QString name = fileName(path);
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString extension(const QString& path)
{
    const QString name = fileName(path);
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString sibling(const QString& path, const QString& name)
{
    return QFileInfo(path).absolutePath() + u'/' + name;
}

QString withExtension(const QString& path, const QString& ext)
{
    return sibling(path, stem(path) + u'.' + ext);
}

QString unique(const QString& path)
{
    if (!pathExists(path))
        return path;
    const QString base = stem(path);
    const QString ext = extension(path);
    const QString dotExt = ext.isEmpty() ? QString() : u'.' + ext;
    for (int n = 2; n <= 499; ++n) {
        QString candidate = sibling(path, base + u' ' + QString::number(n) + dotExt);
        if (!pathExists(candidate))
            return candidate;
    }
    // Every numbered name is taken: a time stamp, numbered on in the unlikely case that it is taken too.
    const qint64 seconds = qint64(platform::Clock::shared().nowMs() / 1000.0);
    const QString stamped = base + u'-' + QString::number(seconds);
    for (int n = 1; n <= 999; ++n) {
        QString candidate = sibling(path, (n == 1 ? stamped : stamped + u' ' + QString::number(n)) + dotExt);
        if (!pathExists(candidate))
            return candidate;
    }
    return {};
}

QString sizeText(const QString& path)
{
    QFileInfo info(path);
    const qint64 bytes = info.exists() ? std::max<qint64>(info.size(), 0) : 0;
    const double kb = double(bytes) / 1024.0;
    if (kb > 1024.0)
        return QString::asprintf("%.1f MB", kb / 1024.0);
    return QString::asprintf("%.0f KB", kb);
}

QString progressLine(const QString& verb, int position, int count, const QString& path)
{
    return verb + u' ' + QString::number(position) + u'/' + QString::number(count) + u'：' + fileName(path);
}

void forEachInput(const QStringList& files, const QString& verb, const Report& report,
                  const std::function<void(const QString& file)>& handle)
{
    for (int i = 0; i < files.size(); ++i) {
        report(progressLine(verb, i + 1, int(files.size()), files[i]));
        handle(files[i]);
    }
}

// --- page ranges ----------------------------------------------------------------------------------

QList<int> parseRange(const QString& text, int pageCount)
{
    QList<int> pages;
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (c == u',' || c == u'，' || c == u' ') {
            pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    pieces.append(current);

    for (const QString& raw : std::as_const(pieces)) {
        const QString piece = platform::trimmedWhitespace(raw);
        if (piece.isEmpty())
            continue;
        qsizetype mark = piece.indexOf(u'-');
        if (mark < 0)
            mark = piece.indexOf(u'～');
        if (mark < 0)
            mark = piece.indexOf(u'~');
        if (mark < 0) {
            const std::optional<qint64> page = platform::parseInteger(piece);
            if (page && *page >= 1 && *page <= pageCount)
                pages.append(int(*page));
            continue;
        }
        const std::optional<qint64> first =
            platform::parseInteger(platform::trimmedWhitespace(piece.left(mark)));
        const std::optional<qint64> last =
            platform::parseInteger(platform::trimmedWhitespace(piece.mid(mark + 1)));
        const qint64 start = first.value_or(1);
        const qint64 end = last.value_or(pageCount);
        if (end < start)
            continue;
        // Only the pages that exist are visited, however far the typed end lies.
        for (qint64 p = std::max<qint64>(start, 1); p <= std::min<qint64>(end, pageCount); ++p)
            pages.append(int(p));
    }
    return pages;
}

// --- pictures -------------------------------------------------------------------------------------

QString tooLargeText()
{
    return QStringLiteral("图太大了（超过 6000 万像素），没有处理");
}

namespace {

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    // Huffman tables made for the picture: a smaller file of the very same picture.
    writer.setOptimizedWrite(true);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

std::unique_ptr<platform::PopplerPdf> openPdfOrNote(Result& result, const QString& file)
{
    platform::PopplerPdf::Opened opened = platform::PopplerPdf::open(file);
    if (!opened.document)
        result.failed.append({fileName(file), QStringLiteral("打不开，可能需要密码")});
    return std::move(opened.document);
}

PagePicture png(const platform::PopplerPdf& pdf, int index, double scale)
{
    PagePicture picture;
    const QSizeF size = pdf.pageSize(index);
    if (size.width() <= 1 || size.height() <= 1)
        return picture;
    picture.points = size;
    const platform::PopplerPdf::Rendered rendered = pdf.render(index, scale, kMaxPixels);
    picture.tooLarge = rendered.tooLarge;
    if (!rendered.image.isNull())
        picture.bytes = encode(rendered.image, "png", -1);
    return picture;
}

PagePicture jpegPage(const platform::PopplerPdf& pdf, int index, double scale, double quality)
{
    PagePicture picture;
    picture.points = pdf.pageSize(index);
    const platform::PopplerPdf::Rendered rendered = pdf.render(index, scale, kMaxPixels);
    picture.tooLarge = rendered.tooLarge;
    if (!rendered.image.isNull())
        picture.bytes = encode(rendered.image, "jpeg", int(std::lround(quality * 100.0)));
    return picture;
}

namespace {

// The canvas size in a GIF's logical screen descriptor (two little-endian 16-bit numbers after the
// six-byte signature); invalid when the bytes are too few.
QSize gifCanvas(const QByteArray& head)
{
    if (head.size() < 10)
        return {};
    const auto byte = [&head](int i) { return int(quint8(head[i])); };
    return QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
}

} // namespace

Picture imageToCG(const QString& path)
{
    Picture picture;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return picture;
    if (platform::isHeif(file.peek(64))) {
        file.close();
        const platform::HeifDecoded heif = platform::decodeHeif(path, kMaxPixels);
        picture.image = heif.image;
        picture.tooLarge = heif.tooLarge;
        return picture;
    }

    // Our own pixel limit comes first; Qt's allocation limit backs it up with room for a picture at
    // the limit in 64-bit colour (16 bits a channel, as careful scans are saved).
    static std::once_flag raised;
    std::call_once(raised, [] { QImageReader::setAllocationLimit(int(kMaxPixels * 8 / (1024 * 1024)) + 1); });

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A GIF's frames are drawn on a canvas of its own size, which the reader does not report but
    // makes whole: a few bytes can claim a canvas far past the limit.
    const QSize canvas = reader.format() == "gif" ? gifCanvas(file.peek(10)) : QSize();
    for (const QSize& claimed : {size, canvas}) {
        if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > kMaxPixels) {
            picture.tooLarge = true;
            return picture;
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return picture;
    // A picture whose size the file does not state comes out at most 4000 pixels on its longer side.
    if (!size.isValid() && std::max(image.width(), image.height()) > 4000)
        image = image.scaled(4000, 4000, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Qt takes a name ending in "@2x" for a picture meant for a double-density screen and halves its
    // drawn size; here a pixel is always a pixel.
    image.setDevicePixelRatio(1);
    picture.image = std::move(image);
    return picture;
}

} // namespace OfficeOps
