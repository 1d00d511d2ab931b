// The tables of an OpenDocument story: their columns, a page break or a new master page before
// them, and cells with their spans, repeats and the cells the spans cover.
#include "documents/OdtWalker.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::odf {

bool BodyWalker::table(QStringView, const QXmlStreamAttributes& a)
{
    TableState t;
    const QString style = a.value(kTable, QStringLiteral("style-name")).toString();
    t.breakBefore = styles_.tableBreakBefore.value(style);
    t.masterPage = styles_.tableMasterPage.value(style);
    tables_.append(t);
    return false;
}

bool BodyWalker::tableColumn(QStringView, const QXmlStreamAttributes& a)
{
    if (tables_.isEmpty())
        return false;
    const int repeat = std::clamp(a.value(kTable, QStringLiteral("number-columns-repeated")).toInt(), 1, 64);
    const double width = styles_.columnWidth.value(a.value(kTable, QStringLiteral("style-name")).toString());
    for (int i = 0; i < repeat; ++i)
        tables_.last().columns << width;
    r_.skipCurrentElement();
    return true;
}

bool BodyWalker::tableRow(QStringView, const QXmlStreamAttributes&)
{
    if (tables_.isEmpty())
        return false;
    TableState& t = tables_.last();
    if (!t.begun) {
        if (t.breakBefore)
            story_.out->pageBreak();
        const bool section = !t.masterPage.isEmpty() && story_.out == root_ && tables_.size() == 1;
        if (section)
            story_.out->beginSection();
        story_.out->beginTable(t.columns);
        if (section)
            beginMasterPage(t.masterPage);
        t.begun = true;
    }
    story_.out->beginRow();
    t.covered = 0;
    return false;
}

bool BodyWalker::tableCell(QStringView n, const QXmlStreamAttributes& a)
{
    if (tables_.isEmpty())
        return false;
    TableState& t = tables_.last();
    const int repeat = std::clamp(a.value(kTable, QStringLiteral("number-columns-repeated")).toInt(), 1, 64);
    if (n == u"covered-table-cell") {
        for (int i = 0; i < repeat; ++i) {
            if (t.covered > 0)
                --t.covered; // within the span of the cell to its left
            else
                story_.out->beginCell(1, true); // within the span of the cell above
        }
        r_.skipCurrentElement();
        return true;
    }
    const int span = std::clamp(a.value(kTable, QStringLiteral("number-columns-spanned")).toInt(), 1, 64);
    for (int i = 1; i < repeat; ++i)
        story_.out->beginCell(); // repeated cells are empty ones
    story_.out->beginCell(span);
    t.covered = span - 1;
    return false;
}

} // namespace OfficeCore::readers::odf
