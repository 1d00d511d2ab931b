/*
 * Checks the Word package built from a QTextDocument by comparing its XML with literal strings, so
 * a changed attribute order or stray space fails a test. Most tests build a small document, turn
 * it into package bytes in memory, unzip one part and compare either the whole of it or just the
 * paragraphs inside the body. Two outside readers back this up: Python's zipfile and XML parser
 * read the package, and LibreOffice, where installed, turns a written file into a PDF whose text
 * is searched. The tests share only constants and helpers, so they can run in any order.
 */
#include "DocFixtures.h"

#include "documents/DocxWriter.h"
#include "documents/TextStyles.h"
#include "platform/ZipReader.h"

#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The newline after the declaration counts, since whole parts are compared with this prefix.
const QString kHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
// Measures are in twips, 1440 to the inch: 11906 by 16838 is A4, and a margin of 1134 is 2 cm.
const QString kSection =
    QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
                   "w:bottom=\"1134\" "
                   "w:left=\"1134\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>");

// Returns an empty string both when the bytes don't open as a zip and when the entry can't be
// read, so a broken package shows up as a failed comparison instead of a crash.
QString part(const QByteArray& package, const QString& name)
{
    const auto zip = platform::ZipReader::open(package);
    if (!zip)
        return {};
    return QString::fromUtf8(zip->read(name, 1 << 24).value_or(QByteArray()));
}

// The paragraphs of word/document.xml, between w:body and w:sectPr.
QString body(const QTextDocument& doc)
{
    const QString xml = part(OfficeCore::docxPackage(doc), QStringLiteral("word/document.xml"));
    // The 8 is the length of the opening body tag, so the slice starts just after it and stops
    // before the section properties, which the tests of paragraphs needn't repeat.
    const qsizetype from = xml.indexOf(QStringLiteral("<w:body>")) + 8;
    return xml.mid(from, xml.indexOf(QStringLiteral("<w:sectPr>")) - from);
}

// Puts all the pieces in one paragraph, provided no text holds a line break. Neighbours need
// different formats to come out as separate runs, because Qt joins adjacent text of equal format
// into one fragment.
std::unique_ptr<QTextDocument> runs(const QList<std::pair<QString, QTextCharFormat>>& parts)
{
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor c(doc.get());
    for (const auto& [text, format] : parts)
        c.insertText(text, format);
    return doc;
}

// Sets nothing but family and size, so a run using it shows no bold, italic or colour unless the
// test adds them.
QTextCharFormat font(const QString& family, double points)
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(points);
    return f;
}

} // namespace

TEST(DocxWriter, PackageHasItsFiveFixedPartsInOrder)
{
    // A new QTextDocument already holds one empty block. It is expected as a bare w:p without
    // w:pPr, unlike the empty paragraphs of a document with several blocks.
    QTextDocument empty;
    const QByteArray package = OfficeCore::docxPackage(empty);
    const QString rels = QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    // Both relationship parts use rId1 without a clash, as ids count only within their own part.
    // Targets are relative too: word/document.xml from the package root, but plain styles.xml from
    // inside word.
    const QString relType =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    const std::pair<QString, QString> parts[] = {
        {QStringLiteral("[Content_Types].xml"),
         kHead + QStringLiteral(
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                     "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd."
                     "openxmlformats-officedocument.wordprocessingml.document.main+xml\"/><Override "
                     "PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-"
                     "officedocument.wordprocessingml.styles+xml\"/></Types>")},
        {QStringLiteral("_rels/.rels"),
         kHead + rels + QStringLiteral("<Relationship Id=\"rId1\" Type=\"") + relType +
             QStringLiteral("officeDocument\" Target=\"word/document.xml\"/></Relationships>")},
        {QStringLiteral("word/document.xml"), kHead + QStringLiteral("<w:document xmlns:w=\"") + kWordNs +
                                                  QStringLiteral("\"><w:body><w:p/>") + kSection +
                                                  QStringLiteral("</w:body></w:document>")},
        {QStringLiteral("word/styles.xml"),
         kHead + QStringLiteral("<w:styles xmlns:w=\"") + kWordNs +
             QStringLiteral(
                 "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
                 "w:eastAsia=\"宋体\" w:cs=\"Calibri\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr>"
                 "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"276\" "
                 "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type=\"paragraph\" "
                 "w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
                 "</w:styles>")},
        {QStringLiteral("word/_rels/document.xml.rels"),
         kHead + rels + QStringLiteral("<Relationship Id=\"rId1\" Type=\"") + relType +
             QStringLiteral("styles\" Target=\"styles.xml\"/></Relationships>")},
    };
    for (const auto& [name, xml] : parts)
        EXPECT_EQ(part(package, name), xml) << name.toStdString();
    // The entries in this order, as Python's zipfile lists them.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("空.docx"));
    writeFile(path, package);
    // The script parses each entry before it prints the names. Malformed XML raises an exception,
    // nothing is printed and the comparison fails, so this one check covers both well-formedness
    // and order.
    EXPECT_EQ(
        run(QStringLiteral("python3"), {QStringLiteral("-c"),
                                        QStringLiteral("import zipfile,sys,xml.dom.minidom as m\n"
                                                       "z=zipfile.ZipFile(sys.argv[1])\n"
                                                       "[m.parseString(z.read(n)) for n in z.namelist()]\n"
                                                       "print(' '.join(z.namelist()))"),
                                        path})
            .out,
        QByteArray("[Content_Types].xml _rels/.rels word/document.xml word/styles.xml "
                   "word/_rels/document.xml.rels\n"));
}

// An empty last block is left out, while empty blocks before it are kept: "A\n\nB\n" makes four
// blocks in Qt but three Word paragraphs.
TEST(DocxWriter, OneWordParagraphPerParagraphWithItsAlignment)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setPlainText(QStringLiteral("A\n\nB\n"));
    EXPECT_EQ(body(*doc),
              QStringLiteral("<w:p><w:pPr/><w:r><w:t xml:space=\"preserve\">A</w:t></w:r></w:p>"
                             "<w:p><w:pPr/></w:p>"
                             "<w:p><w:pPr/><w:r><w:t xml:space=\"preserve\">B</w:t></w:r></w:p>"));
    // Two empty blocks, of which the last is dropped, leaving one paragraph and not none.
    doc->setPlainText(QStringLiteral("\n"));
    EXPECT_EQ(body(*doc), QStringLiteral("<w:p><w:pPr/></w:p>"));

    // Without a trailing line break all four blocks stay, one for each alignment below.
    doc->setPlainText(QStringLiteral("L\nC\nR\nJ"));
    // AlignAbsolute keeps right meaning right whatever the text direction. Left is expected to
    // write no w:jc at all, and justified text is called "both" in Word's XML.
    const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight | Qt::AlignAbsolute,
                                    Qt::AlignJustify};
    QTextBlock block = doc->begin();
    for (const Qt::Alignment a : aligns) {
        QTextCursor c(block);
        QTextBlockFormat f;
        f.setAlignment(a);
        c.setBlockFormat(f);
        block = block.next();
    }
    EXPECT_EQ(
        body(*doc),
        QStringLiteral(
            "<w:p><w:pPr/><w:r><w:t xml:space=\"preserve\">L</w:t></w:r></w:p>"
            "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t xml:space=\"preserve\">C</w:t></w:r></w:p>"
            "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t xml:space=\"preserve\">R</w:t></w:r></w:p>"
            "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:t "
            "xml:space=\"preserve\">J</w:t></w:r></w:p>"));
}

// Word reads run properties as a fixed sequence, so w:u has to come after the sizes even though
// the format sets underline before them. Properties that a format leaves unset must not appear,
// and a run with none has no w:rPr.
TEST(DocxWriter, RunPropertiesFollowTheSchemaOrder)
{
    QTextCharFormat black = font(QStringLiteral("Helvetica"), 12);
    black.setForeground(QColor(Qt::black));
    // Differs from the black run in colour alone. A near-white such as 250, 255, 245 is expected
    // to leave out w:color, while black is written explicitly as 000000.
    QTextCharFormat white = font(QStringLiteral("Helvetica"), 12);
    white.setForeground(QColor(250, 255, 245));
    // Sizes are written in half points, rounded to a whole number: 10.25 pt is 20.5 half points
    // and becomes 21, just as 12 pt becomes 24.
    QTextCharFormat odd = font(QStringLiteral("宋体"), 10.25);
    odd.setForeground(QColor(0x12, 0xAB, 0xEF));
    QTextCharFormat styled;
    styled.setFontWeight(QFont::Bold);
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setFontPointSize(9);
    styled.setForeground(QColor(255, 0, 0));
    const auto doc = runs({{QStringLiteral("黑"), black},
                           {QStringLiteral("白"), white},
                           {QStringLiteral("奇"), odd},
                           {QStringLiteral("全"), styled},
                           {QStringLiteral("素"), QTextCharFormat()}});
    EXPECT_EQ(
        body(*doc),
        QStringLiteral(
            "<w:p><w:pPr/>"
            "<w:r><w:rPr><w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\"/><w:color w:val=\"000000\"/>"
            "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">黑</w:t></w:r>"
            "<w:r><w:rPr><w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\"/><w:sz w:val=\"24\"/>"
            "<w:szCs w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">白</w:t></w:r>"
            "<w:r><w:rPr><w:rFonts w:ascii=\"宋体\" w:hAnsi=\"宋体\"/><w:color w:val=\"12ABEF\"/>"
            "<w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr><w:t xml:space=\"preserve\">奇</w:t></w:r>"
            "<w:r><w:rPr><w:b/><w:i/><w:color w:val=\"FF0000\"/><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/>"
            "<w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\">全</w:t></w:r>"
            "<w:r><w:t xml:space=\"preserve\">素</w:t></w:r></w:p>"));
}

TEST(DocxWriter, EscapesTextAndDropsWhatXmlCannotCarry)
{
    // The second literal is split after \x01 because a hex escape would otherwise swallow the
    // following c as another digit. Tab, line feed and carriage return survive, other control
    // characters go. In the third case the y keeps the two surrogates apart; side by side they
    // would form a valid pair, like the one behind the emoji, which must be kept.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("A&B<\"x\">'"), QStringLiteral("A&amp;B&lt;&quot;x&quot;&gt;&apos;")},
        {QStringLiteral("a\fb\x01"
                        "c\td\ne\rf"),
         QStringLiteral("abc\td\ne\rf")},
        {QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) + QStringLiteral("y") +
             QChar(0xDC00),
         QStringLiteral("xy")},
        {QStringLiteral("😀中"), QStringLiteral("😀中")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfficeCore::esc(c.in), c.out);
    // The same rules must hold for text that reaches the package through a document, not just for
    // direct calls to esc.
    const auto doc = runs({{QStringLiteral("a") + QChar(0xFFFF) + QStringLiteral("&b"), QTextCharFormat()}});
    EXPECT_EQ(body(*doc),
              QStringLiteral("<w:p><w:pPr/><w:r><w:t xml:space=\"preserve\">a&amp;b</w:t></w:r></w:p>"));
}

TEST(DocxWriter, WritesANewFileThatLibreOfficeReadsBack)
{
    QTemporaryDir dir;
    auto doc = std::make_unique<QTextDocument>();
    doc->setPlainText(QStringLiteral("第一段文字，中文与 English。\n\n第三段 & <标记>"));
    const QString path = dir.filePath(QStringLiteral("回读.docx"));
    // Comes before the check for LibreOffice, so writing the file is tested even on machines where
    // the rest is skipped.
    ASSERT_EQ(OfficeCore::writeDOCX(*doc, path), path);
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString pdf = convertWithLibreOffice(path, dir.path());
    EXPECT_EQ(pageCount(pdf), 1);
    // Line breaks and repeated spaces from the PDF's layout become single spaces, so the searches
    // depend on the words and not on their placing. The ampersand and angle brackets must come
    // back as plain characters, which shows that the escaping is undone on reading.
    const QString text = pageText(pdf, 1).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("第一段文字，中文与 English。"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第三段 & <标记>"))) << text.toStdString();
}
