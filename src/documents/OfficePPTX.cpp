/*
 * Builds a PowerPoint package in memory in which each page picture fills one slide. The size of
 * the first page is turned into a slide size in EMU, small builders write the XML of each part,
 * and build() adds those parts, their relationship files and the PNG bytes to one zip. The parts
 * refer to each other only through relationship ids, so an id written in a part's XML and the one
 * in its .rels file have to be changed together. Slides, layout and master carry no text; the
 * layout and the master are there because the format requires them beneath a slide.
 */
#include "documents/OfficePPTX.h"

#include "documents/DocxWriter.h"
#include "documents/Zip.h"

#include <cmath>

namespace OfficePPTX {
namespace {

// Spliced into the root tags of the presentation, master, layout and slide, which use the a:, r:
// and p: prefixes. It is a namespace-scope object, so slideMaster() and slideLayout() must not be
// called while another source file's globals are still being initialised: their cached text would
// keep whatever this holds at that moment.
const QString kNamespaces =
    QStringLiteral("xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"");
const QString kRelType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// Turns a root element into a whole XML part by putting the shared declaration in front. The body
// must not bring a declaration of its own, since XML allows one only at the very start.
QString part(const QString& body)
{
    return QString::fromUtf16(OfficeCore::kXmlDeclaration) + body;
}

// One link from a part to another, written as an entry of the first part's .rels file.
struct Rel {
    // Unique within its own .rels file only; rId1 means something different in each of them.
    QString id;
    // Just the last word of the type, such as "slide"; relationships() puts kRelType before it.
    QString type;
    // Relative to the folder of the part that owns the .rels file, hence the "../" in targets of
    // masters, layouts and slides.
    QString target;
};

// Values go into the attributes unescaped, so ids, types and targets must hold no XML special
// characters; the callers here pass only fixed names and numbers.
QString relationships(const QList<Rel>& rels)
{
    QString out = QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    // The four-text form of arg() fills all places in one pass, so a percent sign inside a value
    // would not be taken for another place.
    for (const Rel& r : rels)
        out += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2%3\" Target=\"%4\"/>")
                   .arg(r.id, kRelType, r.type, r.target);
    return part(out + QStringLiteral("</Relationships>"));
}

// The group shape tree every master, layout and slide begins with; `picture` goes after its
// properties.
QString shapeTree(const QString& picture = {})
{
    // The group takes shape id 1, and slide() gives its picture id 2, because shape ids must
    // differ within one slide.
    return QStringLiteral(
               "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
               "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" "
               "y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>") +
           picture + QStringLiteral("</p:spTree>");
}

// Gives the type of each part in the package. Relationship files and pictures are covered by their
// extension; the other XML parts need an entry by name, as the default for "xml" says only that
// they are XML.
QString contentTypes(int n)
{
    QString out =
        QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                       "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
                       "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
                       "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
                       "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.theme+xml\"/>");
    for (int k = 1; k <= n; ++k)
        out += QStringLiteral("<Override PartName=\"/ppt/slides/slide%1.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>")
                   .arg(k);
    return part(out + QStringLiteral("</Types>"));
}

// Lists the master and the slides in showing order. The ids follow the numbering build() uses for
// presentationRels: rId1 is the master and slide k is rId(k+1).
QString presentation(int n, SlideSize size)
{
    QString out = QStringLiteral("<p:presentation ") + kNamespaces +
                  QStringLiteral("><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                                 "</p:sldMasterIdLst><p:sldIdLst>");
    // Slide ids must be at least 256, so slide 1 gets id 256 with rId2 and slide 3 gets id 258
    // with rId4.
    for (int k = 1; k <= n; ++k)
        out += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"/>").arg(255 + k).arg(k + 1);
    return part(out + QStringLiteral("</p:sldIdLst><p:sldSz cx=\"%1\" cy=\"%2\"/><p:notesSz cx=\"6858000\" "
                                     "cy=\"9144000\"/></p:presentation>")
                          .arg(size.cx)
                          .arg(size.cy));
}

QString theme()
{
    const QString fonts = QStringLiteral("<a:latin typeface=\"Helvetica\"/><a:ea typeface=\"PingFang SC\"/>"
                                         "<a:cs typeface=\"\"/>");
    // phClr stands for the colour of whichever shape uses the style.
    const QString fill = QStringLiteral("<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>");
    QString lines;
    // Widths in EMU, 12700 to a point: 0.5, 1 and 1.5 points. The format wants at least three
    // entries in each style list, which is also why the fills and effects below are repeated three
    // times.
    for (const char* w : {"6350", "12700", "19050"})
        lines +=
            QStringLiteral("<a:ln w=\"%1\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">").arg(QLatin1String(w)) +
            fill + QStringLiteral("<a:prstDash val=\"solid\"/></a:ln>");
    const QString effect = QStringLiteral("<a:effectStyle><a:effectLst/></a:effectStyle>");
    return part(
        QStringLiteral(
            "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"闲庭\">"
            "<a:themeElements><a:clrScheme name=\"闲庭\">"
            "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
            "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
            "<a:dk2><a:srgbClr val=\"1A1A1A\"/></a:dk2><a:lt2><a:srgbClr val=\"F5F5F5\"/></a:lt2>"
            "<a:accent1><a:srgbClr val=\"8C1F28\"/></a:accent1><a:accent2><a:srgbClr "
            "val=\"C8A24A\"/></a:accent2>"
            "<a:accent3><a:srgbClr val=\"4A6FA5\"/></a:accent3><a:accent4><a:srgbClr "
            "val=\"5B8C5A\"/></a:accent4>"
            "<a:accent5><a:srgbClr val=\"8A6BAE\"/></a:accent5><a:accent6><a:srgbClr "
            "val=\"C97B4A\"/></a:accent6>"
            "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr "
            "val=\"954F72\"/></a:folHlink>"
            "</a:clrScheme><a:fontScheme name=\"闲庭\"><a:majorFont>") +
        fonts + QStringLiteral("</a:majorFont><a:minorFont>") + fonts +
        QStringLiteral("</a:minorFont></a:fontScheme><a:fmtScheme name=\"闲庭\"><a:fillStyleLst>") +
        fill.repeated(3) + QStringLiteral("</a:fillStyleLst><a:lnStyleLst>") + lines +
        QStringLiteral("</a:lnStyleLst><a:effectStyleLst>") + effect.repeated(3) +
        QStringLiteral("</a:effectStyleLst><a:bgFillStyleLst>") + fill.repeated(3) +
        QStringLiteral(
            "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/>"
            "</a:theme>"));
}

// The XML is the same for every slide: rId2 is looked up in each slide's own .rels file, which
// names that slide's picture. The picture is stretched over the whole slide, whatever its own
// proportions.
QString slide(SlideSize size)
{
    const QString picture =
        QStringLiteral(
            "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"页面\"/><p:cNvPicPr><a:picLocks "
            "noChangeAspect=\"1\"/>"
            "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/>"
            "</a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/>"
            "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>")
            .arg(size.cx)
            .arg(size.cy);
    return part(QStringLiteral("<p:sld ") + kNamespaces + QStringLiteral("><p:cSld>") + shapeTree(picture) +
                QStringLiteral("</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>"));
}

} // namespace

// Converts points to EMU at 12700 each, so a page of 595 x 842 points becomes 7556500 x 10693400
// before the limits apply. One scale serves both sides, which keeps the proportions as long as
// both limits can be met.
SlideSize slideSize(QSizeF points)
{
    double cx = std::round(points.width() * 12700);
    double cy = std::round(points.height() * 12700);
    // Written as !(cx > 0) so that NaN is caught along with zero and negative sizes; such a page
    // gets the smallest square slide.
    if (!(cx > 0) || !(cy > 0) || !std::isfinite(cx) || !std::isfinite(cy))
        return {kMinSlideEmu, kMinSlideEmu};
    const double min = double(kMinSlideEmu);
    const double max = double(kMaxSlideEmu);
    double scale = 1;
    if (cx > max || cy > max)
        scale = std::min(max / cx, max / cy);
    // This scale replaces the one above and is worked out from the unscaled sides. With cx at
    // twice the maximum and cy at 1.5 times the minimum, the first scale of 0.5 leaves cy at 0.75
    // of the minimum; the new scale of 2/3 lifts cy to the minimum but puts cx at 4/3 of the
    // maximum, which the clamp then cuts.
    if (cx * scale < min || cy * scale < min)
        scale = std::max(min / cx, min / cy);
    // A page too long and thin for both limits at once keeps the limits, not its proportions.
    return {qint64(std::clamp(std::round(cx * scale), min, max)),
            qint64(std::clamp(std::round(cy * scale), min, max))};
}

const QString& slideMaster()
{
    // Made at the first call and kept, as nothing in it depends on the pages. The layout's id
    // continues from the master's 2147483648 in presentation(), because masters and layouts share
    // one range of ids that must not repeat.
    static const QString xml =
        part(QStringLiteral("<p:sldMaster ") + kNamespaces + QStringLiteral("><p:cSld>") + shapeTree() +
             QStringLiteral(
                 "</p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                 "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                 "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst>"
                 "<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>"));
    return xml;
}

const QString& slideLayout()
{
    static const QString xml =
        part(QStringLiteral("<p:sldLayout ") + kNamespaces +
             QStringLiteral(" type=\"blank\" preserve=\"1\"><p:cSld name=\"空白\">") + shapeTree() +
             QStringLiteral("</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>"));
    return xml;
}

std::optional<QByteArray> build(const QList<Page>& pages)
{
    if (pages.isEmpty())
        return std::nullopt;
    const int n = int(pages.size());
    // A presentation has a single slide size, so the first page decides it for all the slides.
    const SlideSize size = slideSize(pages.first().size);

    QList<Rel> presentationRels{{QStringLiteral("rId1"), QStringLiteral("slideMaster"),
                                 QStringLiteral("slideMasters/slideMaster1.xml")}};
    // For three pages the ids are rId1 for the master, rId2 to rId4 for the slides and rId5 for
    // the theme. Moving the theme forward would shift the slide ids that presentation() writes.
    for (int k = 1; k <= n; ++k)
        presentationRels.append({QStringLiteral("rId%1").arg(k + 1), QStringLiteral("slide"),
                                 QStringLiteral("slides/slide%1.xml").arg(k)});
    presentationRels.append(
        {QStringLiteral("rId%1").arg(n + 2), QStringLiteral("theme"), QStringLiteral("theme/theme1.xml")});

    Zip::Builder zip;
    // Readers look for this part under exactly this name at the root of the package, and then
    // follow _rels/.rels to the presentation.
    zip.add(QStringLiteral("[Content_Types].xml"), contentTypes(n));
    zip.add(QStringLiteral("_rels/.rels"),
            relationships({{QStringLiteral("rId1"), QStringLiteral("officeDocument"),
                            QStringLiteral("ppt/presentation.xml")}}));
    zip.add(QStringLiteral("ppt/presentation.xml"), presentation(n, size));
    zip.add(QStringLiteral("ppt/_rels/presentation.xml.rels"), relationships(presentationRels));
    zip.add(QStringLiteral("ppt/theme/theme1.xml"), theme());
    zip.add(QStringLiteral("ppt/slideMasters/slideMaster1.xml"), slideMaster());
    // rId1 has to be the layout, as the master's XML names it by that id; the theme is found by
    // its type alone.
    zip.add(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
            relationships(
                {{QStringLiteral("rId1"), QStringLiteral("slideLayout"),
                  QStringLiteral("../slideLayouts/slideLayout1.xml")},
                 {QStringLiteral("rId2"), QStringLiteral("theme"), QStringLiteral("../theme/theme1.xml")}}));
    zip.add(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), slideLayout());
    zip.add(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
            relationships({{QStringLiteral("rId1"), QStringLiteral("slideMaster"),
                            QStringLiteral("../slideMasters/slideMaster1.xml")}}));
    const QString slideXml = slide(size);
    for (int k = 1; k <= n; ++k) {
        zip.add(QStringLiteral("ppt/slides/slide%1.xml").arg(k), slideXml);
        // The slide's XML never mentions rId1: the layout is found by its relationship type, while
        // rId2 is the id the picture embeds.
        zip.add(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(k),
                relationships({{QStringLiteral("rId1"), QStringLiteral("slideLayout"),
                                QStringLiteral("../slideLayouts/slideLayout1.xml")},
                               {QStringLiteral("rId2"), QStringLiteral("image"),
                                QStringLiteral("../media/image%1.png").arg(k)}}));
        zip.add(QStringLiteral("ppt/media/image%1.png").arg(k), pages[k - 1].png);
    }
    return zip.build();
}

} // namespace OfficePPTX
