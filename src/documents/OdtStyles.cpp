// OpenDocument styles: lengths, the text, paragraph and graphic properties of a style, list
// styles, page layouts, and the font faces, common and automatic styles of a document.
#include "documents/OdtModel.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::odf {
namespace {

// Each child of a style container is read into the maps of Styles by readStyleList, which hands
// nested elements to the small readers above it. Properties that are not stated mostly stay unset,
// so that a style can be laid over its parents later. A font size is kept as text for the same
// reason: a percentage has a meaning only once Resolved::apply knows the size beneath it. Readers
// that are given the stream consume their element to its end, and the caller must not skip it
// again.
void readListStyle(QXmlStreamReader& r, QList<ListLevel>& levels)
{
    // A fresh list of ten levels drops anything an earlier style of the same name left, and levels
    // that are not described keep the defaults.
    levels = QList<ListLevel>(10);
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const bool bullet = r.name() == u"list-level-style-bullet";
        const bool number = r.name() == u"list-level-style-number";
        // Levels count from 1 in the file and from 0 here. A missing or unreadable level gives 0,
        // hence k = -1, and the element is skipped.
        const int k = a.value(kText, QStringLiteral("level")).toInt() - 1;
        if (r.namespaceUri() != kText || (!bullet && !number) || k < 0 || k >= 10) {
            r.skipCurrentElement();
            continue;
        }
        ListLevel level;
        level.bullet = bullet;
        if (bullet)
            level.bulletChar = a.value(kText, QStringLiteral("bullet-char")).toString();
        else
            level.format = numberFormat(a.value(kStyle, QStringLiteral("num-format")));
        level.prefix = a.value(kStyle, QStringLiteral("num-prefix")).toString();
        level.suffix = a.value(kStyle, QStringLiteral("num-suffix")).toString();
        // Bounds the stated value: "-3" becomes 0 and "2000000" becomes 1000000. A missing
        // attribute also reads as 0, so the next step sets it to 1, while a stated 0 stays.
        level.start = std::clamp(a.value(kText, QStringLiteral("start-value")).toInt(), 0, 1'000'000);
        if (!a.hasAttribute(kText, QStringLiteral("start-value")))
            level.start = 1;
        // A missing value reads as 0 and is raised to 1, the level's own number alone.
        level.displayLevels = std::clamp(a.value(kText, QStringLiteral("display-levels")).toInt(), 1, 10);
        // style:list-level-properties / style:list-level-label-alignment
        int depth = 0;
        // The alignment sits inside the level's properties, so raw tokens are read with a count of
        // open children. Properties and alignment raise depth to 2, their ends bring it back to 0,
        // and the next end is the level's own, which stops the loop. An error stops it through
        // atEnd.
        while (!r.atEnd()) {
            const auto token = r.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                if (r.name() == u"list-level-label-alignment") {
                    const auto b = r.attributes();
                    level.indentLeft = points(b.value(kFo, QStringLiteral("margin-left")));
                    level.firstLineIndent = points(b.value(kFo, QStringLiteral("text-indent")));
                    const QStringView follow = b.value(kText, QStringLiteral("label-followed-by"));
                    // An absent label-followed-by counts as a tab. A value other than "listtab" or
                    // "space" sets neither flag.
                    level.tab = follow.isEmpty() || follow == u"listtab";
                    level.blank = follow == u"space";
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (depth-- == 0)
                    break;
            }
        }
        levels[k] = level;
    }
}

void readTextProps(const QXmlStreamAttributes& a, TextProps& t)
{
    // An empty optional means the style says nothing about weight, while false is a statement that
    // can undo an inherited bold. "bold" and "600" give true, "normal" and "500" give false.
    auto weight = [](QStringView v) -> std::optional<bool> {
        if (v.isEmpty())
            return std::nullopt;
        bool numeric = false;
        const int w = v.toInt(&numeric);
        return v == u"bold" || (numeric && w >= 600);
    };
    auto style = [](QStringView v) -> std::optional<bool> {
        if (v.isEmpty())
            return std::nullopt;
        return v == u"italic" || v == u"oblique";
    };
    // Leaves the field alone when the attribute is absent or empty. In the calls below the font
    // name is set before the font family, so a stated family wins over the name.
    auto set = [](std::optional<QString>& out, QStringView v) {
        if (!v.isEmpty())
            out = v.toString();
    };
    // The test asks whether a weight was stated, not whether it is bold; a stated false is stored
    // too.
    if (auto b = weight(a.value(kFo, QStringLiteral("font-weight"))))
        t.western.bold = b;
    if (auto b = weight(a.value(kStyle, QStringLiteral("font-weight-asian"))))
        t.asian.bold = b;
    if (auto i = style(a.value(kFo, QStringLiteral("font-style"))))
        t.western.italic = i;
    if (auto i = style(a.value(kStyle, QStringLiteral("font-style-asian"))))
        t.asian.italic = i;
    set(t.western.size, a.value(kFo, QStringLiteral("font-size")));
    set(t.asian.size, a.value(kStyle, QStringLiteral("font-size-asian")));
    set(t.western.font, a.value(kStyle, QStringLiteral("font-name")));
    set(t.western.font, a.value(kFo, QStringLiteral("font-family")));
    set(t.asian.font, a.value(kStyle, QStringLiteral("font-name-asian")));
    set(t.asian.font, a.value(kStyle, QStringLiteral("font-family-asian")));
    // "none" is stored as false rather than left unset, so a style can take away an inherited
    // underline.
    const QStringView underline = a.value(kStyle, QStringLiteral("text-underline-style"));
    if (!underline.isEmpty())
        t.underline = underline != u"none";
    const QStringView color = a.value(kFo, QStringLiteral("color"));
    // Seven characters is the length of the #rrggbb form; a longer word such as "transparent"
    // leaves the colour unset.
    if (color.size() == 7 && QColor::isValidColorName(color))
        t.color = QColor(color);
    if (a.value(kText, QStringLiteral("display")) == u"none")
        t.hidden = true;
}

void readParaProps(const QXmlStreamAttributes& a, ParaProps& p)
{
    // An absent or unknown value leaves the alignment as it was. "start" becomes Natural, kept
    // apart from an explicit "left".
    const QStringView align = a.value(kFo, QStringLiteral("text-align"));
    if (align == u"center")
        p.align = Align::Center;
    else if (align == u"end" || align == u"right")
        p.align = Align::Right;
    else if (align == u"left")
        p.align = Align::Left;
    else if (align == u"start")
        p.align = Align::Natural;
    else if (align == u"justify")
        p.align = Align::Justified;
    // Pairs each attribute with the member it fills, so one loop serves all five. A value that
    // points cannot read, such as the percentage "5%", leaves its member unset.
    const struct {
        const char* name;
        std::optional<double> ParaProps::*field;
    } lengths[] = {{"margin-top", &ParaProps::spaceBefore},
                   {"margin-bottom", &ParaProps::spaceAfter},
                   {"margin-left", &ParaProps::indentLeft},
                   {"margin-right", &ParaProps::indentRight},
                   {"text-indent", &ParaProps::firstLineIndent}};
    for (const auto& l : lengths) {
        if (auto v = points(a.value(kFo, QLatin1String(l.name))))
            p.*l.field = v;
    }
    if (a.value(kFo, QStringLiteral("break-before")) == u"page")
        p.pageBreakBefore = true;
    const QStringView line = a.value(kFo, QStringLiteral("line-height"));
    // The three kinds of line height exclude one another, so they are gathered apart and at most
    // one is set. "150%" gives a percentage of 150 and "14pt" a fixed height, while "normal" is
    // neither and lets line-height-at-least decide.
    ParaProps spacing;
    if (auto pc = percent(line))
        spacing.lineHeightPercent = pc;
    else if (auto pt = points(line))
        spacing.fixedLineHeight = pt;
    else if (auto pt = points(a.value(kStyle, QStringLiteral("line-height-at-least"))))
        spacing.minimumLineHeight = pt;
    p.over(spacing);
}

// Reads the style:tab-stops inside style:paragraph-properties, to the end of the properties. A style
// that states its stops states all of them; their places count from the paragraph's left indent.
void readTabStops(QXmlStreamReader& r, ParaProps& p)
{
    while (r.readNextStartElement()) {
        if (r.namespaceUri() != kStyle || r.name() != u"tab-stops") {
            r.skipCurrentElement();
            continue;
        }
        QList<TabStop> stops;
        while (r.readNextStartElement()) {
            const auto a = r.attributes();
            const auto at = points(a.value(kStyle, QStringLiteral("position")));
            // A stop without a readable position is dropped, since it has no place on the line.
            if (r.name() == u"tab-stop" && at) {
                const QStringView type = a.value(kStyle, QStringLiteral("type"));
                TabStop stop{*at,
                             type == u"right"    ? TabStop::Kind::Right
                             : type == u"center" ? TabStop::Kind::Center
                             : type == u"char"   ? TabStop::Kind::Decimal
                                                 : TabStop::Kind::Left,
                             {}};
                const QStringView text = a.value(kStyle, QStringLiteral("leader-text"));
                const QStringView line = a.value(kStyle, QStringLiteral("leader-style"));
                // A leader text decides before the leader style: its first character is used, and
                // a text that begins with a space means no leader whatever the style says. A style
                // other than "none" without a text gives a dot.
                if (!text.isEmpty() && !text.front().isSpace())
                    stop.leader = text.front();
                else if (text.isEmpty() && !line.isEmpty() && line != u"none")
                    stop.leader = u'.';
                stops.append(stop);
            }
            r.skipCurrentElement();
        }
        // Set even when the element holds no stops, so an empty tab-stops element is recorded as a
        // replacement by nothing.
        p.tabs = stops;
        p.tabsReplace = true;
    }
}

// A page layout (style:page-layout): the format of its pages' numbers.
void readPageLayout(QXmlStreamReader& r, Styles& styles)
{
    // Taken before the loop moves on, because the reader's attributes then belong to the child
    // elements.
    const QString name = r.attributes().value(kStyle, QStringLiteral("name")).toString();
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        // A present but empty num-format is stored as None. An absent one stores nothing, and
        // readMasterPages then takes Decimal.
        if (r.namespaceUri() == kStyle && r.name() == u"page-layout-properties" &&
            a.hasAttribute(kStyle, QStringLiteral("num-format")))
            styles.pageNumberFormats.insert(name,
                                            numberFormat(a.value(kStyle, QStringLiteral("num-format"))));
        r.skipCurrentElement();
    }
}

} // namespace

// Gives a length in points, 72 to the inch: "2.54cm" is 72 and "4px" is 3. A number without a
// unit, even "0", or with an unknown unit gives nothing.
std::optional<double> points(QStringView text)
{
    static const struct {
        const char16_t* unit;
        double factor;
    } units[] = {{u"pt", 1.0},  {u"cm", 72.0 / 2.54}, {u"mm", 72.0 / 25.4},
                 {u"in", 72.0}, {u"px", 0.75},        {u"pc", 12.0}};
    for (const auto& u : units) {
        if (text.endsWith(QStringView(u.unit))) {
            // Each unit in the table has two letters, which is why two are cut off; a unit of
            // another length would need its own count here.
            if (const auto v = finiteNumber(text.chopped(2)))
                return *v * u.factor;
        }
    }
    return std::nullopt;
}

// The figure is returned as written, 150 for "150%", so a caller that wants a factor divides by
// 100.
std::optional<double> percent(QStringView text)
{
    if (!text.endsWith(u'%'))
        return std::nullopt;
    return finiteNumber(text.chopped(1));
}

NumberFormat numberFormat(QStringView v)
{
    if (v == u"a")
        return NumberFormat::LowerLetter;
    if (v == u"A")
        return NumberFormat::UpperLetter;
    if (v == u"i")
        return NumberFormat::LowerRoman;
    if (v == u"I")
        return NumberFormat::UpperRoman;
    if (v.isEmpty())
        return NumberFormat::None;
    // The East-Asian formats are told by their first character, as the attribute may go on to list
    // further numerals. Whatever matches none of the tests, "1" included, is Decimal.
    if (v.startsWith(u"一"))
        return NumberFormat::Chinese;
    if (v.startsWith(u"壹"))
        return NumberFormat::ChineseLegal;
    if (v.startsWith(u"①"))
        return NumberFormat::Circled;
    return NumberFormat::Decimal;
}

QString familyOf(const Styles& styles, const QString& fontName)
{
    // A name without a font face stands for the family itself.
    QString family = styles.fontFamilies.value(fontName, fontName);
    // A family may be quoted as in CSS: 'Noto Sans' in quotes loses its first and last character.
    // The length test keeps a lone quote from being cut.
    if (family.size() >= 2 && (family.startsWith(u'\'') || family.startsWith(u'"')))
        family = family.mid(1, family.size() - 2);
    return family;
}

void readStyleList(QXmlStreamReader& r, Styles& styles)
{
    while (r.readNextStartElement()) {
        const bool isStyle = r.namespaceUri() == kStyle;
        const auto a = r.attributes();
        if (isStyle && r.name() == u"font-face") {
            styles.fontFamilies.insert(a.value(kStyle, QStringLiteral("name")).toString(),
                                       a.value(kSvg, QStringLiteral("font-family")).toString());
            r.skipCurrentElement();
            continue;
        }
        if (r.namespaceUri() == kText && r.name() == u"list-style") {
            // The index creates the entry if needed, and readListStyle fills it in place and reads
            // to the end of the element, so no skip follows.
            readListStyle(r, styles.lists[a.value(kStyle, QStringLiteral("name")).toString()]);
            continue;
        }
        if (isStyle && r.name() == u"page-layout") {
            readPageLayout(r, styles);
            continue;
        }
        const bool isDefault = isStyle && r.name() == u"default-style";
        if (!isDefault && !(isStyle && r.name() == u"style")) {
            r.skipCurrentElement();
            continue;
        }
        const QStringView family = a.value(kStyle, QStringLiteral("family"));
        // The attributes of the style are read before its children, because the table properties
        // below depend on its master page and its name.
        OdfStyle style;
        style.parent = a.value(kStyle, QStringLiteral("parent-style-name")).toString();
        style.masterPage = a.value(kStyle, QStringLiteral("master-page-name")).toString();
        style.listStyle = a.value(kStyle, QStringLiteral("list-style-name")).toString();
        const QString name = a.value(kStyle, QStringLiteral("name")).toString();
        while (r.readNextStartElement()) {
            const auto b = r.attributes();
            if (r.namespaceUri() == kStyle && r.name() == u"text-properties") {
                readTextProps(b, style.text);
            } else if (r.namespaceUri() == kStyle && r.name() == u"paragraph-properties") {
                readParaProps(b, style.para);
                style.breakAfter = b.value(kFo, QStringLiteral("break-after")) == u"page";
                // The distance of default tabs belongs to the whole document, so only the default
                // paragraph style may set it.
                if (isDefault && family == u"paragraph")
                    styles.tabDistance = points(b.value(kStyle, QStringLiteral("tab-stop-distance")));
                // readTabStops has already reached the end of these properties. Skipping once more
                // would run to the end of the whole style and lose the properties that follow.
                readTabStops(r, style.para);
                continue;
            } else if (r.namespaceUri() == kStyle && r.name() == u"graphic-properties") {
                GraphicProps& g = style.graphic;
                // The fields are reached through pointers into this style's own graphic
                // properties. An attribute that is absent leaves its field untouched.
                for (auto [field, key] :
                     {std::pair{&g.horizontalPos, "horizontal-pos"},
                      std::pair{&g.horizontalRel, "horizontal-rel"},
                      std::pair{&g.verticalPos, "vertical-pos"}, std::pair{&g.verticalRel, "vertical-rel"},
                      std::pair{&g.runThrough, "run-through"}}) {
                    if (b.hasAttribute(kStyle, QLatin1String(key)))
                        *field = b.value(kStyle, QLatin1String(key)).toString();
                }
            } else if (r.namespaceUri() == kStyle && r.name() == u"table-column-properties") {
                // Widths go straight into a map by style name, without regard to parents. An
                // unreadable width makes no entry, and BodyWalker::tableColumn then gets 0.
                if (const auto w = points(b.value(kStyle, QStringLiteral("column-width"))))
                    styles.columnWidth.insert(name, *w);
            } else if (r.namespaceUri() == kStyle && r.name() == u"table-properties") {
                // A table that changes the master page must start a new page, so it counts as a
                // break even when none is stated.
                if (b.value(kFo, QStringLiteral("break-before")) == u"page" || !style.masterPage.isEmpty())
                    styles.tableBreakBefore.insert(name, true);
                if (!style.masterPage.isEmpty())
                    styles.tableMasterPage.insert(name, style.masterPage);
            }
            r.skipCurrentElement();
        }
        // Default styles replace the document's defaults for their family and are not entered by
        // name; the other families' defaults are dropped.
        if (isDefault) {
            if (family == u"paragraph") {
                styles.defaultText = style.text;
                styles.defaultPara = style.para;
            } else if (family == u"graphic") {
                styles.defaultGraphic = style.graphic;
            }
            continue;
        }
        // An automatic style replaces a common one of the same name if it is read later. Table and
        // column styles are not kept here, as what is needed of them was recorded above.
        if (family == u"paragraph")
            styles.paragraph.insert(name, style);
        else if (family == u"text")
            styles.text.insert(name, style);
        else if (family == u"graphic")
            styles.graphic.insert(name, style);
    }
}

// The list points to styles rather than copying them, so the map must outlive it and not be
// changed while it is in use.
QList<const OdfStyle*> chain(const QHash<QString, OdfStyle>& map, const QString& name)
{
    return styleChain(map, name, &OdfStyle::parent);
}

// Lays one style's text properties over what has been resolved so far. Calls must run from the
// outermost style inwards, since a percentage works on the current size: 12pt, then "150%", then
// "50%" gives 18 and then 9.
void Resolved::apply(const TextProps& t)
{
    text.over(t);
    auto size = [](double& current, const std::optional<QString>& given) {
        if (!given)
            return;
        // Lengths are tried before percentages. Zero, negative or unreadable sizes leave the
        // current one in force, so a bad value cannot make the text vanish.
        if (auto pt = points(*given); pt && *pt > 0)
            current = *pt;
        else if (auto pc = percent(*given); pc && *pc > 0)
            current = current * *pc / 100.0;
    };
    // The two scripts keep separate sizes, so a percentage for one is taken of that script's own
    // size.
    size(westernSize, t.western.size);
    size(asianSize, t.asian.size);
}

} // namespace OfficeCore::readers::odf
