#include "documents/TabStops.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace OfficeCore {
namespace {

constexpr int kStopsProperty = QTextFormat::UserProperty + 0x7AB0;
constexpr int kDistanceProperty = QTextFormat::UserProperty + 0x7AB1;
// Stops closer than this are at the same place.
constexpr double kSamePlace = 0.5;
// A leader leaves this much of its tab's room free, so that rounding in the layout never makes the
// characters wider than the room they replace.
constexpr double kLeaderSlack = 0.25;
constexpr int kMaxLeader = 4096;
// Leaders of a whole document stop here: a paragraph of nothing but tabs to a stop with a leader
// would otherwise grow by a line's width of characters for every tab.
constexpr qsizetype kMaxLeaders = 1 << 20;

QTextOption::Tab qtTab(const TabStop& stop, double position)
{
    switch (stop.kind) {
    case TabStop::Kind::Right:
        return QTextOption::Tab(position, QTextOption::RightTab);
    case TabStop::Kind::Center:
        return QTextOption::Tab(position, QTextOption::CenterTab);
    case TabStop::Kind::Decimal:
        return QTextOption::Tab(position, QTextOption::DelimiterTab, u'.');
    default:
        return QTextOption::Tab(position, QTextOption::LeftTab);
    }
}

// The layout counts tab positions in pixels of the screen's resolution and scales them to the
// device's: the factor, measured on a probe line.
double tabScale(QPaintDevice* device)
{
    constexpr double kProbe = 960;
    QTextLayout probe(QStringLiteral("\t"), QFont(QFont(), device), device);
    QTextOption option;
    option.setTabs({QTextOption::Tab(kProbe, QTextOption::LeftTab)});
    probe.setTextOption(option);
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLineWidth(kProbe * 100);
    probe.endLayout();
    const double x = line.cursorToX(1);
    return x > 0 ? x / kProbe : 1.0;
}

// A paragraph's stops with the implicit one at a hanging indent, each with its distance from where
// the paragraph's first line begins (points), in order; stops at or before that start are left out.
struct PlacedStop {
    double fromLineStart;
    TabStop stop;
};

QList<PlacedStop> placedStops(const QTextBlockFormat& format)
{
    QList<TabStop> stops = tabStops(format);
    if (format.textIndent() < 0)
        stops = mergedTabStops({TabStop{format.leftMargin(), TabStop::Kind::Left, {}}}, stops);
    const double start = format.leftMargin() + format.textIndent();
    QList<PlacedStop> out;
    for (const TabStop& s : std::as_const(stops)) {
        if (s.kind != TabStop::Kind::Clear && s.position - start > 0)
            out.append({s.position - start, s});
    }
    return out;
}

// The font a fragment's characters are drawn in.
QFont fontOf(const QTextDocument& doc, const QTextCharFormat& format, QPaintDevice* device)
{
    return QFont(format.font().resolve(doc.defaultFont()), device);
}

struct Insertion {
    int position;
    QString text;
    QTextCharFormat format;
};

// How many leader characters fill `room` points in `font`.
int leaderCount(QChar leader, const QFont& font, double room)
{
    const QFontMetricsF metrics(font);
    const double one = metrics.horizontalAdvance(leader);
    if (one <= 0 || room <= one)
        return 0;
    int n = std::min(kMaxLeader, int(std::floor((room - kLeaderSlack) / one)));
    while (n > 0 && metrics.horizontalAdvance(QString(n, leader)) > room - kLeaderSlack)
        --n;
    return n;
}

// The room a tab takes on its line, and the stop it reaches (null when it reaches none of the
// paragraph's), from where the line's text begins.
struct TabRoom {
    double room = 0;
    const PlacedStop* stop = nullptr;
};

TabRoom roomOf(const QTextLine& line, int position, const QList<PlacedStop>& stops)
{
    const double x = line.cursorToX(position);
    const double at = x - line.cursorToX(line.textStart());
    const auto stop = std::find_if(stops.begin(), stops.end(),
                                   [&](const PlacedStop& s) { return s.fromLineStart > at + 1e-3; });
    return {line.cursorToX(position + 1) - x, stop == stops.end() ? nullptr : &*stop};
}

// The leaders of one laid-out paragraph, fragment by fragment and line by line in one pass, as long
// as `budget` characters remain.
void leadersOf(const QTextDocument& doc, const QTextBlock& block, QPaintDevice* device, QList<Insertion>& out,
               qsizetype& budget)
{
    const QList<PlacedStop> stops = placedStops(block.blockFormat());
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0 ||
        std::none_of(stops.begin(), stops.end(), [](const PlacedStop& s) { return !s.stop.leader.isNull(); }))
        return;
    int lineIndex = 0;
    for (auto it = block.begin(); !it.atEnd() && budget > 0; ++it) {
        const QTextFragment fragment = it.fragment();
        const QString text = fragment.text();
        std::optional<QFont> font; // made when a tab of the fragment needs it
        for (int k = text.indexOf(u'\t'); k >= 0 && budget > 0; k = text.indexOf(u'\t', k + 1)) {
            const int p = fragment.position() - block.position() + k;
            while (lineIndex + 1 < layout->lineCount() && layout->lineAt(lineIndex + 1).textStart() <= p)
                ++lineIndex;
            const TabRoom tab = roomOf(layout->lineAt(lineIndex), p, stops);
            if (!tab.stop || tab.stop->stop.leader.isNull())
                continue;
            if (!font)
                font = fontOf(doc, fragment.charFormat(), device);
            const int n =
                int(std::min<qsizetype>(budget, leaderCount(tab.stop->stop.leader, *font, tab.room)));
            if (n > 0)
                out.append(
                    {fragment.position() + k, QString(n, tab.stop->stop.leader), fragment.charFormat()});
            budget -= n;
        }
    }
}

} // namespace

QList<TabStop> mergedTabStops(const QList<TabStop>& lower, const QList<TabStop>& upper)
{
    QList<TabStop> out = lower;
    for (const TabStop& stop : upper) {
        out.removeIf([&](const TabStop& s) { return std::abs(s.position - stop.position) < kSamePlace; });
        if (stop.kind != TabStop::Kind::Clear)
            out.append(stop);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const TabStop& a, const TabStop& b) { return a.position < b.position; });
    return out;
}

void setTabStops(QTextBlockFormat& format, const QList<TabStop>& stops)
{
    if (stops.isEmpty()) {
        format.clearProperty(kStopsProperty);
        return;
    }
    QVariantList list;
    for (const TabStop& s : stops)
        list.append(QVariant(
            QVariantList{s.position, int(s.kind), s.leader.isNull() ? QString() : QString(s.leader)}));
    format.setProperty(kStopsProperty, list);
}

QList<TabStop> tabStops(const QTextBlockFormat& format)
{
    QList<TabStop> out;
    for (const QVariant& v : format.property(kStopsProperty).toList()) {
        const QVariantList s = v.toList();
        if (s.size() != 3)
            continue;
        const QString leader = s[2].toString();
        out.append({s[0].toDouble(), TabStop::Kind(std::clamp(s[1].toInt(), 0, 4)),
                    leader.isEmpty() ? QChar() : leader[0]});
    }
    return out;
}

void setDefaultTabDistance(QTextDocument& doc, double points)
{
    QTextFrameFormat format = doc.rootFrame()->frameFormat();
    format.setProperty(kDistanceProperty, points);
    doc.rootFrame()->setFrameFormat(format);
}

std::optional<double> defaultTabDistance(const QTextDocument& doc)
{
    const QVariant v = doc.rootFrame()->frameFormat().property(kDistanceProperty);
    if (!v.isValid())
        return std::nullopt;
    return v.toDouble();
}

void applyTabStops(QTextDocument& doc, QPaintDevice* device)
{
    const auto distance = defaultTabDistance(doc);
    if (!distance)
        return;
    const double scale = tabScale(device);
    QTextOption option = doc.defaultTextOption();
    if (*distance > 0)
        option.setTabStopDistance(*distance / scale);
    doc.setDefaultTextOption(option);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        const QList<PlacedStop> stops = placedStops(format);
        if (stops.isEmpty())
            continue;
        QList<QTextOption::Tab> tabs;
        for (const PlacedStop& s : stops)
            tabs.append(qtTab(s.stop, s.fromLineStart / scale));
        format.setTabPositions(tabs);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

bool fillLeaders(QTextDocument& doc, QPaintDevice* device)
{
    if (!defaultTabDistance(doc))
        return false;
    doc.pageCount(); // every paragraph laid out
    QList<Insertion> insertions;
    qsizetype budget = kMaxLeaders;
    for (QTextBlock block = doc.begin(); block.isValid() && budget > 0; block = block.next())
        leadersOf(doc, block, device, insertions, budget);
    if (insertions.isEmpty())
        return false;
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    // From the last to the first, so the places of those before stay where they were measured.
    for (auto it = insertions.crbegin(); it != insertions.crend(); ++it) {
        cursor.setPosition(it->position);
        cursor.insertText(it->text, it->format);
    }
    cursor.endEditBlock();
    return true;
}

} // namespace OfficeCore
