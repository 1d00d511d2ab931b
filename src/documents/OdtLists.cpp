// The lists of an OpenDocument story: which list style an item takes, where its numbering starts
// again or goes on, and the marker it counts.
#include "documents/OdtWalker.h"

#include <algorithm>

namespace OfficeCore::readers::odf {

bool BodyWalker::list(QStringView, const QXmlStreamAttributes& a)
{
    QString style = a.value(kText, QStringLiteral("style-name")).toString();
    if (style.isEmpty() && !lists_.isEmpty())
        style = lists_.last().style;
    const bool continues = a.value(kText, QStringLiteral("continue-numbering")) == u"true" ||
                           a.hasAttribute(kText, QStringLiteral("continue-list"));
    // A list that does not continue an earlier one counts from its start again.
    if (lists_.isEmpty() && !continues)
        counters_.remove(style);
    lists_.append({style});
    return false;
}

bool BodyWalker::listItem(QStringView n, const QXmlStreamAttributes& a)
{
    if (lists_.isEmpty())
        return false;
    lists_.last().itemMarked = n == u"list-header";
    lists_.last().start = a.hasAttribute(kText, QStringLiteral("start-value"))
                              ? a.value(kText, QStringLiteral("start-value")).toInt()
                              : -1;
    return false;
}

QString BodyWalker::nextMarker(const QString& style, const QList<ListLevel>& levels, int depth,
                               int startValue)
{
    const ListLevel& level = levels[depth];
    if (level.bullet)
        return bulletText(level.bulletChar, {});
    QList<int>& counts = counters_[style];
    if (counts.size() < levels.size())
        counts.resize(levels.size(), 0);
    counts[depth] = startValue >= 0 ? startValue : counts[depth] == 0 ? level.start : counts[depth] + 1;
    for (int k = depth + 1; k < counts.size(); ++k)
        counts[k] = 0;
    QString out = level.prefix;
    const int first = std::max(0, depth - level.displayLevels + 1);
    for (int k = first; k <= depth; ++k) {
        const int value = counts[k] == 0 ? levels[k].start : counts[k];
        out += listNumber(value, levels[k].format);
        if (k < depth)
            out += u'.';
    }
    return out + level.suffix;
}

} // namespace OfficeCore::readers::odf
