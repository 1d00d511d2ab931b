// WordprocessingML styles: the attributes of the vocabulary, run and paragraph properties, the
// styles part with its defaults, the 2003 format's document fonts and the theme's font scheme.
#include "documents/WordModel.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::wordml {
namespace {

// The frame of a paragraph's w:framePr; nothing for a drop capital, which stays in its paragraph.
std::optional<FramePlace> framePlace(const QXmlStreamAttributes& a)
{
    // A missing dropCap reads as empty and counts like "none", so only a real drop capital gives
    // up its frame here.
    if (!wAttr(a, u"dropCap").isEmpty() && wAttr(a, u"dropCap") != u"none")
        return std::nullopt;
    FramePlace place;
    // Positions and width come out in points, as w="2880" gives 144. A missing or unreadable
    // number becomes 0.
    place.x = twipsAttr(a, u"x").value_or(0);
    place.y = twipsAttr(a, u"y").value_or(0);
    place.width = twipsAttr(a, u"w").value_or(0);
    const QString across = wAttr(a, u"hAnchor");
    const QString down = wAttr(a, u"vAnchor");
    // A missing anchor means the page on both axes. Any other value falls back to the margin
    // across, but to the paragraph down.
    place.horizontalFrom =
        across == u"page" || across.isEmpty() ? FramePlace::From::Page : FramePlace::From::Margin;
    place.verticalFrom = down == u"page" || down.isEmpty() ? FramePlace::From::Page
                         : down == u"margin"               ? FramePlace::From::Margin
                                                           : FramePlace::From::Paragraph;
    const QString xAlign = wAttr(a, u"xAlign");
    const QString yAlign = wAttr(a, u"yAlign");
    // "inside" and "outside" are treated as left and right whatever side the page is on. An
    // unknown alignment gives None.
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

// Reads a w:tabs: the stops a level of the style hierarchy adds or clears, their places in twips
// from the text's left margin.
QList<TabStop> readTabs(QXmlStreamReader& r)
{
    // Starts on the w:tabs start tag and stops on its end tag, so the caller must not skip the
    // element again. A pos of 720 is stored as 36 points.
    QList<TabStop> stops;
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const auto at = twipsAttr(a, u"pos");
        const QString kind = wAttr(a, u"val");
        // A stop without a readable position is dropped, and so is a bar tab.
        if (isW(r.namespaceUri()) && r.name() == u"tab" && at && kind != u"bar") {
            // Kinds not listed here become Left. Clearing stops stay in the list as entries of
            // their own, because the stop they remove belongs to another level.
            static const QHash<QString, TabStop::Kind> kinds = {
                {QStringLiteral("right"), TabStop::Kind::Right},
                {QStringLiteral("end"), TabStop::Kind::Right},
                {QStringLiteral("center"), TabStop::Kind::Center},
                {QStringLiteral("decimal"), TabStop::Kind::Decimal},
                {QStringLiteral("clear"), TabStop::Kind::Clear},
            };
            // A leader that is missing or not listed gives a null QChar.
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

} // namespace

// Accepts the three namespaces the vocabulary is read under, so one set of readers serves them
// all.
bool isW(QStringView ns)
{
    return ns == kW || ns == kW2003 || ns == kWStrict;
}

// Moves to the next child in a WordprocessingML namespace, passing over foreign children with all
// they contain. False means the parent's end tag, or an error in the XML. The caller must read or
// skip each element it is given to its end, otherwise the next call descends into that element's
// children.
bool readNextWElement(QXmlStreamReader& r)
{
    while (r.readNextStartElement()) {
        if (isW(r.namespaceUri()))
            return true;
        r.skipCurrentElement();
    }
    return false;
}

// Matches the local name and the namespace, so an attribute without a prefix is not found. An
// absent attribute and an empty one both compare as empty; hasWAttr() tells them apart.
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

// Reads a switch element such as w:b. A missing val means on, so <w:b/> is true and <w:b
// w:val="0"/> is false; a value that is not one of the four off words also counts as on.
bool onOff(const QXmlStreamAttributes& attributes)
{
    if (!hasWAttr(attributes, u"val"))
        return true;
    const QString v = wAttr(attributes, u"val").toLower();
    return !(v == u"0" || v == u"false" || v == u"off" || v == u"none");
}

// Converts twentieths of a point to points, so "240" gives 12. Nothing comes back for a missing or
// unreadable number, which lets callers keep the value they already hold instead of overwriting it
// with 0.
std::optional<double> twipsAttr(const QXmlStreamAttributes& a, QStringView local)
{
    if (!hasWAttr(a, local))
        return std::nullopt;
    if (const auto v = finiteNumber(wAttr(a, local)))
        return *v / 20.0;
    return std::nullopt;
}

// Reads the borders up to the end tag of the element, so callers go on without skipping it. A side
// that is absent, "none" or "nil" keeps the default of Rules.
TableLook::Rules readTableBorders(QXmlStreamReader& r)
{
    TableLook::Rules rules;
    // "start" and "end" share the members of "left" and "right"; if both spellings occur, the
    // later element wins.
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
        // Widths are in eighths of a point: sz="12" gives 1.5. A missing size counts as 4, half a
        // point, and the result is held between 0.25 and 6, so sz="96" gives 6 and not 12.
        if (isW(r.namespaceUri()) && side != sides.constEnd() && kind != u"none" && kind != u"nil")
            rules.*side.value() = std::clamp(finiteNumber(wAttr(a, u"sz")).value_or(4) / 8.0, 0.25, 6.0);
        r.skipCurrentElement();
    }
    return rules;
}

// Lays the styles over each other from the root ancestor down, so the style named by `id` has the
// last word. The document defaults are not included, and an unknown id gives an empty Style.
Style Styles::resolved(const QString& id) const
{
    Style out;
    for (const Style* s : styleChain(byId, id, &Style::basedOn)) {
        out.run.over(s->run);
        out.para.over(s->para);
    }
    return out;
}

// Searches from the style itself towards its root, the reverse of resolved(). The first style with
// borders supplies the whole set; sides are not combined between levels. An empty or unknown id
// gives nothing.
std::optional<TableLook::Rules> Styles::tableRules(const QString& id) const
{
    const QList<const Style*> chain = styleChain(byId, id, &Style::basedOn);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->tableRules)
            return (*it)->tableRules;
    }
    return std::nullopt;
}

// Turns a stored font name into a real one. A leading '@' is the mark readRunProps() puts before a
// theme reference: "@minorHAnsi" gives the minor Latin font, "@majorEastAsia" the major East Asian
// one. Looking it up here lets the theme be read after the styles.
QString Styles::font(const std::optional<QString>& name, bool eastAsian) const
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

// Changes only the members whose elements are present, so `p` keeps the rest of what it held. Ends
// on the end tag of the properties. `styleId` may be null, and a w:rStyle is then ignored.
void readRunProps(QXmlStreamReader& r, RunProps& p, QString* styleId)
{
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const QStringView n = r.name();
        // The wx:font hint fills in only when no Latin font is known yet, and a Latin font in a
        // later w:rFonts replaces it.
        if (!isW(r.namespaceUri())) {
            if (r.namespaceUri() == kWx && n == u"font" && !p.latin)
                p.latin = a.value(kWx, QStringLiteral("val")).toString();
            r.skipCurrentElement();
            continue;
        }
        if (n == u"rStyle" && styleId) {
            *styleId = wAttr(a, u"val");
        } else if (n == u"rFonts") {
            // The ASCII theme reference is preferred to the hAnsi one. The '@' keeps a reference
            // apart from a plain font name until font() resolves it.
            for (const QStringView key : {QStringView(u"asciiTheme"), QStringView(u"hAnsiTheme")}) {
                const QString v = wAttr(a, key);
                if (!v.isEmpty()) {
                    p.latin = u'@' + v;
                    break;
                }
            }
            // A plain name is taken only when no theme reference is held, so the theme wins when
            // w:rFonts carries both. "h-ansi" is the 2003 format's spelling.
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
            // "fareast" is the 2003 format's name for this attribute. The theme reference again
            // goes before the plain name.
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
            // Every value but "none" counts as underlined, a missing one included; the kind of
            // line is not kept.
            p.underline = wAttr(a, u"val") != u"none";
        } else if (n == u"vanish") {
            p.hidden = onOff(a);
        } else if (n == u"sz") {
            // Sizes are in half-points, so "21" gives 10.5. Zero, a negative number or unreadable
            // text leaves the size as it was.
            if (const auto v = finiteNumber(wAttr(a, u"val")); v && *v > 0)
                p.points = *v / 2.0;
        } else if (n == u"color") {
            // "auto" is stored as an invalid QColor. Other values must be six hex digits; the
            // length is checked because Qt also accepts names such as #RGB. A malformed value
            // changes nothing.
            const QString v = wAttr(a, u"val");
            if (v == u"auto")
                p.color = QColor();
            else if (v.size() == 6 && QColor::isValidColorName(u'#' + v))
                p.color = QColor(u'#' + v);
        }
        // No branch above moves past the start tag, so this one skip serves them all.
        r.skipCurrentElement();
    }
}

// Like readRunProps(), sets only what is stated and ends on the end tag. Branches that read their
// element to its end must `continue`, because the skip at the bottom would then consume the
// parent.
void readParaProps(QXmlStreamReader& r, ParaProps& p, QString* styleId, const std::function<void()>& section)
{
    while (readNextWElement(r)) {
        const auto a = r.attributes();
        const QStringView n = r.name();
        // The callback has to read w:sectPr to its end tag, as nothing is skipped after it.
        // Without a callback, as for styles, the element falls through and is skipped.
        if (n == u"sectPr" && section) {
            section();
            continue;
        }
        // w:listPr and w:ilfo are the 2003 format's names. This loop takes children of any
        // namespace, since the ready-made marker text and font stand in wx elements that
        // readNextWElement() would pass over.
        if (n == u"numPr" || n == u"listPr") {
            while (r.readNextStartElement()) {
                const auto v = r.attributes();
                // Levels run from 0 to 8, so "12" becomes 8. Text that is not a number becomes 0.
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
        // The key joins all attributes in file order, such as "w=2880;hAnchor=page;", so the same
        // attributes in another order give another key. It is set for a drop capital too, although
        // `frame` is then empty.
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
            // Both the left/right and the start/end spellings are understood. The suffix test
            // covers the low, medium and high Kashida values, and an unknown value leaves the
            // alignment alone.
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
            // "line-rule" and, below, "at-least" are the 2003 format's spellings.
            const QString rule = hasWAttr(a, u"lineRule") ? wAttr(a, u"lineRule") : wAttr(a, u"line-rule");
            if (const auto line = finiteNumber(wAttr(a, u"line")); line && *line > 0) {
                // The rule decides the unit: line="360" is 18 points under "exact" or "atLeast",
                // but 150 percent otherwise, 240 being a single line. The one value goes into a
                // fresh ParaProps and through over(), the same merge that joins style levels.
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
            // When both spellings are present, the second one in the list wins, here "start" over
            // "left".
            for (const QStringView key : {QStringView(u"left"), QStringView(u"start")})
                if (auto v = twipsAttr(a, key))
                    p.indentLeft = v;
            for (const QStringView key : {QStringView(u"right"), QStringView(u"end")})
                if (auto v = twipsAttr(a, key))
                    p.indentRight = v;
            for (const QStringView key : {QStringView(u"firstLine"), QStringView(u"first-line")})
                if (auto v = twipsAttr(a, key))
                    p.firstLineIndent = v;
            // Read after the first-line indent so that it wins over it. A hanging indent is a
            // negative first line: "360" gives -18 points.
            if (auto v = twipsAttr(a, u"hanging"))
                p.firstLineIndent = -*v;
        }
        r.skipCurrentElement();
    }
}

// Adds to `styles` what the element holds, the document defaults and the named styles, and ends on
// its end tag. Other children, such as latent styles, are skipped.
void readStyles(QXmlStreamReader& r, Styles& styles)
{
    while (readNextWElement(r)) {
        const QStringView n = r.name();
        if (n == u"docDefaults") {
            while (r.readNextStartElement()) {
                if (r.name() == u"rPrDefault" || r.name() == u"pPrDefault") {
                    // The defaults sit one level deeper, in w:rPrDefault/w:rPr and
                    // w:pPrDefault/w:pPr. Both property readers stop on the end tag of their
                    // element, so only the other children need a skip.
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
            // Taken before the loop below moves the reader off the start tag that carries them.
            const auto a = r.attributes();
            const QString id = wAttr(a, u"styleId");
            const QString type = wAttr(a, u"type");
            const QString isDefault = wAttr(a, u"default");
            // A missing attribute means not the default, the opposite of onOff(), where a missing
            // value means on.
            const bool byDefault = isDefault == u"1" || isDefault == u"on" || isDefault == u"true";
            Style style;
            while (r.readNextStartElement()) {
                const bool w = isW(r.namespaceUri());
                if (w && r.name() == u"basedOn") {
                    style.basedOn = wAttr(r.attributes(), u"val");
                    r.skipCurrentElement();
                } else if (w && r.name() == u"tblPr") {
                    // readTableBorders() ends on its own end tag, so only the other table
                    // properties are skipped here.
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
            // A style without an id cannot be looked up. Its element has been read to the end by
            // now, so the loop can simply go on.
            if (id.isEmpty())
                continue;
            // Only paragraph and character defaults are remembered. If several styles of a type
            // claim to be the default, the last one stays.
            if (byDefault && type == u"paragraph")
                styles.defaultParagraph = id;
            if (byDefault && type == u"character")
                styles.defaultCharacter = id;
            // A repeated id replaces the earlier style.
            styles.byId.insert(id, style);
        } else {
            r.skipCurrentElement();
        }
    }
}

// Fills the same default run properties as w:docDefaults, so whichever is read later wins for the
// fonts it names. An empty or missing name leaves the font already there.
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
    // Both pointers aim at the major or the minor fonts while the reader is inside that element
    // and are null elsewhere, so a:latin or a:ea in other parts of the theme is ignored.
    QString* ea = nullptr;
    int depth = 0;
    // Walks token by token, since the fonts lie several levels down and the levels between have no
    // handling of their own.
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Counted before the namespace test, so that foreign elements balance with their end
            // tags. Nesting that is too deep ends the reading and leaves the fonts found so far.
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
                // Only fills a gap, whereas the "Hans" font below overwrites. The simplified
                // Chinese font therefore wins in whichever order the two appear.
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

} // namespace OfficeCore::readers::wordml
