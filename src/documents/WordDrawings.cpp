// The drawings of a WordprocessingML story: where a text box of a DrawingML drawing or a VML shape
// stands (on the page, or in the line with its width), and the text a chart keeps.
#include "documents/ChartText.h"
#include "documents/WordWalker.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::wordml {
namespace {

constexpr double kEmuPerPoint = 12700;
constexpr double kBoxInset = 7.2; // a text box's inner margin left and right, a tenth of an inch

// What a drawing's position counts from (relativeFrom of wp:positionH or wp:positionV).
FramePlace::From drawingFrom(QStringView from, bool across)
{
    if (from == u"page" || from == u"leftMargin" || from == u"topMargin" || from == u"insideMargin")
        return FramePlace::From::Page;
    if (across || from == u"margin")
        return FramePlace::From::Margin;
    return FramePlace::From::Paragraph; // paragraph, line
}

FramePlace::Align alignOf(QStringView v)
{
    if (v == u"left" || v == u"top" || v == u"inside")
        return FramePlace::Align::Start;
    if (v == u"center")
        return FramePlace::Align::Center;
    if (v == u"right" || v == u"bottom" || v == u"outside")
        return FramePlace::Align::End;
    return FramePlace::Align::None;
}

// A length of a VML style ("12pt", "1.5in", "2cm", "30px"; a bare number in pixels), in points.
double cssPoints(QStringView v)
{
    static const struct {
        const char16_t* unit;
        double factor;
    } units[] = {{u"pt", 1.0}, {u"in", 72.0}, {u"cm", 72.0 / 2.54}, {u"mm", 72.0 / 25.4}, {u"px", 0.75}};
    for (const auto& u : units) {
        if (v.endsWith(QStringView(u.unit)))
            return finiteNumber(v.chopped(2)).value_or(0) * u.factor;
    }
    return finiteNumber(v).value_or(0) * 0.75;
}

// The width of a VML shape, from its style; 0 where it states none.
double vmlWidth(QStringView style)
{
    for (const QStringView item : style.split(u';')) {
        const qsizetype colon = item.indexOf(u':');
        if (colon > 0 && item.left(colon).trimmed().compare(u"width", Qt::CaseInsensitive) == 0)
            return std::max(0.0, cssPoints(item.mid(colon + 1).trimmed()));
    }
    return 0;
}

// Where a VML shape stands, from its style: nothing unless it is positioned on its own.
std::optional<FramePlace> vmlPlace(QStringView style)
{
    QHash<QString, QString> props;
    for (const QStringView item : style.split(u';')) {
        const qsizetype colon = item.indexOf(u':');
        if (colon > 0)
            props.insert(item.left(colon).trimmed().toString().toLower(),
                         item.mid(colon + 1).trimmed().toString());
    }
    if (props.value(QStringLiteral("position")) != u"absolute")
        return std::nullopt;
    FramePlace place;
    place.x = cssPoints(props.value(QStringLiteral("margin-left"), props.value(QStringLiteral("left"))));
    place.y = cssPoints(props.value(QStringLiteral("margin-top"), props.value(QStringLiteral("top"))));
    place.width = cssPoints(props.value(QStringLiteral("width")));
    const QString across = props.value(QStringLiteral("mso-position-horizontal-relative"));
    const QString down = props.value(QStringLiteral("mso-position-vertical-relative"));
    place.horizontalFrom = across == u"page" ? FramePlace::From::Page : FramePlace::From::Margin;
    place.verticalFrom = down == u"page"     ? FramePlace::From::Page
                         : down == u"margin" ? FramePlace::From::Margin
                                             : FramePlace::From::Paragraph;
    place.horizontalAlign = alignOf(props.value(QStringLiteral("mso-position-horizontal")));
    place.verticalAlign = alignOf(props.value(QStringLiteral("mso-position-vertical")));
    return place;
}

} // namespace

// A text box set on the page stands at its place there; one set in the line, or inside a header
// or another text box, follows the paragraph that anchors it.
bool BodyWalker::textBox(QStringView)
{
    beginParagraph();
    const bool placed = !shapes_.isEmpty() && shapes_.last().place && story_.out == root_;
    const double inLine = !shapes_.isEmpty() && !shapes_.last().place ? shapes_.last().width : 0;
    enterStory(placed ? &root_->placed(*shapes_.last().place) : &story_.out->anchored());
    // A text box in the line keeps its width: its text wraps inside the box, within the box's
    // inner margins of a tenth of an inch.
    if (inLine > 0)
        story_.boxIndents = {story_.boxIndents.first + kBoxInset,
                             story_.boxIndents.second +
                                 std::max(0.0, StyledTextBuilder::kTextWidth - inLine) + kBoxInset};
    return false;
}

// A drawing's or shape's element: where a text box in it stands on the page. True when the
// element was read to its end.
bool BodyWalker::shapePart()
{
    const QStringView n = r_.name();
    const auto a = r_.attributes();
    if (r_.namespaceUri() == kVml) {
        if (n == u"shape" || n == u"rect" || n == u"roundrect" || n == u"oval")
            shapes_.append({depth_, vmlPlace(a.value(QStringLiteral("style"))),
                            vmlWidth(a.value(QStringLiteral("style")))});
        return false;
    }
    if (n == u"anchor") {
        FramePlace place;
        place.order = a.value(QStringLiteral("relativeHeight")).toLongLong();
        const QStringView behind = a.value(QStringLiteral("behindDoc"));
        place.behind = behind == u"1" || behind == u"true";
        shapes_.append({depth_, place, 0});
        return false;
    }
    if (n == u"inline") {
        shapes_.append({depth_, std::nullopt, 0});
        return false;
    }
    if (!shapes_.isEmpty() && !shapes_.last().place && n == u"extent") // in the line
        shapes_.last().width = finiteNumber(a.value(QStringLiteral("cx"))).value_or(0) / kEmuPerPoint;
    if (shapes_.isEmpty() || !shapes_.last().place)
        return false;
    FramePlace& place = *shapes_.last().place;
    if (n == u"extent") {
        place.width = finiteNumber(a.value(QStringLiteral("cx"))).value_or(0) / kEmuPerPoint;
    } else if (n == u"positionH" || n == u"positionV") {
        const bool across = n == u"positionH";
        const QStringView from = a.value(QStringLiteral("relativeFrom"));
        (across ? place.horizontalFrom : place.verticalFrom) = drawingFrom(from, across);
        while (r_.readNextStartElement()) {
            const QString v = r_.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            if (r_.name() == u"posOffset")
                (across ? place.x : place.y) = finiteNumber(v).value_or(0) / kEmuPerPoint;
            else if (r_.name() == u"align")
                (across ? place.horizontalAlign : place.verticalAlign) = alignOf(v);
        }
        return true;
    } else {
        return false;
    }
    r_.skipCurrentElement();
    return true;
}

// A chart shows the text its part keeps: titles, categories, series and their values.
void BodyWalker::chart()
{
    const auto a = r_.attributes();
    QString id = a.value(kRelNs, QStringLiteral("id")).toString();
    if (id.isEmpty())
        id = a.value(kRelNsStrict, QStringLiteral("id")).toString();
    r_.skipCurrentElement();
    const auto xml = ctx_.partOf ? ctx_.partOf(id) : std::nullopt;
    const auto text = xml ? drawingChartText(*xml) : std::nullopt;
    if (text && !text->isEmpty()) {
        beginParagraph();
        writeChart(*text, *story_.out, resolvedRun());
    }
}

} // namespace OfficeCore::readers::wordml
