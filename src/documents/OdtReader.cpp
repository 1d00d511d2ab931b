// OpenDocument text: content.xml with its automatic styles, over the common styles of styles.xml.
// Bold, italic and size are kept per script: the "-asian" properties serve East-Asian characters.
#include "documents/ChartText.h"
#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"
#include "platform/ZipReader.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace OfficeCore::readers {
namespace {

const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");

// A length ("12pt", "0.5cm", "4mm", "1in", "16px", "2pc") in points.
std::optional<double> points(QStringView text)
{
    static const struct {
        const char16_t* unit;
        double factor;
    } units[] = {{u"pt", 1.0},  {u"cm", 72.0 / 2.54}, {u"mm", 72.0 / 25.4},
                 {u"in", 72.0}, {u"px", 0.75},        {u"pc", 12.0}};
    for (const auto& u : units) {
        if (text.endsWith(QStringView(u.unit))) {
            if (const auto v = finiteNumber(text.chopped(2)))
                return *v * u.factor;
        }
    }
    return std::nullopt;
}

std::optional<double> percent(QStringView text)
{
    if (!text.endsWith(u'%'))
        return std::nullopt;
    return finiteNumber(text.chopped(1));
}

// One script's share of the text properties.
struct ScriptProps {
    std::optional<QString> font;
    std::optional<QString> size; // a length or a percentage of the inherited size
    std::optional<bool> bold;
    std::optional<bool> italic;
};

struct TextProps {
    ScriptProps western, asian;
    std::optional<bool> underline;
    std::optional<bool> hidden;
    std::optional<QColor> color;

    void over(const TextProps& o)
    {
        for (auto [mine, theirs] : {std::pair{&western, &o.western}, std::pair{&asian, &o.asian}}) {
            inherit(mine->font, theirs->font);
            inherit(mine->bold, theirs->bold);
            inherit(mine->italic, theirs->italic);
        }
        inherit(underline, o.underline);
        inherit(hidden, o.hidden);
        inherit(color, o.color);
    }
};

using ParaProps = ParagraphLevel;

// Where a frame of a graphic style stands: style:horizontal-pos and -rel, vertical-pos and -rel.
struct GraphicProps {
    std::optional<QString> horizontalPos, horizontalRel, verticalPos, verticalRel;
    std::optional<QString> runThrough; // "background": the frame stands behind the text

    void over(const GraphicProps& o)
    {
        inherit(horizontalPos, o.horizontalPos);
        inherit(horizontalRel, o.horizontalRel);
        inherit(verticalPos, o.verticalPos);
        inherit(verticalRel, o.verticalRel);
        inherit(runThrough, o.runThrough);
    }
};

struct OdfStyle {
    QString parent;
    TextProps text;
    ParaProps para;
    GraphicProps graphic;
    bool breakAfter = false;
    QString masterPage; // a paragraph that changes the page style begins a new page
    QString listStyle;
};

// One level of a list style: its marker and where the item's text begins.
struct ListLevel {
    bool bullet = true;
    QString bulletChar = QStringLiteral("•");
    NumberFormat format = NumberFormat::Decimal;
    QString prefix, suffix;
    int start = 1;
    int displayLevels = 1;
    bool tab = true;
    bool blank = false;
    std::optional<double> indentLeft, firstLineIndent;
};

struct Styles {
    QHash<QString, QString> fontFamilies; // font-face name → family
    TextProps defaultText;
    ParaProps defaultPara;
    QHash<QString, OdfStyle> paragraph; // by name
    QHash<QString, OdfStyle> text;
    QHash<QString, OdfStyle> graphic;
    GraphicProps defaultGraphic;
    QHash<QString, double> columnWidth; // table column styles
    QHash<QString, bool> tableBreakBefore;
    QHash<QString, QList<ListLevel>> lists; // list styles, ten levels each
    QHash<QString, PageFurniture> masterPages;
    QHash<QString, NumberFormat> pageNumberFormats; // of the page layouts, by name
    QHash<QString, QString> nextMasterPage;         // the page style of the pages after a page of this one
    QString firstMasterPage;
    QHash<QString, QString> tableMasterPage; // table styles that begin a page of a master page
    std::optional<double> tabDistance;       // of the default tab stops
};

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
    if (v.startsWith(u"一"))
        return NumberFormat::Chinese;
    if (v.startsWith(u"壹"))
        return NumberFormat::ChineseLegal;
    if (v.startsWith(u"①"))
        return NumberFormat::Circled;
    return NumberFormat::Decimal;
}

void readListStyle(QXmlStreamReader& r, QList<ListLevel>& levels)
{
    levels = QList<ListLevel>(10);
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const bool bullet = r.name() == u"list-level-style-bullet";
        const bool number = r.name() == u"list-level-style-number";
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
        level.start = std::clamp(a.value(kText, QStringLiteral("start-value")).toInt(), 0, 1'000'000);
        if (!a.hasAttribute(kText, QStringLiteral("start-value")))
            level.start = 1;
        level.displayLevels = std::clamp(a.value(kText, QStringLiteral("display-levels")).toInt(), 1, 10);
        // style:list-level-properties / style:list-level-label-alignment
        int depth = 0;
        while (!r.atEnd()) {
            const auto token = r.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                if (r.name() == u"list-level-label-alignment") {
                    const auto b = r.attributes();
                    level.indentLeft = points(b.value(kFo, QStringLiteral("margin-left")));
                    level.firstLineIndent = points(b.value(kFo, QStringLiteral("text-indent")));
                    const QStringView follow = b.value(kText, QStringLiteral("label-followed-by"));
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

QString familyOf(const Styles& styles, const QString& fontName)
{
    QString family = styles.fontFamilies.value(fontName, fontName);
    if (family.size() >= 2 && (family.startsWith(u'\'') || family.startsWith(u'"')))
        family = family.mid(1, family.size() - 2);
    return family;
}

void readTextProps(const QXmlStreamAttributes& a, TextProps& t)
{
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
    auto set = [](std::optional<QString>& out, QStringView v) {
        if (!v.isEmpty())
            out = v.toString();
    };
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
    const QStringView underline = a.value(kStyle, QStringLiteral("text-underline-style"));
    if (!underline.isEmpty())
        t.underline = underline != u"none";
    const QStringView color = a.value(kFo, QStringLiteral("color"));
    if (color.size() == 7 && QColor::isValidColorName(color))
        t.color = QColor(color);
    if (a.value(kText, QStringLiteral("display")) == u"none")
        t.hidden = true;
}

void readParaProps(const QXmlStreamAttributes& a, ParaProps& p)
{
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
                if (!text.isEmpty() && !text.front().isSpace())
                    stop.leader = text.front();
                else if (text.isEmpty() && !line.isEmpty() && line != u"none")
                    stop.leader = u'.';
                stops.append(stop);
            }
            r.skipCurrentElement();
        }
        p.tabs = stops;
        p.tabsReplace = true;
    }
}

// A page layout (style:page-layout): the format of its pages' numbers.
void readPageLayout(QXmlStreamReader& r, Styles& styles)
{
    const QString name = r.attributes().value(kStyle, QStringLiteral("name")).toString();
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        if (r.namespaceUri() == kStyle && r.name() == u"page-layout-properties" &&
            a.hasAttribute(kStyle, QStringLiteral("num-format")))
            styles.pageNumberFormats.insert(name,
                                            numberFormat(a.value(kStyle, QStringLiteral("num-format"))));
        r.skipCurrentElement();
    }
}

// Reads office:font-face-decls, office:styles or office:automatic-styles.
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
                if (isDefault && family == u"paragraph")
                    styles.tabDistance = points(b.value(kStyle, QStringLiteral("tab-stop-distance")));
                readTabStops(r, style.para);
                continue;
            } else if (r.namespaceUri() == kStyle && r.name() == u"graphic-properties") {
                GraphicProps& g = style.graphic;
                for (auto [field, key] :
                     {std::pair{&g.horizontalPos, "horizontal-pos"},
                      std::pair{&g.horizontalRel, "horizontal-rel"},
                      std::pair{&g.verticalPos, "vertical-pos"}, std::pair{&g.verticalRel, "vertical-rel"},
                      std::pair{&g.runThrough, "run-through"}}) {
                    if (b.hasAttribute(kStyle, QLatin1String(key)))
                        *field = b.value(kStyle, QLatin1String(key)).toString();
                }
            } else if (r.namespaceUri() == kStyle && r.name() == u"table-column-properties") {
                if (const auto w = points(b.value(kStyle, QStringLiteral("column-width"))))
                    styles.columnWidth.insert(name, *w);
            } else if (r.namespaceUri() == kStyle && r.name() == u"table-properties") {
                if (b.value(kFo, QStringLiteral("break-before")) == u"page" || !style.masterPage.isEmpty())
                    styles.tableBreakBefore.insert(name, true);
                if (!style.masterPage.isEmpty())
                    styles.tableMasterPage.insert(name, style.masterPage);
            }
            r.skipCurrentElement();
        }
        if (isDefault) {
            if (family == u"paragraph") {
                styles.defaultText = style.text;
                styles.defaultPara = style.para;
            } else if (family == u"graphic") {
                styles.defaultGraphic = style.graphic;
            }
            continue;
        }
        if (family == u"paragraph")
            styles.paragraph.insert(name, style);
        else if (family == u"text")
            styles.text.insert(name, style);
        else if (family == u"graphic")
            styles.graphic.insert(name, style);
    }
}

// The headers and footers of a section that begins with a page of master page `name`: where the
// pages after the first take another master page, that one's, with the first page's own.
PageFurniture masterFurniture(const Styles& styles, const QString& name)
{
    PageFurniture first = styles.masterPages.value(name);
    const QString next = styles.nextMasterPage.value(name);
    if (next.isEmpty() || next == name || !styles.masterPages.contains(next))
        return first;
    PageFurniture out = styles.masterPages.value(next);
    const auto blank = std::make_shared<QTextDocument>();
    out.firstHeader = first.firstHeader ? first.firstHeader : first.header ? first.header : blank;
    out.firstFooter = first.firstFooter ? first.firstFooter : first.footer ? first.footer : blank;
    return out;
}

// The chain of a named style, from the root ancestor down (at most 32 steps, so a loop ends).
QList<const OdfStyle*> chain(const QHash<QString, OdfStyle>& map, QString name)
{
    QList<const OdfStyle*> out;
    while (!name.isEmpty() && out.size() < 32) {
        const auto it = map.constFind(name);
        if (it == map.constEnd())
            break;
        out.prepend(&*it);
        name = it->parent;
    }
    return out;
}

// The resolved attributes at one point of the text: size percentages apply to the inherited size.
struct Resolved {
    TextProps text;
    double westernSize = 12;
    double asianSize = 12;

    void apply(const TextProps& t)
    {
        text.over(t);
        auto size = [](double& current, const std::optional<QString>& given) {
            if (!given)
                return;
            if (auto pt = points(*given); pt && *pt > 0)
                current = *pt;
            else if (auto pc = percent(*given); pc && *pc > 0)
                current = current * *pc / 100.0;
        };
        size(westernSize, t.western.size);
        size(asianSize, t.asian.size);
    }
};

class BodyWalker {
public:
    BodyWalker(QXmlStreamReader& r, const Styles& styles, StyledTextBuilder& out)
        : r_(r), styles_(styles), out_(&out), root_(&out)
    {
    }

    // Where the parts of embedded objects are read from, by their name in the package.
    void setObjects(std::function<std::optional<QByteArray>(const QString&)> objects)
    {
        objects_ = std::move(objects);
    }

    bool walk()
    {
        return walkElementCounting(
            r_, depth_, [this] { return start(); },
            [this] {
                if (inParagraph_)
                    text(r_.text());
            },
            [this] { end(); });
    }

    // The master page the first paragraph asks for, if any.
    QString firstMasterPage() const { return firstMasterPage_; }

private:
    struct Saved {
        int depth;
        StyledTextBuilder* out;
        QStringList spans;
        Resolved paragraphText;
        bool inParagraph, atParagraphStart, lastWasSpace;
        QString mark;
    };

    struct ListState {
        QString style;
        bool itemMarked = false; // the item's first paragraph has its marker
        int start = -1;          // a start value the item states
    };

    struct TableState {
        QList<double> columns;
        bool begun = false;
        int covered = 0; // cells still covered by a span to their left
        bool breakBefore = false;
        QString masterPage; // that the table's first page takes
    };

    void enterStory(StyledTextBuilder* out)
    {
        saved_.append(
            {depth_, out_, spans_, paragraphText_, inParagraph_, atParagraphStart_, lastWasSpace_, mark_});
        out_ = out;
        spans_.clear();
        inParagraph_ = false;
        mark_.clear();
    }

    void leaveStory()
    {
        const Saved s = saved_.takeLast();
        out_ = s.out;
        spans_ = s.spans;
        paragraphText_ = s.paragraphText;
        inParagraph_ = s.inParagraph;
        atParagraphStart_ = s.atParagraphStart;
        lastWasSpace_ = s.lastWasSpace;
        mark_ = s.mark;
    }

    // Handles a start tag; true when the element was consumed to its end tag.
    bool start()
    {
        const QStringView ns = r_.namespaceUri();
        const QStringView n = r_.name();
        const auto handler =
            std::find_if(kHandlers.begin(), kHandlers.end(),
                         [ns, n](const ElementHandler& h) { return h.name == n && *h.ns == ns; });
        return handler != kHandlers.end() && (this->*handler->handle)(n, r_.attributes());
    }

    // A handler of an element: true when it consumed the element to its end tag, false when the
    // walk goes on into its children.
    using Handler = bool (BodyWalker::*)(QStringView name, const QXmlStreamAttributes& a);
    struct ElementHandler {
        const QString* ns;
        QStringView name;
        Handler handle;
    };
    // The elements that mean something to the walk, each to its handler (defined below the class).
    static const QList<ElementHandler> kHandlers;

    bool skip(QStringView, const QXmlStreamAttributes&)
    {
        r_.skipCurrentElement();
        return true;
    }

    // --- paragraphs and their text ------------------------------------------------------------

    bool paragraph(QStringView, const QXmlStreamAttributes& a)
    {
        beginParagraph(a.value(kText, QStringLiteral("style-name")).toString());
        return false;
    }

    bool span(QStringView, const QXmlStreamAttributes& a)
    {
        spans_.append(a.value(kText, QStringLiteral("style-name")).toString());
        return false;
    }

    bool spaces(QStringView, const QXmlStreamAttributes& a)
    {
        bool ok = false;
        const int count = a.value(kText, QStringLiteral("c")).toInt(&ok);
        append(QString(ok ? std::clamp(count, 1, 1000) : 1, u' '));
        r_.skipCurrentElement();
        return true;
    }

    // A page's number or the number of pages, which the page decides (PageFields.h); a page number
    // without a format of its own takes its page style's.
    bool pageField(QStringView n, const QXmlStreamAttributes& a)
    {
        const QString kept = r_.readElementText(QXmlStreamReader::IncludeChildElements);
        const auto style = inParagraph_ ? runStyles() : std::nullopt;
        if (!style)
            return true;
        PageField field{n == u"page-count" ? PageField::Kind::Pages : PageField::Kind::Page, std::nullopt};
        if (a.hasAttribute(kStyle, QStringLiteral("num-format")))
            field.format = numberFormat(a.value(kStyle, QStringLiteral("num-format")));
        atParagraphStart_ = false;
        lastWasSpace_ = false;
        out_->addField(field, kept, style->first);
        return true;
    }

    bool character(QStringView n, const QXmlStreamAttributes&)
    {
        append(n == u"tab" ? QStringLiteral("\t") : QString(QChar::LineSeparator));
        r_.skipCurrentElement();
        return true;
    }

    // --- lists and notes ----------------------------------------------------------------------

    bool list(QStringView, const QXmlStreamAttributes& a)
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

    bool listItem(QStringView n, const QXmlStreamAttributes& a)
    {
        if (lists_.isEmpty())
            return false;
        lists_.last().itemMarked = n == u"list-header";
        lists_.last().start = a.hasAttribute(kText, QStringLiteral("start-value"))
                                  ? a.value(kText, QStringLiteral("start-value")).toInt()
                                  : -1;
        return false;
    }

    bool note(QStringView, const QXmlStreamAttributes& a)
    {
        endnote_ = a.value(kText, QStringLiteral("note-class")) == u"endnote";
        return false;
    }

    bool noteCitation(QStringView, const QXmlStreamAttributes&)
    {
        mark_ = r_.readElementText(QXmlStreamReader::IncludeChildElements);
        const QString mark = mark_;
        superscript(mark);
        return true;
    }

    bool noteBody(QStringView, const QXmlStreamAttributes&)
    {
        const QString mark = std::exchange(mark_, {});
        enterStory(endnote_ ? &root_->endnotes() : &root_->notes());
        mark_ = mark;
        return false;
    }

    // --- tables -------------------------------------------------------------------------------

    bool table(QStringView, const QXmlStreamAttributes& a)
    {
        TableState t;
        const QString style = a.value(kTable, QStringLiteral("style-name")).toString();
        t.breakBefore = styles_.tableBreakBefore.value(style);
        t.masterPage = styles_.tableMasterPage.value(style);
        tables_.append(t);
        return false;
    }

    bool tableColumn(QStringView, const QXmlStreamAttributes& a)
    {
        if (tables_.isEmpty())
            return false;
        const int repeat =
            std::clamp(a.value(kTable, QStringLiteral("number-columns-repeated")).toInt(), 1, 64);
        const double width =
            styles_.columnWidth.value(a.value(kTable, QStringLiteral("style-name")).toString());
        for (int i = 0; i < repeat; ++i)
            tables_.last().columns << width;
        r_.skipCurrentElement();
        return true;
    }

    bool tableRow(QStringView, const QXmlStreamAttributes&)
    {
        if (tables_.isEmpty())
            return false;
        TableState& t = tables_.last();
        if (!t.begun) {
            if (t.breakBefore)
                out_->pageBreak();
            const bool section = !t.masterPage.isEmpty() && out_ == root_ && tables_.size() == 1;
            if (section)
                out_->beginSection();
            out_->beginTable(t.columns);
            if (section)
                beginMasterPage(t.masterPage);
            t.begun = true;
        }
        out_->beginRow();
        t.covered = 0;
        return false;
    }

    bool tableCell(QStringView n, const QXmlStreamAttributes& a)
    {
        if (tables_.isEmpty())
            return false;
        TableState& t = tables_.last();
        const int repeat =
            std::clamp(a.value(kTable, QStringLiteral("number-columns-repeated")).toInt(), 1, 64);
        if (n == u"covered-table-cell") {
            for (int i = 0; i < repeat; ++i) {
                if (t.covered > 0)
                    --t.covered; // within the span of the cell to its left
                else
                    out_->beginCell(1, true); // within the span of the cell above
            }
            r_.skipCurrentElement();
            return true;
        }
        const int span = std::clamp(a.value(kTable, QStringLiteral("number-columns-spanned")).toInt(), 1, 64);
        for (int i = 1; i < repeat; ++i)
            out_->beginCell(); // repeated cells are empty ones
        out_->beginCell(span);
        t.covered = span - 1;
        return false;
    }

    // --- frames, shapes and objects -----------------------------------------------------------

    bool frame(QStringView, const QXmlStreamAttributes& a)
    {
        frames_.append({depth_, framePlace(a)});
        return false;
    }

    bool textBox(QStringView, const QXmlStreamAttributes&)
    {
        enterFrameText(frames_.isEmpty() ? std::nullopt : frames_.last().place);
        return false;
    }

    // A shape's text is its paragraphs; its geometry is no text.
    bool shape(QStringView, const QXmlStreamAttributes& a)
    {
        enterFrameText(framePlace(a));
        return false;
    }

    bool object(QStringView, const QXmlStreamAttributes& a)
    {
        embeddedChart(a.value(kXlink, QStringLiteral("href")).toString());
        r_.skipCurrentElement();
        return true;
    }

    // An embedded object shows the text it keeps when it is a chart (its titles and data).
    void embeddedChart(QString href)
    {
        if (href.startsWith(QStringLiteral("./")))
            href.remove(0, 2);
        if (!objects_ || href.isEmpty() || href.contains(QStringLiteral("..")) || href.contains(u':'))
            return;
        const auto xml = objects_(href + QStringLiteral("/content.xml"));
        const auto chart = xml ? odfChartText(*xml) : std::nullopt;
        if (chart && !chart->isEmpty()) {
            RunStyle style;
            style.points = paragraphText_.westernSize;
            writeChart(*chart, *out_, style);
        }
    }

    // Text of a frame or shape set on the page stands at its place there; text of one set as a
    // character, or inside a header, a note or another frame, follows the paragraph that anchors it
    // (or stands where it is when no paragraph does).
    void enterFrameText(const std::optional<FramePlace>& place)
    {
        enterStory(place && out_ == root_ ? &root_->placed(*place) : &out_->anchored());
    }

    // Where a frame or shape with these attributes stands on the page; nothing for one set as a
    // character or inside another frame.
    std::optional<FramePlace> framePlace(const QXmlStreamAttributes& a) const
    {
        const QStringView anchor = a.value(kText, QStringLiteral("anchor-type"));
        if (anchor == u"as-char" || anchor == u"frame")
            return std::nullopt;
        GraphicProps g = styles_.defaultGraphic;
        for (const OdfStyle* s :
             chain(styles_.graphic, a.value(kDraw, QStringLiteral("style-name")).toString()))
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

    static FramePlace::Align graphicAlign(QStringView pos)
    {
        if (pos == u"left" || pos == u"inside" || pos == u"top" || pos == u"below")
            return FramePlace::Align::Start;
        if (pos == u"center" || pos == u"middle")
            return FramePlace::Align::Center;
        if (pos == u"right" || pos == u"outside" || pos == u"bottom")
            return FramePlace::Align::End;
        return FramePlace::Align::None; // from-left, from-inside, from-top: the offset
    }

    void end()
    {
        if (!frames_.isEmpty() && frames_.last().depth == depth_)
            frames_.removeLast();
        if (!saved_.isEmpty() && saved_.last().depth == depth_) {
            leaveStory();
            return;
        }
        const QStringView ns = r_.namespaceUri();
        const QStringView n = r_.name();
        if (ns == kText && (n == u"p" || n == u"h")) {
            inParagraph_ = false;
            spans_.clear();
            if (breakAfter_)
                out_->pageBreak();
            breakAfter_ = false;
        } else if (ns == kText && n == u"span" && !spans_.isEmpty()) {
            spans_.removeLast();
        } else if (ns == kText && n == u"list" && !lists_.isEmpty()) {
            lists_.removeLast();
        } else if (ns == kTable && n == u"table" && !tables_.isEmpty()) {
            if (tables_.takeLast().begun)
                out_->endTable();
        }
    }

    void beginParagraph(const QString& styleName)
    {
        paragraphText_ = Resolved{};
        paragraphText_.apply(styles_.defaultText);
        ParaProps para = styles_.defaultPara;
        const QList<const OdfStyle*> styleChain = chain(styles_.paragraph, styleName);
        QString listStyle;
        breakAfter_ = false;
        for (const OdfStyle* s : styleChain) {
            paragraphText_.apply(s->text);
            para.over(s->para);
            if (!s->listStyle.isEmpty())
                listStyle = s->listStyle;
            breakAfter_ = breakAfter_ || s->breakAfter;
        }
        // A paragraph of the body that names a master page begins a page of that style (but the body's
        // first paragraph, which sets the first page's style), and a section with that page style's
        // headers and footers. Paragraphs of frames, notes and the like stand outside the body's flow.
        QString master;
        const bool body = out_ == root_;
        if (body && !styleChain.isEmpty() && !styleChain.last()->masterPage.isEmpty()) {
            if (firstParagraph_) {
                firstMasterPage_ = styleChain.last()->masterPage;
            } else {
                para.pageBreakBefore = true;
                master = styleChain.last()->masterPage;
            }
        }
        if (body)
            firstParagraph_ = false;
        const ListLevel* level = nullptr;
        QString marker;
        if (!lists_.isEmpty() && !lists_.last().itemMarked) {
            ListState& list = lists_.last();
            list.itemMarked = true;
            const auto found = styles_.lists.constFind(list.style.isEmpty() ? listStyle : list.style);
            const int depth = int(lists_.size()) - 1;
            if (found != styles_.lists.constEnd() && depth < found->size()) {
                level = &(*found)[depth];
                marker = nextMarker(list.style, *found, depth, list.start);
                if (level->indentLeft)
                    para.indentLeft = level->indentLeft;
                if (level->firstLineIndent)
                    para.firstLineIndent = level->firstLineIndent;
            }
        }
        ParagraphStyle style = para.style();
        for (TabStop& stop : style.tabs)
            stop.position += style.indentLeft;
        const bool section = !master.isEmpty() && out_ == root_ && tables_.isEmpty();
        if (section)
            out_->beginSection();
        out_->beginParagraph(style);
        if (section)
            beginMasterPage(master);
        inParagraph_ = true;
        atParagraphStart_ = true;
        lastWasSpace_ = false;
        if (level && !marker.isEmpty()) {
            RunStyle run;
            run.points = paragraphText_.westernSize;
            if (level->tab)
                out_->addMarker(marker, run);
            else
                out_->addText(level->blank ? marker + u' ' : marker, run);
        }
        if (!mark_.isEmpty()) {
            // A note's first paragraph begins with the note's mark.
            superscript(std::exchange(mark_, {}));
            out_->addText(QStringLiteral(" "), RunStyle());
        }
    }

    // The section just begun takes the headers and footers of a master page; one the document does
    // not define changes nothing.
    void beginMasterPage(const QString& name)
    {
        if (styles_.masterPages.contains(name))
            root_->setSectionFurniture(masterFurniture(styles_, name));
    }

    QString nextMarker(const QString& style, const QList<ListLevel>& levels, int depth, int startValue)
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

    void superscript(const QString& mark)
    {
        if (mark.isEmpty())
            return;
        RunStyle run;
        run.points = paragraphText_.westernSize;
        run.superscript = true;
        if (!inParagraph_)
            return;
        atParagraphStart_ = false;
        out_->addText(mark, run);
    }

    // Characters of the document: runs of white space are one blank, and none opens a paragraph.
    void text(QStringView raw)
    {
        QString collapsed;
        collapsed.reserve(raw.size());
        for (const QChar c : raw) {
            const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
            if (space) {
                if (lastWasSpace_ || atParagraphStart_)
                    continue;
                collapsed += u' ';
                lastWasSpace_ = true;
            } else {
                collapsed += c;
                lastWasSpace_ = false;
                atParagraphStart_ = false;
            }
        }
        addRun(collapsed);
    }

    // Text the markup states literally (text:s, text:tab, text:line-break): kept as it is.
    void append(const QString& literal)
    {
        if (!inParagraph_)
            return;
        atParagraphStart_ = false;
        lastWasSpace_ = false;
        addRun(literal);
    }

    void addRun(const QString& run)
    {
        if (run.isEmpty())
            return;
        if (const auto style = runStyles())
            out_->addText(run, style->first, style->second);
    }

    // The formats of text here, for western and for East-Asian characters; none where it is hidden.
    std::optional<std::pair<RunStyle, RunStyle>> runStyles() const
    {
        Resolved at = paragraphText_;
        for (const QString& span : spans_) {
            for (const OdfStyle* s : chain(styles_.text, span))
                at.apply(s->text);
        }
        if (at.text.hidden.value_or(false))
            return std::nullopt;
        RunStyle western;
        western.latinFont = at.text.western.font ? familyOf(styles_, *at.text.western.font) : QString();
        western.eastAsiaFont = at.text.asian.font ? familyOf(styles_, *at.text.asian.font) : QString();
        western.underline = at.text.underline.value_or(false);
        if (at.text.color)
            western.color = *at.text.color;
        RunStyle asian = western;
        western.points = at.westernSize;
        western.bold = at.text.western.bold.value_or(false);
        western.italic = at.text.western.italic.value_or(false);
        asian.points = at.asianSize;
        asian.bold = at.text.asian.bold.value_or(false);
        asian.italic = at.text.asian.italic.value_or(false);
        return std::pair{western, asian};
    }

    QXmlStreamReader& r_;
    const Styles& styles_;
    std::function<std::optional<QByteArray>(const QString&)> objects_;
    StyledTextBuilder* out_;
    StyledTextBuilder* root_;
    // The frames open here, by the depth of their element, with where each stands on the page.
    struct Frame {
        int depth;
        std::optional<FramePlace> place;
    };
    QList<Frame> frames_;
    int depth_ = 0;
    QList<Saved> saved_;
    QList<ListState> lists_;
    QHash<QString, QList<int>> counters_;
    QList<TableState> tables_;
    QStringList spans_;
    Resolved paragraphText_;
    QString mark_;
    QString firstMasterPage_;
    bool firstParagraph_ = true;
    bool breakAfter_ = false;
    bool endnote_ = false; // the note being read is an endnote
    bool inParagraph_ = false;
    bool atParagraphStart_ = false;
    bool lastWasSpace_ = false;
};

const QList<BodyWalker::ElementHandler> BodyWalker::kHandlers = {
    {&kText, u"p", &BodyWalker::paragraph},
    {&kText, u"h", &BodyWalker::paragraph},
    {&kText, u"span", &BodyWalker::span},
    {&kText, u"s", &BodyWalker::spaces},
    {&kText, u"tab", &BodyWalker::character},
    {&kText, u"line-break", &BodyWalker::character},
    {&kText, u"page-number", &BodyWalker::pageField},
    {&kText, u"page-count", &BodyWalker::pageField},
    {&kText, u"list", &BodyWalker::list},
    {&kText, u"list-item", &BodyWalker::listItem},
    {&kText, u"list-header", &BodyWalker::listItem},
    {&kText, u"note", &BodyWalker::note},
    {&kText, u"note-citation", &BodyWalker::noteCitation},
    {&kText, u"note-body", &BodyWalker::noteBody},
    {&kTable, u"table", &BodyWalker::table},
    {&kTable, u"table-column", &BodyWalker::tableColumn},
    {&kTable, u"table-row", &BodyWalker::tableRow},
    {&kTable, u"table-cell", &BodyWalker::tableCell},
    {&kTable, u"covered-table-cell", &BodyWalker::tableCell},
    {&kDraw, u"frame", &BodyWalker::frame},
    {&kDraw, u"text-box", &BodyWalker::textBox},
    {&kDraw, u"custom-shape", &BodyWalker::shape},
    {&kDraw, u"rect", &BodyWalker::shape},
    {&kDraw, u"ellipse", &BodyWalker::shape},
    {&kDraw, u"object", &BodyWalker::object},
    // Deleted text of tracked changes, comments, pictures and other content that is no text.
    {&kText, u"tracked-changes", &BodyWalker::skip},
    {&kText, u"sequence-decls", &BodyWalker::skip},
    {&kText, u"ruby-text", &BodyWalker::skip},
    {&kText, u"placeholder", &BodyWalker::skip}, // a prompt to type over, which is not printed
    {&kText, u"index-title-template", &BodyWalker::skip},
    {&kOffice, u"annotation", &BodyWalker::skip},
    {&kOffice, u"forms", &BodyWalker::skip},
    {&kOffice, u"font-face-decls", &BodyWalker::skip},
    {&kOffice, u"automatic-styles", &BodyWalker::skip},
    {&kOffice, u"styles", &BodyWalker::skip},
    {&kDraw, u"image", &BodyWalker::skip},
    {&kDraw, u"enhanced-geometry", &BodyWalker::skip},
    {&kDraw, u"object-ole", &BodyWalker::skip},
    {&kSvg, u"title", &BodyWalker::skip},
    {&kSvg, u"desc", &BodyWalker::skip},
};

// A story of a master page (header or footer) as a document of its own.
std::shared_ptr<QTextDocument> readStory(QXmlStreamReader& r, const Styles& styles)
{
    StyledTextBuilder story;
    if (!BodyWalker(r, styles, story).walk())
        return nullptr;
    return story.finish();
}

void readMasterPages(QXmlStreamReader& r, Styles& styles)
{
    while (r.readNextStartElement()) {
        if (r.namespaceUri() != kStyle || r.name() != u"master-page") {
            r.skipCurrentElement();
            continue;
        }
        const QString name = r.attributes().value(kStyle, QStringLiteral("name")).toString();
        if (styles.firstMasterPage.isEmpty())
            styles.firstMasterPage = name;
        styles.nextMasterPage.insert(
            name, r.attributes().value(kStyle, QStringLiteral("next-style-name")).toString());
        PageFurniture furniture;
        furniture.pageNumberFormat = styles.pageNumberFormats.value(
            r.attributes().value(kStyle, QStringLiteral("page-layout-name")).toString(),
            NumberFormat::Decimal);
        while (r.readNextStartElement()) {
            const QStringView n = r.name();
            const bool shown = r.attributes().value(kStyle, QStringLiteral("display")) != u"false";
            std::shared_ptr<QTextDocument>* slot = nullptr;
            if (r.namespaceUri() == kStyle) {
                slot = n == u"header"         ? &furniture.header
                       : n == u"footer"       ? &furniture.footer
                       : n == u"header-first" ? &furniture.firstHeader
                       : n == u"footer-first" ? &furniture.firstFooter
                       : n == u"header-left"  ? &furniture.evenHeader
                       : n == u"footer-left"  ? &furniture.evenFooter
                                              : nullptr;
            }
            if (!slot || !shown) {
                r.skipCurrentElement();
                continue;
            }
            *slot = readStory(r, styles);
        }
        styles.masterPages.insert(name, furniture);
    }
}

void readStylesPart(QXmlStreamReader& r, Styles& styles)
{
    // The root's children: office:font-face-decls, office:styles, office:automatic-styles,
    // office:master-styles.
    while (r.readNextStartElement()) {
        if (r.namespaceUri() == kOffice &&
            (r.name() == u"font-face-decls" || r.name() == u"styles" || r.name() == u"automatic-styles"))
            readStyleList(r, styles);
        else if (r.namespaceUri() == kOffice && r.name() == u"master-styles")
            readMasterPages(r, styles);
        else
            r.skipCurrentElement();
    }
}

} // namespace

Doc openDocument(const QByteArray& bytes)
{
    const auto zip = platform::ZipReader::open(bytes);
    if (!zip)
        return nullptr;
    const auto content = zip->read(QStringLiteral("content.xml"), kMaxPartBytes);
    if (!content)
        return nullptr;
    Styles styles;
    if (const auto common = zip->read(QStringLiteral("styles.xml"), kMaxPartBytes)) {
        QXmlStreamReader r(*common);
        guard(r);
        if (r.readNextStartElement())
            readStylesPart(r, styles);
    }
    QXmlStreamReader r(*content);
    guard(r);
    if (!r.readNextStartElement() || r.namespaceUri() != kOffice || r.name() != u"document-content")
        return nullptr;
    // content.xml: its own font faces and automatic styles, then office:body.
    while (r.readNextStartElement()) {
        if (r.namespaceUri() == kOffice && r.name() == u"body")
            break;
        if (r.namespaceUri() == kOffice &&
            (r.name() == u"font-face-decls" || r.name() == u"automatic-styles" || r.name() == u"styles"))
            readStyleList(r, styles);
        else
            r.skipCurrentElement();
    }
    if (r.hasError() || r.name() != u"body")
        return nullptr;
    StyledTextBuilder out;
    BodyWalker walker(r, styles, out);
    walker.setObjects([&zip](const QString& name) { return zip->read(name, kMaxPartBytes); });
    if (!walker.walk())
        return nullptr;
    auto doc = out.finish();
    if (styles.tabDistance && *styles.tabDistance > 0)
        setDefaultTabDistance(*doc, *styles.tabDistance);
    QString master =
        walker.firstMasterPage().isEmpty() ? QStringLiteral("Standard") : walker.firstMasterPage();
    if (!styles.masterPages.contains(master))
        master = styles.firstMasterPage;
    if (styles.masterPages.contains(master))
        setFurniture(*doc, masterFurniture(styles, master));
    return doc;
}

} // namespace OfficeCore::readers
