// The tables of a WordprocessingML story: the grid, the table's width, indent and borders (its own
// or its style's), and each cell's span.
#include "documents/WordWalker.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::wordml {

bool BodyWalker::table(QStringView)
{
    tables_.append(TableState{});
    return false;
}

bool BodyWalker::tableGrid(QStringView)
{
    while (r_.readNextStartElement()) {
        if (isW(r_.namespaceUri()) && r_.name() == u"gridCol" && !tables_.isEmpty())
            tables_.last().columns << twipsAttr(r_.attributes(), u"w").value_or(0);
        r_.skipCurrentElement();
    }
    return true;
}

bool BodyWalker::tableRow(QStringView)
{
    if (tables_.isEmpty())
        return false;
    TableState& t = tables_.last();
    if (!t.begun) {
        story_.out->beginTable(t.columns, t.look);
        t.begun = true;
    }
    story_.out->beginRow();
    return false;
}

bool BodyWalker::tableCell(QStringView)
{
    if (!tables_.isEmpty())
        tables_.last().cellPending = true;
    return false;
}

// A table's properties: its width as a share of the text width, its indent and its borders, its
// own or its style's.
bool BodyWalker::tableProps(QStringView)
{
    if (tables_.isEmpty())
        return skip({});
    TableLook& look = tables_.last().look;
    std::optional<TableLook::Rules> rules;
    QString style;
    while (readNextWElement(r_)) {
        const auto a = r_.attributes();
        const QStringView n = r_.name();
        if (n == u"tblBorders") {
            rules = readTableBorders(r_);
            continue;
        }
        if (n == u"tblStyle") {
            style = wAttr(a, u"val");
        } else if (n == u"tblW" && wAttr(a, u"type") == u"pct") {
            // "50%", or fiftieths of a percent
            const QString w = wAttr(a, u"w");
            const auto v = finiteNumber(w.endsWith(u'%') ? w.chopped(1) : w);
            if (v && *v > 0)
                look.widthPercent = w.endsWith(u'%') ? *v : *v / 50.0;
        } else if (n == u"tblInd" && (wAttr(a, u"type") == u"dxa" || wAttr(a, u"type").isEmpty())) {
            look.indent = twipsAttr(a, u"w").value_or(0);
        }
        r_.skipCurrentElement();
    }
    if (!rules)
        rules = styles_.tableRules(style);
    look.rules = rules.value_or(TableLook::Rules{});
    return true;
}

// A cell's properties begin the cell: its span and whether it continues the one above.
bool BodyWalker::cellProps(QStringView)
{
    if (tables_.isEmpty() || !tables_.last().cellPending)
        return skip({});
    int span = 1;
    bool mergedAbove = false;
    while (r_.readNextStartElement()) {
        const auto a = r_.attributes();
        if (isW(r_.namespaceUri()) && r_.name() == u"gridSpan")
            span = std::max(1, wAttr(a, u"val").toInt());
        else if (isW(r_.namespaceUri()) && (r_.name() == u"vMerge" || r_.name() == u"vmerge"))
            mergedAbove = wAttr(a, u"val") != u"restart";
        r_.skipCurrentElement();
    }
    tables_.last().cellPending = false;
    story_.out->beginCell(span, mergedAbove);
    return true;
}

} // namespace OfficeCore::readers::wordml
