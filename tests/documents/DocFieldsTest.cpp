// Page numbers that count: the fields of headers, footers and body text (the page's number, the
// number of pages, the pages of the section) show on each page what that page is, in every reader and
// in the number format the field or its section asks for, as poppler's pdftotext reads the pages.
#include "DocFixtures.h"
#include "PageWords.h"

#include "documents/PageFields.h"

#include <gtest/gtest.h>

using namespace fixtures;
using OfficeCore::NumberFormat;
using OfficeCore::PageField;

namespace {

class DocFields : public ConvertingTest {};

const QString kXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
// Not the namespace a .docx uses, although the prefix w and the element names used here are the
// same. That lets one helper's markup serve both formats.
const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");
// An explicit break makes the number of pages independent of fonts and line heights.
const QString kPageBreak = QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");

// Word's three ways of writing a field: a complex field in runs of its own with the result the file
// kept, the same in one run without a result (as the npm docx package writes it), a simple field.
QString complexField(const QString& instruction, const QString& stored)
{
    // The value in `stored` sits between the "separate" and "end" marks, where a reader that does
    // not count would pick it up and print it. The two-argument arg() fills both places in one
    // pass, so a percent sign in the instruction is not taken for a place to fill.
    return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                          "xml:space=\"preserve\"> %1 </w:instrText></w:r><w:r><w:fldChar "
                          "w:fldCharType=\"separate\"/></w:r><w:r><w:t>%2</w:t></w:r><w:r><w:fldChar "
                          "w:fldCharType=\"end\"/></w:r>")
        .arg(instruction, stored);
}

QString oneRunField(const QString& instruction)
{
    // Nothing stands between "separate" and "end", so there is no value to fall back on. All the
    // marks share one run, which a reader expecting a run for each of them would trip over.
    return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText xml:space=\"preserve\">%1"
                          "</w:instrText><w:fldChar w:fldCharType=\"separate\"/><w:fldChar "
                          "w:fldCharType=\"end\"/></w:r>")
        .arg(instruction);
}

QString simpleField(const QString& instruction, const QString& stored)
{
    // The instruction is an attribute value here, so it must not contain a double quote.
    return QStringLiteral("<w:fldSimple w:instr=\" %1 \"><w:r><w:t>%2</w:t></w:r></w:fldSimple>")
        .arg(instruction, stored);
}

QString run(const QString& text)
{
    // Without xml:space="preserve" the blanks at the ends of pieces such as "第 " could be dropped.
    return QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(text);
}

// The footer "第 {PAGE} 页 共 {NUMPAGES} 页" in a paragraph, its fields written by `field`.
QString countingFooter(const std::function<QString(const QString&)>& field)
{
    // `field` is called once for PAGE and once for NUMPAGES. Since the way of writing a field is
    // passed in, the same footer can be built in each of Word's forms; the forms that take a
    // stored value come wrapped in a lambda that supplies it.
    return QStringLiteral("<w:p>") + run(QStringLiteral("第 ")) + field(QStringLiteral("PAGE")) +
           run(QStringLiteral(" 页 共 ")) + field(QStringLiteral("NUMPAGES")) + run(QStringLiteral(" 页")) +
           QStringLiteral("</w:p>");
}

// Three pages of body text, "正文一" to "正文三".
QString threePages()
{
    return paragraph(QStringLiteral("正文一")) + kPageBreak + paragraph(QStringLiteral("正文二")) +
           kPageBreak + paragraph(QStringLiteral("正文三"));
}

// A package whose body is `body` followed by the last section's properties, which name the footer
// of `footer` (its paragraphs) and add `sectionProps`.
QByteArray docxWithFooter(const QString& body, const QString& footer, const QString& sectionProps = {})
{
    // Three places have to agree for the footer to be found: the reference in the section
    // properties names rIdF, the relationship leads from rIdF to f.xml, and the part itself is
    // stored as word/f.xml. The section properties must come last in the body, since those
    // describe the final section.
    return docx(body + QStringLiteral("<w:sectPr>") +
                    reference(QStringLiteral("footer"), QStringLiteral("rIdF")) + sectionProps +
                    QStringLiteral("</w:sectPr>"),
                {}, {{QStringLiteral("word/f.xml"), storyOf(QStringLiteral("ftr"), footer).toUtf8()}},
                relationship(QStringLiteral("rIdF"), QStringLiteral("footer"), QStringLiteral("f.xml")));
}

QByteArray wordXml2003(const QString& body, const QString& footer)
{
    // Here the footer stands inside the section properties themselves, so no relationship or
    // separate part is needed. The type "odd" marks the ordinary footer, which also serves even
    // pages unless the document sets them apart.
    return (kXml + QStringLiteral("<w:wordDocument xmlns:w=\"") + kW2003 + QStringLiteral("\"><w:body>") +
            body + QStringLiteral("<w:sectPr><w:ftr w:type=\"odd\">") + footer +
            QStringLiteral("</w:ftr></w:sectPr></w:body></w:wordDocument>"))
        .toUtf8();
}

// An RTF of three pages whose footer holds `footer` (RTF markup).
QByteArray rtfWithFooter(const QString& footer)
{
    // The footer group has to precede the body text, so that it is in force from the first page
    // on. toLatin1() cannot keep Chinese characters, which is why the body text goes through
    // rtfText() first; a caller must do the same with the text in `footer`.
    return (QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\footer\\pard ") + footer +
            QStringLiteral("\\par}\\pard ") + rtfText(QStringLiteral("正文一")) + QStringLiteral("\\page ") +
            rtfText(QStringLiteral("正文二")) + QStringLiteral("\\page ") +
            rtfText(QStringLiteral("正文三")) + QStringLiteral("\\par}"))
        .toLatin1();
}

QString rtfField(const QString& instruction, const QString& stored)
{
    // Both arguments are RTF markup, not plain text. A backslash in an instruction therefore has
    // to arrive doubled, as in the \\* of a format switch, and the stored value may carry control
    // words such as \plain.
    return QStringLiteral("{\\field{\\*\\fldinst {%1}}{\\fldrslt {%2}}}").arg(instruction, stored);
}

// An OpenDocument text of three pages whose standard page's footer is the paragraph content
// `footer`, its page layout numbering pages in `numFormat`.
QByteArray odtWithFooter(const QString& footer, const QString& numFormat = QStringLiteral("1"))
{
    // The second and third paragraphs use the style P1, which breaks the page before them. That
    // makes three pages of one line each.
    const QString content =
        kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
        QStringLiteral("><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
                       "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
                       "</office:automatic-styles><office:body><office:text><text:p>正文一</text:p>"
                       "<text:p text:style-name=\"P1\">正文二</text:p><text:p text:style-name=\"P1\">正文三"
                       "</text:p></office:text></office:body></office:document-content>");
    // The number format belongs to the page layout pm1, which the master page Standard refers to,
    // so it reaches a field only by way of the page. With "a", a page number without a format of
    // its own reads a, b, c on the three pages. The arg() call applies to the literal directly
    // before it, not to `footer`, so percent signs in the footer are left alone.
    const QString styles =
        kXml + QStringLiteral("<office:document-styles ") + kOdfNamespaces +
        QStringLiteral("><office:automatic-styles><style:page-layout style:name=\"pm1\">"
                       "<style:page-layout-properties style:num-format=\"%1\"/></style:page-layout>"
                       "</office:automatic-styles><office:master-styles><style:master-page "
                       "style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:footer><text:p>")
            .arg(numFormat) +
        footer +
        QStringLiteral("</text:p></style:footer></style:master-page></office:master-styles>"
                       "</office:document-styles>");
    return odt(content.toUtf8(), styles.toUtf8());
}

// The last line of each page, blanks left out.
QStringList footerLines(const QString& pdf)
{
    QStringList out;
    // On a page without lines the index is -1, for which value() returns an empty string instead
    // of failing; the comparison then shows an empty entry for that page. Blanks go because the
    // gaps in the text depend on the layout.
    for (int page = 1; page <= pageCount(pdf); ++page)
        out << withoutBlanks(layoutLines(pdf, page).value(layoutLines(pdf, page).size() - 1));
    return out;
}

} // namespace

TEST(PageFields, NumbersAreWrittenAsTheFormatAsks)
{
    // The pairs mark the edges of each rule. Letters repeat after z: 28 is 26 + 2, so b is written
    // twice. Ten is 十 with no 一 in front, but 110 ends in 一十, and the legal form of 12 keeps its
    // leading 壹. A skipped place is filled by one 零, as in 105 and 1010. ChineseDigits writes
    // figure by figure, so 120 is 一二〇, and 12000 in the Chinese format comes back in plain digits.
    const struct {
        int n;
        NumberFormat format;
        const char16_t* text;
    } cases[] = {
        {4, NumberFormat::UpperRoman, u"IV"},
        {14, NumberFormat::LowerRoman, u"xiv"},
        {28, NumberFormat::LowerLetter, u"bb"},
        {3, NumberFormat::UpperLetter, u"C"},
        {10, NumberFormat::Chinese, u"十"},
        {11, NumberFormat::Chinese, u"十一"},
        {20, NumberFormat::Chinese, u"二十"},
        {105, NumberFormat::Chinese, u"一百零五"},
        {110, NumberFormat::Chinese, u"一百一十"},
        {1010, NumberFormat::Chinese, u"一千零一十"},
        {12, NumberFormat::ChineseLegal, u"壹拾贰"},
        {3001, NumberFormat::ChineseLegal, u"叁仟零壹"},
        {120, NumberFormat::ChineseDigits, u"一二〇"},
        {7, NumberFormat::ChineseDigits, u"七"},
        {12000, NumberFormat::Chinese, u"12000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfficeCore::listNumber(c.n, c.format), QString::fromUtf16(c.text)) << c.n;
}

TEST(PageFields, WordFieldInstructionsNameTheirFieldAndFormat)
{
    // An empty kind means that the instruction is no page field. PAGEREF must not match although
    // it begins with PAGE. Field names match in either case, while the case of a format word picks
    // the result: roman gives small numerals, ROMAN and Alphabetic capital ones. MERGEFORMAT is no
    // number format and neither sets nor clears one. Arabic sets Decimal outright, which is not
    // the same as no format, where the section's own can apply.
    const struct {
        const char* instruction;
        std::optional<PageField::Kind> kind;
        std::optional<NumberFormat> format;
    } cases[] = {
        {" PAGE ", PageField::Kind::Page, std::nullopt},
        {"PAGE   \\* MERGEFORMAT", PageField::Kind::Page, std::nullopt},
        {"page \\* roman", PageField::Kind::Page, NumberFormat::LowerRoman},
        {"PAGE \\* ROMAN \\* MERGEFORMAT", PageField::Kind::Page, NumberFormat::UpperRoman},
        {"PAGE \\*Alphabetic", PageField::Kind::Page, NumberFormat::UpperLetter},
        {"NUMPAGES \\* alphabetic", PageField::Kind::Pages, NumberFormat::LowerLetter},
        {"SECTIONPAGES \\* CHINESENUM3", PageField::Kind::SectionPages, NumberFormat::ChineseDigits},
        {"NUMPAGES \\* CHINESENUM1", PageField::Kind::Pages, NumberFormat::Chinese},
        {"PAGE \\* Arabic", PageField::Kind::Page, NumberFormat::Decimal},
        {"PAGEREF _Toc1 \\h", std::nullopt, std::nullopt},
        {"DATE \\@ \"yyyy\"", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto field = OfficeCore::pageFieldOf(QString::fromLatin1(c.instruction));
        // Has to be an ASSERT: once both sides agree on whether there is a field, *c.kind below is
        // known to hold a value.
        ASSERT_EQ(field.has_value(), c.kind.has_value()) << c.instruction;
        if (field) {
            EXPECT_EQ(field->kind, *c.kind) << c.instruction;
            // Compares the optionals themselves, so a format that was not asked for must also come
            // back unset, not as Decimal.
            EXPECT_EQ(field->format, c.format) << c.instruction;
        }
    }
}

TEST_F(DocFields, AFooterCountsThePagesWhateverTheFileKeptAsTheFieldsValue)
{
    // Both fields keep the value 1, which is wrong for the total on every page and for the page
    // number on the second and third. A reader that printed what is stored would be caught.
    const QString rtfFooter =
        rtfText(QStringLiteral("第 ")) + rtfField(QStringLiteral("PAGE"), QStringLiteral("1")) +
        rtfText(QStringLiteral(" 页 共 ")) + rtfField(QStringLiteral("NUMPAGES"), QStringLiteral("1")) +
        rtfText(QStringLiteral(" 页"));
    // Every entry describes the same three pages with the same footer, so one expectation serves
    // all formats and all ways of writing a field.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"无值.docx", docxWithFooter(threePages(), countingFooter(oneRunField))},
        {"旧值.docx", docxWithFooter(threePages(), countingFooter([](const QString& i) {
                                         return complexField(i, QStringLiteral("1"));
                                     }))},
        {"简单域.docx", docxWithFooter(threePages(), countingFooter([](const QString& i) {
                                           return simpleField(i, QStringLiteral("1"));
                                       }))},
        {"简单域.xml", wordXml2003(threePages(), countingFooter([](const QString& i) {
                                       return simpleField(i, QStringLiteral("1"));
                                   }))},
        {"复杂域.xml", wordXml2003(threePages(), countingFooter([](const QString& i) {
                                       return complexField(i, QStringLiteral("1"));
                                   }))},
        {"域.rtf", rtfWithFooter(rtfFooter)},
        // Character formatting set back (\plain) inside the kept value leaves that value the field's.
        {"重设格式.rtf", rtfWithFooter(rtfText(QStringLiteral("第 ")) +
                                       rtfField(QStringLiteral("PAGE"), QStringLiteral("\\plain 1")) +
                                       rtfText(QStringLiteral(" 页 共 ")) +
                                       rtfField(QStringLiteral("NUMPAGES"), QStringLiteral("\\plain 1")) +
                                       rtfText(QStringLiteral(" 页")))},
        {"页码.rtf", rtfWithFooter(rtfText(QStringLiteral("第 ")) + QStringLiteral("{\\chpgn}") +
                                   rtfText(QStringLiteral(" 页 共 ")) +
                                   rtfField(QStringLiteral("NUMPAGES"), QStringLiteral("9")) +
                                   rtfText(QStringLiteral(" 页")))},
        {"页码.odt",
         odtWithFooter(QStringLiteral("第 <text:page-number text:select-page=\"current\">1"
                                      "</text:page-number> 页 共 <text:page-count>1</text:page-count> 页"))},
        // LibreOffice's Word 97 document of the first case: every footer keeps a value of its own.
        {"页码.doc", storedFixture(QStringLiteral("page-fields.doc"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Catches a stored fixture that could not be loaded before it shows up as a puzzling
        // conversion error. Like the page count check below, it ends the whole test, so later
        // cases do not run after it fails.
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        ASSERT_EQ(pageCount(pdf), 3);
        // On the second page, for example, the counted values give 第2页共3页, where the stored ones
        // would give 第1页共1页.
        EXPECT_EQ(footerLines(pdf), QStringList({QStringLiteral("第1页共3页"), QStringLiteral("第2页共3页"),
                                                 QStringLiteral("第3页共3页")}));
    }
}

TEST_F(DocFields, PageNumbersTakeTheFormatTheirFieldOrTheirSectionAsks)
{
    // Section one counts from 12 in Arabic figures; section two anew from 1 in small Roman numerals.
    const QStringList instructions = {
        QStringLiteral("PAGE \\* ROMAN"),       QStringLiteral("PAGE \\* roman"),
        QStringLiteral("PAGE \\* ALPHABETIC"),  QStringLiteral("PAGE \\* alphabetic"),
        QStringLiteral("PAGE \\* CHINESENUM3"), QStringLiteral("PAGE \\* CHINESENUM1"),
        QStringLiteral("PAGE \\* CHINESENUM2"), QStringLiteral("PAGE"),
        QStringLiteral("SECTIONPAGES"),         QStringLiteral("NUMPAGES")};
    QString footer = QStringLiteral("<w:p>");
    // Puts a bar before each field but the first. The first is recognised by its text, so an
    // instruction repeated later in the list that equals it would lose its bar.
    for (const QString& i : instructions)
        footer += (i == instructions.first() ? QString() : run(QStringLiteral("|"))) +
                  complexField(i, QStringLiteral("1"));
    footer += QStringLiteral("</w:p>");
    // Section properties inside a paragraph close the section that ends with that paragraph, so
    // section one holds the first two pages and starts at 12. The properties passed to
    // docxWithFooter() below end the body and govern the third page. Both sections refer to the
    // same footer.
    const QString body = paragraph(QStringLiteral("正文一")) + kPageBreak +
                         paragraph(QStringLiteral("正文二")) + QStringLiteral("<w:p><w:pPr><w:sectPr>") +
                         reference(QStringLiteral("footer"), QStringLiteral("rIdF")) +
                         QStringLiteral("<w:pgNumType w:start=\"12\"/></w:sectPr></w:pPr></w:p>") +
                         paragraph(QStringLiteral("正文三"));
    const QString pdf = convert(QStringLiteral("格式.docx"),
                                docxWithFooter(body, footer,
                                               QStringLiteral("<w:pgNumType w:fmt=\"lowerRoman\" "
                                                              "w:start=\"1\"/>")));
    // On the first page the number is 12: XII, the twelfth letter L, 一二 figure by figure, 十二 as a
    // number, then 2 pages in the section and 3 in all. On the third page counting starts again at
    // 1, and the plain PAGE field takes the section's small Roman i, while a format in the field
    // itself wins over the section's. The two counts stay in Arabic figures even there.
    EXPECT_EQ(footerLines(pdf), QStringList({QStringLiteral("XII|xii|L|l|一二|十二|壹拾贰|12|2|3"),
                                             QStringLiteral("XIII|xiii|M|m|一三|十三|壹拾叁|13|2|3"),
                                             QStringLiteral("I|i|A|a|一|一|壹|i|1|3")}));

    // RTF: its sections' numbering words and the page number's own word.
    const QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\sectd\\pgnstarts12\\pgnrestart\\pgnucrm"
                       "{\\footer\\pard {\\chpgn}|") +
        rtfField(QStringLiteral("PAGE \\\\* alphabetic"), QStringLiteral("1")) + u'|' +
        rtfField(QStringLiteral("SECTIONPAGES"), QStringLiteral("1")) +
        QStringLiteral("\\par}\\pard A\\page B\\sect\\sectd\\pgnstarts1\\pgnrestart\\pgnlcrm\\pard C\\par}");
    // \chpgn follows its section, XII under \pgnucrm and i under \pgnlcrm, while the field beside
    // it keeps the letters it asks for: l for 12, m for 13, a for 1. The second section states no
    // footer and goes on with that of the first.
    EXPECT_EQ(footerLines(convert(QStringLiteral("格式.rtf"), rtf.toLatin1())),
              QStringList({QStringLiteral("XII|l|2"), QStringLiteral("XIII|m|2"), QStringLiteral("i|a|1")}));

    // OpenDocument: the page layout's format, and a field's own.
    EXPECT_EQ(
        footerLines(
            convert(QStringLiteral("格式.odt"),
                    odtWithFooter(QStringLiteral("<text:page-number>1</text:page-number>|"
                                                 "<text:page-number style:num-format=\"一, 二, 三, ...\">1"
                                                 "</text:page-number>|<text:page-count "
                                                 "style:num-format=\"I\">1</text:page-count>"),
                                  QStringLiteral("a")))),
        QStringList({QStringLiteral("a|一|III"), QStringLiteral("b|二|III"), QStringLiteral("c|三|III")}));
}

TEST_F(DocFields, FieldsInTheBodyAndInAFootersTextBoxCountToo)
{
    // The box is positioned absolutely and its field lies in a paragraph nested inside the
    // footer's own paragraph, so counting has to reach into the content of shapes as well.
    const QString textBox =
        QStringLiteral("<w:p><w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                       "style=\"position:absolute;margin-left:400pt;margin-top:0;width:80pt;height:20pt;"
                       "mso-position-vertical-relative:text\"><v:textbox><w:txbxContent><w:p>") +
        run(QStringLiteral("页框")) + complexField(QStringLiteral("PAGE"), QStringLiteral("1")) +
        QStringLiteral("</w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>");
    // The total is asked for on the first page, before the later pages are laid out, so it cannot
    // be filled in while reading the text from front to back. The field on the third page carries
    // a format and a stored 1 that must not appear.
    const QString body = QStringLiteral("<w:p>") + run(QStringLiteral("全文共 ")) +
                         oneRunField(QStringLiteral("NUMPAGES")) + run(QStringLiteral(" 页")) +
                         QStringLiteral("</w:p>") + kPageBreak + paragraph(QStringLiteral("正文二")) +
                         kPageBreak + QStringLiteral("<w:p>") + run(QStringLiteral("本页是第 ")) +
                         simpleField(QStringLiteral("PAGE \\* CHINESENUM3"), QStringLiteral("1")) +
                         run(QStringLiteral(" 页")) + QStringLiteral("</w:p>");
    const QString pdf = convert(QStringLiteral("正文域.docx"), docxWithFooter(body, textBox));
    ASSERT_EQ(pageCount(pdf), 3);
    EXPECT_TRUE(withoutBlanks(pageText(pdf, 1)).contains(QStringLiteral("全文共3页")));
    // Page 3 in the CHINESENUM3 format is 三; the stored value would have read 本页是第1页.
    EXPECT_TRUE(withoutBlanks(pageText(pdf, 3)).contains(QStringLiteral("本页是第三页")));
    // The file holds the box once, yet each page must show its own number in it: 页框1, 页框2, 页框3. A
    // box drawn once and repeated unchanged would fail from the second page on.
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(withoutBlanks(pageText(pdf, page)).contains(QStringLiteral("页框%1").arg(page))) << page;
}
