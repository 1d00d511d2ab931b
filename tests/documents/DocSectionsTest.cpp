// Sections that state no headers of their own keep the ones of the section before, in every format
// that has sections, as poppler's pdftotext reads the pages back.
#include "DocFixtures.h"
#include "PageWords.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class DocSections : public ConvertingTest {};

const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");

// The document of every case: a first section of two pages whose first page has a header of its
// own ("首页眉") and whose other pages have "甲页眉"; a second section of one page that states no
// header; a third of one page with the header "丙页眉". The body reads 一 to 四, a page each.
const QStringList kExpected[] = {
    {QStringLiteral("首页眉"), QStringLiteral("正文一")},
    {QStringLiteral("甲页眉"), QStringLiteral("正文二")},
    {QStringLiteral("甲页眉"), QStringLiteral("正文三")},
    {QStringLiteral("丙页眉"), QStringLiteral("正文四")},
};

const QString kPageBreak = QStringLiteral("<w:r><w:br w:type=\"page\"/></w:r>");

// A paragraph of text that ends a section with the properties given, as LibreOffice writes it.
QString lastOfSection(const QString& text, const QString& sectionProps)
{
    return QStringLiteral("<w:p><w:pPr><w:sectPr>") + sectionProps +
           QStringLiteral("</w:sectPr></w:pPr><w:r><w:t>%1</w:t></w:r></w:p>").arg(text);
}

// The same ending as Word writes it, in an empty paragraph of its own.
QString emptyLastOfSection(const QString& text, const QString& sectionProps)
{
    return paragraph(text) + QStringLiteral("<w:p><w:pPr><w:sectPr>") + sectionProps +
           QStringLiteral("</w:sectPr></w:pPr></w:p>");
}

QByteArray docxSections(const std::function<QString(const QString&, const QString&)>& ending)
{
    const QString first =
        reference(QStringLiteral("header"), QStringLiteral("rIdF"), QStringLiteral("first")) +
        reference(QStringLiteral("header"), QStringLiteral("rIdA")) + QStringLiteral("<w:titlePg/>");
    const QString body = paragraph(QStringLiteral("正文一")) + QStringLiteral("<w:p>") + kPageBreak +
                         QStringLiteral("</w:p>") + ending(QStringLiteral("正文二"), first) +
                         ending(QStringLiteral("正文三"), {}) + paragraph(QStringLiteral("正文四")) +
                         QStringLiteral("<w:sectPr>") +
                         reference(QStringLiteral("header"), QStringLiteral("rIdC")) +
                         QStringLiteral("</w:sectPr>");
    return docx(
        body, {},
        {{QStringLiteral("word/hf.xml"), storyPart(QStringLiteral("hdr"), QStringLiteral("首页眉")).toUtf8()},
         {QStringLiteral("word/ha.xml"), storyPart(QStringLiteral("hdr"), QStringLiteral("甲页眉")).toUtf8()},
         {QStringLiteral("word/hc.xml"),
          storyPart(QStringLiteral("hdr"), QStringLiteral("丙页眉")).toUtf8()}},
        relationship(QStringLiteral("rIdF"), QStringLiteral("header"), QStringLiteral("hf.xml")) +
            relationship(QStringLiteral("rIdA"), QStringLiteral("header"), QStringLiteral("ha.xml")) +
            relationship(QStringLiteral("rIdC"), QStringLiteral("header"), QStringLiteral("hc.xml")));
}

QString header2003(const QString& type, const QString& text)
{
    return QStringLiteral("<w:hdr w:type=\"%1\"><w:p><w:r><w:t>%2</w:t></w:r></w:p></w:hdr>").arg(type, text);
}

QByteArray wordXmlSections()
{
    const QString first = header2003(QStringLiteral("first"), QStringLiteral("首页眉")) +
                          header2003(QStringLiteral("odd"), QStringLiteral("甲页眉")) +
                          QStringLiteral("<w:titlePg/>");
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:wordDocument xmlns:w=\"") + kW2003 +
            QStringLiteral("\"><w:body>") + paragraph(QStringLiteral("正文一")) + QStringLiteral("<w:p>") +
            kPageBreak + QStringLiteral("</w:p>") + lastOfSection(QStringLiteral("正文二"), first) +
            lastOfSection(QStringLiteral("正文三"), {}) + paragraph(QStringLiteral("正文四")) +
            QStringLiteral("<w:sectPr>") + header2003(QStringLiteral("odd"), QStringLiteral("丙页眉")) +
            QStringLiteral("</w:sectPr></w:body></w:wordDocument>"))
        .toUtf8();
}

// As LibreOffice writes RTF: the paragraph that begins a page carries the break itself (\pagebb),
// and each section ends after its last paragraph has.
QByteArray rtfSections()
{
    const auto t = [](const char16_t* text) { return rtfText(QString::fromUtf16(text)); };
    return (QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\sectd\\titlepg{\\headerf\\pard ") +
            t(u"首页眉") + QStringLiteral("\\par}{\\header\\pard ") + t(u"甲页眉") +
            QStringLiteral("\\par}\\pard ") + t(u"正文一") + QStringLiteral("\\par\\pard\\pagebb ") +
            t(u"正文二") + QStringLiteral("\\par\\sect\\sectd\\pard ") + t(u"正文三") +
            QStringLiteral("\\par\\sect\\sectd{\\header\\pard ") + t(u"丙页眉") +
            QStringLiteral("\\par}\\pard ") + t(u"正文四") + QStringLiteral("\\par}"))
        .toLatin1();
}

// The same Word 97 document with its second section's stories left empty, as Word writes a section
// whose headers and footers follow the section before. In the header story table of the fixture the
// second section's six stories begin at characters 10, 12, 17, 17, 17 and 19 of the header text, the
// third section's at 19; the emptied stories begin at 19 too, and the text they held falls to the
// second section's even-page header, which this document does not show.
QByteArray linkedToPrevious(QByteArray doc)
{
    const auto places = [](std::initializer_list<quint32> cps) {
        QByteArray out;
        for (const quint32 cp : cps) {
            char bytes[4];
            qToLittleEndian(cp, bytes);
            out.append(bytes, 4);
        }
        return out;
    };
    const QByteArray stated = places({10, 12, 17, 17, 17, 19, 19});
    if (doc.count(stated) != 1)
        return {};
    return doc.replace(stated, places({10, 19, 19, 19, 19, 19, 19}));
}

} // namespace

TEST_F(DocSections, ASectionWithoutHeadersKeepsThoseOfTheSectionBefore)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"末段分节.docx", docxSections(lastOfSection)},
        {"空段分节.docx", docxSections(emptyLastOfSection)},
        {"分节.xml", wordXmlSections()},
        {"分节.rtf", rtfSections()},
        // LibreOffice's Word 97 document of the first case.
        {"分节.doc", storedFixture(QStringLiteral("inherited-headers.doc"))},
        {"承前.doc", linkedToPrevious(storedFixture(QStringLiteral("inherited-headers.doc")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        ASSERT_EQ(pageCount(pdf), 4);
        for (int page = 1; page <= 4; ++page)
            EXPECT_EQ(layoutLines(pdf, page), kExpected[page - 1]) << "page " << page;
    }
}
