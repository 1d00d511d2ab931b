#include "documents/TableWriter.h"

#include <QTextBlock>
#include <QTextTable>

namespace OfficeCore {
namespace {

constexpr int kSeamProperty = QTextFormat::UserProperty + 0x7AC0;

// Rules a cell draws: the table's outer ones on the table's edges, the inner ones between cells. A
// table of collapsed borders draws its cells' borders only, each cell its own sides, so two neighbours
// draw the rule between them side by side and it shows twice as wide; the outer rules are drawn as
// wide, so that all of a table's rules look alike.
void ruleCell(QTextTable& table, int row, int column, int span, bool tableTop, const TableRules& rules)
{
    QTextTableCell cell = table.cellAt(row, column);
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    format.setTopBorder((tableTop ? 2 * rules.top : rules.insideH) * kFrameLength);
    format.setLeftBorder((column == 0 ? 2 * rules.left : rules.insideV) * kFrameLength);
    format.setBottomBorder(rules.insideH * kFrameLength);
    format.setRightBorder((column + span >= table.columns() ? 2 * rules.right : rules.insideV) *
                          kFrameLength);
    format.setBorderBrush(QColor(Qt::black));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    cell.setFormat(format);
}

} // namespace

TableWriter::TableWriter(QTextCursor at, const QTextTableFormat& format, int columns, const TableRules& rules)
    : format_(format), columns_(std::max(1, columns)), rules_(rules), mergeStart_(columns_, -1)
{
    table_ = at.insertTable(1, columns_, format_);
    firstPosition_ = table_->firstPosition();
}

void TableWriter::beginRow()
{
    if (row_ + 1 >= kPieceRows)
        startPiece();
    if (++row_ >= rows_) {
        table_->appendRows(1);
        ++rows_;
    }
    column_ = 0;
}

QTextCursor TableWriter::beginCell(int span, bool mergedAbove)
{
    if (row_ < 0)
        beginRow();
    span = std::clamp(span, 1, 64);
    const int column = column_;
    column_ += span;
    if (column_ > columns_) {
        table_->appendColumns(column_ - columns_);
        columns_ = column_;
        mergeStart_.resize(columns_, -1);
    }
    if (span > 1)
        table_->mergeCells(row_, column, 1, span);
    if (mergedAbove && mergeStart_[column] == kAbovePiece) {
        mergeStart_[column] = row_; // the cell's part in this piece begins here, empty
        rule(row_, column, span);
        return {};
    }
    if (mergedAbove && mergeStart_[column] >= 0 && mergeStart_[column] < row_) {
        table_->mergeCells(mergeStart_[column], column, row_ - mergeStart_[column] + 1, span);
        return {};
    }
    mergeStart_[column] = row_;
    rule(row_, column, span);
    return table_->cellAt(row_, column).firstCursorPosition();
}

void TableWriter::rule(int row, int column, int span)
{
    if (rules_.any())
        ruleCell(*table_, row, column, span, !pieces_ && row == 0, rules_);
}

void TableWriter::finish()
{
    if (!rules_.any())
        return;
    for (int column = 0; column < table_->columns(); ++column) {
        QTextTableCell cell = table_->cellAt(table_->rows() - 1, column);
        QTextTableCellFormat format = cell.format().toTableCellFormat();
        format.setBottomBorder(2 * rules_.bottom * kFrameLength);
        cell.setFormat(format);
    }
}

int TableWriter::firstPosition() const
{
    return firstPosition_;
}

int TableWriter::endPosition() const
{
    return table_->lastPosition() + 1;
}

void TableWriter::startPiece()
{
    if (!pieces_) {
        pieces_ = true;
        if (format_.columnWidthConstraints().isEmpty()) {
            // Qt would size each piece's columns by the piece's own text.
            format_.setColumnWidthConstraints(
                QList<QTextLength>(columns_, QTextLength(QTextLength::PercentageLength, 100.0 / columns_)));
            if (format_.width().type() == QTextLength::VariableLength) // a width of its own stays
                format_.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table_->setFormat(format_);
        }
        format_.setPageBreakPolicy(
            QTextFormat::PageBreak_Auto); // a break before the table is the first piece's
    }
    QTextCursor seam(table_->document());
    seam.setPosition(endPosition());
    QTextBlockFormat marked;
    marked.setProperty(kSeamProperty, true);
    seam.setBlockFormat(marked);
    table_ = seam.insertTable(1, columns_, format_);
    row_ = -1;
    rows_ = 1;
    for (int& start : mergeStart_) {
        if (start >= 0)
            start = kAbovePiece;
    }
}

void hideTableSeams(QTextDocument& doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(kSeamProperty))
            block.setVisible(false);
    }
}

} // namespace OfficeCore
