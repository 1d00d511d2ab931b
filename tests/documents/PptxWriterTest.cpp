/*
 * Exercises the PPTX writer at two levels: the slide size worked out from a page's size in points,
 * and a whole package built from three solid-colour pages. The package is held in memory for
 * reading single entries and also written to a temporary file, because the Python and LibreOffice
 * helpers take a path. XML parts are compared as complete strings, so a change in attribute order,
 * ids or whitespace fails here even when the XML means the same. Python 3 is needed for the entry
 * list, while the LibreOffice rendering at the end is skipped when that tool is absent.
 */
#include "DocFixtures.h"

#include "documents/OfficePPTX.h"
#include "platform/ZipReader.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The newline after the declaration is part of the expected text, since each part is compared
// character by character.
const QString kHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString kNs =
    QStringLiteral("xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"");

QByteArray png(QColor color, QSize size)
{
    // RGB32 has no transparency, so the fill is opaque and the colour read back from a rendered
    // page doesn't depend on a background.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device that is open for writing; the buffer then writes straight into
    // bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A package that doesn't open and an entry that can't be read both give an empty string, so a
// missing part shows up as a failed comparison with the expected XML.
QString entry(const QByteArray& package, const QString& name)
{
    const auto zip = platform::ZipReader::open(package);
    return zip ? QString::fromUtf8(zip->read(name, 1 << 24).value_or(QByteArray())) : QString();
}

QStringList names(const QString& path)
{
    // The script prints the names last: a bad checksum or a part that isn't well-formed XML raises
    // first, which leaves the list empty and fails the caller's comparison. namelist() keeps the
    // order of the archive's directory, so the order of entries is tested too.
    const QString out = QString::fromUtf8(
        run(QStringLiteral("python3"), {QStringLiteral("-c"),
                                        QStringLiteral("import zipfile,sys,xml.dom.minidom as m\n"
                                                       "z=zipfile.ZipFile(sys.argv[1])\n"
                                                       "assert z.testzip() is None\n"
                                                       "[m.parseString(z.read(n)) for n in z.namelist() if "
                                                       "n.endswith('.xml') or n.endswith('.rels')]\n"
                                                       "print('\\n'.join(z.namelist()))"),
                                        path})
            .out);
    return out.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(PptxWriter, SlideSizeComesFromTheFirstPageAndStaysInTheFormatsRange)
{
    // One point is 12700 EMU, so 595 x 842 gives 7556500 x 10693400. Each side must lie between
    // 914400 (72 points) and 51206400 (4032 points). For 8000 x 4000 the width would be 101600000,
    // so both sides shrink by 0.504 to 51206400 x 25603200.
    const struct {
        QSizeF points;
        OfficePPTX::SlideSize emu;
    } cases[] = {
        {{595, 842}, {7556500, 10693400}},
        {{842, 595}, {10693400, 7556500}},
        {{720, 540}, {9144000, 6858000}},
        {{8000, 4000}, {51206400, 25603200}}, // too wide: scaled down, proportions kept
        {{36, 72}, {914400, 1828800}},        // too small: scaled up
        {{10000, 10}, {51206400, 914400}},    // too thin for both limits: each clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfficePPTX::slideSize(c.points), c.emu) << c.points.width() << "x" << c.points.height();
}

// Eighteen is nine fixed parts plus a slide, its relationships and its image for each of the three
// pages.
TEST(PptxWriter, ThreePagesGiveEighteenEntriesInOrder)
{
    QList<OfficePPTX::Page> pages;
    for (const QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        pages.append({png(c, {119, 168}), QSizeF(595, 842)});
    pages[1].size = QSizeF(842, 595); // landscape: still the first page's size
    const auto package = OfficePPTX::build(pages);
    // The checks below dereference the package, so the test has to stop here if nothing was built.
    ASSERT_TRUE(package);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("讲义.pptx"));
    writeFile(path, *package);
    QStringList expected = {QStringLiteral("[Content_Types].xml"),
                            QStringLiteral("_rels/.rels"),
                            QStringLiteral("ppt/presentation.xml"),
                            QStringLiteral("ppt/_rels/presentation.xml.rels"),
                            QStringLiteral("ppt/theme/theme1.xml"),
                            QStringLiteral("ppt/slideMasters/slideMaster1.xml"),
                            QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
                            QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
                            QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels")};
    for (int k = 1; k <= 3; ++k)
        expected << QStringLiteral("ppt/slides/slide%1.xml").arg(k)
                 << QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(k)
                 << QStringLiteral("ppt/media/image%1.png").arg(k);
    EXPECT_EQ(names(path), expected);

    // Slide ids count from 256, and rId1 belongs to the master, so slide k has id 255 + k and
    // relationship k + 1: slide 3 is 258 with rId4. The theme follows the last slide, as rId5
    // here, and moves when the number of pages changes.
    EXPECT_EQ(entry(*package, QStringLiteral("ppt/presentation.xml")),
              kHead + QStringLiteral("<p:presentation ") + kNs +
                  QStringLiteral(
                      "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                      "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/>"
                      "<p:sldId id=\"258\" r:id=\"rId4\"/></p:sldIdLst><p:sldSz cx=\"7556500\" "
                      "cy=\"10693400\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"));
    const QString rel =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    // arg() replaces every %1 in the literal and binds before the +, so kHead is left out of the
    // substitution.
    EXPECT_EQ(
        entry(*package, QStringLiteral("ppt/_rels/presentation.xml.rels")),
        kHead +
            QStringLiteral(
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"%1slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"%1slide\" Target=\"slides/slide1.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"%1slide\" Target=\"slides/slide2.xml\"/>"
                "<Relationship Id=\"rId4\" Type=\"%1slide\" Target=\"slides/slide3.xml\"/>"
                "<Relationship Id=\"rId5\" Type=\"%1theme\" Target=\"theme/theme1.xml\"/>"
                "</Relationships>")
                .arg(rel));
    EXPECT_EQ(entry(*package, QStringLiteral("ppt/slides/_rels/slide2.xml.rels")),
              kHead +
                  QStringLiteral(
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"%1slideLayout\" "
                      "Target=\"../slideLayouts/slideLayout1.xml\"/>"
                      "<Relationship Id=\"rId2\" Type=\"%1image\" Target=\"../media/image2.png\"/>"
                      "</Relationships>")
                      .arg(rel));
    // Slide 2 comes from the landscape page, yet its picture is expected at 7556500 x 10693400,
    // the full slide size taken from page one.
    const QString slide2 = entry(*package, QStringLiteral("ppt/slides/slide2.xml"));
    EXPECT_EQ(
        slide2,
        kHead + QStringLiteral("<p:sld ") + kNs +
            QStringLiteral(
                "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
                "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr><p:pic>"
                "<p:nvPicPr><p:cNvPr id=\"2\" name=\"页面\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/>"
                "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch>"
                "<a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                "<a:ext cx=\"7556500\" cy=\"10693400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
                "</a:prstGeom></p:spPr></p:pic></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/>"
                "</p:clrMapOvr></p:sld>"));
    EXPECT_TRUE(
        entry(*package, QStringLiteral("ppt/theme/theme1.xml")).contains(QStringLiteral("name=\"闲庭\"")));
    // The PNG must come back byte for byte, so the writer may not re-encode it. Entry names count
    // from 1 and the list from 0, hence image3 against pages[2].
    EXPECT_EQ(platform::ZipReader::open(*package)->read(QStringLiteral("ppt/media/image3.png"), 1 << 20),
              pages[2].png);
    // No pages means no package, not an empty presentation.
    EXPECT_FALSE(OfficePPTX::build({}));

    // The skip leaves the test at once, so it stands after the checks that need no LibreOffice.
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString pdf = convertWithLibreOffice(path, dir.path());
    EXPECT_EQ(pageCount(pdf), 3);
    // The slide size goes back to points through another program's units, so a difference of up to
    // one point is accepted.
    EXPECT_NEAR(pageSize(pdf, 1).width(), 595, 1);
    EXPECT_NEAR(pageSize(pdf, 1).height(), 842, 1);
    const QImage second = renderPage(pdf, 2, 20);
    ASSERT_FALSE(second.isNull());
    // Page 2 was filled with pure green; a green centre shows that the picture is really drawn and
    // that the slides kept their order. Thresholds leave room for small colour shifts in
    // conversion and rendering.
    const QColor middle = second.pixelColor(second.width() / 2, second.height() / 2);
    EXPECT_GT(middle.green(), 200);
    EXPECT_LT(middle.red(), 60);
}
