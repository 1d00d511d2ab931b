#pragma once

#include <QList>
#include <QTextCursor>
#include <QTextTableFormat>

class QTextDocument;
class QTextTable;

// A table written row by row into a QTextDocument, the way the document readers hand tables on.
//
// Qt rebuilds the whole grid of a QTextTable after every row or merge added to it, lays a table out
// and looks its cells up as a whole, so a table of n rows written as one QTextTable costs time that
// grows with n². A table written here is a column of QTextTables ("pieces") of at most kPieceRows
// rows each, which stand one under the other without space between them: each row costs the same
// whatever the table's length, and the pieces draw as one table. Between two pieces stands an empty
// paragraph that Qt requires there; it is marked as a seam, and hideTableSeams hides it before layout.
//
// A table whose column widths are unknown takes equal columns once it runs to a second piece, so its
// pieces line up. A cell merged with the one above it across a seam continues it as an empty cell
// under it. Rules a document states for the table's edges are drawn on the edges of the whole table,
// those between its rows also where one piece meets the next. Used on the thread that owns the
// document.
namespace OfficeCore {

// The layout takes a frame's lengths (margins, borders) in pixels of 96 to the inch and scales them to
// the device; the PDF writer lays out in points.
inline constexpr double kFrameLength = 96.0 / 72.0;

// The rules a document draws around and between a table's cells, widths in points; 0 draws none.
struct TableRules {
    double top = 0, left = 0, bottom = 0, right = 0, insideH = 0, insideV = 0;
    bool any() const { return top > 0 || left > 0 || bottom > 0 || right > 0 || insideH > 0 || insideV > 0; }
};

class TableWriter {
public:
    static constexpr int kPieceRows = 100;

    // Inserts the table at `at`, which stands at the end of a paragraph; `columns` at least 1.
    TableWriter(QTextCursor at, const QTextTableFormat& format, int columns, const TableRules& rules = {});

    void beginRow();
    // Begins the next cell of the current row (a row is begun when none is), `span` columns wide;
    // gives where its text goes, or a null cursor for a cell merged into the one above it, whose own
    // text is dropped.
    QTextCursor beginCell(int span, bool mergedAbove);

    // The position where the table begins and the position just after it, where the text that
    // follows the table goes.
    int firstPosition() const;
    int endPosition() const;

    // Closes the table with its bottom rule, once its last row is written.
    void finish();

private:
    void startPiece();
    // Gives a cell of the current piece the table's rules (see ruleCell in the source).
    void rule(int row, int column, int span);

    QTextTable* table_ = nullptr; // the piece being written
    QTextTableFormat format_;
    int columns_;
    int row_ = -1;   // in the piece
    int rows_ = 1;   // of the piece
    int column_ = 0; // the next cell's
    int firstPosition_ = 0;
    bool pieces_ = false; // the table runs to more than one piece
    TableRules rules_;
    // Per column: the row of the piece where the cell began that later rows continue; kAbovePiece
    // for a cell of the piece before.
    static constexpr int kAbovePiece = -2;
    QList<int> mergeStart_;
};

// Hides the seams between the pieces of tables (see above), so they take no room on the page.
void hideTableSeams(QTextDocument& doc);

} // namespace OfficeCore
