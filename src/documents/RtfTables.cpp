// The RTF reader's tables: rows by their cells' right edges, and the paragraphs marked as in a table.
#include "documents/RtfParser.h"

namespace OfficeCore::readers::RtfReading {

// Builds the body's tables from a flat stream of words, with table_ holding what is open. Nothing
// is opened when a row is defined: placeInTable opens table, row and cell as a paragraph or a
// cell's end needs them. cellEnd closes the cell and rowWord the row, while the table stays open
// until a body paragraph outside it.
void RtfParser::rowWord(const Word&)
{
    if (state_.story == Body && table_.open) {
        if (table_.cellOpen)
            cellEnd();
        table_.rowOpen = false;
    } else if (paragraphOpen_[state_.story]) {
        paragraphBreak();
    }
}

void RtfParser::nestedRowWord(const Word&)
{
    if (paragraphOpen_[state_.story])
        paragraphBreak();
}

void RtfParser::rowDefaultsWord(const Word&)
{
    table_.boundaries.clear();
    table_.mergedAbove.clear();
    table_.nextMergedAbove = false;
}

void RtfParser::cellBoundaryWord(const Word& w)
{
    table_.boundaries.append(w.n / 20.0);
    // Both lists grow together, one entry for each cell, and the merge flag covers just the next
    // boundary.
    table_.mergedAbove.append(std::exchange(table_.nextMergedAbove, false));
}

// Scans to the paragraph's or cell's end, as \intbl may follow the text it applies to. It stops at
// \bin, whose raw bytes could look like words.
bool RtfParser::inTableAhead() const
{
    for (qsizetype i = tokenStart_; i + 1 < in_.size(); ++i) {
        if (in_[i] != '\\')
            continue;
        qsizetype end = 0;
        const QByteArrayView word = wordAt(i, end);
        if (word == "intbl")
            return true;
        if (word == "par" || word == "cell" || word == "row" || word == "sect" || word == "bin")
            return false;
        i = std::max(i + 1, end - 1); // past the word, or the symbol after the backslash
    }
    return false;
}

void RtfParser::placeInTable()
{
    if (!state_.inTable) {
        if (table_.open) {
            out_.endTable();
            table_.open = false;
        }
        return;
    }
    if (!table_.open) {
        QList<double> widths;
        double left = 0;
        // Right edges at 72 and 216 points give widths of 72 and 144. Later rows of an open table
        // do not change them.
        for (const double right : table_.boundaries) {
            widths << std::max(0.0, right - left);
            left = right;
        }
        out_.beginTable(widths);
        table_.open = true;
        table_.rowOpen = false;
    }
    if (!table_.rowOpen) {
        out_.beginRow();
        table_.rowOpen = true;
        table_.cell = 0;
        table_.cellOpen = false;
    }
    if (!table_.cellOpen) {
        const bool merged = table_.cell < table_.mergedAbove.size() && table_.mergedAbove[table_.cell];
        out_.beginCell(1, merged);
        table_.cellOpen = true;
    }
}

void RtfParser::cellEnd()
{
    if (state_.story != Body || !state_.inTable) {
        paragraphBreak();
        return;
    }
    flushBytes();
    // A cell without text has opened nothing yet; without this call it would be missing and later
    // cells would move left.
    placeInTable();
    paragraphOpen_[Body] = false;
    table_.cellOpen = false;
    ++table_.cell;
}

} // namespace OfficeCore::readers::RtfReading
