/*
 * Builds small test documents in memory (docx, Word 2003 XML, flat OPC, odt, RTF, HTML) and helps
 * tests inspect what was made of them. The zipped formats go through docx() and odt(), which wrap
 * the caller's markup in the package parts a reader needs; the other samples are put together as
 * one string and encoded at the end. Header and footer tests combine a storyOf() part, a
 * reference() and a relationship() that share one id. Text goes into XML markup unescaped, so
 * callers pass text that is already valid there. Rendering and conversion run external programs on
 * files on disk, while the last functions look text up in a QTextDocument.
 */
#include "DocFixtures.h"

#include "documents/Zip.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

namespace fixtures {
namespace {

const QString kXmlHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString kRelsNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
// The trailing slash lets a type name such as "styles" be appended directly; reference() cuts it
// off again to get the namespace URI.
const QString kRelTypes =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// Shared by the docx, Word 2003 and flat OPC samples, so a change here alters all three, and the
// odt, RTF and HTML samples must be kept in step by hand. w:sz counts half-points, so 36 is 18 pt.
// xml:space="preserve" keeps the blanks around 普通.
const QString kSampleBody = QStringLiteral(
    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>粗体</w:t></w:r><w:r><w:t xml:space=\"preserve\"> 普通 </w:t></w:r>"
    "<w:r><w:rPr><w:i/></w:rPr><w:t>斜体</w:t></w:r><w:r><w:rPr><w:u w:val=\"single\"/></w:rPr>"
    "<w:t>下划线</w:t></w:r></w:p>"
    "<w:p><w:r><w:rPr><w:sz w:val=\"36\"/></w:rPr><w:t>大字</w:t></w:r>"
    "<w:r><w:rPr><w:color w:val=\"C00000\"/></w:rPr><w:t>红字</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>居中</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>靠右</w:t></w:r></w:p>"
    "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:eastAsia=\"黑体\"/></w:rPr>"
    "<w:t>黑体字</w:t></w:r></w:p>");

// Declares the w prefix alone, so markup in the body that uses another prefix has to declare it
// itself, as reference() does for r.
QString documentXml(const QString& body)
{
    return kXmlHead + QStringLiteral("<w:document xmlns:w=\"") + kWordNs + QStringLiteral("\"><w:body>") +
           body + QStringLiteral("</w:body></w:document>");
}

// Writes each encoded byte as an RTF \'hh escape: 宋体 becomes \'cb\'ce\'cc\'e5. The result is read
// correctly only under a font or code page for simplified Chinese, which sampleRtf() sets up.
QString rtfHex(const QString& text)
{
    // GB 18030 keeps the two-byte codes of GB 2312, so the bytes agree with code page 936. It is
    // not one of QStringConverter's built-in encodings, so it is looked up by name and depends on
    // the Qt build supporting it.
    QStringEncoder gbk("GB18030");
    const QByteArray bytes = gbk.encode(text);
    QString out;
    // The cast gives a number from 0 to 255 even where char is signed, so two zero-padded hex
    // digits are enough.
    for (const char c : bytes)
        out += QStringLiteral("\\'%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return out;
}

} // namespace

QByteArray docx(const QString& body, const QString& styles, const QList<DocxPart>& extraParts,
                const QString& extraDocumentRels)
{
    Zip::Builder zip;
    zip.add(QStringLiteral("[Content_Types].xml"),
            kXmlHead + QStringLiteral(
                           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                           "<Default Extension=\"rels\" ContentType=\"application/"
                           "vnd.openxmlformats-package.relationships+xml\"/>"
                           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                           "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                           "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                           "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
                           "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>"));
    // The package relationship leads a reader from the root to word/document.xml. Its rId1 does
    // not clash with the rId1 for styles below, because ids are scoped to one .rels part.
    zip.add(QStringLiteral("_rels/.rels"),
            kXmlHead + QStringLiteral("<Relationships xmlns=\"") + kRelsNs +
                QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + kRelTypes +
                QStringLiteral("officeDocument\" Target=\"word/document.xml\"/>"
                               "</Relationships>"));
    zip.add(QStringLiteral("word/document.xml"), documentXml(body));
    QString rels = kXmlHead + QStringLiteral("<Relationships xmlns=\"") + kRelsNs + QStringLiteral("\">");
    if (!styles.isEmpty()) {
        zip.add(QStringLiteral("word/styles.xml"), kXmlHead + QStringLiteral("<w:styles xmlns:w=\"") +
                                                       kWordNs + QStringLiteral("\">") + styles +
                                                       QStringLiteral("</w:styles>"));
        // With styles given, rId1 is taken in the document's relationships, so ids in
        // extraDocumentRels must differ from it.
        rels += QStringLiteral("<Relationship Id=\"rId1\" Type=\"") + kRelTypes +
                QStringLiteral("styles\" Target=\"styles.xml\"/>");
    }
    rels += extraDocumentRels + QStringLiteral("</Relationships>");
    zip.add(QStringLiteral("word/_rels/document.xml.rels"), rels);
    // Part names are full paths within the package, such as word/header1.xml. Adding a part does
    // not link it; the caller also passes its relationship in extraDocumentRels.
    for (const DocxPart& part : extraParts)
        zip.add(part.name, part.data);
    return *zip.build();
}

QString storyOf(const QString& root, const QString& paragraphs)
{
    return kXmlHead + QStringLiteral("<w:%1 xmlns:w=\"").arg(root) + kWordNs + QStringLiteral("\">") +
           paragraphs + QStringLiteral("</w:%1>").arg(root);
}

// The run has no xml:space attribute, so blanks at the ends of the text may be dropped;
// paragraph() with storyOf() keeps them.
QString storyPart(const QString& root, const QString& text)
{
    return storyOf(root, QStringLiteral("<w:p><w:r><w:t>") + text + QStringLiteral("</w:t></w:r></w:p>"));
}

// The placeholders follow the order kind, type, id, unlike the parameters. reference("header",
// "rId5") gives a w:headerReference with w:type "default" and r:id "rId5". The r prefix is
// declared on the element because documentXml() does not declare it.
QString reference(const QString& kind, const QString& id, const QString& type)
{
    return QStringLiteral("<w:%1Reference w:type=\"%2\" r:id=\"%3\" xmlns:r=\"").arg(kind, type, id) +
           kRelTypes.chopped(1) + QStringLiteral("\"/>");
}

// The target is resolved against word/, the folder of document.xml, so a header stored as
// word/header1.xml is given as header1.xml.
QString relationship(const QString& id, const QString& type, const QString& target)
{
    // The four values are filled in by one arg() call, so a percent sign and digit inside one of
    // them is not taken for a placeholder.
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2%3\" Target=\"%4\"/>")
        .arg(id, kRelTypes, type, target);
}

QString paragraph(const QString& text)
{
    return QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>").arg(text);
}

QByteArray sampleDocx()
{
    return docx(kSampleBody);
}

// A single XML file instead of a package. The shared body is reused after renaming the two font
// attributes that are spelt differently in the 2003 vocabulary. Its paragraphs sit inside wx:sect,
// so a reader has to look through that element, and the default size of 21 half-points is 10.5 pt.
QByteArray sampleWordXml2003()
{
    QString body = kSampleBody;
    body.replace(QStringLiteral("w:hAnsi="), QStringLiteral("w:h-ansi="));
    body.replace(QStringLiteral("w:eastAsia="), QStringLiteral("w:fareast="));
    return (kXmlHead +
            QStringLiteral("<?mso-application progid=\"Word.Document\"?>"
                           "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
                           "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\">"
                           "<w:styles><w:style w:type=\"paragraph\" w:default=\"on\" w:styleId=\"Normal\">"
                           "<w:name w:val=\"Normal\"/><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:style>"
                           "</w:styles><w:body><wx:sect>") +
            body + QStringLiteral("</wx:sect></w:body></w:wordDocument>"))
        .toUtf8();
}

// The package is one XML file with its parts inline. No relationships are written, so the styles
// part can be found by its name alone. Its default size of 22 half-points is 11 pt.
QByteArray sampleFlatOpc()
{
    const QString pkg = QStringLiteral("http://schemas.microsoft.com/office/2006/xmlPackage");
    // documentXml() begins with kXmlHead, and an XML declaration is allowed only at the very start
    // of a file, so mid() cuts it from the embedded part.
    return (kXmlHead + QStringLiteral("<pkg:package xmlns:pkg=\"") + pkg +
            QStringLiteral("\"><pkg:part pkg:name=\"/word/document.xml\" "
                           "pkg:contentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml."
                           "document.main+xml\"><pkg:xmlData>") +
            documentXml(kSampleBody).mid(kXmlHead.size()) +
            QStringLiteral("</pkg:xmlData></pkg:part><pkg:part pkg:name=\"/word/styles.xml\"><pkg:xmlData>"
                           "<w:styles xmlns:w=\"") +
            kWordNs +
            QStringLiteral(
                "\"><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
                "</w:docDefaults></w:styles></pkg:xmlData></pkg:part></pkg:package>"))
        .toUtf8();
}

QByteArray odt(const QByteArray& contentXml, const QByteArray& stylesXml, const QList<DocxPart>& extraParts)
{
    Zip::Builder zip;
    // OpenDocument wants mimetype as the first entry, so that the type can be recognised from the
    // start of the file; nothing may be added before it.
    zip.add(QStringLiteral("mimetype"), QByteArray("application/vnd.oasis.opendocument.text"));
    // Every part stands in the manifest, or LibreOffice calls the package broken.
    QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                          "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                          "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
                          "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>";
    // Adds a part to the zip and to the manifest together, so the two cannot drift apart. Names
    // ending in .xml are listed as text/xml, others as application/octet-stream.
    const auto add = [&](const QString& name, const QByteArray& data) {
        zip.add(name, data);
        manifest += "<manifest:file-entry manifest:full-path=\"" + name.toUtf8() +
                    "\" manifest:media-type=\"" +
                    (name.endsWith(u".xml") ? "text/xml" : "application/octet-stream") + "\"/>";
    };
    add(QStringLiteral("content.xml"), contentXml);
    if (!stylesXml.isEmpty())
        add(QStringLiteral("styles.xml"), stylesXml);
    for (const DocxPart& part : extraParts)
        add(part.name, part.data);
    // Written last because the manifest text grows with each part, and straight to the zip so that
    // it does not list itself.
    zip.add(QStringLiteral("META-INF/manifest.xml"), manifest + "</manifest:manifest>");
    return *zip.build();
}

// Formatting hangs on automatic styles, T1 to T6 for spans and P1 and P2 for paragraphs. Weight,
// slant and size are stated twice because Chinese text takes the -asian attributes. T6 names the
// font face F1, which has to be resolved through the font declarations to 黑体. The alignment "end"
// means right in left-to-right text.
QByteArray sampleOdt()
{
    return odt(
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
            "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\">"
            "<office:font-face-decls><style:font-face style:name=\"F1\" svg:font-family=\"黑体\"/>"
            "<style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/></office:font-face-decls>"
            "<office:automatic-styles>"
            "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
            "fo:font-weight=\"bold\" style:font-weight-asian=\"bold\"/></style:style>"
            "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
            "fo:font-style=\"italic\" style:font-style-asian=\"italic\"/></style:style>"
            "<style:style style:name=\"T3\" style:family=\"text\"><style:text-properties "
            "style:text-underline-style=\"solid\" style:text-underline-width=\"auto\"/></style:style>"
            "<style:style style:name=\"T4\" style:family=\"text\"><style:text-properties "
            "fo:font-size=\"18pt\" style:font-size-asian=\"18pt\"/></style:style>"
            "<style:style style:name=\"T5\" style:family=\"text\"><style:text-properties "
            "fo:color=\"#c00000\"/></style:style>"
            "<style:style style:name=\"T6\" style:family=\"text\"><style:text-properties "
            "style:font-name=\"Arial\" style:font-name-asian=\"F1\"/></style:style>"
            "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:text-align=\"center\"/></style:style>"
            "<style:style style:name=\"P2\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:text-align=\"end\"/></style:style>"
            "</office:automatic-styles><office:body><office:text>"
            "<text:p><text:span text:style-name=\"T1\">粗体</text:span> 普通 <text:span "
            "text:style-name=\"T2\">斜体</text:span><text:span "
            "text:style-name=\"T3\">下划线</text:span></text:p>"
            "<text:p><text:span text:style-name=\"T4\">大字</text:span><text:span "
            "text:style-name=\"T5\">红字</text:span></text:p>"
            "<text:p text:style-name=\"P1\">居中</text:p>"
            "<text:p text:style-name=\"P2\">靠右</text:p>"
            "<text:p><text:span text:style-name=\"T6\">黑体字</text:span></text:p>"
            "</office:text></office:body></office:document-content>")
            .toUtf8());
}

QByteArray sampleRtf()
{
    // GB 2312 text through the ANSI code page and the font's character set, one word as \uN escapes.
    const QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 ") +
        rtfHex(QStringLiteral("宋体")) +
        QStringLiteral(";}{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fnil\\fcharset134 ") +
        rtfHex(QStringLiteral("黑体")) +
        QStringLiteral(";}}{\\colortbl;\\red192\\green0\\blue0;}\n"
                       "\\pard\\plain\\f0\\fs21 {\\b ") +
        rtfHex(QStringLiteral("粗体")) + QStringLiteral("} ") + rtfHex(QStringLiteral("普通")) +
        QStringLiteral(" {\\i\\uc1\\u26012?\\u20307?}{\\ul ") + rtfHex(QStringLiteral("下划线")) +
        QStringLiteral("}\\par\n{\\fs36 ") + rtfHex(QStringLiteral("大字")) + QStringLiteral("}{\\cf1 ") +
        rtfHex(QStringLiteral("红字")) + QStringLiteral("}\\par\n\\pard\\qc ") +
        rtfHex(QStringLiteral("居中")) + QStringLiteral("\\par\n\\pard\\qr ") +
        rtfHex(QStringLiteral("靠右")) +
        QStringLiteral("\\par\n\\pard\\ql {\\loch\\f1\\hich\\af1\\dbch\\f2 ") +
        rtfHex(QStringLiteral("黑体字")) + QStringLiteral("}\\par\n}");
    // Nothing is lost here, since all Chinese text has already become ASCII escapes.
    return rtf.toLatin1();
}

// Centring uses the align attribute and right alignment uses CSS, so both ways of stating it are
// exercised.
QByteArray sampleHtml()
{
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
               "<p><b>粗体</b> 普通 <i>斜体</i><u>下划线</u></p>"
               "<p><span style=\"font-size:18pt\">大字</span><span style=\"color:#c00000\">红字</span></p>"
               "<p align=\"center\">居中</p><p style=\"text-align:right\">靠右</p>"
               "<p><span style=\"font-family:Arial,'黑体'\">黑体字</span></p></body></html>")
        .toUtf8();
}

// Braces and backslashes are ASCII and pass through, so they act as RTF syntax. A character beyond
// the basic plane becomes two escapes, one for each surrogate.
QString rtfText(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x80 ? QString(c) : QStringLiteral("\\u%1?").arg(int(qint16(c.unicode())));
    return out;
}

// Row 143 gives 第 144 行, 项目名称 1 (1001 modulo 1000) and 1930.50. The first cell differs in every
// row, so rows can be told apart.
QStringList tableRowCells(int n)
{
    return {QStringLiteral("第 %1 行").arg(n + 1), QStringLiteral("项目名称 %1").arg(n * 7 % 1000),
            QString::number(n * 13.5, 'f', 2)};
}

// A format other than "odt" or "docx" falls through to RTF. The column definitions are fixed at
// three, so cellsOf has to return three cells for each row. With zero rows the surrounding
// paragraphs are still written.
QByteArray tableDocument(const QString& format, int rows, const std::function<QStringList(int)>& cellsOf,
                         bool statedWidths)
{
    QString body;
    if (format == u"odt") {
        for (int r = 0; r < rows; ++r) {
            body += QStringLiteral("<table:table-row>");
            for (const QString& cell : cellsOf(r))
                body += QStringLiteral("<table:table-cell><text:p>%1</text:p></table:table-cell>").arg(cell);
            body += QStringLiteral("</table:table-row>");
        }
        // The content has no XML declaration, which is fine because UTF-8 is XML's default.
        // Without statedWidths the column merely drops its reference to style C, and the style
        // itself stays.
        return odt(
            (QStringLiteral("<office:document-content ") + kOdfNamespaces +
             QStringLiteral(" office:version=\"1.2\"><office:automatic-styles>"
                            "<style:style style:name=\"C\" style:family=\"table-column\">"
                            "<style:table-column-properties style:column-width=\"100pt\"/></style:style>"
                            "</office:automatic-styles><office:body><office:text><text:p>表前</text:p>"
                            "<table:table table:name=\"T\"><table:table-column ") +
             (statedWidths ? QStringLiteral("table:style-name=\"C\" ") : QString()) +
             QStringLiteral("table:number-columns-repeated=\"3\"/>") + body +
             QStringLiteral("</table:table><text:p>表后</text:p></office:text></office:body>"
                            "</office:document-content>"))
                .toUtf8());
    }
    if (format == u"docx") {
        for (int r = 0; r < rows; ++r) {
            body += QStringLiteral("<w:tr>");
            for (const QString& cell : cellsOf(r))
                body += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r>"
                                       "<w:t>%1</w:t></w:r></w:p></w:tc>")
                            .arg(cell);
            body += QStringLiteral("</w:tr>");
        }
        // The grid widths repeat the 2000 twips given in every cell; 20 twips make a point, so
        // that is 100 pt. Change both together.
        return docx(QStringLiteral("<w:p><w:r><w:t>表前</w:t></w:r></w:p><w:tbl><w:tblGrid>") +
                    QStringLiteral("<w:gridCol w:w=\"2000\"/>").repeated(3) + QStringLiteral("</w:tblGrid>") +
                    body + QStringLiteral("</w:tbl><w:p><w:r><w:t>表后</w:t></w:r></w:p>"));
    }
    for (int r = 0; r < rows; ++r) {
        // \cellx gives the right edge of a cell measured from the left, not its width, so 2000,
        // 4000 and 6000 make three equal columns. \trowd resets the row definition, so the edges
        // are restated for each row.
        body += QStringLiteral("\\trowd\\cellx2000\\cellx4000\\cellx6000");
        for (const QString& cell : cellsOf(r))
            body += QStringLiteral("\\pard\\intbl ") + rtfText(cell) + QStringLiteral("\\cell");
        body += QStringLiteral("\\row\n");
    }
    // The \pard after the rows clears \intbl, so 表后 stands outside the table.
    return (QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard ") +
            rtfText(QStringLiteral("表前")) + QStringLiteral("\\par\n") + body + QStringLiteral("\\pard ") +
            rtfText(QStringLiteral("表后")) + QStringLiteral("\\par}"))
        .toLatin1();
}

bool hasTool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QImage renderPage(const QString& path, int page, int dpi)
{
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("page"));
    // The same page number as first and last limits the run to one page. -singlefile makes the
    // output exactly page.png; otherwise pdftoppm would add a page number to the name.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                     QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                     QString::number(page), QStringLiteral("-singlefile"), path, stem});
    // The image is loaded before the temporary folder is deleted on return. It is null if no PNG
    // was written.
    return QImage(stem + QStringLiteral(".png"));
}

QString convertWithLibreOffice(const QString& document, const QString& outDir, const QString& filter)
{
    run(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/lo-profile"),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"),
         outDir, document});
    // The path is worked out from LibreOffice's naming, not checked. The last suffix is replaced
    // by the filter's part before the colon: a.b.docx with pdf:writer_pdf_Export gives a.b.pdf.
    return outDir + u'/' + QFileInfo(document).completeBaseName() + u'.' + filter.section(u':', 0, 0);
}

QTextCharFormat formatOf(const QTextDocument& doc, const QString& needle)
{
    const QTextCursor found = doc.find(needle);
    if (found.isNull())
        return {};
    // A fresh cursor can be moved without the selection; found.document() supplies the non-const
    // pointer that its constructor needs.
    QTextCursor at(found.document());
    // charFormat() describes the character before the cursor, hence the step of one. In the
    // sample's first paragraph 斜体 starts at position 6, where the cursor would still report the
    // plain blank; at 7 it reports italic.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// The mask drops vertical and absolute flags, so results compare equal to a plain horizontal
// value. Qt reports left for a paragraph with no alignment set, so an empty result means that the
// text was not found.
Qt::Alignment alignmentOf(const QTextDocument& doc, const QString& needle)
{
    const QTextCursor found = doc.find(needle);
    if (found.isNull())
        return {};
    return found.block().blockFormat().alignment() &
           (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
}

// Walks all text blocks in order, so table cells and empty paragraphs count too. An empty document
// still has one block and gives a list of one empty string.
QStringList paragraphs(const QTextDocument& doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace fixtures
