#pragma once

#include <QChar>
#include <QList>
#include <QTextBlockFormat>
#include <optional>

class QPaintDevice;
class QTextDocument;

// Tab stops: where the text after a tab character goes on its line, how it aligns there, and the
// characters (a leader, such as the dots of a table of contents) that fill the room the tab leaves.
// A reader states them on its paragraphs; the paged PDF writer hands them to the layout, and once
// the lines are laid out puts the leader characters into the text, so a leader is drawn and copied
// out of the PDF as the characters it shows.
namespace OfficeCore {

struct TabStop {
    // Clear only takes away a stop that a style below states at the same place.
    enum class Kind { Left, Right, Center, Decimal, Clear };
    double position = 0; // points from the left edge of the text area (a page's or a cell's)
    Kind kind = Kind::Left;
    QChar leader; // null: the room stays blank

    bool operator==(const TabStop&) const = default;
};

// The stops of a paragraph where one level of a style hierarchy states stops over the level below:
// a stop replaces one at the same place, a Clear stop removes it; in the order of their places.
QList<TabStop> mergedTabStops(const QList<TabStop>& lower, const QList<TabStop>& upper);

// The stops a paragraph format carries (none when it carries none).
void setTabStops(QTextBlockFormat& format, const QList<TabStop>& stops);
QList<TabStop> tabStops(const QTextBlockFormat& format);

// The distance of the tab stops a document has where its paragraphs state none, in points; the
// readers that state tab stops set it (nothing: the layout's own default).
void setDefaultTabDistance(QTextDocument& doc, double points);
std::optional<double> defaultTabDistance(const QTextDocument& doc);

// Before the layout, on a document whose default tab distance is set: gives each paragraph the
// tab positions of its stops, with one more at the left indent of a paragraph whose first line hangs
// out to the left (where a list's text begins after its marker), measured as `device` measures.
// The positions hold for a paragraph's first line; its other lines begin where the first line's
// indent says, so their stops lie that much off.
void applyTabStops(QTextDocument& doc, QPaintDevice* device);

// After the layout (the document is laid out first where it is not): the room of each tab that reaches a stop
// with a leader is filled with as many of the leader's characters as fit, put in before the tab in the tab's
// format, so the line keeps its length. True when characters were put in (the document then lays those
// paragraphs out again).
bool fillLeaders(QTextDocument& doc, QPaintDevice* device);

} // namespace OfficeCore
