/*
 * Builds test documents and pictures, and reads finished PDFs back through the pdfinfo, pdftotext
 * and qpdf programs. miniPdf and formPdf turn page or field descriptions into a list of object
 * bodies, in which an object's number is its place in the list plus one, and pdfOf wraps that list
 * into a file. References are worked out before the objects they point to are appended, so the
 * number arithmetic and the order of the appends must change together. The reading half goes
 * through run, whose result keeps exit code -1 and no output when a program did not finish.
 * Nothing is kept between calls.
 */
#include "PdfFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstring>
#include <libheif/heif.h>

namespace fixtures {

namespace {

// A PDF string literal stands between parentheses, so these and the backslash get a backslash in
// front: "a(b" becomes "a\(b". Characters outside Latin-1 do not survive the conversion.
QByteArray escapePdfString(const QString& text)
{
    QByteArray out;
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Fixed notation with three decimals, as PDF numbers may not have an exponent: 842 gives
// "842.000".
QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 3);
}

// The generation is 0 to match the "0 obj" that pdfOf writes for its objects.
QByteArray ref(qsizetype id)
{
    return QByteArray::number(id) + " 0 R";
}

} // namespace

QByteArray pdfOf(const QList<QByteArray>& objects)
{
    // The bytes above 127 in the second line mark the file as binary for programs that would
    // otherwise take it for text.
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, since the table must point at the
        // first digit of "n 0 obj".
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One more entry than there are objects: number 0 is the head of the free list. Three objects
    // give "0 4" here and /Size 4 in the trailer.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, because readers find entry n by multiplying: 10 digits
    // of offset, then 10 bytes including the blank before the line end.
    for (qsizetype offset : std::as_const(offsets))
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray imageObject(const QImage& picture, const QByteArray& extra)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray raw;
    // Copied row by row because QImage pads its rows to a multiple of four bytes: a row 5 pixels
    // wide has 15 bytes of colour but takes 16, and the PDF wants no padding.
    for (int y = 0; y < rgb.height(); ++y)
        raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    const QByteArray flate = qCompress(raw, 9).mid(4); // a zlib stream without Qt's length prefix
    return "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
           QByteArray::number(rgb.height()) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode " + extra + " /Length " +
           QByteArray::number(flate.size()) + " >>\nstream\n" + flate + "\nendstream";
}

// The first baseline is 72 points below the top edge and each next one 1.4 times the text size
// lower: on a page 842 high with size 12, at 770, then 753.2. Lines that no longer fit are still
// placed, with y below 0, and no new page is begun.
Page linesPage(const QStringList& lines, double size, QSizeF pageSize)
{
    Page page;
    page.size = pageSize;
    double y = pageSize.height() - 72;
    for (const QString& line : lines) {
        page.texts.append({line, size, 36, y, false});
        y -= size * 1.4;
    }
    return page;
}

QByteArray miniPdf(const QList<Page>& pages, bool inheritSize)
{
    // Objects: 1 catalog, 2 page tree, 3 Helvetica, 4 Helvetica-Bold, then per page: page, content,
    // and one object per picture.
    QList<QByteArray> objects;
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    // Holds number 2 for the page tree, so the fonts get 3 and 4, the numbers the page resources
    // name.
    objects.append(QByteArray()); // page tree, filled in below
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    QList<int> pageIds;
    for (const Page& page : pages) {
        // Numbers are handed out ahead of the appends below. The first page is 5 and its content
        // 6; with two pictures these are 7 and 8, and the next page is 9.
        const int pageId = int(objects.size()) + 1;
        const int contentId = pageId + 1;
        pageIds.append(pageId);
        QByteArray content;
        QByteArray xobjects;
        for (int i = 0; i < page.images.size(); ++i) {
            const Image& image = page.images[i];
            const int imageId = contentId + 1 + i;
            xobjects += "/Im" + QByteArray::number(i) + ' ' + QByteArray::number(imageId) + " 0 R ";
            // A picture is drawn in a unit square, so the matrix scales it to its size in points
            // and moves it to its place. The q and Q keep that matrix from applying to what
            // follows. Pictures come before the texts, so text lies on top.
            content += "q " + number(image.place.width()) + " 0 0 " + number(image.place.height()) + ' ' +
                       number(image.place.x()) + ' ' + number(image.place.y()) + " cm /Im" +
                       QByteArray::number(i) + " Do Q\n";
        }
        for (const Text& text : page.texts) {
            content += "BT /" + QByteArray(text.bold ? "F2 " : "F1 ") + number(text.size) + " Tf " +
                       number(text.x) + ' ' + number(text.y) + " Td (" + escapePdfString(text.text) +
                       ") Tj ET\n";
        }
        QByteArray pageDict = "<< /Type /Page /Parent 2 0 R ";
        if (!inheritSize)
            pageDict +=
                "/MediaBox [0 0 " + number(page.size.width()) + ' ' + number(page.size.height()) + "] ";
        if (page.rotate)
            pageDict += "/Rotate " + QByteArray::number(page.rotate) + ' ';
        pageDict += "/Resources << /Font << /F1 3 0 R /F2 4 0 R >> ";
        if (!xobjects.isEmpty())
            pageDict += "/XObject << " + xobjects + ">> ";
        pageDict += ">> /Contents " + QByteArray::number(contentId) + " 0 R >>";
        // Page, content, pictures: this order has to match the numbers given out above, or
        // references point at the wrong objects.
        objects.append(pageDict);
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream");
        for (const Image& image : page.images)
            objects.append(imageObject(image.picture, image.extra));
    }
    QByteArray kids;
    for (int id : std::as_const(pageIds))
        kids += QByteArray::number(id) + " 0 R ";
    QByteArray tree = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size());
    // Only the first page's size reaches the tree, so with inheritSize differing sizes of later
    // pages have no effect. The check for an empty list guards first().
    if (inheritSize && !pages.isEmpty())
        tree += " /MediaBox [0 0 " + number(pages.first().size.width()) + ' ' +
                number(pages.first().size.height()) + ']';
    objects[1] = tree + " >>";

    return pdfOf(objects);
}

QByteArray formPdf(const QList<FormField>& fields)
{
    // Objects: 1 catalog, 2 page tree, 3 Helvetica, then per page: the page and its content, and per
    // field: the field with its widget, and the widget's appearance.
    QList<QByteArray> objects{
        QByteArray(), QByteArray(),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    // The highest page number decides the count, so a single field on page 3 gives three pages,
    // the first two without fields. With no fields at all the document has no pages.
    int pageCount = 0;
    for (const FormField& field : fields)
        pageCount = std::max(pageCount, field.page);
    QByteArray kids;
    QByteArray fieldRefs;
    for (int p = 1; p <= pageCount; ++p) {
        const qsizetype page = objects.size() + 1;
        // The page takes its number now, because its widgets refer back to it, and is filled in
        // once they and the content's number are known. With two fields, page 1 is object 4, the
        // widgets 5 and 7, their appearances 6 and 8, the content 9.
        objects.append(QByteArray());
        QByteArray content;
        QByteArray annots;
        double y = 750;
        // Fields are gathered page by page, so the form lists them by page and only within a page
        // in the order given.
        for (const FormField& field : fields) {
            if (field.page != p)
                continue;
            const qsizetype widget = objects.size() + 1;
            const QByteArray shown =
                "/Tx BMC BT /Helv 12 Tf 2 10 Td (" + escapePdfString(field.value) + ") Tj ET EMC";
            // Field and widget share one dictionary, so the same reference serves the page's
            // /Annots and the form's /Fields. The appearance is the very next object, hence widget
            // + 1.
            objects.append("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + escapePdfString(field.name) +
                           ") /V (" + escapePdfString(field.value) + ") /Rect [150 " + number(y) + " 400 " +
                           number(y + 30) + "] /F 4 /P " + ref(page) + " /DA (/Helv 12 Tf 0 g) /AP << /N " +
                           ref(widget + 1) + " >> >>");
            // The box of 250 by 30 equals the widget's rectangle, from 150 to 400 and 30 high, so
            // the appearance is shown unscaled.
            objects.append(
                "<< /Type /XObject /Subtype /Form /BBox [0 0 250 30] /Resources << /Font << /Helv 3 0 R "
                ">> >> /Length " +
                QByteArray::number(shown.size()) + " >>\nstream\n" + shown + "\nendstream");
            content +=
                "BT /F1 12 Tf 72 " + number(y + 10) + " Td (" + escapePdfString(field.name) + ":) Tj ET\n";
            annots += ref(widget) + ' ';
            fieldRefs += ref(widget) + ' ';
            y -= 50;
        }
        // The content is appended right after this, so its number is the present size plus one;
        // nothing may be appended in between.
        objects[page - 1] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 "
            "R >> >> /Contents " +
            ref(objects.size() + 1) + " /Annots [" + annots + "] >>";
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream");
        kids += ref(page) + ' ';
    }
    // The default resources give /Helv for the /DA strings, which name the font but cannot refer
    // to an object.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fieldRefs +
                 "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    return pdfOf(objects);
}

QByteArray numberedPdf(int count, QSizeF pageSize)
{
    QList<Page> pages;
    for (int i = 1; i <= count; ++i)
        pages.append(linesPage({QStringLiteral("Page %1").arg(i)}, 12, pageSize));
    return miniPdf(pages);
}

// The same size and seed give the same picture, since the random numbers are drawn in a fixed
// order, one per pixel, row by row.
QImage photo(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // From -12 to 11, and the same for all three channels, so the grain changes brightness
            // rather than hue. At x = 0 red lies between 48 and 71.
            const int grain = int(random.bounded(24)) - 12;
            const int r = std::clamp(60 + 150 * x / width + grain, 0, 255);
            const int g = std::clamp(90 + 120 * y / height + grain, 0, 255);
            const int b = std::clamp(200 - 100 * (x + y) / (width + height) + grain, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// A HEIC photo whose pixels are stored as given, with the orientation tag `orientation`.
bool writeHeic(const QString& path, const QImage& stored, int orientation)
{
    const QImage rgb = stored.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)
            .code)
        return false;
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // The plane's rows may be longer than the pixels in them, so each is placed by the stride
    // libheif reports.
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // Without an encoder the work is skipped, but the context and image below are still released.
    bool ok =
        heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->image_orientation = heif_orientation(orientation);
        ok = heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path.toLocal8Bit().constData()).code == heif_error_Ok;
        heif_encoding_options_free(options);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    heif_image_release(image);
    return ok;
}

QByteArray qtPdf(const QList<QStringList>& pages, double pointSize)
{
    QByteArray bytes;
    {
        // The inner block matters: at its end the painter, the writer and the buffer are destroyed
        // in that order, which finishes the PDF in `bytes` before it is returned.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so positions and line steps agree
        // with pointSize. Here y runs downwards from the top.
        writer.setResolution(72);
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSizeF(pointSize);
        painter.setFont(font);
        for (int p = 0; p < pages.size(); ++p) {
            // The writer already begins with a page, so one is added only between entries; an
            // empty list still gives one blank page.
            if (p > 0)
                writer.newPage();
            double y = 72;
            for (const QString& line : pages[p]) {
                painter.drawText(QPointF(40, y), line);
                y += pointSize * 1.5;
            }
        }
    }
    return bytes;
}

// An existing file is emptied first. A write that took only part of the bytes counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    // False when the program could not be started or took over two minutes; the result then keeps
    // exit code -1 and empty output.
    if (!process.waitForFinished(120000))
        return result;
    // A crashed program may leave a meaningless exit code, so it is reported as -1 too, though its
    // output is kept.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

namespace {

// qpdf takes flag and password as one argument, whereas the poppler tools take "-upw" and the
// password as two, which is why pageCount and pageText build their own.
QStringList withPassword(const QString& password, const QString& flag)
{
    return password.isEmpty() ? QStringList() : QStringList{flag + password};
}

QString pdfinfo(const QString& pdf, const QStringList& extra)
{
    const Run r = run(QStringLiteral("pdfinfo"), extra + QStringList{pdf});
    // An empty string on failure matches no pattern, so callers fall through to their own value
    // for "unknown".
    return r.exitCode == 0 ? QString::fromUtf8(r.out) : QString();
}

} // namespace

int pageCount(const QString& pdf, const QString& password)
{
    QStringList args;
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    const QString info = pdfinfo(pdf, args);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QSizeF pageSize(const QString& pdf, int page)
{
    const QString info = pdfinfo(
        pdf, {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page)});
    // Given a page range, pdfinfo puts the page number in the line, as in "Page    1 size: 595 x
    // 842 pts", and the pattern relies on that number. Without a match the size returned is
    // invalid.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

QString pageText(const QString& pdf, int page, const QString& password)
{
    QStringList args{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                     QString::number(page)};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    // The "-" sends the text to standard output instead of a file beside the PDF.
    args << pdf << QStringLiteral("-");
    const Run r = run(QStringLiteral("pdftotext"), args);
    // Trimming also drops the form feed pdftotext puts after a page. The exit code is not looked
    // at, so an empty result may mean a blank page or a failed run.
    return QString::fromUtf8(r.out).trimmed();
}

bool qpdfCheck(const QString& pdf, const QString& password)
{
    const Run r = run(QStringLiteral("qpdf"), withPassword(password, QStringLiteral("--password=")) +
                                                  QStringList{QStringLiteral("--check"), pdf});
    return r.exitCode == 0 && !r.out.contains("WARNING") && !r.err.contains("WARNING");
}

QList<FormField> formFields(const QString& pdf)
{
    const Run r =
        run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=acroform"), pdf});
    QList<FormField> fields;
    // Qt returns an empty value for a missing key or output that is not JSON, so the chain needs
    // no checks and ends in an empty list.
    const QJsonArray list =
        QJsonDocument::fromJson(r.out).object().value("acroform").toObject().value("fields").toArray();
    for (const QJsonValue entry : list) {
        const QJsonObject field = entry.toObject();
        QString value = field.value("value").toString();
        // Text strings come as "u:" followed by the text.
        if (value.startsWith(QStringLiteral("u:")))
            value = value.mid(2);
        fields.append({field.value("fullname").toString(), value, field.value("pageposfrom1").toInt()});
    }
    return fields;
}

QString encryption(const QString& pdf, const QString& password)
{
    const Run r = run(QStringLiteral("qpdf"), withPassword(password, QStringLiteral("--password=")) +
                                                  QStringList{QStringLiteral("--show-encryption"), pdf});
    // Both streams are joined, so when qpdf refuses the file its message is in the result.
    return QString::fromUtf8(r.out + r.err);
}

bool encryptWithQpdf(const QString& in, const QString& out, const QString& userPassword,
                     const QString& ownerPassword, const QStringList& key)
{
    // Both passwords are positional, so an empty one must still be passed. The "--" ends the
    // encryption options: --encrypt user owner 256 -- in out.
    const Run r =
        run(QStringLiteral("qpdf"), QStringList{QStringLiteral("--encrypt"), userPassword, ownerPassword} +
                                        key + QStringList{QStringLiteral("--"), in, out});
    return r.exitCode == 0;
}

bool compactWithQpdf(const QString& in, const QString& out)
{
    // Without --recompress-flate qpdf would leave streams that are already Flate as they are, and
    // the level would not touch them.
    return run(QStringLiteral("qpdf"),
               {QStringLiteral("--object-streams=generate"), QStringLiteral("--compress-streams=y"),
                QStringLiteral("--recompress-flate"), QStringLiteral("--compression-level=9"), in, out})
               .exitCode == 0;
}

QStringList entries(const QString& folder)
{
    // On Unix the System flag adds entries such as broken links and sockets, which would otherwise
    // go unlisted.
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

// Levenshtein distance that keeps one row of the table. "abc" against "abd" gives 1/3; "a" against
// "xyz" gives 3, so the rate can exceed 1.
double errorRate(const QString& expected, const QString& found)
{
    auto bare = [](const QString& s) {
        QList<char32_t> out;
        // Compared by code point, so a character that takes two UTF-16 units counts as one error,
        // not two.
        for (const char32_t c : s.toUcs4())
            if (!QChar::isSpace(c))
                out.append(c);
        return out;
    };
    const QList<char32_t> a = bare(expected);
    const QList<char32_t> b = bare(found);
    QList<qsizetype> row(b.size() + 1);
    // Row 0: reaching the first j found characters from nothing takes j insertions.
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[j];
            // The cheapest of leaving out an expected character, adding a found one, or matching
            // or replacing. row[j] still holds the previous row here and row[j - 1] already the
            // current one, so the loop must run upwards.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The old row[j] was saved before being overwritten, as the next column needs it as
            // its diagonal.
            diagonal = above;
        }
    }
    // The divisor is at least 1, so with an empty expected text the result is the number of found
    // characters, and 0 if both are empty.
    return double(row[b.size()]) / double(std::max<qsizetype>(1, a.size()));
}

} // namespace fixtures
