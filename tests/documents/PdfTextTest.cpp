/*
 * Checks the way from a PDF page to running text: replacing radicals by ideographs, joining lines
 * the layout broke, and reading whole files into styled text, a QTextDocument or a .txt file. The
 * first tests feed rejoinLines and fixRadicals directly with made-up text, so that each rule is
 * seen alone. The later ones build PDFs and go through readPDFText, readPDF and pdfToTXT, where
 * the same rules decide which line breaks survive.
 */
#include "OfficeTest.h"
#include "documents/OfficeCore.h"
#include "documents/OfficeOps.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTextBlock>
#include <QTextDocument>

using namespace OfficeCore;
using fixtures::OfficeTest;

namespace {

// Text made of stretches, each in one font size (0: no font attribute).
StyledText styled(const QList<std::pair<QString, double>>& stretches)
{
    StyledText text;
    for (const auto& [part, size] : stretches) {
        QTextCharFormat format;
        if (size > 0)
            format.setFontPointSize(size);
        text.append(part, size > 0 ? format : QTextCharFormat());
    }
    return text;
}

// Both lines, 25 and 40 characters, are above the 20 units from which a line counts as long.
// Whether a break after them is joined then depends on the characters and sizes around it, not on
// the length.
const QString longCn = QStringLiteral("这是一行很长的中文文字被排版折断了而且还要更长一点");
const QString longEn = QStringLiteral("a long English line broken by the layout");

} // namespace

TEST(PdfText, RadicalMapHasTheCompatibilityMappingsOfBothRadicalBlocks)
{
    const QHash<char16_t, char16_t>& map = radicalMap();
    // All 214 Kangxi radicals have a compatibility mapping, but only two characters of the
    // Radicals Supplement do, which makes 216. The range checks below hold the keys to those two
    // blocks and the values to the main ideograph block.
    EXPECT_EQ(map.size(), 216);
    for (auto it = map.begin(); it != map.end(); ++it) {
        EXPECT_TRUE(it.key() >= 0x2E80 && it.key() <= 0x2FDF);
        EXPECT_TRUE(it.value() >= 0x4E00 && it.value() <= 0x9FFF);
    }
    // The third character is a supplement radical without a mapping, so it has to come through
    // unchanged, like the Latin letters.
    QString text = QStringLiteral("⼈⺟⺀⾏ok");
    fixRadicals(text);
    EXPECT_EQ(text, QStringLiteral("人母⺀行ok"));
}

// A break is kept after a short line, a sentence end or a closing quote, before a bullet, a digit
// or an ideographic space, at an empty line, and where the font size jumps. Otherwise it is taken
// out: nothing replaces it between two CJK characters, full-width punctuation included, and one
// blank does in other cases, also when only one side is CJK. A carriage return, alone or before a
// line feed, counts as one break.
TEST(PdfText, LineBreaksAreJoinedOrKeptByTheRules)
{
    struct Case {
        const char* what;
        StyledText in;
        QString out;
    };
    const QString lf = QStringLiteral("\n");
    // The limits are tried from both sides. 19 letters keep the break and 20 join it. From 10.5 to
    // 10.8 points is a step of 0.3 and joins, while 10.5 to 14 keeps the break. Text without a
    // font size counts as 0, so it differs from 10.5 by more than the 0.5 allowed. Line feeds at
    // the very end are not joined but cut down to two.
    const QList<Case> cases = {
        {"CJK on both sides: no space", styled({{longCn + lf + QStringLiteral("接下来的文字"), 10}}),
         longCn + QStringLiteral("接下来的文字")},
        {"Latin: one space", styled({{longEn + lf + QStringLiteral("continued here"), 10}}),
         longEn + QStringLiteral(" continued here")},
        {"sentence end", styled({{QStringLiteral("中文句子写到这里就已经结束了，真的结束了。\n下一段"), 10}}),
         QStringLiteral("中文句子写到这里就已经结束了，真的结束了。\n下一段")},
        {"colon, then a list mark",
         styled({{QStringLiteral("the list that follows is short:\n• first"), 10}}),
         QStringLiteral("the list that follows is short:\n• first")},
        {"bullet after a plain line", styled({{longEn + QStringLiteral("\n• first"), 10}}),
         longEn + QStringLiteral("\n• first")},
        {"digit", styled({{QStringLiteral("a long line before a numbered entry\n2. second"), 10}}),
         QStringLiteral("a long line before a numbered entry\n2. second")},
        {"empty line", styled({{longEn + QStringLiteral("\n\nnext paragraph"), 10}}),
         longEn + QStringLiteral("\n\nnext paragraph")},
        {"short line", styled({{QStringLiteral("第一章\n正文"), 10}}), QStringLiteral("第一章\n正文")},
        {"19 units is short", styled({{QStringLiteral("abcdefghijklmnopqrs\nnext"), 10}}),
         QStringLiteral("abcdefghijklmnopqrs\nnext")},
        {"20 units is long", styled({{QStringLiteral("abcdefghijklmnopqrst\nnext"), 10}}),
         QStringLiteral("abcdefghijklmnopqrst next")},
        {"size differs by more than 0.5", styled({{longEn + lf, 10.5}, {QStringLiteral("heading"), 14}}),
         longEn + QStringLiteral("\nheading")},
        {"size differs by 0.3", styled({{longEn + lf, 10.5}, {QStringLiteral("text"), 10.8}}),
         longEn + QStringLiteral(" text")},
        {"no font after the break counts 0", styled({{longEn + lf, 10.5}, {QStringLiteral("text"), 0}}),
         longEn + QStringLiteral("\ntext")},
        {"one side CJK", styled({{longCn + QStringLiteral("\nEnglish word"), 10}}),
         longCn + QStringLiteral(" English word")},
        {"full-width comma is CJK-like", styled({{longCn + QStringLiteral("，\n下文"), 10}}),
         longCn + QStringLiteral("，下文")},
        {"emoji before the break", styled({{longEn + QStringLiteral("😀\nmore"), 10}}),
         longEn + QStringLiteral("😀 more")},
        {"break at the end", styled({{longEn + lf, 10}}), longEn + lf},
        {"carriage return and line feed", styled({{longEn + QStringLiteral("\r\nnext part"), 10}}),
         longEn + QStringLiteral(" next part")},
        {"lone carriage return", styled({{longEn + QStringLiteral("\rnext part"), 10}}),
         longEn + QStringLiteral(" next part")},
        {"line starts after a carriage return",
         styled({{QStringLiteral("x\r") + QStringLiteral("short line here\nnext"), 10}}),
         QStringLiteral("x\rshort line here\nnext")},
        {"a chain of long lines", styled({{longEn + lf + longEn + lf + longEn, 10}}),
         longEn + u' ' + longEn + u' ' + longEn},
        {"ideographic space opens a list", styled({{longCn + QStringLiteral("\n\u3000缩进"), 10}}),
         longCn + QStringLiteral("\n\u3000缩进")},
        {"quote closes a sentence", styled({{longEn + QStringLiteral("\"\nnext"), 10}}),
         longEn + QStringLiteral("\"\nnext")},
        {"five line feeds at the end keep two", styled({{QStringLiteral("end\n\n\n\n\n"), 10}}),
         QStringLiteral("end\n\n")},
    };
    for (const Case& c : cases) {
        const StyledText out = rejoinLines(c.in);
        EXPECT_EQ(out.text, c.out) << c.what;
        // There is one format entry for each UTF-16 unit of the text, two for an emoji. Joining
        // removes and inserts characters, and if the two lists got out of step, each later
        // character would take a neighbour's format.
        EXPECT_EQ(out.formatOf.size(), size_t(out.text.size())) << c.what;
    }
}

// The sizes 10.5 and 10.8 are close enough to be joined and still tell the two sides apart. The
// blank takes the place of the break at index longEn.size(), and the text after it keeps its own
// size.
TEST(PdfText, AJoiningBlankCarriesTheFormatOfTheCharacterBeforeTheBreak)
{
    const StyledText out =
        rejoinLines(styled({{longEn + QStringLiteral("\n"), 10.5}, {QStringLiteral("more"), 10.8}}));
    ASSERT_EQ(out.text, longEn + QStringLiteral(" more"));
    EXPECT_DOUBLE_EQ(out.pointSizeAt(longEn.size()), 10.5);
    EXPECT_DOUBLE_EQ(out.pointSizeAt(longEn.size() + 1), 10.8);
}

TEST_F(OfficeTest, ReadPdfJoinsParagraphsAcrossPagesAndKeepsHeadings)
{
    fixtures::Page first;
    // The heading is short, and its 18 points differ from the 10.5 of the body, so the break after
    // it stays. The body's last line on this page is long and ends without punctuation, so the
    // page break is treated like any other line break and joined.
    first.texts = {{QStringLiteral("Chapter One"), 18, 36, 760, true},
                   {QStringLiteral("This paragraph starts on the first page and"), 10.5, 36, 720}};
    fixtures::Page second;
    second.texts = {{QStringLiteral("goes on over the page break to the end."), 10.5, 36, 760}};
    const QString pdf = file("book.pdf", fixtures::miniPdf({first, second}));

    const std::optional<StyledText> text = readPDFText(pdf);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text,
              QStringLiteral("Chapter One\nThis paragraph starts on the first page and goes on over the "
                             "page break to the end."));

    // Each break that was kept starts a new block, so the heading is the first block and the whole
    // paragraph the second. The bold face has to arrive as family "Helvetica" plus a weight, not
    // as part of the family name.
    const std::unique_ptr<QTextDocument> document = readPDF(pdf);
    ASSERT_TRUE(document);
    const QTextBlock heading = document->firstBlock();
    EXPECT_EQ(heading.text(), QStringLiteral("Chapter One"));
    const QTextCharFormat headingFormat = heading.begin().fragment().charFormat();
    EXPECT_EQ(headingFormat.fontFamilies().toStringList(), QStringList{QStringLiteral("Helvetica")});
    EXPECT_DOUBLE_EQ(headingFormat.fontPointSize(), 18);
    EXPECT_EQ(headingFormat.fontWeight(), QFont::Bold);
    const QTextCharFormat bodyFormat = heading.next().begin().fragment().charFormat();
    EXPECT_DOUBLE_EQ(bodyFormat.fontPointSize(), 10.5);
    EXPECT_NE(bodyFormat.fontWeight(), QFont::Bold);
}

TEST_F(OfficeTest, ReadPdfGivesIdeographsForRadicalsInEmbeddedCjkFonts)
{
    // Qt's PDF writer maps these glyphs back to Kangxi radicals; the reader must give the ideographs.
    const QString line1 = QStringLiteral("人们在路上行走的时候走过了很多很多的山水和");
    const QString line2 = QStringLiteral("大大小小的房子");
    const QString pdf = file("中文.pdf", fixtures::qtPdf({{line1, line2}}));
    const std::optional<StyledText> text = readPDFText(pdf);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, line1 + line2);
}

// A page with only an image, a file that is no PDF and a missing file all give an empty result, so
// a caller cannot tell these cases apart by the return value.
TEST_F(OfficeTest, ReadPdfGivesNothingWithoutText)
{
    fixtures::Page scan;
    scan.images = {{fixtures::photo(50, 50), QRectF(0, 0, 595, 842)}};
    EXPECT_FALSE(readPDFText(file("scan.pdf", fixtures::miniPdf({scan}))));
    EXPECT_FALSE(readPDFText(file("note.pdf", "just some text, no PDF")));
    EXPECT_FALSE(readPDF(path("missing.pdf")));
}

TEST_F(OfficeTest, PdfToTxtWritesUtf8NextToTheInputUnderAFreeName)
{
    const QString pdf =
        file("报告.pdf", fixtures::miniPdf({fixtures::linesPage({QStringLiteral("Caf\u00e9 menu")})}));
    // Occupies the obvious output name. The conversion has to pick the next free one, and the
    // check at the end makes sure this file was not overwritten.
    file("报告.txt", "older");
    QStringList lines;
    const OfficeOps::Result result =
        OfficeOps::pdfToTXT({pdf}, [&lines](const QString& line) { lines.append(line); });
    EXPECT_EQ(lines, QStringList{QStringLiteral("正在转换 1/1：报告.pdf")});
    ASSERT_EQ(result.done, QStringList{path("报告 2.txt")});
    EXPECT_TRUE(result.failed.isEmpty());
    // Compared byte by byte: é is C3 A9 in UTF-8, and there is neither a byte order mark in front
    // nor a line feed behind.
    EXPECT_EQ(testsupport::readFile(path("报告 2.txt")), QByteArray("Caf\xc3\xa9 menu"));
    EXPECT_EQ(testsupport::readFile(path("报告.txt")), QByteArray("older"));
    expectNoLeftovers();
}

// Both inputs get the same message, since reading gives nothing for a scan and for a file that is
// no PDF alike. Only the two inputs may be in the folder afterwards, so no empty .txt is left
// behind.
TEST_F(OfficeTest, PdfToTxtSkipsScansAndFilesThatAreNoPdf)
{
    fixtures::Page scan;
    scan.images = {{fixtures::photo(50, 50), QRectF(0, 0, 595, 842)}};
    const QString scanned = file("扫描.pdf", fixtures::miniPdf({scan}));
    const QString notPdf = file("假的.pdf", "hello");
    const OfficeOps::Result result = OfficeOps::pdfToTXT({scanned, notPdf}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    const QString why = QStringLiteral("这份 PDF 里没有文字（可能是扫描件，试试 OCR）");
    EXPECT_EQ(result.failed, (QList<OfficeOps::Failure>{{QStringLiteral("扫描.pdf"), why},
                                                        {QStringLiteral("假的.pdf"), why}}));
    EXPECT_EQ(fixtures::entries(workDir()),
              (QStringList{QStringLiteral("假的.pdf"), QStringLiteral("扫描.pdf")}));
}
