// Writes the seed inputs that the tests' own fixtures make into the fuzz corpora:
//   fuzz_write_seeds <corpus folder>
// Documents, PDFs, pictures and sealed download bodies; the text seeds are kept as written files. A
// developer tool: run it once after a fixture changes, look at what changed and commit it.
#include "PackageParts.h"
#include "documents/DocFixtures.h"
#include "documents/PdfBuilder.h"
#include "documents/PdfFixtures.h"
#include "lan/SealedStream.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString root;
int failures = 0;

void put(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(root + u'/' + target);
    if (bytes.isEmpty() || !fixtures::writeFile(root + u'/' + target + u'/' + name, bytes)) {
        std::fprintf(stderr, "not written: %s/%s\n", qPrintable(target), qPrintable(name));
        ++failures;
    }
}

QByteArray fileBytes(const QString& path)
{
    return testsupport::readFile(path);
}

// A small picture with colour, an edge and some transparency, so decoders take their usual paths.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200, 255));
    QPainter painter(&image);
    painter.fillRect(QRect(width / 4, 0, width / 2, height / 2), QColor(220, 60, 40, 160));
    painter.setPen(Qt::white);
    painter.drawLine(0, height - 1, width - 1, 0);
    return image;
}

QByteArray encoded(const QImage& image, const char* format,
                   std::optional<QImageIOHandler::Transformations> turn = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (turn)
        writer.setTransformation(*turn);
    return writer.write(image) ? bytes : QByteArray();
}

// The key the sealed-frames target opens with.
platform::SymmetricKey frameKey()
{
    std::array<unsigned char, 32> raw{};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(0x40 + i);
    return platform::SymmetricKey(raw);
}

void sealedFrames()
{
    platform::AesGcm gcm(frameKey());
    QByteArray body;
    for (const QByteArray& chunk : {QByteArray("第一块"), QByteArray(300, 'x'), QByteArray("end")})
        body += *lan::sealFrame(gcm, chunk);
    // Mode byte 0: the body in pieces of one byte; 30: pieces of 16.
    put("sealed_frames", "three-frames-bytewise", QByteArray(1, '\0') + body);
    put("sealed_frames", "three-frames-16", QByteArray(1, char(30)) + body);
    put("sealed_frames", "empty-frame", QByteArray(1, char(8)) + *lan::sealFrame(gcm, QByteArray()));
    // Odd mode bytes: plaintext that the target seals itself.
    put("sealed_frames", "plain", QByteArray(1, char(7)) + QByteArray("\x05hello\x02ok\x10sixteen bytes..."));
}

void documents(const QString& work)
{
    put("docx", "sample.docx", fixtures::sampleDocx());
    put("word_xml", "sample-2003.xml", fixtures::sampleWordXml2003());
    put("word_xml", "sample-flat.xml", fixtures::sampleFlatOpc());
    put("odt", "sample.odt", fixtures::sampleOdt());
    put("rtf", "sample.rtf", fixtures::sampleRtf());
    put("html", "sample.html", fixtures::sampleHtml());
    // Word 97 as LibreOffice writes it, from the same sample.
    const QString rtf = work + QStringLiteral("/sample.rtf");
    fixtures::writeFile(rtf, fixtures::sampleRtf());
    put("word_binary", "sample.doc",
        fileBytes(fixtures::convertWithLibreOffice(rtf, work, QStringLiteral("doc"))));
    // Each part of a whole package, as it is: the part targets start from these.
    const auto partSeeds = [](const QString& target, const QList<packageparts::Part>& parts) {
        for (int slot = 0; slot < parts.size(); ++slot) {
            QString name = parts.at(slot).name;
            put(target, name.replace(u'/', u'-'), packageparts::input(slot, parts.at(slot).xml));
        }
    };
    partSeeds(QStringLiteral("docx_parts"), packageparts::docxParts());
    partSeeds(QStringLiteral("odt_parts"), packageparts::odtParts());
    // Word 97 with lists, a table, headers and footers, notes and frames, as LibreOffice writes it from
    // the other formats' packages.
    const std::pair<const char*, QByteArray> sources[] = {
        {"parts.docx",
         packageparts::package(packageparts::docxParts(), 0, packageparts::docxParts().at(0).xml, false)},
        {"parts.odt",
         packageparts::package(packageparts::odtParts(), 0, packageparts::odtParts().at(0).xml, true)},
        {"sample.odt", fixtures::sampleOdt()},
    };
    for (const auto& [name, bytes] : sources) {
        const QString source = work + u'/' + QLatin1String(name);
        fixtures::writeFile(source, bytes);
        const QString converted = fixtures::convertWithLibreOffice(source, work, QStringLiteral("doc"));
        put("word_binary", QString::fromLatin1(name).replace(u'.', u'-') + QStringLiteral(".doc"),
            fileBytes(converted));
    }
}

// Small pictures of every colour space, drawn every way compression follows: on the page, in a form, as a
// pattern's cell, in an annotation's appearance, in a soft mask's group, in a Type 3 glyph, and inline.
QByteArray picturesEveryWay()
{
    using fixtures::PdfBuilder;
    PdfBuilder b;
    QByteArray names;
    QByteArray content;
    int i = 0;
    for (const fixtures::ColourPicture& c : fixtures::colourPictures()) {
        const QByteArray name = "/P" + QByteArray::number(i);
        names += name + ' ' + PdfBuilder::ref(c.build(b, picture(16, 12))) + ' ';
        content += "q 40 0 0 30 " + QByteArray::number(10 + 45 * i++) + " 10 cm " + name + " Do Q\n";
    }
    const QByteArray xobjects = "/XObject << " + names + ">>";
    const int form =
        b.stream("/Type /XObject /Subtype /Form /Group << /S /Transparency >> /BBox [0 0 100 75] "
                 "/Matrix [2 0 0 2 0 0] /Resources << " +
                     xobjects + " >>",
                 "q 100 0 0 75 0 0 cm /P0 Do Q");
    const int cell =
        b.stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 40] /XStep 50 "
                 "/YStep 40 /Resources << " +
                     xobjects + " >>",
                 "q 50 0 0 40 0 0 cm /P1 Do Q");
    const int stamp = b.add("<< /Type /Annot /Subtype /Stamp /Rect [300 300 500 450] /AP << /N " +
                            PdfBuilder::ref(form) + " >> >>");
    const int glyph = b.stream({}, "1000 0 d0 q 1000 0 0 750 0 0 cm /P2 Do Q");
    const int font =
        b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 750] /FontMatrix [0.001 0 0 0.001 0 0] "
              "/CharProcs << /a " +
              PdfBuilder::ref(glyph) +
              " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] "
              "/Resources << " +
              xobjects + " >> >>");
    content += "/Fm Do q /Pattern cs /C0 scn 50 100 200 150 re f Q q /G0 gs 0 0 1 rg 0 0 100 100 re f Q "
               "BT /T3 40 Tf 300 100 Td (a) Tj ET q 30 0 0 20 300 200 cm BI /W 4 /H 2 /BPC 8 /CS /RGB ID\n" +
               QByteArray(24, 'x') + "\nEI Q\n";
    b.page(content,
           xobjects.chopped(2) + "/Fm " + PdfBuilder::ref(form) + " >> /Pattern << /C0 " +
               PdfBuilder::ref(cell) + " >> /ExtGState << /G0 << /SMask << /S /Luminosity /G " +
               PdfBuilder::ref(form) + " >> >> >> /Font << /T3 " + PdfBuilder::ref(font) + " >>",
           {595, 842}, "/UserUnit 2 /Annots [" + PdfBuilder::ref(stamp) + "]");
    return b.pdf();
}

// A document of two pages with what merge carries along: labels, or an outline, named destinations and
// a link between its pages.
QByteArray navigable(bool labels)
{
    using fixtures::PdfBuilder;
    PdfBuilder b;
    const QByteArray font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    const int link = b.reserve();
    const int first = b.page("BT /F1 24 Tf 72 700 Td (One) Tj ET", font, {595, 842}, "/Annots [" + PdfBuilder::ref(link) + "]");
    const int second = b.page("BT /F1 24 Tf 72 700 Td (Two) Tj ET", font);
    const QByteArray toSecond = "[" + PdfBuilder::ref(second) + " /Fit]";
    b.set(link, "<< /Type /Annot /Subtype /Link /Rect [72 690 200 730] /Dest (two) >>");
    if (labels) {
        b.setCatalog("/PageLabels << /Nums [0 << /S /r >>] >>");
        return b.pdf();
    }
    const int outline = b.reserve();
    const int entry = b.add("<< /Title (Two) /Parent " + PdfBuilder::ref(outline) + " /Dest " + toSecond + " >>");
    b.set(outline, "<< /Type /Outlines /First " + PdfBuilder::ref(entry) + " /Last " + PdfBuilder::ref(entry) +
                       " /Count 1 >>");
    b.setCatalog("/Outlines " + PdfBuilder::ref(outline) + " /Names << /Dests << /Names [(two) " + toSecond +
                 "] >> >> /Dests << /one [" + PdfBuilder::ref(first) + " /Fit] >>");
    return b.pdf();
}

// Pairs of documents for merge, one after the other: labelled with unlabelled (both ways), an outline
// and named destinations with a form.
void mergePairs()
{
    const QByteArray labelled = navigable(true);
    const QByteArray plain = fixtures::miniPdf({fixtures::linesPage({"One"}), fixtures::linesPage({"Two"})});
    put("pdf_merge", "labelled-plain.pdf", labelled + plain);
    put("pdf_merge", "plain-labelled.pdf", plain + labelled);
    put("pdf_merge", "outline-form.pdf", navigable(false) + fixtures::formPdf({{"name", "Alice", 1}}));
}

void pdfs(const QString& work)
{
    put("pdf", "lines.pdf",
        fixtures::miniPdf({fixtures::linesPage({"First line of the page", "Second line"})}));
    fixtures::Page rotated = fixtures::linesPage({"Turned"}, 18, {300, 200});
    rotated.rotate = 90;
    rotated.texts.append({"Bold", 10, 20, 20, true});
    put("pdf", "rotated-inherited.pdf", fixtures::miniPdf({rotated}, true));
    fixtures::Page pictured = fixtures::linesPage({"A picture"}, 12, {200, 200});
    pictured.images.append({fixtures::photo(8, 6), QRectF(20, 20, 80, 60)});
    put("pdf", "picture.pdf", fixtures::miniPdf({pictured}));
    put("pdf_compress", "picture.pdf", fixtures::miniPdf({pictured}));
    put("pdf", "qt-cjk.pdf", fixtures::qtPdf({{QStringLiteral("中文一行")}}, 11));
    const QString plain = work + QStringLiteral("/plain.pdf");
    const QString locked = work + QStringLiteral("/locked.pdf");
    fixtures::writeFile(plain, fixtures::miniPdf({fixtures::linesPage({"Locked"})}));
    fixtures::encryptWithQpdf(plain, locked, QString());
    put("pdf", "locked-empty-user-password.pdf", fileBytes(locked));
    put("pdf_compress", "pictures-every-way.pdf", picturesEveryWay());
    mergePairs();
}

void pictures(const QString& work)
{
    const QImage small = picture(12, 8);
    put("image", "small.png", encoded(small, "png"));
    put("image", "small.jpg", encoded(small, "jpeg"));
    put("image", "turned.jpg", encoded(small, "jpeg", QImageIOHandler::TransformationRotate90));
    put("image", "small.bmp", encoded(small, "bmp"));
    put("image", "small.ppm", encoded(small, "ppm"));
    put("image", "small.xpm", encoded(small.convertToFormat(QImage::Format_Indexed8), "xpm"));
    put("image", "small.ico", encoded(small, "ico"));
    put("image", "small.tif", encoded(small, "tiff"));
    put("image", "small.webp", encoded(small, "webp"));
    for (const auto& [name, orientation] : {std::pair{"small.heic", 1}, std::pair{"turned.heic", 6}}) {
        const QString path = work + u'/' + QLatin1String(name);
        if (fixtures::writeHeic(path, picture(16, 16), orientation))
            put("heif", QLatin1String(name), fileBytes(path));
        else
            put("heif", QLatin1String(name), {});
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_write_seeds <corpus folder>\n");
        return 2;
    }
    root = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    testsupport::isolateHome(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir work;
    sealedFrames();
    documents(work.path());
    pdfs(work.path());
    pictures(work.path());
    return failures == 0 ? 0 : 1;
}
