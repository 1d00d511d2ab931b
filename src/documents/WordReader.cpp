// WordprocessingML in its three containers: the Office Open XML package, the single-file package
// ("flat" XML) and the Word 2003 XML document. They share one vocabulary of paragraphs, runs and
// properties, so one walker reads them all; only the names of a few attributes differ.
#include "documents/ChartText.h"
#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"
#include "platform/ZipReader.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <functional>

namespace OfficeCore::readers {
namespace {

const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kWStrict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");
const QString kWx = QStringLiteral("http://schemas.microsoft.com/office/word/2003/auxHint");
const QString kAml = QStringLiteral("http://schemas.microsoft.com/aml/2001/core");
const QString kMc = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");
const QString kPkg = QStringLiteral("http://schemas.microsoft.com/office/2006/xmlPackage");
const QString kDrawing = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString kRels = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kChartNs = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/chart");
const QString kWp = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString kVml = QStringLiteral("urn:schemas-microsoft-com:vml");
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

bool isW(QStringView ns)
{
    return ns == kW || ns == kW2003 || ns == kWStrict;
}

// Reads on to the next child element in the WordprocessingML namespace (any of its versions),
// passing over the others whole; false at the end of the parent.
bool readNextWElement(QXmlStreamReader& r)
{
    while (r.readNextStartElement()) {
        if (isW(r.namespaceUri()))
            return true;
        r.skipCurrentElement();
    }
    return false;
}

// The attribute with this local name in the WordprocessingML namespace (any of its versions).
QString wAttr(const QXmlStreamAttributes& attributes, QStringView local)
{
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == local && isW(a.namespaceUri()))
            return a.value().toString();
    }
    return {};
}

bool hasWAttr(const QXmlStreamAttributes& attributes, QStringView local)
{
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == local && isW(a.namespaceUri()))
            return true;
    }
    return false;
}

// An on/off property: present without a value means on.
bool onOff(const QXmlStreamAttributes& attributes)
{
    if (!hasWAttr(attributes, u"val"))
        return true;
    const QString v = wAttr(attributes, u"val").toLower();
    return !(v == u"0" || v == u"false" || v == u"off" || v == u"none");
}

std::optional<double> twipsAttr(const QXmlStreamAttributes& a, QStringView local)
{
    if (!hasWAttr(a, local))
        return std::nullopt;
    if (const auto v = finiteNumber(wAttr(a, local)))
        return *v / 20.0;
    return std::nullopt;
}

// Run properties as one level of the style hierarchy states them; unset fields inherit.
struct RunProps {
    // A typeface name, or "@" and a theme font slot (minorHAnsi, majorEastAsia, …).
    std::optional<QString> latin;
    std::optional<QString> eastAsia;
    std::optional<double> points;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> hidden;
    std::optional<QColor> color; // an invalid colour: "auto", the standard text colour

    void over(const RunProps& o)
    {
        inherit(latin, o.latin);
        inherit(eastAsia, o.eastAsia);
        inherit(points, o.points);
        inherit(bold, o.bold);
        inherit(italic, o.italic);
        inherit(underline, o.underline);
        inherit(hidden, o.hidden);
        inherit(color, o.color);
    }
};

// Paragraph properties with the list the paragraph belongs to.
struct ParaProps : ParagraphLevel {
    std::optional<int> numId, level;
    std::optional<QString> listText; // the marker as the 2003 format writes it out, and its typeface
    std::optional<QString> listFont;
    // A paragraph set in a frame of its own on the page (w:framePr), and what tells its frame from
    // others: neighbouring paragraphs with the same frame properties share one frame.
    std::optional<FramePlace> frame;
    std::optional<QString> frameKey;

    void over(const ParaProps& o)
    {
        ParagraphLevel::over(o);
        inherit(numId, o.numId);
        inherit(level, o.level);
        inherit(listText, o.listText);
        inherit(listFont, o.listFont);
        inherit(frame, o.frame);
        inherit(frameKey, o.frameKey);
    }
};

// The frame of a paragraph's w:framePr; nothing for a drop capital, which stays in its paragraph.
std::optional<FramePlace> framePlace(const QXmlStreamAttributes& a)
{
    if (!wAttr(a, u"dropCap").isEmpty() && wAttr(a, u"dropCap") != u"none")
        return std::nullopt;
    FramePlace place;
    place.x = twipsAttr(a, u"x").value_or(0);
    place.y = twipsAttr(a, u"y").value_or(0);
    place.width = twipsAttr(a, u"w").value_or(0);
    const QString across = wAttr(a, u"hAnchor");
    const QString down = wAttr(a, u"vAnchor");
    place.horizontalFrom =
        across == u"page" || across.isEmpty() ? FramePlace::From::Page : FramePlace::From::Margin;
    place.verticalFrom = down == u"page" || down.isEmpty() ? FramePlace::From::Page
                         : down == u"margin"               ? FramePlace::From::Margin
                                                           : FramePlace::From::Paragraph;
    const QString xAlign = wAttr(a, u"xAlign");
    const QString yAlign = wAttr(a, u"yAlign");
    place.horizontalAlign = xAlign == u"left" || xAlign == u"inside"     ? FramePlace::Align::Start
                            : xAlign == u"center"                        ? FramePlace::Align::Center
                            : xAlign == u"right" || xAlign == u"outside" ? FramePlace::Align::End
                                                                         : FramePlace::Align::None;
    place.verticalAlign = yAlign == u"top"      ? FramePlace::Align::Start
                          : yAlign == u"center" ? FramePlace::Align::Center
                          : yAlign == u"bottom" ? FramePlace::Align::End
                                                : FramePlace::Align::None;
    return place;
}

struct Style {
    QString basedOn;
    RunProps run;
    ParaProps para;
    std::optional<TableLook::Rules> tableRules; // a table style's borders
};

// The borders of a table (w:tblBorders) as rules: each side's width, w:sz in eighths of a point; a
// border of "none" or "nil" draws nothing.
TableLook::Rules readTableBorders(QXmlStreamReader& r)
{
    TableLook::Rules rules;
    const QHash<QString, double TableLook::Rules::*> sides = {
        {QStringLiteral("top"), &TableLook::Rules::top},
        {QStringLiteral("left"), &TableLook::Rules::left},
        {QStringLiteral("start"), &TableLook::Rules::left},
        {QStringLiteral("bottom"), &TableLook::Rules::bottom},
        {QStringLiteral("right"), &TableLook::Rules::right},
        {QStringLiteral("end"), &TableLook::Rules::right},
        {QStringLiteral("insideH"), &TableLook::Rules::insideH},
        {QStringLiteral("insideV"), &TableLook::Rules::insideV},
    };
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const auto side = sides.constFind(r.name().toString());
        const QString kind = wAttr(a, u"val");
        if (isW(r.namespaceUri()) && side != sides.constEnd() && kind != u"none" && kind != u"nil")
            rules.*side.value() = std::clamp(finiteNumber(wAttr(a, u"sz")).value_or(4) / 8.0, 0.25, 6.0);
        r.skipCurrentElement();
    }
    return rules;
}

struct Theme {
    QString minorLatin, majorLatin, minorEastAsia, majorEastAsia;
};

struct Styles {
    RunProps defaultRun;
    ParaProps defaultPara;
    QHash<QString, Style> byId;
    QString defaultParagraph;
    QString defaultCharacter;
    Theme theme;

    // A style with everything it inherits, followed along basedOn for at most 32 steps (a loop in
    // the chain ends there).
    Style resolved(const QString& id) const
    {
        QList<const Style*> chain;
        QString at = id;
        while (!at.isEmpty() && chain.size() < 32) {
            const auto it = byId.constFind(at);
            if (it == byId.constEnd())
                break;
            chain.prepend(&*it);
            at = it->basedOn;
        }
        Style out;
        for (const Style* s : chain) {
            out.run.over(s->run);
            out.para.over(s->para);
        }
        return out;
    }

    // The borders of a table style, or of the style it is based on.
    std::optional<TableLook::Rules> tableRules(QString id) const
    {
        for (int step = 0; step < 32 && !id.isEmpty(); ++step) {
            const auto it = byId.constFind(id);
            if (it == byId.constEnd())
                break;
            if (it->tableRules)
                return it->tableRules;
            id = it->basedOn;
        }
        return std::nullopt;
    }

    QString font(const std::optional<QString>& name, bool eastAsian) const
    {
        if (!name)
            return {};
        if (!name->startsWith(u'@'))
            return *name;
        const bool major = name->startsWith(QStringLiteral("@major"));
        if (eastAsian || name->contains(QStringLiteral("EastAsia")))
            return major ? theme.majorEastAsia : theme.minorEastAsia;
        return major ? theme.majorLatin : theme.minorLatin;
    }
};

// Reads a w:rPr. The run's character style, when there is one, goes to *styleId.
void readRunProps(QXmlStreamReader& r, RunProps& p, QString* styleId = nullptr)
{
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const QStringView n = r.name();
        if (!isW(r.namespaceUri())) {
            if (r.namespaceUri() == kWx && n == u"font" && !p.latin)
                p.latin = a.value(kWx, QStringLiteral("val")).toString();
            r.skipCurrentElement();
            continue;
        }
        if (n == u"rStyle" && styleId) {
            *styleId = wAttr(a, u"val");
        } else if (n == u"rFonts") {
            for (const QStringView key : {QStringView(u"asciiTheme"), QStringView(u"hAnsiTheme")}) {
                const QString v = wAttr(a, key);
                if (!v.isEmpty()) {
                    p.latin = u'@' + v;
                    break;
                }
            }
            if (!p.latin || !p.latin->startsWith(u'@')) {
                for (const QStringView key :
                     {QStringView(u"ascii"), QStringView(u"hAnsi"), QStringView(u"h-ansi")}) {
                    const QString v = wAttr(a, key);
                    if (!v.isEmpty()) {
                        p.latin = v;
                        break;
                    }
                }
            }
            const QString eaTheme = wAttr(a, u"eastAsiaTheme");
            const QString ea = hasWAttr(a, u"eastAsia") ? wAttr(a, u"eastAsia") : wAttr(a, u"fareast");
            if (!eaTheme.isEmpty())
                p.eastAsia = u'@' + eaTheme;
            else if (!ea.isEmpty())
                p.eastAsia = ea;
        } else if (n == u"b") {
            p.bold = onOff(a);
        } else if (n == u"i") {
            p.italic = onOff(a);
        } else if (n == u"u") {
            p.underline = wAttr(a, u"val") != u"none";
        } else if (n == u"vanish") {
            p.hidden = onOff(a);
        } else if (n == u"sz") {
            if (const auto v = finiteNumber(wAttr(a, u"val")); v && *v > 0)
                p.points = *v / 2.0;
        } else if (n == u"color") {
            const QString v = wAttr(a, u"val");
            if (v == u"auto")
                p.color = QColor();
            else if (v.size() == 6 && QColor::isValidColorName(u'#' + v))
                p.color = QColor(u'#' + v);
        }
        r.skipCurrentElement();
    }
}

// Reads a w:tabs: the stops a level of the style hierarchy adds or clears, their places in twips
// from the text's left margin.
QList<TabStop> readTabs(QXmlStreamReader& r)
{
    QList<TabStop> stops;
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const auto at = twipsAttr(a, u"pos");
        const QString kind = wAttr(a, u"val");
        if (isW(r.namespaceUri()) && r.name() == u"tab" && at && kind != u"bar") {
            static const QHash<QString, TabStop::Kind> kinds = {
                {QStringLiteral("right"), TabStop::Kind::Right},
                {QStringLiteral("end"), TabStop::Kind::Right},
                {QStringLiteral("center"), TabStop::Kind::Center},
                {QStringLiteral("decimal"), TabStop::Kind::Decimal},
                {QStringLiteral("clear"), TabStop::Kind::Clear},
            };
            static const QHash<QString, QChar> leaders = {
                {QStringLiteral("dot"), u'.'},
                {QStringLiteral("hyphen"), u'-'},
                {QStringLiteral("underscore"), u'_'},
                {QStringLiteral("heavy"), u'_'},
                {QStringLiteral("middleDot"), QChar(0x00B7)},
            };
            stops.append({*at, kinds.value(kind, TabStop::Kind::Left), leaders.value(wAttr(a, u"leader"))});
        }
        r.skipCurrentElement();
    }
    return stops;
}

// Reads a w:pPr. The paragraph's style name, when there is one, goes to *styleId; a section's
// properties that end with the paragraph go to `section`, which reads them to their end.
void readParaProps(QXmlStreamReader& r, ParaProps& p, QString* styleId,
                   const std::function<void()>& section = {})
{
    while (readNextWElement(r)) {
        const auto a = r.attributes();
        const QStringView n = r.name();
        if (n == u"sectPr" && section) {
            section();
            continue;
        }
        if (n == u"numPr" || n == u"listPr") {
            while (r.readNextStartElement()) {
                const auto v = r.attributes();
                if (isW(r.namespaceUri()) && r.name() == u"ilvl")
                    p.level = std::clamp(wAttr(v, u"val").toInt(), 0, 8);
                else if (isW(r.namespaceUri()) && (r.name() == u"numId" || r.name() == u"ilfo"))
                    p.numId = wAttr(v, u"val").toInt();
                else if (r.namespaceUri() == kWx && r.name() == u"t")
                    p.listText = v.value(kWx, QStringLiteral("val")).toString();
                else if (r.namespaceUri() == kWx && r.name() == u"font")
                    p.listFont = v.value(kWx, QStringLiteral("val")).toString();
                r.skipCurrentElement();
            }
            continue;
        }
        if (n == u"tabs") {
            p.tabs = readTabs(r); // its clearing stops act on the levels below
            continue;
        }
        if (n == u"framePr") {
            p.frame = framePlace(a);
            QString key;
            for (const QXmlStreamAttribute& at : a)
                key += at.name().toString() + u'=' + at.value().toString() + u';';
            p.frameKey = key;
        }
        if (n == u"pStyle" && styleId) {
            *styleId = wAttr(a, u"val");
        } else if (n == u"pageBreakBefore") {
            p.pageBreakBefore = onOff(a);
        } else if (n == u"jc") {
            const QString v = wAttr(a, u"val");
            if (v == u"center")
                p.align = Align::Center;
            else if (v == u"right" || v == u"end")
                p.align = Align::Right;
            else if (v == u"left" || v == u"start")
                p.align = Align::Left;
            else if (v == u"both" || v == u"distribute" || v.endsWith(QStringLiteral("Kashida")) ||
                     v == u"thaiDistribute")
                p.align = Align::Justified;
        } else if (n == u"spacing") {
            if (auto v = twipsAttr(a, u"before"))
                p.spaceBefore = v;
            if (auto v = twipsAttr(a, u"after"))
                p.spaceAfter = v;
            const QString rule = hasWAttr(a, u"lineRule") ? wAttr(a, u"lineRule") : wAttr(a, u"line-rule");
            if (const auto line = finiteNumber(wAttr(a, u"line")); line && *line > 0) {
                ParaProps spacing;
                if (rule == u"exact")
                    spacing.fixedLineHeight = *line / 20.0;
                else if (rule == u"atLeast" || rule == u"at-least")
                    spacing.minimumLineHeight = *line / 20.0;
                else
                    spacing.lineHeightPercent = *line / 240.0 * 100.0;
                p.over(spacing);
            }
        } else if (n == u"ind") {
            for (const QStringView key : {QStringView(u"left"), QStringView(u"start")})
                if (auto v = twipsAttr(a, key))
                    p.indentLeft = v;
            for (const QStringView key : {QStringView(u"right"), QStringView(u"end")})
                if (auto v = twipsAttr(a, key))
                    p.indentRight = v;
            for (const QStringView key : {QStringView(u"firstLine"), QStringView(u"first-line")})
                if (auto v = twipsAttr(a, key))
                    p.firstLineIndent = v;
            if (auto v = twipsAttr(a, u"hanging"))
                p.firstLineIndent = -*v;
        }
        r.skipCurrentElement();
    }
}

void readStyles(QXmlStreamReader& r, Styles& styles)
{
    while (readNextWElement(r)) {
        const QStringView n = r.name();
        if (n == u"docDefaults") {
            while (r.readNextStartElement()) {
                if (r.name() == u"rPrDefault" || r.name() == u"pPrDefault") {
                    while (r.readNextStartElement()) {
                        if (r.name() == u"rPr")
                            readRunProps(r, styles.defaultRun);
                        else if (r.name() == u"pPr")
                            readParaProps(r, styles.defaultPara, nullptr);
                        else
                            r.skipCurrentElement();
                    }
                } else {
                    r.skipCurrentElement();
                }
            }
        } else if (n == u"style") {
            const auto a = r.attributes();
            const QString id = wAttr(a, u"styleId");
            const QString type = wAttr(a, u"type");
            const QString isDefault = wAttr(a, u"default");
            const bool byDefault = isDefault == u"1" || isDefault == u"on" || isDefault == u"true";
            Style style;
            while (r.readNextStartElement()) {
                const bool w = isW(r.namespaceUri());
                if (w && r.name() == u"basedOn") {
                    style.basedOn = wAttr(r.attributes(), u"val");
                    r.skipCurrentElement();
                } else if (w && r.name() == u"tblPr") {
                    while (readNextWElement(r)) {
                        if (r.name() == u"tblBorders")
                            style.tableRules = readTableBorders(r);
                        else
                            r.skipCurrentElement();
                    }
                } else if (w && r.name() == u"rPr")
                    readRunProps(r, style.run);
                else if (w && r.name() == u"pPr")
                    readParaProps(r, style.para, nullptr);
                else
                    r.skipCurrentElement();
            }
            if (id.isEmpty())
                continue;
            if (byDefault && type == u"paragraph")
                styles.defaultParagraph = id;
            if (byDefault && type == u"character")
                styles.defaultCharacter = id;
            styles.byId.insert(id, style);
        } else {
            r.skipCurrentElement();
        }
    }
}

// The 2003 format keeps its document-wide fonts in w:fonts/w:defaultFonts.
void readFonts2003(QXmlStreamReader& r, Styles& styles)
{
    while (r.readNextStartElement()) {
        if (isW(r.namespaceUri()) && r.name() == u"defaultFonts") {
            const auto a = r.attributes();
            const QString latin = wAttr(a, u"ascii");
            const QString ea = wAttr(a, u"fareast");
            if (!latin.isEmpty())
                styles.defaultRun.latin = latin;
            if (!ea.isEmpty())
                styles.defaultRun.eastAsia = ea;
        }
        r.skipCurrentElement();
    }
}

void readTheme(QXmlStreamReader& r, Theme& theme)
{
    // a:theme/a:themeElements/a:fontScheme/(a:majorFont|a:minorFont)/(a:latin|a:ea|a:font script="Hans")
    QString* latin = nullptr;
    QString* ea = nullptr;
    int depth = 0;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxXmlDepth)
                return;
            if (r.namespaceUri() != kDrawing)
                continue;
            const auto a = r.attributes();
            if (r.name() == u"majorFont") {
                latin = &theme.majorLatin;
                ea = &theme.majorEastAsia;
            } else if (r.name() == u"minorFont") {
                latin = &theme.minorLatin;
                ea = &theme.minorEastAsia;
            } else if (latin && r.name() == u"latin") {
                *latin = a.value(QStringLiteral("typeface")).toString();
            } else if (ea && r.name() == u"ea") {
                if (ea->isEmpty())
                    *ea = a.value(QStringLiteral("typeface")).toString();
            } else if (ea && r.name() == u"font" && a.value(QStringLiteral("script")) == u"Hans") {
                *ea = a.value(QStringLiteral("typeface")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (r.name() == u"majorFont" || r.name() == u"minorFont")
                latin = ea = nullptr;
        }
    }
}

// The lists of numbering.xml (w:lists of the 2003 format): each numbering instance names an abstract
// list of up to nine levels.
struct ListLevel {
    int start = 1;
    NumberFormat format = NumberFormat::Decimal;
    bool bullet = false;
    QString text = QStringLiteral("%1.");
    bool tab = true; // a tab follows the marker (else a blank or nothing)
    bool blank = false;
    ParaProps indent;
    RunProps run;
};

struct Numbering {
    QHash<int, QList<ListLevel>> abstracts;
    QHash<int, int> abstractOf; // numbering instance → abstract list
    QHash<int, QHash<int, int>> startOverride;
    QHash<int, ListNumbers> counters; // per instance

    const ListLevel* level(int numId, int level) const
    {
        const auto a = abstracts.constFind(abstractOf.value(numId, -1));
        if (a == abstracts.constEnd() || level < 0 || level >= a->size())
            return nullptr;
        return &(*a)[level];
    }

    // The marker of the next item at `level`; counting deeper levels starts again.
    QString next(int numId, int lvl)
    {
        const auto a = abstracts.constFind(abstractOf.value(numId, -1));
        if (a == abstracts.constEnd() || lvl < 0 || lvl >= a->size())
            return {};
        const QList<ListLevel>& levels = *a;
        const auto startOf = [&](int k) { return startOverride.value(numId).value(k, levels[k].start); };
        ListNumbers& numbers = counters[numId];
        numbers.count(lvl, startOf(lvl));
        const ListLevel& at = levels[lvl];
        if (at.bullet)
            return at.text;
        QString out;
        for (qsizetype i = 0; i < at.text.size(); ++i) {
            if (at.text[i] == u'%' && i + 1 < at.text.size() && at.text[i + 1].isDigit()) {
                const int k = at.text[i + 1].digitValue() - 1;
                if (k >= 0 && k < levels.size())
                    out += listNumber(numbers.at(k, startOf(k)), levels[k].format);
                ++i;
            } else {
                out += at.text[i];
            }
        }
        return out;
    }
};

NumberFormat numberFormat(QStringView v)
{
    if (v == u"decimalZero")
        return NumberFormat::DecimalZero;
    if (v == u"lowerLetter")
        return NumberFormat::LowerLetter;
    if (v == u"upperLetter")
        return NumberFormat::UpperLetter;
    if (v == u"lowerRoman")
        return NumberFormat::LowerRoman;
    if (v == u"upperRoman")
        return NumberFormat::UpperRoman;
    if (v == u"chineseLegalSimplified")
        return NumberFormat::ChineseLegal;
    if (v == u"ideographDigital" || v == u"taiwaneseDigital")
        return NumberFormat::ChineseDigits;
    if (v.startsWith(u"chinese") || v.startsWith(u"ideograph") || v.startsWith(u"taiwanese"))
        return NumberFormat::Chinese;
    if (v == u"decimalEnclosedCircle" || v == u"decimalEnclosedCircleChinese")
        return NumberFormat::Circled;
    if (v == u"none")
        return NumberFormat::None;
    return NumberFormat::Decimal;
}

void readNumbering(QXmlStreamReader& r, Numbering& numbering)
{
    while (readNextWElement(r)) {
        if (r.name() == u"abstractNum" || r.name() == u"listDef") {
            const int id =
                wAttr(r.attributes(), r.name() == u"listDef" ? u"listDefId" : u"abstractNumId").toInt();
            QList<ListLevel> levels(9);
            while (r.readNextStartElement()) {
                if (!isW(r.namespaceUri()) || r.name() != u"lvl") {
                    r.skipCurrentElement();
                    continue;
                }
                const int k = wAttr(r.attributes(), u"ilvl").toInt();
                ListLevel level;
                while (readNextWElement(r)) {
                    const auto a = r.attributes();
                    const QStringView n = r.name();
                    if (n == u"start") {
                        level.start = std::clamp(wAttr(a, u"val").toInt(), 0, 1'000'000);
                    } else if (n == u"numFmt") {
                        level.bullet = wAttr(a, u"val") == u"bullet";
                        level.format = numberFormat(wAttr(a, u"val"));
                    } else if (n == u"nfc") {
                        level.bullet = wAttr(a, u"val") == u"23";
                        level.format = numberFormatOfCode(wAttr(a, u"val").toInt());
                    } else if (n == u"lvlText") {
                        level.text = wAttr(a, u"val");
                    } else if (n == u"suff") {
                        level.tab = wAttr(a, u"val") == u"tab";
                        level.blank = wAttr(a, u"val") == u"space";
                    } else if (n == u"pPr") {
                        readParaProps(r, level.indent, nullptr);
                        continue;
                    } else if (n == u"rPr") {
                        readRunProps(r, level.run);
                        continue;
                    }
                    r.skipCurrentElement();
                }
                if (k >= 0 && k < levels.size())
                    levels[k] = level;
            }
            numbering.abstracts.insert(id, levels);
        } else if (r.name() == u"num" || r.name() == u"list") {
            const int id = wAttr(r.attributes(), r.name() == u"list" ? u"ilfo" : u"numId").toInt();
            while (r.readNextStartElement()) {
                if (isW(r.namespaceUri()) && (r.name() == u"abstractNumId" || r.name() == u"ilst")) {
                    numbering.abstractOf.insert(id, wAttr(r.attributes(), u"val").toInt());
                } else if (isW(r.namespaceUri()) && r.name() == u"lvlOverride") {
                    const int k = wAttr(r.attributes(), u"ilvl").toInt();
                    while (r.readNextStartElement()) {
                        if (isW(r.namespaceUri()) && r.name() == u"startOverride")
                            numbering.startOverride[id].insert(k, wAttr(r.attributes(), u"val").toInt());
                        r.skipCurrentElement();
                    }
                    continue;
                }
                r.skipCurrentElement();
            }
        } else {
            r.skipCurrentElement();
        }
    }
}

// What a document shares between its stories: styles, lists, notes and the page furniture.
struct Context {
    Styles styles;
    Numbering numbering;
    bool evenAndOddHeaders = false;
    std::optional<double> tabDistance; // of the default tab stops, in points
    // Notes by their id, numbered in the order the body refers to them.
    QHash<QString, int> footnotes, endnotes;
    // The headers and footers the last section stated, which the next one inherits; the Office Open
    // XML package renders a referenced part through `renderPart`.
    PageFurniture inherited;
    std::function<std::shared_ptr<QTextDocument>(const QString& relationshipId)> renderPart;
    // A part the document refers to, by the relationship's id.
    std::function<std::optional<QByteArray>(const QString& relationshipId)> partOf;
    // Whether each section of the body begins on a new page, in the order of the body.
    QList<bool> sectionsOnNewPage;
};

// Whether each section of a document's body begins on a new page, in document order. A section's own
// type says how it follows the section before (a continuous one goes on on the same page); its
// properties come at its end, after its text.
QList<bool> sectionsOnNewPage(const QByteArray& xml)
{
    QList<bool> out;
    QXmlStreamReader r(xml);
    guard(r);
    bool inSection = false;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (!isW(r.namespaceUri()))
            continue;
        if (token == QXmlStreamReader::StartElement && r.name() == u"sectPr") {
            out.append(true);
            inSection = true;
        } else if (token == QXmlStreamReader::StartElement && r.name() == u"sectPrChange") {
            r.skipCurrentElement(); // the properties before a tracked change
        } else if (token == QXmlStreamReader::StartElement && r.name() == u"type" && inSection) {
            const QString type = wAttr(r.attributes(), u"val");
            out.last() = type != u"continuous" && type != u"nextColumn";
        } else if (token == QXmlStreamReader::EndElement && r.name() == u"sectPr") {
            inSection = false;
        }
    }
    return out;
}

// Reads the document settings (w:settings, or w:docPr of the 2003 format) that matter on a page.
void readSettings(QXmlStreamReader& r, Context& ctx)
{
    while (r.readNextStartElement()) {
        if (isW(r.namespaceUri()) && r.name() == u"evenAndOddHeaders")
            ctx.evenAndOddHeaders = onOff(r.attributes());
        else if (isW(r.namespaceUri()) && r.name() == u"defaultTabStop")
            ctx.tabDistance = twipsAttr(r.attributes(), u"val");
        r.skipCurrentElement();
    }
}

// The document a story builder made, with the document's default tab stops.
std::unique_ptr<QTextDocument> finished(StyledTextBuilder& out, const Context& ctx)
{
    auto doc = out.finish();
    if (ctx.tabDistance && *ctx.tabDistance > 0)
        setDefaultTabDistance(*doc, *ctx.tabDistance);
    return doc;
}

const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kRelNsStrict = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");

// Walks a story of a document (the body, a header or footer, the notes) and appends its paragraphs.
// `r` stands on the start of the element that holds the story (w:document, w:wordDocument, w:hdr,
// w:footnotes, …); the walk ends at its end. Styles met on the way (the 2003 format keeps them
// inline) are read into the context.
class BodyWalker {
public:
    BodyWalker(QXmlStreamReader& r, Context& context, bool notesPart = false)
        : r_(r), ctx_(context), styles_(context.styles), notesPart_(notesPart)
    {
    }

    bool walk(StyledTextBuilder& out)
    {
        out_ = root_ = &out;
        return walkElementCounting(
            r_, depth_, [this] { return start(); }, [] {}, [this] { end(); });
    }

private:
    // What a story inside a paragraph (a text box, a note of the 2003 format) sets aside of the
    // paragraph it interrupts.
    struct Saved {
        int depth;
        StyledTextBuilder* out;
        bool paraBegun;
        ParaProps paraDirect;
        QString paraStyleId;
        RunProps paraRun, runDirect;
        QString runStyleId;
        std::optional<RunStyle> runResolved;
        bool hidden;
        bool sectionBreak;
        QString noteMark;
        std::pair<double, double> boxIndents;
    };

    // The fields open here: the value of a form field, and whether any result text was shown; the
    // instruction so far and whether it has ended (a simple field's ended with its start tag); for a
    // page field, what it counts and the text and format of the result the file kept.
    struct Field {
        std::optional<QString> value;
        bool shown = false;
        QString instruction;
        bool separated = false;
        bool simple = false;
        std::optional<PageField> page;
        QString kept;
        std::optional<RunStyle> style;
    };

    struct TableState {
        QList<double> columns;
        TableLook look;
        bool begun = false;
        bool cellPending = false;
    };

    void enterStory(StyledTextBuilder* out)
    {
        saved_.append({depth_, out_, paraBegun_, paraDirect_, paraStyleId_, paraRun_, runDirect_, runStyleId_,
                       runResolved_, hidden_, sectionBreak_, noteMark_, boxIndents_});
        out_ = out;
        paraBegun_ = false;
        sectionBreak_ = false;
    }

    void leaveStory()
    {
        const Saved s = saved_.takeLast();
        out_ = s.out;
        paraBegun_ = s.paraBegun;
        paraDirect_ = s.paraDirect;
        paraStyleId_ = s.paraStyleId;
        paraRun_ = s.paraRun;
        runDirect_ = s.runDirect;
        runStyleId_ = s.runStyleId;
        runResolved_ = s.runResolved;
        hidden_ = s.hidden;
        sectionBreak_ = s.sectionBreak;
        noteMark_ = s.noteMark;
        boxIndents_ = s.boxIndents;
    }

    // Handles a start tag; true when the element was consumed to its end tag.
    bool start()
    {
        const QStringView ns = r_.namespaceUri();
        const QStringView n = r_.name();
        if (ns == kMc && n == u"Fallback") {
            r_.skipCurrentElement(); // the Choice beside it says the same
            return true;
        }
        if (ns == kAml && n == u"annotation" &&
            r_.attributes().value(kW2003, QStringLiteral("type")) == u"Word.Deletion") {
            r_.skipCurrentElement();
            return true;
        }
        if (ns == kChartNs && n == u"chart") {
            chart();
            return true;
        }
        if (ns == kWp || ns == kVml)
            return shapePart();
        if (!isW(ns))
            return false;
        if (!tables_.isEmpty() && tables_.last().cellPending && (n == u"p" || n == u"tbl" || n == u"sdt")) {
            tables_.last().cellPending = false;
            out_->beginCell();
        }
        const auto handler = std::find_if(kHandlers.begin(), kHandlers.end(),
                                          [n](const ElementHandler& h) { return h.name == n; });
        return handler != kHandlers.end() && (this->*handler->handle)(n);
    }

    // A handler of a WordprocessingML element: true when it consumed the element to its end tag,
    // false when the walk goes on into its children.
    using Handler = bool (BodyWalker::*)(QStringView name);
    struct ElementHandler {
        QStringView name;
        Handler handle;
    };
    // The elements that mean something to the walk, each to its handler (defined below the class).
    static const QList<ElementHandler> kHandlers;

    bool skip(QStringView)
    {
        r_.skipCurrentElement();
        return true;
    }

    // --- paragraphs and runs ------------------------------------------------------------------

    bool paragraph(QStringView)
    {
        paraBegun_ = false;
        paraDirect_ = {};
        paraStyleId_ = styles_.defaultParagraph;
        sectionBreak_ = false;
        pendingSection_.reset();
        return false;
    }

    bool paragraphProps(QStringView)
    {
        QString id;
        readParaProps(r_, paraDirect_, &id, [this] { section(false); });
        if (!id.isEmpty())
            paraStyleId_ = id;
        return true;
    }

    bool run(QStringView)
    {
        runDirect_ = {};
        runStyleId_ = styles_.defaultCharacter;
        runResolved_.reset();
        return false;
    }

    bool runProps(QStringView)
    {
        runDirect_ = {};
        readRunProps(r_, runDirect_, &runStyleId_);
        runResolved_.reset();
        return true;
    }

    bool textElement(QStringView)
    {
        append(r_.readElementText(QXmlStreamReader::SkipChildElements));
        return true;
    }

    bool breakElement(QStringView)
    {
        const QString type = wAttr(r_.attributes(), u"type");
        if (type == u"page") {
            beginParagraph();
            out_->pageBreak();
        } else if (type != u"column") {
            append(QString(QChar::LineSeparator));
        }
        r_.skipCurrentElement();
        return true;
    }

    // Characters that an element stands for. Inside w:tabs (paragraph properties) a w:tab is a tab
    // stop, but w:pPr is read apart.
    bool characterElement(QStringView n)
    {
        append(n == u"tab"             ? QStringLiteral("\t")
               : n == u"cr"            ? QString(QChar::LineSeparator)
               : n == u"noBreakHyphen" ? QString(QChar(0x2011))
                                       : QString(QChar::SoftHyphen));
        r_.skipCurrentElement();
        return true;
    }

    bool fieldCharElement(QStringView)
    {
        fieldChar();
        return true;
    }

    // --- what the 2003 format keeps inline, and the section --------------------------------------

    bool stylesElement(QStringView)
    {
        readStyles(r_, styles_);
        return true;
    }

    bool fontsElement(QStringView)
    {
        readFonts2003(r_, styles_);
        return true;
    }

    bool listsElement(QStringView)
    {
        readNumbering(r_, ctx_.numbering);
        return true;
    }

    bool settingsElement(QStringView)
    {
        readSettings(r_, ctx_);
        return true;
    }

    bool sectionElement(QStringView)
    {
        section(true);
        return true;
    }

    // --- tables -------------------------------------------------------------------------------

    bool table(QStringView)
    {
        tables_.append(TableState{});
        return false;
    }

    bool tableGrid(QStringView)
    {
        while (r_.readNextStartElement()) {
            if (isW(r_.namespaceUri()) && r_.name() == u"gridCol" && !tables_.isEmpty())
                tables_.last().columns << twipsAttr(r_.attributes(), u"w").value_or(0);
            r_.skipCurrentElement();
        }
        return true;
    }

    bool tableRow(QStringView)
    {
        if (tables_.isEmpty())
            return false;
        TableState& t = tables_.last();
        if (!t.begun) {
            out_->beginTable(t.columns, t.look);
            t.begun = true;
        }
        out_->beginRow();
        return false;
    }

    bool tableCell(QStringView)
    {
        if (!tables_.isEmpty())
            tables_.last().cellPending = true;
        return false;
    }

    // A table's properties: its width as a share of the text width, its indent and its borders, its
    // own or its style's.
    bool tableProps(QStringView)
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
    bool cellProps(QStringView)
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
        out_->beginCell(span, mergedAbove);
        return true;
    }

    // --- text boxes and notes -----------------------------------------------------------------

    // A text box set on the page stands at its place there; one set in the line, or inside a header
    // or another text box, follows the paragraph that anchors it.
    bool textBox(QStringView)
    {
        beginParagraph();
        const bool placed = !shapes_.isEmpty() && shapes_.last().place && out_ == root_;
        const double inLine = !shapes_.isEmpty() && !shapes_.last().place ? shapes_.last().width : 0;
        enterStory(placed ? &root_->placed(*shapes_.last().place) : &out_->anchored());
        // A text box in the line keeps its width: its text wraps inside the box, within the box's
        // inner margins of a tenth of an inch.
        if (inLine > 0)
            boxIndents_ = {boxIndents_.first + kBoxInset,
                           boxIndents_.second + std::max(0.0, StyledTextBuilder::kTextWidth - inLine) +
                               kBoxInset};
        return false;
    }

    bool note(QStringView n)
    {
        if (!notesPart_) {
            // The 2003 format writes each note where it is referred to.
            const QString mark = nextNoteMark(n == u"endnote");
            appendMark(mark);
            enterStory(&root_->notes());
            noteMark_ = mark;
            return false;
        }
        const auto& numbers = n == u"endnote" ? ctx_.endnotes : ctx_.footnotes;
        const auto number = numbers.constFind(wAttr(r_.attributes(), u"id"));
        if (number == numbers.constEnd())
            return skip(n); // separators and notes nothing refers to
        noteMark_ =
            n == u"endnote" ? listNumber(*number, NumberFormat::LowerRoman) : QString::number(*number);
        return false;
    }

    bool noteReference(QStringView n)
    {
        const auto a = r_.attributes();
        if (!onOffAttr(a, u"customMarkFollows")) {
            const bool end = n == u"endnoteReference";
            const QString mark = nextNoteMark(end);
            (end ? ctx_.endnotes : ctx_.footnotes)
                .insert(wAttr(a, u"id"), mark.isEmpty() ? 0 : noteCount(end));
            appendMark(mark);
        }
        r_.skipCurrentElement();
        return true;
    }

    // The mark at the start of a note's own text.
    bool noteMarkElement(QStringView)
    {
        appendMark(noteMark_);
        r_.skipCurrentElement();
        return true;
    }

    void end()
    {
        if (!shapes_.isEmpty() && shapes_.last().depth == depth_)
            shapes_.removeLast();
        if (!saved_.isEmpty() && saved_.last().depth == depth_) {
            leaveStory();
            return;
        }
        if (!isW(r_.namespaceUri()))
            return;
        const QStringView n = r_.name();
        if (n == u"p") {
            beginParagraph();
            paraBegun_ = false;
            if (std::exchange(inFrame_, false))
                out_ = root_;
            if (pendingSection_ && out_ == root_) {
                root_->setSectionFurniture(std::move(*pendingSection_));
                root_->beginSection();
            }
            pendingSection_.reset();
            if (sectionBreak_)
                out_->pageBreak();
            sectionBreak_ = false;
        } else if (n == u"r") {
            runDirect_ = {};
            runStyleId_ = styles_.defaultCharacter;
            runResolved_.reset();
        } else if (n == u"tc" && !tables_.isEmpty() && tables_.last().cellPending) {
            tables_.last().cellPending = false;
            out_->beginCell();
        } else if (n == u"tbl" && !tables_.isEmpty()) {
            if (tables_.takeLast().begun)
                out_->endTable();
        } else if (n == u"fldSimple" && !fields_.isEmpty() && fields_.last().simple) {
            endField(fields_.takeLast());
        }
    }

    static bool onOffAttr(const QXmlStreamAttributes& a, QStringView local)
    {
        const QString v = wAttr(a, local).toLower();
        return v == u"1" || v == u"true" || v == u"on";
    }

    int noteCount(bool endnote) const { return endnote ? endnoteCount_ : footnoteCount_; }

    QString nextNoteMark(bool endnote)
    {
        if (endnote)
            return listNumber(++endnoteCount_, NumberFormat::LowerRoman);
        return QString::number(++footnoteCount_);
    }

    void appendMark(const QString& mark)
    {
        if (mark.isEmpty())
            return;
        beginParagraph();
        RunStyle s = resolvedRun();
        s.superscript = true;
        out_->addText(mark, s);
    }

    // A section's properties, which end it: the headers and footers of its pages. Whether a new page
    // follows is the next section's to say.
    void section(bool last)
    {
        const bool nextOnNewPage = ctx_.sectionsOnNewPage.value(++sectionsRead_, true);
        bool titlePage = false;
        // A section keeps the headers and footers of the one before that it does not replace; its
        // page numbering is its own.
        PageFurniture found = ctx_.inherited;
        found.firstPageNumber.reset();
        found.pageNumberFormat = NumberFormat::Decimal;
        auto place = [&](QStringView kind, bool header, std::shared_ptr<QTextDocument> doc) {
            if (!doc)
                return;
            auto& slot = kind == u"first"  ? (header ? found.firstHeader : found.firstFooter)
                         : kind == u"even" ? (header ? found.evenHeader : found.evenFooter)
                                           : (header ? found.header : found.footer);
            slot = std::move(doc);
        };
        while (readNextWElement(r_)) {
            const auto a = r_.attributes();
            const QStringView n = r_.name();
            if (n == u"titlePg") {
                titlePage = onOff(a);
            } else if (n == u"pgNumType") {
                pageNumbering(a, found);
            } else if ((n == u"headerReference" || n == u"footerReference") && ctx_.renderPart) {
                QString id = a.value(kRelNs, QStringLiteral("id")).toString();
                if (id.isEmpty())
                    id = a.value(kRelNsStrict, QStringLiteral("id")).toString();
                place(wAttr(a, u"type"), n == u"headerReference", ctx_.renderPart(id));
            } else if (n == u"hdr" || n == u"ftr") {
                // The 2003 format keeps its headers and footers inside the section's properties.
                const QString type = wAttr(a, u"type");
                StyledTextBuilder story;
                BodyWalker inner(r_, ctx_);
                if (inner.walk(story))
                    place(type == u"odd" ? u"default" : QStringView(type), n == u"hdr", story.finish());
                continue;
            }
            r_.skipCurrentElement();
        }
        ctx_.inherited = found;
        settleFurniture(found, titlePage, ctx_.evenAndOddHeaders);
        // Properties in a paragraph's end the section with that paragraph, whose text is still to come.
        if (out_ == root_ && last)
            root_->setSectionFurniture(std::move(found));
        else if (out_ == root_)
            pendingSection_ = std::move(found);
        if (!last && nextOnNewPage)
            sectionBreak_ = true;
    }

    ParaProps paragraphProps(Style* s = nullptr) const
    {
        Style style = styles_.resolved(paraStyleId_);
        ParaProps para = styles_.defaultPara;
        para.over(style.para);
        ParaProps withDirect = para;
        withDirect.over(paraDirect_);
        // A list's level indents the paragraph unless the paragraph states its own indent.
        const int numId = withDirect.numId.value_or(0);
        if (const ListLevel* level = ctx_.numbering.level(numId, withDirect.level.value_or(0));
            level && numId > 0) {
            para.over(level->indent);
            para.over(paraDirect_);
        } else {
            para = withDirect;
        }
        if (s)
            *s = std::move(style);
        return para;
    }

    // A paragraph of the body set in a frame on the page goes into its frame: the one of the
    // paragraph before when that had the same frame properties, else a new one.
    void enterParagraphFrame(const ParaProps& para)
    {
        if (!para.frame || (out_ != root_ && !inFrame_) || !tables_.isEmpty()) {
            if (out_ == root_)
                frameOut_ = nullptr;
            return;
        }
        if (!frameOut_ || frameKey_ != para.frameKey.value_or(QString())) {
            frameOut_ = &root_->placed(*para.frame);
            frameKey_ = para.frameKey.value_or(QString());
        }
        out_ = frameOut_;
        inFrame_ = true;
    }

    void beginParagraph()
    {
        if (paraBegun_)
            return;
        Style s;
        const ParaProps para = paragraphProps(&s);
        enterParagraphFrame(para);
        ParagraphStyle style = para.style();
        style.indentLeft += boxIndents_.first;
        style.indentRight += boxIndents_.second;
        out_->beginParagraph(style);
        paraBegun_ = true;
        paraRun_ = s.run;
        const int numId = para.numId.value_or(0);
        const int level = para.level.value_or(0);
        if (para.listText) {
            RunStyle marker = resolvedRun();
            if (para.listFont)
                marker.latinFont = marker.eastAsiaFont = QString();
            out_->addMarker(bulletText(*para.listText, para.listFont.value_or(QString())), marker);
        } else if (const ListLevel* at = ctx_.numbering.level(numId, level); at && numId > 0) {
            const QString text = ctx_.numbering.next(numId, level);
            RunProps p = styles_.defaultRun;
            p.over(paraRun_);
            p.over(at->run);
            const QString typeface = styles_.font(p.latin, false);
            RunStyle marker = runStyleOf(p);
            const QString shown = at->bullet ? bulletText(text, typeface) : text;
            if (shown != text)
                marker.latinFont = marker.eastAsiaFont = QString();
            if (at->tab)
                out_->addMarker(shown, marker);
            else
                out_->addText(at->blank ? shown + u' ' : shown, marker);
        }
    }

    RunStyle runStyleOf(const RunProps& p) const
    {
        RunStyle s;
        s.latinFont = styles_.font(p.latin, false);
        s.eastAsiaFont = styles_.font(p.eastAsia, true);
        s.points = p.points.value_or(10);
        s.bold = p.bold.value_or(false);
        s.italic = p.italic.value_or(false);
        s.underline = p.underline.value_or(false);
        if (p.color && p.color->isValid())
            s.color = *p.color;
        return s;
    }

    RunStyle resolvedRun()
    {
        if (!runResolved_) {
            RunProps p = styles_.defaultRun;
            p.over(paraRun_);
            p.over(styles_.resolved(runStyleId_).run);
            p.over(runDirect_);
            hidden_ = p.hidden.value_or(false);
            runResolved_ = runStyleOf(p);
        }
        return *runResolved_;
    }

    void append(const QString& text)
    {
        if (text.isEmpty())
            return;
        beginParagraph();
        const RunStyle s = resolvedRun();
        if (Field* page = pageResult()) {
            page->kept += text;
            if (!page->style && !hidden_)
                page->style = s;
            return;
        }
        if (!hidden_)
            out_->addText(text, s);
        for (Field& f : fields_)
            f.shown = true;
    }

    // A drawing's or shape's element: where a text box in it stands on the page. True when the
    // element was read to its end.
    bool shapePart()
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
    void chart()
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
            writeChart(*text, *out_, resolvedRun());
        }
    }

    // A section's page numbering (w:pgNumType): where it starts counting anew, and in which format
    // (the 2003 format writes "lower-roman" where the package writes "lowerRoman").
    static void pageNumbering(const QXmlStreamAttributes& a, PageFurniture& section)
    {
        if (const auto start = finiteNumber(wAttr(a, u"start")))
            section.firstPageNumber = int(std::clamp(*start, 0.0, 1e6));
        QString format;
        for (const QString& part : wAttr(a, u"fmt").split(u'-', Qt::SkipEmptyParts))
            format += format.isEmpty() ? part : part.left(1).toUpper() + part.mid(1);
        if (!format.isEmpty())
            section.pageNumberFormat = numberFormat(format);
    }

    // A field's begin, separator or end mark. A form field (text box, drop-down list) shows its
    // current value, which a drop-down list states only in its form data: where the field
    // gives no result text, that value stands in its place. A page field (PageFields.h) shows the
    // number of the page it is drawn on, whatever result the file kept.
    void fieldChar()
    {
        const QString type = wAttr(r_.attributes(), u"fldCharType");
        if (type == u"begin") {
            fields_.append(Field{});
            if (fields_.size() > kMaxXmlDepth)
                fields_.removeFirst();
            while (r_.readNextStartElement()) {
                if (isW(r_.namespaceUri()) && r_.name() == u"ffData")
                    fields_.last().value = formValue();
                else
                    r_.skipCurrentElement();
            }
            return;
        }
        r_.skipCurrentElement();
        if (type == u"separate" && !fields_.isEmpty()) {
            fields_.last().separated = true;
            fields_.last().page = pageFieldOf(fields_.last().instruction);
        } else if (type == u"end" && !fields_.isEmpty()) {
            Field f = fields_.takeLast();
            if (!f.separated)
                f.page = pageFieldOf(f.instruction);
            endField(f);
        }
    }

    // The end of a field: a page field goes in with the format of its result, a form field's value
    // where it showed no result.
    void endField(const Field& f)
    {
        const bool inInstruction =
            std::any_of(fields_.begin(), fields_.end(), [](const Field& outer) { return !outer.separated; });
        if (f.page && !inInstruction) {
            beginParagraph();
            const RunStyle style = f.style ? *f.style : resolvedRun();
            if (!hidden_)
                out_->addField(*f.page, f.kept, style);
            for (Field& outer : fields_)
                outer.shown = true;
        } else if (!f.shown && f.value) {
            append(*f.value);
        }
    }

    bool instructionElement(QStringView)
    {
        const QString text = r_.readElementText(QXmlStreamReader::SkipChildElements);
        if (!fields_.isEmpty() && !fields_.last().separated)
            fields_.last().instruction += text;
        return true;
    }

    // A simple field: its instruction in an attribute, its result inside.
    bool simpleFieldElement(QStringView)
    {
        Field f;
        f.simple = f.separated = true;
        f.page = pageFieldOf(wAttr(r_.attributes(), u"instr"));
        fields_.append(f);
        return false;
    }

    // The page field whose result the text being read is, if any: its text is the kept value.
    Field* pageResult()
    {
        for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
            if (it->page && it->separated)
                return &*it;
        }
        return nullptr;
    }

    // The value of a form field's data (w:ffData), which the reader stands on: the chosen entry of a
    // drop-down list, the default text of a text box. A check box is drawn, not written: it has none.
    std::optional<QString> formValue()
    {
        std::optional<QString> value;
        while (r_.readNextStartElement()) {
            const QStringView kind = r_.name();
            if (!isW(r_.namespaceUri()) || (kind != u"ddList" && kind != u"textInput")) {
                r_.skipCurrentElement();
                continue;
            }
            QStringList entries;
            std::optional<int> chosen, byDefault;
            while (r_.readNextStartElement()) {
                const QString v = wAttr(r_.attributes(), u"val");
                if (r_.name() == u"listEntry")
                    entries << v;
                else if (r_.name() == u"result")
                    chosen = v.toInt();
                else if (r_.name() == u"default" && kind == u"textInput")
                    value = v;
                else if (r_.name() == u"default")
                    byDefault = v.toInt();
                r_.skipCurrentElement();
            }
            if (kind == u"ddList")
                value = entries.value(chosen.value_or(byDefault.value_or(0)));
        }
        return value;
    }

    QXmlStreamReader& r_;
    Context& ctx_;
    Styles& styles_;
    const bool notesPart_;
    StyledTextBuilder* out_ = nullptr;
    StyledTextBuilder* root_ = nullptr;
    int depth_ = 0;
    QList<Saved> saved_;
    QList<TableState> tables_;
    bool paraBegun_ = false;
    bool sectionBreak_ = false;
    int sectionsRead_ = 0;
    std::optional<PageFurniture> pendingSection_; // of the section the paragraph being read ends
    // What the text boxes in the line around the text being read take off its left and right.
    std::pair<double, double> boxIndents_;
    ParaProps paraDirect_;
    QString paraStyleId_;
    RunProps paraRun_;
    RunProps runDirect_;
    QString runStyleId_;
    std::optional<RunStyle> runResolved_;
    bool hidden_ = false;
    QString noteMark_;
    int footnoteCount_ = 0;
    int endnoteCount_ = 0;
    // The frame the last paragraph of the body went into (w:framePr), what tells it from others, and
    // whether the paragraph being read is in it.
    StyledTextBuilder* frameOut_ = nullptr;
    QString frameKey_;
    bool inFrame_ = false;
    // The drawings and shapes open here, by the depth of their element: where a text box in them
    // stands on the page, or nothing for one set in the line.
    struct Shape {
        int depth;
        std::optional<FramePlace> place;
        double width; // of one in the line, in points; 0: not known
    };
    QList<Shape> shapes_;
    QList<Field> fields_;
};

const QList<BodyWalker::ElementHandler> BodyWalker::kHandlers = {
    {u"p", &BodyWalker::paragraph},
    {u"pPr", &BodyWalker::paragraphProps},
    {u"r", &BodyWalker::run},
    {u"rPr", &BodyWalker::runProps},
    {u"t", &BodyWalker::textElement},
    {u"br", &BodyWalker::breakElement},
    {u"tab", &BodyWalker::characterElement},
    {u"cr", &BodyWalker::characterElement},
    {u"noBreakHyphen", &BodyWalker::characterElement},
    {u"softHyphen", &BodyWalker::characterElement},
    {u"fldChar", &BodyWalker::fieldCharElement},
    {u"fldSimple", &BodyWalker::simpleFieldElement},
    {u"instrText", &BodyWalker::instructionElement},
    {u"styles", &BodyWalker::stylesElement},
    {u"fonts", &BodyWalker::fontsElement},
    {u"lists", &BodyWalker::listsElement},
    {u"docPr", &BodyWalker::settingsElement},
    {u"sectPr", &BodyWalker::sectionElement},
    {u"tbl", &BodyWalker::table},
    {u"tblGrid", &BodyWalker::tableGrid},
    {u"tblPr", &BodyWalker::tableProps},
    {u"tr", &BodyWalker::tableRow},
    {u"tc", &BodyWalker::tableCell},
    {u"tcPr", &BodyWalker::cellProps},
    {u"txbxContent", &BodyWalker::textBox},
    {u"footnote", &BodyWalker::note},
    {u"endnote", &BodyWalker::note},
    {u"footnoteReference", &BodyWalker::noteReference},
    {u"endnoteReference", &BodyWalker::noteReference},
    {u"footnoteRef", &BodyWalker::noteMarkElement},
    {u"endnoteRef", &BodyWalker::noteMarkElement},
    // Deleted and moved-away text, field codes, objects, and properties nothing reads.
    {u"del", &BodyWalker::skip},
    {u"delText", &BodyWalker::skip},
    {u"delInstrText", &BodyWalker::skip},
    {u"moveFrom", &BodyWalker::skip},
    {u"object", &BodyWalker::skip},
    {u"trPr", &BodyWalker::skip},
    {u"sdtPr", &BodyWalker::skip},
    {u"fldData", &BodyWalker::skip},
    {u"binData", &BodyWalker::skip},
    {u"footnotePr", &BodyWalker::skip},
    {u"endnotePr", &BodyWalker::skip},
    {u"hdr", &BodyWalker::skip},
    {u"ftr", &BodyWalker::skip},
};

struct Relationship {
    QString id;
    QString type;
    QString target;
};

// The internal relationships of a package part; external ones are left out, so nothing outside
// the package is ever opened.
QList<Relationship> readRelationships(const QByteArray& xml)
{
    QList<Relationship> out;
    QXmlStreamReader r(xml);
    guard(r);
    while (r.readNextStartElement()) {
        if (r.name() == u"Relationships")
            continue;
        if (r.name() == u"Relationship") {
            const auto a = r.attributes();
            if (a.value(QStringLiteral("TargetMode"))
                    .compare(QStringLiteral("External"), Qt::CaseInsensitive) != 0)
                out.append({a.value(QStringLiteral("Id")).toString(),
                            a.value(QStringLiteral("Type")).toString(),
                            a.value(QStringLiteral("Target")).toString()});
        }
        r.skipCurrentElement();
    }
    return out;
}

// A relationship's target as a part name: relative to the folder of the source part, or absolute
// from the package root. Dot segments are resolved and cannot climb out of the package.
QString partName(const QString& sourceFolder, const QString& target)
{
    QStringList parts;
    const QString joined = target.startsWith(u'/') ? target : sourceFolder + u'/' + target;
    for (const QString& seg : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (seg == u".")
            continue;
        if (seg == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(seg);
    }
    return parts.join(u'/');
}

QString targetOfType(const QList<Relationship>& rels, QStringView typeSuffix)
{
    for (const Relationship& rel : rels) {
        if (rel.type.endsWith(typeSuffix))
            return rel.target;
    }
    return {};
}

// Reads a whole XML part with `read`, which is handed the reader standing on the root element.
template <typename Fn> bool readPart(const QByteArray& xml, Fn read)
{
    QXmlStreamReader r(xml);
    guard(r);
    if (!r.readNextStartElement())
        return false;
    read(r);
    return !r.hasError();
}

// A part of a package by its name (without a leading slash), or nothing.
using PartSource = std::function<std::optional<QByteArray>(const QString&)>;

// A WordprocessingML package, whichever container holds its parts.
Doc readPackage(const PartSource& part)
{
    const auto packageRels = part(QStringLiteral("_rels/.rels"));
    QString main = packageRels
                       ? partName({}, targetOfType(readRelationships(*packageRels), u"/officeDocument"))
                       : QString();
    std::optional<QByteArray> document = main.isEmpty() ? std::nullopt : part(main);
    if (!document) {
        main = QStringLiteral("word/document.xml");
        document = part(main);
    }
    if (!document)
        return nullptr;

    const QString folder = main.section(u'/', 0, -2);
    const QString relsName = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") +
                             main.section(u'/', -1) + QStringLiteral(".rels");
    QList<Relationship> rels;
    if (const auto xml = part(relsName))
        rels = readRelationships(*xml);
    auto related = [&](QStringView type) -> std::optional<QByteArray> {
        const QString target = targetOfType(rels, type);
        return target.isEmpty() ? std::nullopt : part(partName(folder, target));
    };

    Context ctx;
    if (const auto xml = related(u"/theme"))
        readPart(*xml, [&](QXmlStreamReader& r) { readTheme(r, ctx.styles.theme); });
    if (const auto xml = related(u"/styles"))
        readPart(*xml, [&](QXmlStreamReader& r) { readStyles(r, ctx.styles); });
    if (const auto xml = related(u"/numbering"))
        readPart(*xml, [&](QXmlStreamReader& r) { readNumbering(r, ctx.numbering); });
    if (const auto xml = related(u"/settings")) {
        readPart(*xml, [&](QXmlStreamReader& r) { readSettings(r, ctx); });
    }
    ctx.partOf = [&](const QString& id) -> std::optional<QByteArray> {
        for (const Relationship& rel : rels) {
            if (rel.id == id)
                return part(partName(folder, rel.target));
        }
        return std::nullopt;
    };
    // Headers and footers, each part rendered once however many sections name it.
    QHash<QString, std::shared_ptr<QTextDocument>> rendered;
    ctx.renderPart = [&](const QString& id) -> std::shared_ptr<QTextDocument> {
        if (rendered.contains(id))
            return rendered.value(id);
        std::shared_ptr<QTextDocument> doc;
        rendered.insert(id, nullptr); // a part cannot name itself into a loop
        for (const Relationship& rel : rels) {
            if (rel.id != id)
                continue;
            if (const auto xml = part(partName(folder, rel.target))) {
                StyledTextBuilder story;
                bool ok = false;
                readPart(*xml, [&](QXmlStreamReader& r) { ok = BodyWalker(r, ctx).walk(story); });
                if (ok)
                    doc = finished(story, ctx);
            }
            break;
        }
        rendered.insert(id, doc);
        return doc;
    };

    ctx.sectionsOnNewPage = sectionsOnNewPage(*document);
    StyledTextBuilder out;
    bool ok = false;
    if (!readPart(*document,
                  [&](QXmlStreamReader& r) { ok = isW(r.namespaceUri()) && BodyWalker(r, ctx).walk(out); }) ||
        !ok)
        return nullptr;
    for (const QStringView type : {QStringView(u"/footnotes"), QStringView(u"/endnotes")}) {
        if ((type == u"/footnotes" ? ctx.footnotes : ctx.endnotes).isEmpty())
            continue;
        if (const auto xml = related(type))
            readPart(*xml, [&](QXmlStreamReader& r) { BodyWalker(r, ctx, true).walk(out.notes()); });
    }
    return finished(out, ctx);
}

// The parts of a single-file package: the XML inside each pkg:xmlData, by part name.
QHash<QString, QByteArray> flatParts(const QByteArray& bytes)
{
    QHash<QString, QByteArray> parts;
    const QString text = QString::fromUtf8(bytes);
    QXmlStreamReader r(text);
    guard(r);
    QString name;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.namespaceUri() != kPkg)
            continue;
        if (r.name() == u"part") {
            name = r.attributes().value(kPkg, QStringLiteral("name")).toString().mid(1).toLower();
        } else if (r.name() == u"xmlData" && !name.isEmpty()) {
            const qint64 from = r.characterOffset();
            const QString closing = QStringLiteral("</") + r.qualifiedName().toString() + u'>';
            r.skipCurrentElement();
            const qint64 to = r.characterOffset() - closing.size();
            if (!r.hasError() && to >= from && to <= text.size())
                parts.insert(std::exchange(name, {}), QStringView(text).mid(from, to - from).toUtf8());
        }
    }
    if (r.hasError())
        return {};
    return parts;
}

} // namespace

Doc officeOpenXml(const QByteArray& bytes)
{
    const auto zip = platform::ZipReader::open(bytes);
    if (!zip)
        return nullptr;
    return readPackage([&zip](const QString& name) { return zip->read(name, kMaxPartBytes); });
}

Doc wordXml(const QByteArray& bytes, bool* claimed)
{
    QXmlStreamReader r(bytes);
    guard(r);
    if (!r.readNextStartElement())
        return nullptr;
    const bool document = isW(r.namespaceUri()) && r.name() == u"wordDocument";
    if (claimed)
        *claimed = document || (r.namespaceUri() == kPkg && r.name() == u"package");
    if (document) {
        StyledTextBuilder out;
        Context ctx;
        ctx.sectionsOnNewPage = sectionsOnNewPage(bytes);
        if (!BodyWalker(r, ctx).walk(out))
            return nullptr;
        return finished(out, ctx);
    }
    if (r.namespaceUri() != kPkg || r.name() != u"package")
        return nullptr;
    const QHash<QString, QByteArray> parts = flatParts(bytes);
    if (parts.isEmpty())
        return nullptr;
    return readPackage([&parts](const QString& name) -> std::optional<QByteArray> {
        const auto it = parts.constFind(name.toLower());
        return it == parts.constEnd() ? std::nullopt : std::optional(*it);
    });
}

} // namespace OfficeCore::readers
