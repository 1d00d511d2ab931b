#pragma once

#include "documents/TextStyles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The text of a chart embedded in a document: a chart is a picture, but the package keeps the
// words and numbers it shows (its title, the names of its categories and series, their values) as
// text beside it, and that is what a reader of the document sees of it.
namespace OfficeCore {

struct ChartText {
    struct Series {
        QString name;
        QStringList values; // by category, as the chart states them
    };
    QStringList titles; // the chart's title, then its axes' titles
    QStringList categories;
    QList<Series> series;

    bool isEmpty() const { return titles.isEmpty() && categories.isEmpty() && series.isEmpty(); }
};

// The text a DrawingML chart part (c:chartSpace) keeps; nothing when the part is no such chart or
// is not well formed. Reads within the readers' XML bounds.
std::optional<ChartText> drawingChartText(const QByteArray& xml);

// The text an OpenDocument chart object (the content.xml of an embedded chart) keeps: its titles,
// and the categories and series of its own data table; nothing when it is no chart or is not well
// formed.
std::optional<ChartText> odfChartText(const QByteArray& xml);

// Writes a chart's text: each title as a paragraph, then a table with a row of categories and a row
// of values per series.
void writeChart(const ChartText& chart, StyledTextBuilder& out, const RunStyle& style);

} // namespace OfficeCore
