// The frames of an OpenDocument story: text boxes and shapes with where they stand on the page
// (their graphic style's position), and embedded objects that are charts.
#include "documents/ChartText.h"
#include "documents/OdtWalker.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::odf {
namespace {

FramePlace::Align graphicAlign(QStringView pos)
{
    if (pos == u"left" || pos == u"inside" || pos == u"top" || pos == u"below")
        return FramePlace::Align::Start;
    if (pos == u"center" || pos == u"middle")
        return FramePlace::Align::Center;
    if (pos == u"right" || pos == u"outside" || pos == u"bottom")
        return FramePlace::Align::End;
    return FramePlace::Align::None; // from-left, from-inside, from-top: the offset
}

} // namespace

bool BodyWalker::frame(QStringView, const QXmlStreamAttributes& a)
{
    frames_.append({depth_, framePlace(a)});
    return false;
}

bool BodyWalker::textBox(QStringView, const QXmlStreamAttributes&)
{
    enterFrameText(frames_.isEmpty() ? std::nullopt : frames_.last().place);
    return false;
}

// A shape's text is its paragraphs; its geometry is no text.
bool BodyWalker::shape(QStringView, const QXmlStreamAttributes& a)
{
    enterFrameText(framePlace(a));
    return false;
}

bool BodyWalker::object(QStringView, const QXmlStreamAttributes& a)
{
    embeddedChart(a.value(kXlink, QStringLiteral("href")).toString());
    r_.skipCurrentElement();
    return true;
}

// An embedded object shows the text it keeps when it is a chart (its titles and data).
void BodyWalker::embeddedChart(QString href)
{
    if (href.startsWith(QStringLiteral("./")))
        href.remove(0, 2);
    if (!objects_ || href.isEmpty() || href.contains(QStringLiteral("..")) || href.contains(u':'))
        return;
    const auto xml = objects_(href + QStringLiteral("/content.xml"));
    const auto chart = xml ? odfChartText(*xml) : std::nullopt;
    if (chart && !chart->isEmpty()) {
        RunStyle style;
        style.points = story_.paragraphText.westernSize;
        writeChart(*chart, *story_.out, style);
    }
}

// Text of a frame or shape set on the page stands at its place there; text of one set as a
// character, or inside a header, a note or another frame, follows the paragraph that anchors it
// (or stands where it is when no paragraph does).
void BodyWalker::enterFrameText(const std::optional<FramePlace>& place)
{
    enterStory(place && story_.out == root_ ? &root_->placed(*place) : &story_.out->anchored());
}

// Where a frame or shape with these attributes stands on the page; nothing for one set as a
// character or inside another frame.
std::optional<FramePlace> BodyWalker::framePlace(const QXmlStreamAttributes& a) const
{
    const QStringView anchor = a.value(kText, QStringLiteral("anchor-type"));
    if (anchor == u"as-char" || anchor == u"frame")
        return std::nullopt;
    GraphicProps g = styles_.defaultGraphic;
    for (const OdfStyle* s : chain(styles_.graphic, a.value(kDraw, QStringLiteral("style-name")).toString()))
        g.over(s->graphic);
    const bool onPage = anchor == u"page";
    FramePlace place;
    place.x = points(a.value(kSvg, QStringLiteral("x"))).value_or(0);
    place.y = points(a.value(kSvg, QStringLiteral("y"))).value_or(0);
    place.width = points(a.value(kSvg, QStringLiteral("width")))
                      .value_or(points(a.value(kFo, QStringLiteral("min-width"))).value_or(0));
    place.order = a.value(kDraw, QStringLiteral("z-index")).toLongLong();
    place.behind = g.runThrough == u"background";
    if (onPage)
        place.page = std::max(1, a.value(kText, QStringLiteral("anchor-page-number")).toInt());
    const QString hrel = g.horizontalRel.value_or(QStringLiteral("paragraph"));
    const QString vrel = g.verticalRel.value_or(QStringLiteral("paragraph"));
    place.horizontalFrom = hrel.startsWith(u"page") && hrel != u"page-content" ? FramePlace::From::Page
                                                                               : FramePlace::From::Margin;
    place.verticalFrom = vrel == u"page"                     ? FramePlace::From::Page
                         : vrel == u"page-content" || onPage ? FramePlace::From::Margin
                                                             : FramePlace::From::Paragraph;
    place.horizontalAlign = graphicAlign(g.horizontalPos.value_or(QStringLiteral("center")));
    place.verticalAlign = graphicAlign(g.verticalPos.value_or(QStringLiteral("top")));
    return place;
}

} // namespace OfficeCore::readers::odf
