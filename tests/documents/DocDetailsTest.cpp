// Details a page must get right, as poppler reads the pages back: a table's width in percent and its
// indent, the borders a table states, RTF endnotes numbered apart from footnotes, RTF tables whose
// paragraphs say they are in the table only after their text, the width of a VML text box, and a web
// page laid out with the rules it gives for print.
#include "DocFixtures.h"
#include "PageWords.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class DocDetails : public ConvertingTest {};

const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");

// A table of two rows of two cells ("Aa", "Bb" / "Cc", "Dd") between the paragraphs "before" and
// "after", with the table properties given and two grid columns of 100 twips each.
QString twoByTwo(const QString& tableProps)
{
    QString rows;
    for (const auto& [left, right] : {std::pair{"Aa", "Bb"}, std::pair{"Cc", "Dd"}})
        rows += QStringLiteral("<w:tr><w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>%2"
                               "</w:t></w:r></w:p></w:tc></w:tr>")
                    .arg(QLatin1String(left), QLatin1String(right));
    return paragraph(QStringLiteral("before")) + QStringLiteral("<w:tbl><w:tblPr>") + tableProps +
           QStringLiteral(
               "</w:tblPr><w:tblGrid><w:gridCol w:w=\"100\"/><w:gridCol w:w=\"100\"/></w:tblGrid>") +
           rows + QStringLiteral("</w:tbl>") + paragraph(QStringLiteral("after"));
}

QString borders(const QString& kind)
{
    QString out = QStringLiteral("<w:tblBorders>");
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        out +=
            QStringLiteral("<w:%1 w:val=\"%2\" w:sz=\"4\" w:color=\"auto\"/>").arg(QLatin1String(side), kind);
    return out + QStringLiteral("</w:tblBorders>");
}

QByteArray wordXml2003(const QString& body)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:wordDocument xmlns:w=\"") + kW2003 +
            QStringLiteral("\"><w:body>") + body + QStringLiteral("</w:body></w:wordDocument>"))
        .toUtf8();
}

} // namespace

TEST_F(DocDetails, ATableTakesItsShareOfTheTextWidthAndItsIndent)
{
    // As the npm docx package writes a table of half the width, indented an inch.
    const QString pct =
        QStringLiteral("<w:tblW w:type=\"pct\" w:w=\"50%\"/><w:tblInd w:type=\"dxa\" w:w=\"1440\"/>");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"百分比.docx", docx(twoByTwo(pct))},
        // Fiftieths of a percent, as Word writes them.
        {"百分比.xml", wordXml2003(twoByTwo(QStringLiteral("<w:tblW w:type=\"pct\" w:w=\"2500\"/>"
                                                           "<w:tblInd w:w=\"1440\" w:type=\"dxa\"/>")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Word> words = wordsOf(convert(QString::fromUtf8(c.name), c.bytes));
        const auto before = findWord(words, QStringLiteral("before")),
                   a = findWord(words, QStringLiteral("Aa")), b = findWord(words, QStringLiteral("Bb"));
        ASSERT_TRUE(before && a && b);
        // Half of the 491-point text width in two equal columns, an inch in, the cell's padding after.
        EXPECT_NEAR(b->box.left() - a->box.left(), 491 / 4.0, 2.0);
        EXPECT_NEAR(a->box.left() - before->box.left(), 72 + 2.5, 2.0);
    }
}

TEST_F(DocDetails, TheBordersATableStatesAreDrawnAndOnlyThose)
{
    const QString whole = QStringLiteral("<w:tblW w:type=\"pct\" w:w=\"5000\"/>");
    const QString gridStyle = QStringLiteral("<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name "
                                             "w:val=\"Table Grid\"/><w:tblPr>") +
                              borders(QStringLiteral("single")) + QStringLiteral("</w:tblPr></w:style>");
    const struct {
        const char* name;
        QByteArray bytes;
        bool ruled;
    } cases[] = {
        {"边框.docx", docx(twoByTwo(whole + borders(QStringLiteral("single")))), true},
        {"样式边框.docx",
         docx(twoByTwo(QStringLiteral("<w:tblStyle w:val=\"TableGrid\"/>") + whole), gridStyle), true},
        {"边框.xml", wordXml2003(twoByTwo(whole + borders(QStringLiteral("single")))), true},
        {"无边框.docx", docx(twoByTwo(whole + borders(QStringLiteral("nil")))), false},
        {"未说边框.docx", docx(twoByTwo(whole)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        const QList<Word> words = wordsOf(pdf);
        const auto a = findWord(words, QStringLiteral("Aa")), c2 = findWord(words, QStringLiteral("Cc"));
        ASSERT_TRUE(a && c2);
        const QImage page = renderPage(pdf, 1, 144);
        // Above the first row and between the rows, across the whole table.
        EXPECT_EQ(ruledAbove(page, a->box.left(), a->box.top(), 400), c.ruled);
        EXPECT_EQ(ruledAbove(page, c2->box.left(), c2->box.top(), 400), c.ruled);
    }
}

TEST_F(DocDetails, RtfEndnotesAreNumberedApartFromFootnotesInTheirOwnFormat)
{
    // An endnote, then two footnotes, each mark in the body followed by the note's group.
    const QString notes =
        QStringLiteral("\\pard First{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} end one}, "
                       "second{\\super\\chftn}"
                       "{\\footnote\\pard{\\super\\chftn} foot one}, "
                       "third{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} foot "
                       "two}.\\par}");
    const struct {
        const char* settings;
        const char* text;
    } cases[] = {
        {"\\aftnnrlc", "Firsti,second1,third2.1footone2foottwoiendone"},
        // Without a word of their own endnotes count in small Roman numerals, as LibreOffice counts them.
        {"", "Firsti,second1,third2.1footone2foottwoiendone"},
        {"\\aftnnalc\\aftnstart3\\ftnnauc", "Firstc,secondA,thirdB.AfootoneBfoottwocendone"},
        {"\\ftnnrlc\\aftnnar", "First1,secondi,thirdii.ifootoneiifoottwo1endone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const QString rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}") +
                            QLatin1String(c.settings) + notes;
        EXPECT_EQ(withoutBlanks(rawText(convert(QStringLiteral("尾注.rtf"), rtf.toLatin1()))),
                  QLatin1String(c.text));
    }
}

TEST_F(DocDetails, AnRtfCellWhoseTableMarkFollowsItsTextStaysInItsRow)
{
    const struct {
        const char* name;
        const char* row;
    } cases[] = {
        {"标记在后.rtf", "\\pard Aa\\intbl\\cell Bb\\intbl\\cell\\row"},
        {"标记在前.rtf", "\\pard\\intbl Aa\\cell Bb\\cell\\row"},
        {"段落之后.rtf", "\\pard Aa\\par\\pard Aa2\\intbl\\cell Bb\\intbl\\cell\\row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray rtf =
            QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\trowd\\cellx2000\\cellx4000") + c.row +
            "\\pard after\\par}";
        const QList<Word> words = wordsOf(convert(QString::fromUtf8(c.name), rtf));
        const bool plainFirst = QByteArray(c.row).contains("\\par\\pard");
        const auto a = findWord(words, plainFirst ? QStringLiteral("Aa2") : QStringLiteral("Aa")),
                   b = findWord(words, QStringLiteral("Bb")),
                   after = findWord(words, QStringLiteral("after"));
        ASSERT_TRUE(a && b && after);
        EXPECT_NEAR(a->box.top(), b->box.top(), 0.5);
        EXPECT_NEAR(b->box.left() - a->box.left(), 100, 2.0);
        EXPECT_GT(after->box.top(), b->box.bottom());
        if (plainFirst) { // the paragraph before the row stays outside it, above
            const auto plain = findWord(words, QStringLiteral("Aa"));
            ASSERT_TRUE(plain);
            EXPECT_LT(plain->box.bottom(), a->box.top());
        }
    }
}

TEST_F(DocDetails, ATextBoxInTheLineKeepsItsWidth)
{
    const QString text =
        QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen");
    const QString box =
        QStringLiteral("<w:txbxContent><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:txbxContent>").arg(text);
    const struct {
        const char* name;
        QString shape;
    } cases[] = {
        // As the npm docx package writes a text box 150 points wide.
        {"文本框.docx", QStringLiteral("<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                                       "type=\"#_x0000_t202\" style=\"width:150pt;height:1in\"><v:textbox>") +
                            box + QStringLiteral("</v:textbox></v:shape></w:pict></w:r>")},
        {"行内图形.docx",
         QStringLiteral(
             "<w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
             "wordprocessingDrawing\"><wp:extent cx=\"1905000\" cy=\"914400\"/><a:graphic "
             "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData><wps:wsp "
             "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:txbx>") +
             box +
             QStringLiteral(
                 "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Word> words =
            wordsOf(convert(QString::fromUtf8(c.name),
                            docx(paragraph(QStringLiteral("before")) + QStringLiteral("<w:p>") + c.shape +
                                 QStringLiteral("</w:p>") + paragraph(QStringLiteral("after")))));
        const auto before = findWord(words, QStringLiteral("before"));
        ASSERT_TRUE(before);
        int lines = 0;
        double top = -1;
        for (const Word& w : words) {
            if (!text.split(u' ').contains(w.text))
                continue;
            EXPECT_LE(w.box.right(), before->box.left() + 150 + 0.5) << w.text.toStdString();
            lines += std::abs(w.box.top() - top) > 1 ? 1 : 0;
            top = w.box.top();
        }
        EXPECT_GE(lines, 3);
    }
}

TEST_F(DocDetails, AWebPageIsLaidOutWithTheRulesItGivesForPrint)
{
    // The rules of the page pandoc writes: 20-pixel type and a narrow column on the screen, 11-point
    // type in print.
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>html { font-size: 20px; line-height: 1.5; "
        "} "
        "body { margin: 0 auto; max-width: 36em; padding: 50px; } @media (max-width: 600px) { body { "
        "font-size: 0.9em; } } @media screen { p { font-size: 30px; } } @media print { body { font-size: "
        "11pt; } h2 { page-break-after: avoid; } }"
        "</style></head><body><p>Printed words</p></body></html>");
    const QString reference = QStringLiteral(
        "<!DOCTYPE html><html><body><p style=\"font-size: 11pt\">Printed words</p></body></html>");
    const auto printed =
        findWord(wordsOf(convert(QStringLiteral("打印.html"), page.toUtf8())), QStringLiteral("Printed"));
    const auto eleven = findWord(wordsOf(convert(QStringLiteral("参照.html"), reference.toUtf8())),
                                 QStringLiteral("Printed"));
    ASSERT_TRUE(printed && eleven);
    EXPECT_NEAR(printed->box.width(), eleven->box.width(), 0.5);
}
