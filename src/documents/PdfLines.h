#pragma once

#include "documents/OfficeCore.h"

#include <QList>
#include <QRectF>

// The lines of a PDF page rebuilt from where its characters stand, not from the order in which the
// PDF's reader found them: that reader follows blocks of text, so a table comes out cell after cell,
// column by column, and cells whose baselines differ by a point can fall into one line.
namespace OfficeCore {

// Arranges a page's text (one box per UTF-16 code unit, in points from the page's top-left corner; an
// empty box for a unit that stands nowhere) into lines:
// - the reader's lines are cut where two characters stand more than half an em apart, or one stands
//   beside the other without sharing half its height with it (a run of text);
// - runs share a line when their boxes share at least half the height of the taller, whatever their
//   baselines (so cells of a table in different fonts make one row), and stand in it left to right;
// - two runs of a line are separated by a tab when they stand more than half an em apart, or more
//   than a fifth of an em apart and come from different lines of the reader (a table's cells are
//   blocks of their own), else by a blank when they stand more than a fifth of an em apart; inside a
//   run, the reader's blanks stay and a blank is added between characters a fifth of an em apart;
// - lines follow from the top of the page to its foot, except where the page is set in columns: a
//   stretch of lines that a gutter splits into two sides, each wider than a third of the text, gives
//   the lines of its left side and then those of its right side;
// - a break before a line set further from the line above than the page's lines usually are (by half
//   a line) is kept (`keptBreaks`).
// Gives the page as it is when the boxes do not match the text.
StyledText arrangeByPosition(const StyledText& page, const QList<QRectF>& boxes);

} // namespace OfficeCore
