#pragma once

#include <QColor>
#include <QString>

// The coloured square at the left of a tool's tile, which tells the tools apart at a glance. It is the
// panel's, kept beside the tool table rather than in it, as the table is the work that runs on workers.
struct ToolBadge {
    QString text; // one to three characters; fewer than three are drawn larger
    QColor tint;  // colour of the square and its characters
};

// The badge of the tool with this id (OfficeTool's ids, case matters); for an id without one, a square
// in the panel's second ink with no characters.
ToolBadge toolBadge(const QString& id);
