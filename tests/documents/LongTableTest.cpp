// Long tables, which the readers write in pieces of a bounded number of rows so that each row costs the
// same whatever the table's length: on the page the pieces are one table. Every row once and in order,
// its cells on one line; the rows as far apart across a seam between pieces as inside a piece; the
// columns where they were; a cell merged over a seam keeps its text; the width and rules a table states
// hold over every piece. Judged by poppler's words and pictures.
#include "DocFixtures.h"
#include "PageWords.h"

#include "documents/DocReader.h"
#include "documents/TableWriter.h"

#include <QTextTable>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class LongTable : public ConvertingTest {};

constexpr int kRows = 2 * OfficeCore::TableWriter::kPieceRows + 50;

// Cells whose words are found once each: A12, B12, C12 for row 12.
QStringList markedCells(int row)
{
    return {QStringLiteral("A%1").arg(row), QStringLiteral("B%1").arg(row), QStringLiteral("C%1").arg(row)};
}

// The words of each row as poppler finds them: the row's cells on one line, left to right.
void expectRowsInOrderOnOneLine(const QList<Word>& words, int rows)
{
    for (int row = 0; row < rows; ++row) {
        const auto a = findWord(words, QStringLiteral("A%1").arg(row));
        const auto b = findWord(words, QStringLiteral("B%1").arg(row));
        const auto c = findWord(words, QStringLiteral("C%1").arg(row));
        ASSERT_TRUE(a && b && c) << "row " << row;
        EXPECT_EQ(a->page, c->page) << "row " << row;
        EXPECT_NEAR(a->box.top(), c->box.top(), 0.5) << "row " << row;
        EXPECT_LT(a->box.right(), b->box.left()) << "row " << row;
        EXPECT_LT(b->box.right(), c->box.left()) << "row " << row;
    }
}

// Consecutive rows on one page stand the same distance apart, at a seam as elsewhere; the columns
// begin where they begin in the first row.
void expectEvenRowsAndColumns(const QList<Word>& words, int rows)
{
    const auto first = findWord(words, QStringLiteral("A0"));
    const auto second = findWord(words, QStringLiteral("A1"));
    const auto firstB = findWord(words, QStringLiteral("B0"));
    ASSERT_TRUE(first && second && firstB);
    const double pitch = second->box.top() - first->box.top();
    for (int row = 1; row < rows; ++row) {
        const auto above = findWord(words, QStringLiteral("A%1").arg(row - 1));
        const auto here = findWord(words, QStringLiteral("A%1").arg(row));
        const auto b = findWord(words, QStringLiteral("B%1").arg(row));
        ASSERT_TRUE(above && here && b);
        EXPECT_NEAR(b->box.left(), firstB->box.left(), 0.5) << "row " << row;
        if (above->page == here->page) {
            EXPECT_NEAR(here->box.top() - above->box.top(), pitch, 0.5) << "row " << row;
        }
    }
}

} // namespace

TEST_F(LongTable, PiecesOfALongTableStandOnThePageAsOneTable)
{
    for (const char* format : {"odt", "docx", "rtf"}) {
        SCOPED_TRACE(format);
        const QString pdf = convert(QStringLiteral("表.") + QLatin1String(format),
                                    tableDocument(QLatin1String(format), kRows, markedCells));
        ASSERT_FALSE(pdf.isEmpty());
        const QList<Word> words = wordsOf(pdf);
        expectRowsInOrderOnOneLine(words, kRows);
        expectEvenRowsAndColumns(words, kRows);
        const QString text = withoutBlanks(rawText(pdf));
        EXPECT_TRUE(text.startsWith(QStringLiteral("表前A0B0C0A1B1C1"))) << text.left(40).toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("C%1表后").arg(kRows - 1))) << text.right(40).toStdString();
    }
}

TEST_F(LongTable, ColumnsOfNoStatedWidthLineUpOverEveryPiece)
{
    const QString pdf =
        convert(QStringLiteral("无宽.odt"), tableDocument(QStringLiteral("odt"), kRows, markedCells, false));
    ASSERT_FALSE(pdf.isEmpty());
    expectEvenRowsAndColumns(wordsOf(pdf), kRows);
}

TEST_F(LongTable, ACellMergedOverASeamKeepsItsTextOnce)
{
    // The first column's cells from row 90 to row 110 are one cell, over the seam after row 100.
    constexpr int from = OfficeCore::TableWriter::kPieceRows - 10,
                  to = OfficeCore::TableWriter::kPieceRows + 10;
    QString rows;
    for (int row = 0; row < kRows; ++row) {
        const QString merge = row == from               ? QStringLiteral("<w:vMerge w:val=\"restart\"/>")
                              : row > from && row <= to ? QStringLiteral("<w:vMerge/>")
                                                        : QString();
        rows += QStringLiteral("<w:tr>");
        const QStringList cells = markedCells(row);
        for (int c = 0; c < cells.size(); ++c) {
            rows += QStringLiteral("<w:tc><w:tcPr>") + (c == 0 ? merge : QString()) +
                    QStringLiteral("</w:tcPr><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>").arg(cells[c]);
        }
        rows += QStringLiteral("</w:tr>");
    }
    const QByteArray bytes =
        docx(QStringLiteral("<w:tbl><w:tblGrid>") + QStringLiteral("<w:gridCol w:w=\"2000\"/>").repeated(3) +
             QStringLiteral("</w:tblGrid>") + rows + QStringLiteral("</w:tbl><w:p/>"));
    const QString pdf = convert(QStringLiteral("合并.docx"), bytes);
    ASSERT_FALSE(pdf.isEmpty());
    const QString text = withoutBlanks(rawText(pdf));
    EXPECT_EQ(text.count(QStringLiteral("A%1").arg(from)), 1);
    for (int row = from + 1; row <= to; ++row) {
        EXPECT_FALSE(text.contains(QStringLiteral("A%1B").arg(row))) << "row " << row; // merged away
        EXPECT_TRUE(text.contains(QStringLiteral("B%1C%1").arg(row))) << "row " << row;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("A%1B%1C%1").arg(to + 1)));
}

TEST_F(LongTable, TheWidthAndRulesATableStatesHoldOverEveryPiece)
{
    // Half the text width, ruled all over, and no grid of column widths: the pieces take equal columns.
    QString rows;
    for (int row = 0; row < kRows; ++row) {
        rows += QStringLiteral("<w:tr>");
        for (const QString& cell : markedCells(row))
            rows += QStringLiteral("<w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>").arg(cell);
        rows += QStringLiteral("</w:tr>");
    }
    QString borders = QStringLiteral("<w:tblBorders>");
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        borders += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\"/>").arg(QLatin1String(side));
    borders += QStringLiteral("</w:tblBorders>");
    const QByteArray bytes =
        docx(QStringLiteral("<w:tbl><w:tblPr><w:tblW w:type=\"pct\" w:w=\"2500\"/>") + borders +
             QStringLiteral("</w:tblPr>") + rows + QStringLiteral("</w:tbl><w:p/>"));
    const QString pdf = convert(QStringLiteral("边框长表.docx"), bytes);
    ASSERT_FALSE(pdf.isEmpty());
    const QList<Word> words = wordsOf(pdf);
    expectRowsInOrderOnOneLine(words, kRows);
    expectEvenRowsAndColumns(words, kRows);
    const auto a = findWord(words, QStringLiteral("A0")), b = findWord(words, QStringLiteral("B0"));
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(b->box.left() - a->box.left(), 491 / 2.0 / 3, 2.0); // a third of half the text width

    // A rule above the first row, between rows inside a piece and where one piece meets the next,
    // and under the last row; none above the table.
    const int last = kRows - 1;
    for (const int row : {0, 50, OfficeCore::TableWriter::kPieceRows, 2 * OfficeCore::TableWriter::kPieceRows}) {
        SCOPED_TRACE(row);
        const auto here = findWord(words, QStringLiteral("A%1").arg(row));
        ASSERT_TRUE(here);
        if (row > 0) { // the row above on the same page, so a rule between them is drawn there
            const auto above = findWord(words, QStringLiteral("A%1").arg(row - 1));
            ASSERT_TRUE(above);
            ASSERT_EQ(above->page, here->page);
        }
        const QImage page = renderPage(pdf, here->page, 144);
        EXPECT_TRUE(ruledAbove(page, here->box.left(), here->box.top(), 200));
    }
    const auto end = findWord(words, QStringLiteral("A%1").arg(last));
    ASSERT_TRUE(end);
    const QImage page = renderPage(pdf, end->page, 144);
    EXPECT_TRUE(ruledAbove(page, end->box.left(), end->box.bottom() + 6, 200));
    EXPECT_FALSE(ruledAbove(page, end->box.left(), end->box.bottom() + 30, 200, 20));
}

TEST(LongTableReading, EveryRowIsReadOnceInEveryFormat)
{
    for (const char* format : {"odt", "docx", "rtf"}) {
        SCOPED_TRACE(format);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.") + QLatin1String(format));
        writeFile(path, tableDocument(QLatin1String(format), kRows, markedCells));
        const auto doc = OfficeCore::read(path);
        ASSERT_TRUE(doc);
        QStringList cells = paragraphs(*doc);
        cells.removeAll(QString()); // the paragraphs around and between the pieces
        QStringList expected{QStringLiteral("表前")};
        for (int row = 0; row < kRows; ++row)
            expected << markedCells(row);
        expected << QStringLiteral("表后");
        EXPECT_EQ(cells, expected);
        EXPECT_TRUE(doc->find(QStringLiteral("A0")).currentTable());
        EXPECT_TRUE(doc->find(QStringLiteral("C%1").arg(kRows - 1)).currentTable());
    }
}
