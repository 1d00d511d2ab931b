// OpenDocument text: content.xml with its automatic styles, over the common styles of styles.xml.
// Bold, italic and size are kept per script: the "-asian" properties serve East-Asian characters.
#include "office/DocReaders.h"
#include "office/TextStyles.h"
#include "office/ZipReader.h"

#include <QHash>
#include <QXmlStreamReader>
#include <cmath>

namespace OfficeCore::readers {
namespace {

// Elements and attributes are matched by namespace URI, because a document is free to bind any
// prefix to these names.
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");

// A length ("12pt", "0.5cm", "4mm", "1in", "16px", "2pc") in points.
std::optional<double> points(QStringView text)
{
    // Factors assume 72 points and 96 pixels to the inch: "0.5cm" gives 0.5 * 72 / 2.54, about
    // 14.17, and "16px" gives 12.
    static const struct {
        const char16_t* unit;
        double factor;
    } units[] = {{u"pt", 1.0},  {u"cm", 72.0 / 2.54}, {u"mm", 72.0 / 25.4},
                 {u"in", 72.0}, {u"px", 0.75},        {u"pc", 12.0}};
    for (const auto& u : units) {
        if (text.endsWith(QStringView(u.unit))) {
            // Every unit in the table has two letters, so chopping two characters leaves the
            // number. A bare "12" or a percentage matches no unit and ends in nullopt.
            if (const auto v = finiteNumber(text.chopped(2)))
                return *v * u.factor;
        }
    }
    return std::nullopt;
}

// Returns the number before the sign and not a fraction: "150%" gives 150, so users of the value
// divide by 100 themselves.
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

    // Sizes are left out on purpose: a percentage only has meaning against the size reached so
    // far, which Resolved::apply() keeps beside these properties.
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

// One style as written. The parent is kept as a name and looked up only when text is resolved, so
// a style may be read before its parent.
struct OdfStyle {
    QString parent;
    TextProps text;
    ParaProps para;
};

// Both styles.xml and content.xml fill the same object, in that order, so a style of the second
// part replaces one with the same name and family.
struct Styles {
    QHash<QString, QString> fontFamilies; // font-face name → family
    TextProps defaultText;
    ParaProps defaultPara;
    // Paragraph and text styles have separate maps, so the same name in both families does not
    // collide.
    QHash<QString, OdfStyle> paragraph; // by name
    QHash<QString, OdfStyle> text;
};

// A name without a font-face entry is taken as the family itself. This matters because
// ScriptProps::font holds either a font-name or a font-family value. A quoted family loses its
// first and last character.
QString familyOf(const Styles& styles, const QString& fontName)
{
    QString family = styles.fontFamilies.value(fontName, fontName);
    if (family.size() >= 2 && (family.startsWith(u'\'') || family.startsWith(u'"')))
        family = family.mid(1, family.size() - 2);
    return family;
}

// Absent attributes leave their optional empty, which is how a style stays silent about a
// property; an explicit "normal" or "none" is stored as false instead.
void readTextProps(const QXmlStreamAttributes& a, TextProps& t)
{
    // Weights from 600 up count as bold: "700" is true, while "400" and "normal" are an explicit
    // false, unlike the nullopt of a missing attribute.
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
    // Skipping empty values makes the order of the calls below matter: font-family comes after
    // font-name and replaces it only when the attribute is present.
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
    // The length test lets "#rrggbb" through and drops values such as "transparent", which would
    // not give a text colour.
    if (color.size() == 7 && QColor::isValidColorName(color))
        t.color = QColor(color);
    if (a.value(kText, QStringLiteral("display")) == u"none")
        t.hidden = true;
}

void readParaProps(const QXmlStreamAttributes& a, ParaProps& p)
{
    const QStringView align = a.value(kFo, QStringLiteral("text-align"));
    // "start" follows the text direction as Natural, whereas "left" is fixed. An absent or unknown
    // value leaves the alignment unset.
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
    // Pairs each attribute with the member it fills, so another length needs only another row. A
    // percentage such as "10%" is no length for points() and leaves its member unset.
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
    const QStringView line = a.value(kFo, QStringLiteral("line-height"));
    ParaProps spacing;
    // At most one kind of line height is set: "150%" gives a percentage of 150 and "18pt" a fixed
    // height of 18. A word such as "normal" fits neither, so line-height-at-least is tried last.
    if (auto pc = percent(line))
        spacing.lineHeightPercent = pc;
    else if (auto pt = points(line))
        spacing.fixedLineHeight = pt;
    else if (auto pt = points(a.value(kStyle, QStringLiteral("line-height-at-least"))))
        spacing.minimumLineHeight = pt;
    p.over(spacing);
}

// Reads office:font-face-decls, office:styles or office:automatic-styles.
void readStyleList(QXmlStreamReader& r, Styles& styles)
{
    // readNextStartElement() returns false at the list's own end tag only if each child was
    // consumed whole. Every branch must therefore skip its element or read it to the end, or the
    // loop would go on inside it.
    while (r.readNextStartElement()) {
        const bool isStyle = r.namespaceUri() == kStyle;
        // A copy, because the inner loop moves the reader on to child elements while the family
        // and name are still needed after it.
        const auto a = r.attributes();
        if (isStyle && r.name() == u"font-face") {
            styles.fontFamilies.insert(a.value(kStyle, QStringLiteral("name")).toString(),
                                       a.value(kSvg, QStringLiteral("font-family")).toString());
            r.skipCurrentElement();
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
        // Ends on the style's end tag, so nothing is left to skip afterwards. Only attributes of
        // the direct children count; whatever is nested in them is passed over.
        while (r.readNextStartElement()) {
            if (r.namespaceUri() == kStyle && r.name() == u"text-properties")
                readTextProps(r.attributes(), style.text);
            else if (r.namespaceUri() == kStyle && r.name() == u"paragraph-properties")
                readParaProps(r.attributes(), style.para);
            r.skipCurrentElement();
        }
        if (isDefault) {
            // Only the paragraph family's defaults are kept, and a later default-style replaces
            // the earlier one whole, not property by property.
            if (family == u"paragraph") {
                styles.defaultText = style.text;
                styles.defaultPara = style.para;
            }
            continue;
        }
        const QString name = a.value(kStyle, QStringLiteral("name")).toString();
        // Styles of other families, such as table or graphic, are read past and dropped.
        if (family == u"paragraph")
            styles.paragraph.insert(name, style);
        else if (family == u"text")
            styles.text.insert(name, style);
    }
}

// The reader must stand on the root's start tag. An early return leaves it inside the child that
// ended the loop, so it cannot go on to that child's siblings.
void readStylesPart(QXmlStreamReader& r, Styles& styles)
{
    // The root's children: office:font-face-decls, office:styles, office:automatic-styles, ….
    while (r.readNextStartElement()) {
        if (r.namespaceUri() == kOffice &&
            (r.name() == u"font-face-decls" || r.name() == u"styles" || r.name() == u"automatic-styles"))
            readStyleList(r, styles);
        else
            return; // the body follows; the caller walks it
    }
}

// The chain of a named style, from the root ancestor down (at most 32 steps, so a loop ends).
QList<const OdfStyle*> chain(const QHash<QString, OdfStyle>& map, QString name)
{
    QList<const OdfStyle*> out;
    // An unknown name gives an empty list, and an unknown parent simply ends the chain there.
    while (!name.isEmpty() && out.size() < 32) {
        const auto it = map.constFind(name);
        if (it == map.constEnd())
            break;
        // Prepending puts ancestors first, so the style itself is applied last and has the final
        // word: P1 with parent Standard gives Standard, P1. The pointers lead into the hash and
        // hold only while it is not modified.
        out.prepend(&*it);
        name = it->parent;
    }
    return out;
}

// The resolved attributes at one point of the text: size percentages apply to the inherited size.
struct Resolved {
    // Its size strings stay unset, since over() does not carry them; the two numbers below hold
    // the sizes in points.
    TextProps text;
    // In effect until a default or named style gives a usable size.
    double westernSize = 12;
    double asianSize = 12;

    // Call it once per style, from the root ancestor to the innermost span, as percentages build
    // on the sizes left by the call before.
    void apply(const TextProps& t)
    {
        text.over(t);
        auto size = [](double& current, const std::optional<QString>& given) {
            if (!given)
                return;
            // "150%" on 12 gives 18, and a second "150%" inside it gives 27. Zero, negative and
            // unreadable sizes leave the current one unchanged.
            if (auto pt = points(*given); pt && *pt > 0)
                current = *pt;
            else if (auto pc = percent(*given); pc && *pc > 0)
                current = current * *pc / 100.0;
        };
        size(westernSize, t.western.size);
        size(asianSize, t.asian.size);
    }
};

// Turns the body into builder calls: start() opens paragraphs and spans, text() and append() feed
// addRun(), and end() closes what was opened. The reader, styles and builder are held by reference
// and must outlive the walker.
class BodyWalker {
public:
    BodyWalker(QXmlStreamReader& r, const Styles& styles, StyledTextBuilder& out)
        : r_(r), styles_(styles), out_(out)
    {
    }

    bool walk()
    {
        return walkElement(
            r_, [this] { return start(); },
            [this] {
                // White space between block elements lies outside any paragraph and is dropped
                // here.
                if (inParagraph_)
                    text(r_.text());
            },
            [this] { end(); });
    }

private:
    // Returns true when the element has already been consumed up to its end tag, and false when
    // the walk should descend into it.
    bool start()
    {
        const QStringView ns = r_.namespaceUri();
        const QStringView n = r_.name();
        const auto a = r_.attributes();
        if (ns == kText && (n == u"p" || n == u"h")) {
            beginParagraph(a.value(kText, QStringLiteral("style-name")).toString());
            return false;
        }
        if (ns == kText && n == u"span") {
            // A span without a style name still pushes an empty string. It resolves to no style,
            // but end() pops one entry per span, so leaving it out would remove an outer span's
            // entry.
            spans_.append(a.value(kText, QStringLiteral("style-name")).toString());
            return false;
        }
        if (ns == kText && n == u"s") {
            bool ok = false;
            const int count = a.value(kText, QStringLiteral("c")).toInt(&ok);
            // A missing or unreadable count means one blank. The clamp bounds what a document can
            // ask for: 5 gives five blanks, 0 gives one and 5000 gives 1000.
            append(QString(ok ? std::clamp(count, 1, 1000) : 1, u' '));
            r_.skipCurrentElement();
            return true;
        }
        if (ns == kText && (n == u"tab" || n == u"line-break")) {
            // The line separator breaks the line without starting a new paragraph, so the
            // paragraph's style goes on.
            append(n == u"tab" ? QStringLiteral("\t") : QString(QChar::LineSeparator));
            r_.skipCurrentElement();
            return true;
        }
        // Deleted text of tracked changes, notes, comments, frames and other non-flow content.
        const bool skip =
            (ns == kText && (n == u"tracked-changes" || n == u"note" || n == u"sequence-decls" ||
                             n == u"ruby-text" || n == u"index-title-template")) ||
            (ns == kOffice && (n == u"annotation" || n == u"forms" || n == u"font-face-decls" ||
                               n == u"automatic-styles" || n == u"styles")) ||
            (ns == kTable && (n == u"table-columns" || n == u"table-column")) || n == u"frame" ||
            n == u"custom-shape";
        // A note holds paragraphs of its own. If they were walked, their end would clear
        // inParagraph_ and the spans, and the rest of the surrounding paragraph would be lost.
        if (skip) {
            r_.skipCurrentElement();
            return true;
        }
        // Lists, sections, links and tables are simply descended into, so paragraphs in table
        // cells come out as ordinary ones in document order.
        return false;
    }

    void end()
    {
        const QStringView ns = r_.namespaceUri();
        const QStringView n = r_.name();
        if (ns == kText && (n == u"p" || n == u"h")) {
            inParagraph_ = false;
            spans_.clear();
        } else if (ns == kText && n == u"span" && !spans_.isEmpty()) {
            spans_.removeLast();
        }
    }

    void beginParagraph(const QString& styleName)
    {
        // The paragraph's text properties are resolved once here, with the document defaults below
        // the style chain, and addRun() then adds just the spans. An unknown style name leaves the
        // defaults.
        paragraphText_ = Resolved{};
        paragraphText_.apply(styles_.defaultText);
        ParaProps para = styles_.defaultPara;
        for (const OdfStyle* s : chain(styles_.paragraph, styleName)) {
            paragraphText_.apply(s->text);
            para.over(s->para);
        }
        const ParagraphStyle style = para.style();
        out_.beginParagraph(style);
        inParagraph_ = true;
        atParagraphStart_ = true;
        lastWasSpace_ = false;
    }

    // Characters of the document: runs of white space are one blank, and none opens a paragraph.
    void text(QStringView raw)
    {
        QString collapsed;
        collapsed.reserve(raw.size());
        for (const QChar c : raw) {
            const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
            if (space) {
                // The flags are members because one paragraph's characters arrive in several
                // pieces: "a " followed by " b" from the next span gives "a b" with a single
                // blank.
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
        // Literal text counts as content, so a blank right after a tab is kept, even at the
        // beginning of a paragraph.
        atParagraphStart_ = false;
        lastWasSpace_ = false;
        addRun(literal);
    }

    void addRun(const QString& run)
    {
        if (run.isEmpty())
            return;
        // Works on a copy, so a span's properties end with the span. Spans are applied from the
        // outermost to the innermost, which lets the inner one win and percentages multiply.
        Resolved at = paragraphText_;
        for (const QString& span : spans_) {
            for (const OdfStyle* s : chain(styles_.text, span))
                at.apply(s->text);
        }
        // Tested after all layers are applied, since the paragraph's style or any open span may
        // hide the run.
        if (at.text.hidden.value_or(false))
            return;
        RunStyle western;
        western.latinFont = at.text.western.font ? familyOf(styles_, *at.text.western.font) : QString();
        western.eastAsiaFont = at.text.asian.font ? familyOf(styles_, *at.text.asian.font) : QString();
        western.underline = at.text.underline.value_or(false);
        if (at.text.color)
            western.color = *at.text.color;
        // Copied at this point because fonts, underline and colour are shared by both scripts;
        // size, bold and italic differ and are set on each one below.
        RunStyle asian = western;
        western.points = at.westernSize;
        western.bold = at.text.western.bold.value_or(false);
        western.italic = at.text.western.italic.value_or(false);
        asian.points = at.asianSize;
        asian.bold = at.text.asian.bold.value_or(false);
        asian.italic = at.text.asian.italic.value_or(false);
        out_.addText(run, western, asian);
    }

    QXmlStreamReader& r_;
    const Styles& styles_;
    StyledTextBuilder& out_;
    // Style names of the open spans, outermost first.
    QStringList spans_;
    Resolved paragraphText_;
    bool inParagraph_ = false;
    bool atParagraphStart_ = false;
    bool lastWasSpace_ = false;
};

} // namespace

// Returns null when the archive or content.xml cannot be read, the root or body is not as
// expected, or the walk fails.
Doc openDocument(const QByteArray& bytes)
{
    const auto zip = ZipReader::open(bytes);
    if (!zip)
        return nullptr;
    const auto content = zip->read(QStringLiteral("content.xml"), kMaxPartBytes);
    if (!content)
        return nullptr;
    Styles styles;
    // Optional part: without it, the text relies on the styles of content.xml and the built-in
    // defaults. It must be read first, so that content.xml can replace entries.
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
        // Leaves the reader on the body's start tag, which is where BodyWalker begins.
        if (r.namespaceUri() == kOffice && r.name() == u"body")
            break;
        if (r.namespaceUri() == kOffice &&
            (r.name() == u"font-face-decls" || r.name() == u"automatic-styles" || r.name() == u"styles"))
            readStyleList(r, styles);
        else
            r.skipCurrentElement();
    }
    // The loop also ends when the root closes without a body; the reader then stands on
    // document-content and the name test catches it.
    if (r.hasError() || r.name() != u"body")
        return nullptr;
    StyledTextBuilder out;
    if (!BodyWalker(r, styles, out).walk())
        return nullptr;
    return out.finish();
}

} // namespace OfficeCore::readers
