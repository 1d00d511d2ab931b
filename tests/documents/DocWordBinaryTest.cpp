// Word 97 documents on their pages, as poppler's pdftotext reads them back: tables as wide as their
// definition says, and each section with its own headers, footers and page numbers.
#include "DocFixtures.h"
#include "PageWords.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class DocWordBinary : public ConvertingTest {};

QString pageField()
{
    return QStringLiteral(
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
        "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t>"
        "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
}

QString footer(const QString& name)
{
    return storyOf(QStringLiteral("ftr"),
                   QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1 </w:t></w:r>").arg(name) +
                       pageField() + QStringLiteral("</w:p>"));
}

// The document sections.doc was made from (fixtures/README.md): a first section of two pages with
// a table of 1000, 2000 and 1500 twips, then a section of one page that numbers its pages anew in
// Roman numerals, each section with a header and a footer of its own.
QByteArray word97SectionsSource()
{
    const QString table = QStringLiteral(
        "<w:tbl><w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"1500\"/>"
        "</w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"1000\" "
        "w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>Aa</w:t></w:r>"
        "</w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"2000\" "
        "w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>Bb</w:t></w:r>"
        "</w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"1500\" "
        "w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>Cc</w:t></w:r>"
        "</w:p></w:tc></w:tr></w:tbl>");
    const QString body =
        table + paragraph(QStringLiteral("第一节第一页")) +
        QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>") +
        paragraph(QStringLiteral("第一节第二页")) + QStringLiteral("<w:p><w:pPr><w:sectPr>") +
        reference(QStringLiteral("header"), QStringLiteral("rIdH1")) +
        reference(QStringLiteral("footer"), QStringLiteral("rIdF1")) +
        QStringLiteral("</w:sectPr></w:pPr></w:p>") + paragraph(QStringLiteral("第二节")) +
        QStringLiteral("<w:sectPr>") + reference(QStringLiteral("header"), QStringLiteral("rIdH2")) +
        reference(QStringLiteral("footer"), QStringLiteral("rIdF2")) +
        QStringLiteral("<w:pgNumType w:fmt=\"upperRoman\" w:start=\"1\"/></w:sectPr>");
    return docx(
        body, {},
        {{QStringLiteral("word/h1.xml"),
          storyPart(QStringLiteral("hdr"), QStringLiteral("甲节页眉")).toUtf8()},
         {QStringLiteral("word/h2.xml"),
          storyPart(QStringLiteral("hdr"), QStringLiteral("乙节页眉")).toUtf8()},
         {QStringLiteral("word/f1.xml"), footer(QStringLiteral("甲节页脚")).toUtf8()},
         {QStringLiteral("word/f2.xml"), footer(QStringLiteral("乙节页脚")).toUtf8()}},
        relationship(QStringLiteral("rIdH1"), QStringLiteral("header"), QStringLiteral("h1.xml")) +
            relationship(QStringLiteral("rIdH2"), QStringLiteral("header"), QStringLiteral("h2.xml")) +
            relationship(QStringLiteral("rIdF1"), QStringLiteral("footer"), QStringLiteral("f1.xml")) +
            relationship(QStringLiteral("rIdF2"), QStringLiteral("footer"), QStringLiteral("f2.xml")));
}

} // namespace

// The Word 97 document shows what the document it was made from shows.
TEST_F(DocWordBinary, TablesAreAsWideAsTheirDefinitionSays)
{
    for (const auto& [name, bytes] :
         {std::pair{QStringLiteral("表.doc"), storedFixture(QStringLiteral("sections.doc"))},
          std::pair{QStringLiteral("表.docx"), word97SectionsSource()}}) {
        SCOPED_TRACE(name.toStdString());
        const QList<Word> words = wordsOf(convert(name, bytes));
        const auto a = findWord(words, QStringLiteral("Aa")), b = findWord(words, QStringLiteral("Bb")),
                   c = findWord(words, QStringLiteral("Cc"));
        ASSERT_TRUE(a && b && c);
        // Each cell's text starts the same padding in from its column's left edge.
        EXPECT_NEAR(b->box.left() - a->box.left(), 50, 2.0);
        EXPECT_NEAR(c->box.left() - b->box.left(), 100, 2.0);
    }
}

TEST_F(DocWordBinary, EachSectionHasItsOwnHeadersFootersAndPageNumbers)
{
    const QStringList expected[] = {
        {QStringLiteral("甲节页眉"), QStringLiteral("Aa Bb Cc"), QStringLiteral("第一节第一页"),
         QStringLiteral("甲节页脚 1")},
        {QStringLiteral("甲节页眉"), QStringLiteral("第一节第二页"), QStringLiteral("甲节页脚 2")},
        {QStringLiteral("乙节页眉"), QStringLiteral("第二节"), QStringLiteral("乙节页脚 I")},
    };
    for (const auto& [name, bytes] :
         {std::pair{QStringLiteral("分节.doc"), storedFixture(QStringLiteral("sections.doc"))},
          std::pair{QStringLiteral("分节.docx"), word97SectionsSource()}}) {
        SCOPED_TRACE(name.toStdString());
        const QString pdf = convert(name, bytes);
        ASSERT_EQ(pageCount(pdf), 3);
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(layoutLines(pdf, page), expected[page - 1]) << "page " << page;
    }
}
