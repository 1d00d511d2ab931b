/*
 * Pulls the words and numbers out of two chart formats into one ChartText and writes that as
 * paragraphs and a table. The DrawingML reader finds values inside each series and files them by
 * point index as it goes. The OpenDocument reader finds cell addresses there instead, so it
 * gathers addresses and table rows first and joins them once the whole part is read. Both give
 * nothing, rather than a partial result, when the XML turns out to be broken.
 */
#include "documents/ChartText.h"

#include "documents/DocReaders.h"

#include <QMap>
#include <QPoint>
#include <QXmlStreamReader>

namespace OfficeCore {
namespace {

// Compared for the root element alone; below it the reader goes by local names.
const QString kChart = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/chart");

// Values by their point index, which a cache may leave gaps in or give out of order.
QStringList byIndex(const QMap<int, QString>& points)
{
    QStringList out;
    for (auto it = points.constBegin(); it != points.constEnd(); ++it) {
        // The map runs in ascending order, so gaps are filled with empty strings: points 0 and 3
        // give four entries, the middle two empty. Padding stops at 4096, and a point with a
        // higher index is dropped; a negative index matches no position and is dropped too.
        while (out.size() < it.key() && out.size() < 4096)
            out << QString();
        if (out.size() == it.key())
            out << it.value();
    }
    return out;
}

// Walks a chart part, keeping the element names open around the reader.
class ChartReader {
public:
    explicit ChartReader(const QByteArray& xml) : r_(xml) { readers::guard(r_); }

    std::optional<ChartText> read()
    {
        if (!r_.readNextStartElement() || r_.namespaceUri() != kChart || r_.name() != u"chartSpace")
            return std::nullopt;
        open_ << r_.name().toString();
        // Stops when the root closes, which empties open_.
        while (!r_.atEnd() && !open_.isEmpty()) {
            const auto token = r_.readNext();
            if (token == QXmlStreamReader::StartElement)
                start();
            else if (token == QXmlStreamReader::Characters)
                text_ += r_.text();
            else if (token == QXmlStreamReader::EndElement)
                end();
        }
        // Also true after start() raised its depth error, which ends the loop above.
        if (r_.hasError())
            return std::nullopt;
        return chart_;
    }

private:
    void start()
    {
        // Checked before the push, so open_ does not grow past the bound.
        if (open_.size() >= readers::kMaxXmlDepth) {
            r_.raiseError(QStringLiteral("too deep"));
            return;
        }
        const QString name = r_.name().toString();
        open_ << name;
        // Cleared at each start and end tag, so text_ holds just the characters since the last
        // tag, and indentation between elements does not leak into a value.
        text_.clear();
        if (name == u"title" && titleDepth_ < 0)
            titleDepth_ = int(open_.size());
        else if (name == u"ser")
            chart_.series.append(ChartText::Series{});
        else if (name == u"pt")
            point_ = r_.attributes().value(QStringLiteral("idx")).toInt();
    }

    // Which part of a series the reader is in: its name, its categories or its values.
    QString seriesPart() const
    {
        // The direct child of the innermost series tells the part, however deep the value lies
        // below it. A value directly under the series, or outside one, gives an empty string and
        // is not stored.
        const qsizetype ser = open_.lastIndexOf(QStringLiteral("ser"));
        return ser >= 0 && ser + 1 < open_.size() ? open_[ser + 1] : QString();
    }

    void end()
    {
        // Taken off first, so open_ now ends with the parent of the element being closed.
        const QString name = open_.takeLast();
        if (titleDepth_ >= 0) {
            if (name == u"t" || name == u"v")
                title_ += text_;
            // With the title at depth 3, its own end leaves 2 names open, while the end of
            // anything inside leaves at least 3.
            if (int(open_.size()) < titleDepth_) {
                if (!title_.trimmed().isEmpty())
                    chart_.titles << title_.trimmed();
                title_.clear();
                titleDepth_ = -1;
            }
        } else if (name == u"v" && !chart_.series.isEmpty()) {
            const QString part = seriesPart();
            if (part == u"tx")
                chart_.series.last().name = text_.trimmed();
            else if (part == u"cat" || part == u"xVal")
                categories_.insert(point_, text_.trimmed());
            else if (part == u"val" || part == u"yVal")
                values_.insert(point_, text_.trimmed());
        } else if (name == u"ser" && !chart_.series.isEmpty()) {
            // The exchange empties values_, so the next series starts without this one's points.
            chart_.series.last().values = byIndex(std::exchange(values_, {}));
            // The first series with categories supplies them for the whole chart; those of later
            // series are discarded.
            if (chart_.categories.isEmpty())
                chart_.categories = byIndex(categories_);
            categories_.clear();
        }
        text_.clear();
    }

    QXmlStreamReader r_;
    QStringList open_;
    QString text_;
    int titleDepth_ = -1;
    QString title_;
    int point_ = 0;
    QMap<int, QString> categories_, values_;
    ChartText chart_;
};

const QString kOdfChart = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:chart:1.0");
const QString kOdfTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");

// A cell of a chart's data table ("local-table.$C$2"), or the first and last of a range
// ("local-table.$C$2:.$C$5"), as (column, row) from 0.
QList<QPoint> cellsOf(QStringView address)
{
    QList<QPoint> out;
    for (QStringView part : address.split(u':')) {
        // Drops the table name up to the last dot; without a dot the whole part is kept.
        part = part.mid(part.lastIndexOf(u'.') + 1);
        int column = 0;
        int row = 0;
        for (const QChar c : part) {
            if (c.isLetter() && column < 100'000)
                column = column * 26 + (c.toUpper().unicode() - u'A' + 1);
            else if (c.isDigit() && row < 100'000)
                row = row * 10 + c.digitValue();
        }
        // A part lacking its column or row is left out, so the list may be empty.
        if (column > 0 && row > 0)
            out.append(QPoint(column - 1, row - 1));
    }
    return out;
}

// Reads an OpenDocument chart: titles, the series' cell addresses and the data table.
class OdfChartReader {
public:
    explicit OdfChartReader(const QByteArray& xml) : r_(xml) { readers::guard(r_); }

    std::optional<ChartText> read()
    {
        bool chart = false;
        int depth = 0;
        while (!r_.atEnd()) {
            const auto token = r_.readNext();
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (++depth > readers::kMaxXmlDepth)
                return std::nullopt;
            start(chart);
            // start() may have read an element's text up to its end tag. The loop will not see
            // that tag, so the depth is taken back here.
            if (r_.tokenType() == QXmlStreamReader::EndElement)
                --depth; // read to its end
        }
        if (r_.hasError() || !chart)
            return std::nullopt;
        return assemble();
    }

private:
    void start(bool& chart)
    {
        // These views are valid until the reader moves on, so the names are compared before any
        // text is read.
        const QStringView ns = r_.namespaceUri();
        const QStringView n = r_.name();
        const auto a = r_.attributes();
        if (ns == kOdfChart && n == u"chart") {
            chart = true;
        } else if (ns == kOdfChart && (n == u"title" || n == u"subtitle")) {
            const QString title = r_.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            if (!title.isEmpty())
                chart_.titles << title;
        } else if (ns == kOdfChart && n == u"categories") {
            categories_ = cellsOf(a.value(kOdfTable, QStringLiteral("cell-range-address")));
        } else if (ns == kOdfChart && n == u"series") {
            series_.append({cellsOf(a.value(kOdfChart, QStringLiteral("label-cell-address"))),
                            cellsOf(a.value(kOdfChart, QStringLiteral("values-cell-range-address")))});
        } else if (ns == kOdfTable && n == u"table-row") {
            // Rows are kept in document order, and a row's position is the number addresses refer
            // to.
            rows_.append(QStringList());
        } else if (ns == kOdfTable && n == u"table-cell" && !rows_.isEmpty()) {
            const int repeat =
                std::clamp(a.value(kOdfTable, QStringLiteral("number-columns-repeated")).toInt(), 1, 64);
            const QString text = r_.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            for (int i = 0; i < repeat; ++i)
                rows_.last() << text;
        }
    }

    // value() gives an empty string for a row or column outside the table, so addresses need no
    // check.
    QString at(QPoint cell) const { return rows_.value(cell.y()).value(cell.x()); }

    // The cells from the first of a range to its last, down a column or along a row.
    QStringList range(const QList<QPoint>& cells) const
    {
        QStringList out;
        if (cells.isEmpty())
            return out;
        const QPoint from = cells.first();
        const QPoint to = cells.last();
        // C2 to C5 is (2, 1) to (2, 4) and gives four texts; a single cell is both first and last
        // and gives one. A block goes row by row, and a range given backwards yields nothing.
        for (int y = from.y(); y <= to.y() && y - from.y() < 4096; ++y)
            for (int x = from.x(); x <= to.x() && x - from.x() < 4096; ++x)
                out << at(QPoint(x, y));
        return out;
    }

    // Runs after the whole part is read, because an address may come before the table it points
    // into.
    ChartText assemble()
    {
        chart_.categories = range(categories_);
        for (const auto& [label, values] : series_)
            chart_.series.append({label.isEmpty() ? QString() : at(label.first()), range(values)});
        return chart_;
    }

    QXmlStreamReader r_;
    ChartText chart_;
    QList<QPoint> categories_;
    // The label's cells, then the values' cells.
    QList<std::pair<QList<QPoint>, QList<QPoint>>> series_;
    QList<QStringList> rows_;
};

} // namespace

std::optional<ChartText> odfChartText(const QByteArray& xml)
{
    return OdfChartReader(xml).read();
}

std::optional<ChartText> drawingChartText(const QByteArray& xml)
{
    return ChartReader(xml).read();
}

void writeChart(const ChartText& chart, StyledTextBuilder& out, const RunStyle& style)
{
    for (const QString& title : chart.titles) {
        out.beginParagraph({});
        out.addText(title, style);
    }
    // Categories without any series are not written.
    if (chart.series.isEmpty())
        return;
    qsizetype columns = chart.categories.size();
    for (const ChartText::Series& s : chart.series)
        columns = std::max(columns, s.values.size());
    // With the head cell, a row has at most 64 cells; further values are left out.
    columns = std::min<qsizetype>(columns, 63);
    out.beginTable({});
    // Rows get equal cell counts, short lists being filled with empty cells: three categories and
    // a series of five values give six cells in both rows.
    const auto row = [&](const QString& head, const QStringList& cells) {
        out.beginRow();
        out.beginCell();
        out.addText(head, style);
        for (qsizetype i = 0; i < columns; ++i) {
            out.beginCell();
            out.addText(cells.value(i), style);
        }
    };
    if (!chart.categories.isEmpty())
        row(QString(), chart.categories);
    for (const ChartText::Series& s : chart.series)
        row(s.name, s.values);
    out.endTable();
}

} // namespace OfficeCore
