/*
 * Builds two minimal office packages from fixed XML strings and zips them with one part swapped
 * for the caller's bytes. docxParts() and odtParts() gather the strings into ordered lists, and
 * package() writes such a list as ZIP entries, choosing the one to replace by its position. The
 * parts refer to each other by ids, style names and paths, so a change in one string may need a
 * matching change in another. input() puts the same position in front of a part's XML, which ties
 * a seed to the order of the list.
 */
#include "PackageParts.h"

#include "documents/Zip.h"

namespace packageparts {

namespace {

// XML allows its declaration only at the very start, so each part begins with this string. It
// promises UTF-8, so the Chinese text in the literals below must be compiled in that encoding.
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const QByteArray kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Ends in a slash because relationship() appends the bare type to it.
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The three values go into the attributes unescaped, so callers must pass text without quotes,
// ampersands or angle brackets.
QByteArray relationship(const char* id, const char* type, const char* target)
{
    return "<Relationship Id=\"" + QByteArray(id) + "\" Type=\"" + kRel + type + "\" Target=\"" + target +
           "\"/>";
}

QByteArray contentTypes()
{
    const QByteArray main = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    QByteArray xml = kHead + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                             "<Default Extension=\"rels\" "
                             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // Each pair holds a file name without its extension and the last piece of its media type. They
    // differ where the name has a number: header1 with header gives /word/header1.xml and a type
    // ending in header+xml. A part left out here would fall back to the plain application/xml
    // default above.
    for (const auto& [part, type] : {std::pair{"document", "document.main"}, std::pair{"styles", "styles"},
                                     std::pair{"numbering", "numbering"}, std::pair{"header1", "header"},
                                     std::pair{"footer1", "footer"}, std::pair{"footnotes", "footnotes"}})
        xml += "<Override PartName=\"/word/" + QByteArray(part) + ".xml\" ContentType=\"" + main + type +
               "+xml\"/>";
    return xml + "</Types>";
}

// The ids here must exist elsewhere: Heading1 in stylesXml(), numId 1 in numberingXml(), footnote
// 1 in footnotesXml(), and rId3 and rId4 in the relationships that docxParts() writes. In the
// table's second column the first cell restarts a vertical merge and the bare vMerge below
// continues it. Page sizes are in twentieths of a point, so 11906 by 16838 is A4.
QByteArray documentXml()
{
    return kHead + "<w:document " + kW +
           "><w:body>"
           "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>标题 Title</w:t></w:r></w:p>"
           "<w:p><w:r><w:rPr><w:b/><w:color w:val=\"C00000\"/></w:rPr><w:t xml:space=\"preserve\">粗体 "
           "</w:t></w:r>"
           "<w:r><w:t>正文</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
           "<w:r><w:tab/><w:t>after a tab</w:t></w:r></w:p>"
           "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
           "<w:r><w:t>第一项</w:t></w:r></w:p>"
           "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
           "<w:r><w:t>second level</w:t></w:r></w:p>"
           "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>"
           "<w:tr><w:tc><w:p><w:r><w:t>格一</w:t></w:r></w:p></w:tc>"
           "<w:tc><w:tcPr><w:vMerge "
           "w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr>"
           "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"1\"/></w:tcPr><w:p/></w:tc>"
           "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr></w:tbl>"
           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId3\"/>"
           "<w:footerReference w:type=\"default\" r:id=\"rId4\"/>"
           "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
           "w:left=\"1800\" w:header=\"851\" w:footer=\"992\"/></w:sectPr>"
           "</w:body></w:document>";
}

// Font sizes are in half points and spacing in twentieths: 21 is 10.5 pt, 32 is 16 pt, and 240
// before a heading is 12 pt. Heading1 is based on Normal, so both ids have to stay.
QByteArray stylesXml()
{
    return kHead + "<w:styles " + kW +
           "><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
           "w:val=\"Normal\"/></w:style>"
           "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
           "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:before=\"240\"/></w:pPr>"
           "<w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style></w:styles>";
}

// A paragraph reaches its level in two steps: numId 1 names the num, which points to abstractNum
// 0, whose lvl is picked by ilvl. Level 0 puts the counter in place of %1, so the first item reads
// "1."; level 1 shows a bullet.
QByteArray numberingXml()
{
    return kHead + "<w:numbering " + kW +
           "><w:abstractNum w:abstractNumId=\"0\">"
           "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText "
           "w:val=\"%1.\"/></w:lvl>"
           "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"•\"/></w:lvl></w:abstractNum>"
           "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
}

// Makes a header or a footer, which differ only in their root element: "hdr" gives w:hdr around
// one paragraph. The text is not escaped, so it must be valid XML content.
QByteArray storyXml(const char* root, const char* text)
{
    return kHead + "<w:" + root + " " + kW + "><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:" + root +
           ">";
}

QByteArray footnotesXml()
{
    return kHead + "<w:footnotes " + kW +
           "><w:footnote w:id=\"1\"><w:p><w:r><w:t>脚注 note</w:t></w:r></w:p></w:footnote></w:footnotes>";
}

const QByteArray kOffice = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                           "office:version=\"1.3\"";

// T1 and P1 are defined in this part, but P1's master page "Standard" comes from odtStyles(). The
// covered cell fills the second column under the cell that spans two. Three spaces are written as
// text:s with a count, because OpenDocument collapses runs of plain spaces.
QByteArray odtContent()
{
    return kHead + "<office:document-content " + kOffice +
           "><office:automatic-styles><style:style style:name=\"T1\" style:family=\"text\">"
           "<style:text-properties fo:font-weight=\"bold\" fo:color=\"#c00000\"/></style:style>"
           "<style:style style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"Standard\">"
           "<style:paragraph-properties fo:text-align=\"center\"/></style:style></office:automatic-styles>"
           "<office:body><office:text>"
           "<text:h text:outline-level=\"1\">标题 Title</text:h>"
           "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">粗体</text:span> 正文"
           "<text:tab/>tab<text:s text:c=\"3\"/>spaces<text:line-break/>next</text:p>"
           "<text:list><text:list-item><text:p>第一项</text:p></text:list-item>"
           "<text:list-item><text:list><text:list-item><text:p>nested</text:p></text:list-item></text:list>"
           "</text:list-item></text:list>"
           "<table:table><table:table-column table:number-columns-repeated=\"2\"/>"
           "<table:table-row><table:table-cell table:number-columns-spanned=\"2\"><text:p>格</text:p>"
           "</table:table-cell><table:covered-table-cell/></table:table-row></table:table>"
           "<text:p><draw:frame text:anchor-type=\"paragraph\" svg:x=\"2cm\" svg:y=\"1cm\" svg:width=\"4cm\">"
           "<draw:text-box><text:p>框里 frame</text:p></draw:text-box></draw:frame></text:p>"
           "</office:text></office:body></office:document-content>";
}

// The page is found through a chain: the master page "Standard" names the layout pm1, which holds
// size and margin. The paragraph style of the same name is a separate thing.
QByteArray odtStyles()
{
    return kHead + "<office:document-styles " + kOffice +
           "><office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\">"
           "<style:text-properties fo:font-size=\"11pt\"/></style:style></office:styles>"
           "<office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties "
           "fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" fo:margin-top=\"2cm\"/></style:page-layout>"
           "</office:automatic-styles><office:master-styles>"
           "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
           "<style:header><text:p>页眉 header</text:p></style:header>"
           "<style:footer><text:p>页脚 footer</text:p></style:footer></style:master-page>"
           "</office:master-styles></office:document-styles>";
}

// The media type of the root entry "/" must equal the text of the mimetype entry that package()
// adds.
QByteArray odtManifest()
{
    return kHead +
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
           "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
           "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
           "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
           "</manifest:manifest>";
}

} // namespace

// The order is the slot numbering, so moving a part changes what existing inputs mean; new parts
// belong at the end. WriteSeeds.cpp also relies on this order when it pairs slot 0 with the first
// part's XML.
QList<Part> docxParts()
{
    const QByteArray rels =
        kHead + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Relationship ids count per .rels file, so rId1 may appear in both. Targets are relative to
    // the part they belong to: styles.xml is looked up in word/, while word/document.xml starts at
    // the package root.
    return {
        {"word/document.xml", documentXml()},
        {"word/styles.xml", stylesXml()},
        {"word/numbering.xml", numberingXml()},
        {"word/header1.xml", storyXml("hdr", "页眉 header")},
        {"word/footer1.xml", storyXml("ftr", "页脚 footer")},
        {"word/footnotes.xml", footnotesXml()},
        {"word/_rels/document.xml.rels",
         rels + relationship("rId1", "styles", "styles.xml") +
             relationship("rId2", "numbering", "numbering.xml") +
             relationship("rId3", "header", "header1.xml") + relationship("rId4", "footer", "footer1.xml") +
             relationship("rId5", "footnotes", "footnotes.xml") + "</Relationships>"},
        {"[Content_Types].xml", contentTypes()},
        {"_rels/.rels",
         rels + relationship("rId1", "officeDocument", "word/document.xml") + "</Relationships>"},
    };
}

// The mimetype entry is not in the list, so it has no slot and is never replaced.
QList<Part> odtParts()
{
    return {
        {"content.xml", odtContent()},
        {"styles.xml", odtStyles()},
        {"META-INF/manifest.xml", odtManifest()},
    };
}

QByteArray package(const QList<Part>& parts, int slot, const QByteArray& xml, bool opendocument)
{
    Zip::Builder zip;
    // An OpenDocument package names its kind first, stored as it is.
    if (opendocument)
        zip.add(QStringLiteral("mimetype"), QByteArray("application/vnd.oasis.opendocument.text"));
    // The check avoids a remainder by zero for an empty list. With the nine .docx parts, slot 11
    // gives 11 % 9 = 2, the numbering part.
    const int chosen = parts.isEmpty() ? 0 : slot % int(parts.size());
    for (int i = 0; i < parts.size(); ++i)
        zip.add(parts.at(i).name, i == chosen ? xml : parts.at(i).xml);
    // A failed build gives an empty array, not an abort, so callers tell failure by isEmpty().
    return zip.build().value_or(QByteArray());
}

QByteArray input(int slot, const QByteArray& xml)
{
    // Only the low eight bits of the slot survive, so 256 would be written as 0.
    return QByteArray(1, char(slot)) + xml;
}

} // namespace packageparts
