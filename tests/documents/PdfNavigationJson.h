#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace fixtures {

// What qpdf's JSON says about how a reader finds their way around a file, with every target as a page
// number (1-based; 0 for none).
struct Navigation {
    QStringList outline;         // "Title → page", two blanks deeper per level
    QStringList labels;          // each page's label
    QMap<QString, int> names;    // named destinations
    QList<QList<int>> links;     // per page, where its links go
    QStringList layers;          // declared layers, "(hidden)" after those that start hidden
    bool layersDeclared = false; // every layer the pages draw in is declared
};
Navigation navigationOf(const QString& pdf);

} // namespace fixtures
