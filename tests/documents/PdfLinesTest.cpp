// Lines of PDF pages rebuilt from where the characters stand: tables row by row with their cells apart,
// from placed characters and from PDFs that LibreOffice, Ghostscript and this program write, judged by
// poppler's own readings (pdftotext -raw and -bbox).
#include "documents/PdfLines.h"
#include "DocFixtures.h"
#include "PageWords.h"
#include "documents/OfficeCore.h"
#include "documents/OfficeOps.h"

#include <QTemporaryDir>

using namespace OfficeCore;
using fixtures::OfficeTest;

namespace {

// A piece of text as a PDF's reader gives it: where its first character's box starts (left, top), its
// font size and the height of its boxes.
struct Placed {
    QString text;
    double x = 0;
    double top = 0;
    double size = 10;
    double height = 0;       // of the boxes; 1.2 × size when 0
    bool glued = false;      // no blank of the reader before it
    bool typewriter = false; // every character, blanks too, 0.6 em wide
};
// One line of the reader: its pieces, blanks between them.
using ReaderLine = QList<Placed>;

// How wide a character is set, in ems: CJK ones an em, blanks 0.28, digits and points 0.55 and
// letters a little narrower or wider by their code.
double widthOf(QChar c, bool typewriter = false)
{
    if (typewriter)
        return 0.6;
    if (c.unicode() >= 0x3000)
        return 1.0;
    if (c == u' ')
        return 0.28;
    return c.isLetter() ? 0.45 + 0.03 * (c.unicode() % 5) : 0.55;
}

double widthOf(const QString& text, double size = 10)
{
    double width = 0;
    for (const QChar c : text)
        width += widthOf(c) * size;
    return width;
}

// The page as the reader gives it: lines joined by line feeds, pieces of a line by blanks, each
// character with its box (a blank gets the box of the gap it stands for).
std::pair<StyledText, QList<QRectF>> readerPage(const QList<ReaderLine>& lines)
{
    StyledText page;
    QList<QRectF> boxes;
    for (const ReaderLine& line : lines) {
        if (!page.text.isEmpty()) {
            page.append(QStringLiteral("\n"), -1);
            boxes.append(boxes.constLast());
        }
        for (const Placed& piece : line) {
            QTextCharFormat format;
            format.setFontPointSize(piece.size);
            if (&piece != &line.constFirst() && !piece.glued) {
                page.append(QStringLiteral(" "), format);
                boxes.append(boxes.constLast());
            }
            double x = piece.x;
            const double height = piece.height > 0 ? piece.height : 1.2 * piece.size;
            for (const QChar c : piece.text) {
                const double width = widthOf(c, piece.typewriter) * piece.size;
                page.append(QString(c), format);
                boxes.append(QRectF(x, piece.top, width, height));
                x += width;
            }
        }
    }
    return {page, boxes};
}

QString arranged(const QList<ReaderLine>& lines)
{
    const auto [page, boxes] = readerPage(lines);
    const StyledText out = arrangeByPosition(page, boxes);
    EXPECT_EQ(out.formatOf.size(), size_t(out.text.size()));
    return out.text;
}

// Rows of words as pdftotext -bbox places them: words share a row when their boxes share half the
// height of the taller; rows from the top, words from the left, one blank between words.
QStringList bboxRows(const QString& pdf)
{
    QList<fixtures::Word> words = fixtures::wordsOf(pdf);
    std::stable_sort(words.begin(), words.end(), [](const fixtures::Word& a, const fixtures::Word& b) {
        return a.box.center().y() < b.box.center().y();
    });
    QList<QList<fixtures::Word>> rows;
    for (const fixtures::Word& w : words) {
        const QRectF first = rows.isEmpty() ? QRectF() : rows.constLast().constFirst().box;
        const double common = std::min(first.bottom(), w.box.bottom()) - std::max(first.top(), w.box.top());
        if (!rows.isEmpty() && common >= 0.5 * std::max(first.height(), w.box.height()))
            rows.last().append(w);
        else
            rows.append({w});
    }
    QStringList out;
    for (QList<fixtures::Word>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const fixtures::Word& a, const fixtures::Word& b) {
            return a.box.left() < b.box.left();
        });
        QStringList texts;
        for (const fixtures::Word& w : row)
            texts << w.text;
        out << texts.join(u' ');
    }
    return out;
}

// The lines of a text with its tabs and runs of blanks made one blank, empty lines left out.
QStringList blankLines(const QString& text)
{
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.simplified();
    lines.removeAll(QString());
    return lines;
}

QString readBack(const QString& pdf)
{
    const std::optional<StyledText> text = readPDFText(pdf);
    return text ? text->text : QStringLiteral("(nothing)");
}

} // namespace

TEST(PdfLines, RowsAreBuiltFromWhereTheCharactersStand)
{
    struct Case {
        const char* what;
        QList<ReaderLine> reader;
        QString lines;
    };
    const QList<Case> cases = {
        {"a table read column by column, a paragraph after it",
         {{{QStringLiteral("Name"), 72, 100}},
          {{QStringLiteral("Apple"), 72, 118}},
          {{QStringLiteral("Count"), 200, 100}},
          {{QStringLiteral("3"), 200, 118}},
          {{QStringLiteral("After the table."), 72, 150}},
          {{QStringLiteral("Amount"), 300, 100}},
          {{QStringLiteral("2469.00"), 300, 118}}},
         QStringLiteral("Name\tCount\tAmount\nApple\t3\t2469.00\nAfter the table.")},
        {"cells on baselines up to 1.2 pt apart, a CJK font beside a Latin one, read as one line",
         {{{QStringLiteral("苹果"), 72, 100.0, 10.5, 14},
           {QStringLiteral("2469.00"), 200, 101.2, 10.5, 11},
           {QStringLiteral("3"), 300, 100.4, 10.5, 11},
           {QStringLiteral("香蕉"), 72, 120.0, 10.5, 14},
           {QStringLiteral("9876.00"), 200, 120.9, 10.5, 11},
           {QStringLiteral("9"), 300, 120.4, 10.5, 11},
           {QStringLiteral("合计"), 72, 140.0, 10.5, 14},
           {QStringLiteral("12345.00"), 200, 141.0, 10.5, 11},
           {QStringLiteral("12"), 300, 140.6, 10.5, 11}}},
         QStringLiteral("苹果\t2469.00\t3\n香蕉\t9876.00\t9\n合计\t12345.00\t12")},
        {"numbers of different lines of the reader a few points apart",
         {{{QStringLiteral("2469.00"), 72, 100}},
          {{QStringLiteral("3"), 72 + widthOf(QStringLiteral("2469.00")) + 3, 100}}},
         QStringLiteral("2469.00\t3")},
        {"numbers of one line of the reader more than half an em apart",
         {{{QStringLiteral("2469.00"), 72, 100},
           {QStringLiteral("3"), 72 + widthOf(QStringLiteral("2469.00")) + 6, 100, 10, 0, true}}},
         QStringLiteral("2469.00\t3")},
        {"numbers in one word of the reader, apart by a third of an em",
         {{{QStringLiteral("1234"), 72, 100},
           {QStringLiteral("56"), 72 + widthOf(QStringLiteral("1234")) + 3.5, 100, 10, 0, true}}},
         QStringLiteral("1234 56")},
        {"digits set close stay one number",
         {{{QStringLiteral("12"), 72, 100}},
          {{QStringLiteral("34"), 72 + widthOf(QStringLiteral("12")) + 1, 100}}},
         QStringLiteral("1234")},
        {"typewriter text keeps its blanks; columns of it stand apart",
         {{{QStringLiteral("int x = 1;"), 72, 100, 10, 0, false, true},
           {QStringLiteral("// one"), 72 + 13 * 6, 100, 10, 0, true, true}}},
         QStringLiteral("int x = 1;\t// one")},
        {"a paragraph keeps its blanks and order",
         {{{QStringLiteral("The quick brown"), 72, 100},
           {QStringLiteral("fox"), 72 + widthOf(QStringLiteral("The quick brown ")), 100}},
          {{QStringLiteral("jumps over."), 72, 114}}},
         QStringLiteral("The quick brown fox\njumps over.")},
        {"a superscript stays in its line",
         {{{QStringLiteral("E = mc"), 72, 100},
           {QStringLiteral("2"), 72 + widthOf(QStringLiteral("E = mc")), 97, 6, 7, true},
           {QStringLiteral("holds"), 72 + widthOf(QStringLiteral("E = mc")) + 3.3 + 2.8, 100}}},
         QStringLiteral("E = mc2 holds")},
        {"a line turned on its side gathers no lines",
         {{{QStringLiteral("first line"), 72, 100}},
          {{QStringLiteral("X"), 40, 90, 10, 100}},
          {{QStringLiteral("second line"), 72, 114}},
          {{QStringLiteral("third line"), 72, 128}}},
         QStringLiteral("first line\nsecond line\nthird line\nX")},
        {"two columns of text: the left one, then the right one",
         {{{QStringLiteral("A title across the page, over both of its columns"), 72, 60}},
          {{QStringLiteral("left column, the first line here"), 72, 100}},
          {{QStringLiteral("left column, the second line"), 72, 114}},
          {{QStringLiteral("left column, the third line"), 72, 128}},
          {{QStringLiteral("right column, the first line"), 300, 100}},
          {{QStringLiteral("right column, the second line"), 300, 114}},
          {{QStringLiteral("right column, the third line"), 300, 128}},
          {{QStringLiteral("A foot across the page, under both of its columns"), 72, 160}}},
         QStringLiteral("A title across the page, over both of its columns\nleft column, the first line "
                        "here\nleft column, the second line\nleft column, the third line\nright column, "
                        "the first line\nright column, the second line\nright column, the third line\nA "
                        "foot across the page, under both of its columns")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arranged(c.reader), c.lines) << c.what;
}

TEST(PdfLines, LinesSetApartKeepTheirBreaks)
{
    const auto [page, boxes] = readerPage({{{QStringLiteral("a line of the body text here"), 72, 100}},
                                           {{QStringLiteral("another line of the body"), 72, 112}},
                                           {{QStringLiteral("one more line of the body"), 72, 124}},
                                           {{QStringLiteral("a footer far below"), 72, 800}}});
    const StyledText out = arrangeByPosition(page, boxes);
    EXPECT_EQ(out.keptBreaks, QSet<qsizetype>{out.text.lastIndexOf(u'\n')});
}

class PdfTables : public OfficeTest {};

TEST_F(PdfTables, ALibreOfficeTableReadsRowByRowWithTheTextAfterItAfterIt)
{
    if (!fixtures::hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString cell = QStringLiteral("<table:table-cell><text:p>%1</text:p></table:table-cell>");
    QString rows;
    for (const QStringList& row :
         {QStringList{QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("金额")},
          QStringList{QStringLiteral("苹果"), QStringLiteral("3"), QStringLiteral("2469.00")},
          QStringList{QStringLiteral("香蕉"), QStringLiteral("9"), QStringLiteral("9876.00")}})
        rows += QStringLiteral("<table:table-row>") + cell.arg(row[0]) + cell.arg(row[1]) + cell.arg(row[2]) +
                QStringLiteral("</table:table-row>");
    const QString fodt =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document %1 office:version=\"1.2\" "
            "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
            "<text:p>Before the table.</text:p><table:table table:name=\"T\">"
            "<table:table-column table:number-columns-repeated=\"3\"/>%2</table:table>"
            "<text:p>After the table.</text:p></office:text></office:body></office:document>")
            .arg(fixtures::kOdfNamespaces, rows);
    const QString source = file(QStringLiteral("表.fodt"), fodt.toUtf8());
    const QString pdf = fixtures::convertWithLibreOffice(source, tempDir());
    const QString expected = QStringLiteral(
        "Before the table.\n名称\t数量\t金额\n苹果\t3\t2469.00\n香蕉\t9\t9876.00\nAfter the table.");
    EXPECT_EQ(readBack(pdf), expected);
    // LibreOffice draws the cells row by row: its drawing order is the reading order.
    EXPECT_EQ(blankLines(fixtures::rawText(pdf)), blankLines(expected));
    EXPECT_EQ(bboxRows(pdf), blankLines(expected));
    // PDF to Word reads the same lines.
    const std::unique_ptr<QTextDocument> document = readPDF(pdf);
    ASSERT_TRUE(document);
    EXPECT_EQ(fixtures::paragraphs(*document), expected.split(u'\n'));
}

TEST_F(PdfTables, AGhostscriptTableDrawnColumnByColumnReadsRowByRow)
{
    if (!fixtures::hasTool(QStringLiteral("ps2pdf")))
        GTEST_SKIP() << "Ghostscript is not installed";
    // Cells drawn a column at a time, each column in its own font and size, baselines up to 1.2 pt
    // off their row's.
    const QByteArray ps = "%!PS\n"
                          "/Helvetica findfont 11 scalefont setfont 72 720 moveto (Before the table.) show\n"
                          "72 690 moveto (Name) show 72 671.6 moveto (Apple) show 72 654 moveto (Pear) show\n"
                          "/Times-Roman findfont 10 scalefont setfont\n"
                          "200 689.2 moveto (Count) show 200 672 moveto (3) show 200 652.8 moveto (12) show\n"
                          "/Courier findfont 10.5 scalefont setfont\n"
                          "300 690.4 moveto (Amount) show 300 671 moveto (2469.00) show\n"
                          "300 654.6 moveto (9876.00) show\n"
                          "/Helvetica findfont 11 scalefont setfont 72 620 moveto (After the table.) show\n"
                          "showpage\n";
    const QString source = file(QStringLiteral("table.ps"), ps);
    const QString pdf = path(QStringLiteral("table.pdf"));
    ASSERT_EQ(fixtures::run(QStringLiteral("ps2pdf"), {source, pdf}).exitCode, 0);
    const QString expected = QStringLiteral(
        "Before the table.\nName\tCount\tAmount\nApple\t3\t2469.00\nPear\t12\t9876.00\nAfter the table.");
    EXPECT_EQ(readBack(pdf), expected);
    EXPECT_EQ(bboxRows(pdf), blankLines(expected));
    // Its drawing order is not the reading order.
    EXPECT_NE(blankLines(fixtures::rawText(pdf)), blankLines(expected));
}

TEST_F(PdfTables, OurOwnTableOfChineseAndLatinCellsReadsRowByRow)
{
    // A CJK face beside a Latin one puts the cells of a row on baselines about a point apart.
    const QList<QStringList> table = {
        {QStringLiteral("品名"), QStringLiteral("金额"), QStringLiteral("数量")},
        {QStringLiteral("办公桌椅"), QStringLiteral("2469.00"), QStringLiteral("3")},
        {QStringLiteral("打印机"), QStringLiteral("9876.00"), QStringLiteral("9")},
        {QStringLiteral("合计"), QStringLiteral("12345.00"), QStringLiteral("12")},
    };
    QString html = QStringLiteral("<html><body style=\"font-size: 10.5pt\"><p>采购清单</p>"
                                  "<table border=\"1\" cellpadding=\"2\">");
    QString expected = QStringLiteral("采购清单\n");
    const QString latin = QStringLiteral("<td style=\"font-family: 'DejaVu Serif'\">%1</td>");
    for (const QStringList& row : table) {
        html += QStringLiteral("<tr><td>%1</td>").arg(row[0]) + latin.arg(row[1]) + latin.arg(row[2]) +
                QStringLiteral("</tr>");
        expected += row.join(u'\t') + u'\n';
    }
    html += QStringLiteral("</table><p>以上金额均含税。</p></body></html>");
    expected += QStringLiteral("以上金额均含税。");
    const OfficeOps::Result made =
        OfficeOps::docToPDF({file(QStringLiteral("清单.html"), html.toUtf8())}, [](const QString&) {});
    ASSERT_EQ(made.done.size(), 1);
    const QString pdf = made.done[0];
    EXPECT_EQ(readBack(pdf), expected);
    EXPECT_EQ(bboxRows(pdf), blankLines(expected));
}
