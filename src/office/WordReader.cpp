// WordprocessingML in its three containers: the Office Open XML package, the single-file package
// ("flat" XML) and the Word 2003 XML document. They share one vocabulary of paragraphs, runs and
// properties, so one walker reads them all; only the names of a few attributes differ.
#include "office/DocReaders.h"
#include "office/TextStyles.h"
#include "office/ZipReader.h"

#include <QHash>
#include <QXmlStreamReader>
#include <cmath>
#include <functional>

namespace OfficeCore::readers {
namespace {

// Namespaces are compared by these full URIs, never by prefix, because a document may bind any
// prefix to them.
const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kWStrict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");
const QString kWx = QStringLiteral("http://schemas.microsoft.com/office/word/2003/auxHint");
const QString kAml = QStringLiteral("http://schemas.microsoft.com/aml/2001/core");
const QString kMc = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");
const QString kPkg = QStringLiteral("http://schemas.microsoft.com/office/2006/xmlPackage");
const QString kDrawing = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString kRels = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// Elements from the three WordprocessingML namespaces count as one vocabulary, so the readers
// below first test the namespace here and then compare local names alone.
bool isW(QStringView ns)
{
    return ns == kW || ns == kW2003 || ns == kWStrict;
}

// The attribute with this local name in the WordprocessingML namespace (any of its versions).
QString wAttr(const QXmlStreamAttributes& attributes, QStringView local)
{
    // The result is empty both when the attribute is missing and when its value is empty; hasWAttr
    // tells the two apart. An attribute written without a prefix has no namespace in XML, so it is
    // not matched.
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
    // Only the four listed words switch a property off, in upper or lower case: a bare w:b is on,
    // val="0" is off, and an unknown word counts as on. An explicit off matters, since it cancels
    // an "on" inherited from a style.
    if (!hasWAttr(attributes, u"val"))
        return true;
    const QString v = wAttr(attributes, u"val").toLower();
    return !(v == u"0" || v == u"false" || v == u"off" || v == u"none");
}

// Converts twentieths of a point to points: "240" gives 12.0. A missing or unreadable number gives
// no value, so callers keep what they already have instead of storing zero.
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
    // Uses the same "@slot" notation as latin; Styles::font turns either into a real typeface
    // name.
    std::optional<QString> eastAsia;
    std::optional<double> points;
    // The switches have three states: unset leaves the outer level's answer, while a stated false
    // overrules a true from it.
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> hidden;
    std::optional<QColor> color; // an invalid colour: "auto", the standard text colour

    // Lays a more specific level on top of this one. Callers therefore go from the general to the
    // specific: defaults, paragraph style, character style, direct formatting.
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

using ParaProps = ParagraphLevel;

// A style as written, holding only its own settings. The base is kept by id and looked up on use,
// so a style may be based on one that is defined later.
struct Style {
    QString basedOn;
    RunProps run;
    ParaProps para;
};

struct Theme {
    QString minorLatin, majorLatin, minorEastAsia, majorEastAsia;
};

// Everything the body needs for formatting. It must be filled before the text that depends on it
// is walked, because the walker resolves styles as it meets the text.
struct Styles {
    RunProps defaultRun;
    ParaProps defaultPara;
    QHash<QString, Style> byId;
    // Stays empty when no style is marked as default; resolved() then returns a style with nothing
    // set.
    QString defaultParagraph;
    QString defaultCharacter;
    Theme theme;

    // A style with everything it inherits, followed along basedOn for at most 32 steps (a loop in
    // the chain ends there).
    Style resolved(const QString& id) const
    {
        // The base is put in front, so the list runs from the most general style to the requested
        // one. For Heading2 based on Heading1 based on Normal it is Normal, Heading1, Heading2,
        // and the later entries are applied over the earlier ones. The pointers refer into byId,
        // which does not change during this const call.
        QList<const Style*> chain;
        QString at = id;
        // Even when the limit cuts off a loop, the requested style remains last in the list, so
        // its own settings still win.
        while (!at.isEmpty() && chain.size() < 32) {
            const auto it = byId.constFind(at);
            // An unknown id ends the chain, but the styles found up to there still apply.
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

    // Resolves a stored font name: "Arial" is returned as it is, "@minorHAnsi" gives the theme's
    // minor Latin face and "@majorEastAsia" the major East Asian one. With eastAsian set, every
    // theme slot leads to an East Asian face. The result is empty when no font was stated or the
    // theme has none for that slot.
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
    // Each turn must leave the reader on the end tag of the child it handled. Without the skip at
    // the bottom, the next call would step into the child, or take the child's end for the end of
    // w:rPr.
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const QStringView n = r.name();
        if (!isW(r.namespaceUri())) {
            // The wx:font hint fills in only when no Latin font is known yet. A font named by
            // w:rFonts wins in either order, since a later w:rFonts overwrites the hint.
            if (r.namespaceUri() == kWx && n == u"font" && !p.latin)
                p.latin = a.value(kWx, QStringLiteral("val")).toString();
            r.skipCurrentElement();
            continue;
        }
        // Callers that read style definitions or defaults pass no styleId, and a w:rStyle found
        // there is ignored.
        if (n == u"rStyle" && styleId) {
            *styleId = wAttr(a, u"val");
        } else if (n == u"rFonts") {
            // A theme reference beats a literal name in the same element: asciiTheme="minorHAnsi"
            // with ascii="Arial" stores "@minorHAnsi". The ASCII attribute is tried before the one
            // for other Latin text, as only one Latin font is kept per run.
            for (const QStringView key : {QStringView(u"asciiTheme"), QStringView(u"hAnsiTheme")}) {
                const QString v = wAttr(a, key);
                if (!v.isEmpty()) {
                    p.latin = u'@' + v;
                    break;
                }
            }
            // Literal names are looked at only when no theme slot is stored. "h-ansi" is the Word
            // 2003 spelling of hAnsi, as "fareast" below is of eastAsia.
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
            // Single, double, wavy and other underline kinds are all reduced to a plain yes.
            p.underline = wAttr(a, u"val") != u"none";
        } else if (n == u"vanish") {
            p.hidden = onOff(a);
        } else if (n == u"sz") {
            // Sizes are in half points: "21" gives 10.5 points. Zero, negative and unreadable
            // sizes leave the field unset, so the size is inherited.
            if (const auto v = finiteNumber(wAttr(a, u"val")); v && *v > 0)
                p.points = *v / 2.0;
        } else if (n == u"color") {
            // "auto" is stored as an invalid colour, which differs from leaving the field unset:
            // it cancels a colour inherited from a style. Other values must be six hex digits,
            // such as "FF0000"; anything else is ignored and the inherited colour remains.
            const QString v = wAttr(a, u"val");
            if (v == u"auto")
                p.color = QColor();
            else if (v.size() == 6 && QColor::isValidColorName(u'#' + v))
                p.color = QColor(u'#' + v);
        }
        r.skipCurrentElement();
    }
}

// Reads a w:pPr. The paragraph's style name, when there is one, goes to *styleId.
void readParaProps(QXmlStreamReader& r, ParaProps& p, QString* styleId)
{
    // The reader is moved as in readRunProps. A w:rPr in here formats the paragraph mark, not the
    // text; it falls through to the skip at the bottom and so does not reach the runs.
    while (r.readNextStartElement()) {
        const auto a = r.attributes();
        const QStringView n = r.name();
        if (!isW(r.namespaceUri())) {
            r.skipCurrentElement();
            continue;
        }
        if (n == u"pStyle" && styleId) {
            *styleId = wAttr(a, u"val");
        } else if (n == u"jc") {
            // An alignment that is not listed leaves the field unset, and the style's alignment
            // stays in force.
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
            // The rule decides the unit of w:line. With "exact" or "atLeast" it is twentieths of a
            // point, so 360 means 18 points; otherwise, also when no rule is given, it is 240ths
            // of a line, so 360 means 150 percent.
            const QString rule = hasWAttr(a, u"lineRule") ? wAttr(a, u"lineRule") : wAttr(a, u"line-rule");
            if (const auto line = finiteNumber(wAttr(a, u"line")); line && *line > 0) {
                // The one line height that applies is merged through over(), the same path by
                // which a more specific level is laid over a general one, instead of being set in
                // p directly.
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
            // Both spellings of each side are accepted; if an element carries both, the second one
            // in the list wins.
            for (const QStringView key : {QStringView(u"left"), QStringView(u"start")})
                if (auto v = twipsAttr(a, key))
                    p.indentLeft = v;
            for (const QStringView key : {QStringView(u"right"), QStringView(u"end")})
                if (auto v = twipsAttr(a, key))
                    p.indentRight = v;
            for (const QStringView key : {QStringView(u"firstLine"), QStringView(u"first-line")})
                if (auto v = twipsAttr(a, key))
                    p.firstLineIndent = v;
            // A hanging indent is a negative first-line indent: hanging="360" gives -18 points. It
            // is read last, so it wins over firstLine when both are present.
            if (auto v = twipsAttr(a, u"hanging"))
                p.firstLineIndent = -*v;
        }
        r.skipCurrentElement();
    }
}

// Fills `styles` from a w:styles element on which the reader stands, and leaves the reader at its
// end. That lets it serve both a separate styles part and the styles written inside a Word 2003
// document.
void readStyles(QXmlStreamReader& r, Styles& styles)
{
    while (r.readNextStartElement()) {
        const QStringView n = r.name();
        if (!isW(r.namespaceUri())) {
            r.skipCurrentElement();
            continue;
        }
        if (n == u"docDefaults") {
            while (r.readNextStartElement()) {
                if (r.name() == u"rPrDefault" || r.name() == u"pPrDefault") {
                    // The defaults sit one level deeper than a style's properties, as in
                    // w:docDefaults/w:rPrDefault/w:rPr. Each nested loop ends at the end tag of
                    // its own element, which puts the loop around it back in step.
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
                if (!isW(r.namespaceUri()))
                    r.skipCurrentElement();
                else if (r.name() == u"basedOn") {
                    style.basedOn = wAttr(r.attributes(), u"val");
                    r.skipCurrentElement();
                } else if (r.name() == u"rPr")
                    readRunProps(r, style.run);
                else if (r.name() == u"pPr")
                    readParaProps(r, style.para, nullptr);
                else
                    r.skipCurrentElement();
            }
            // A style without an id cannot be referred to and is dropped, but only after its
            // content has been read, so the reader is already at its end tag.
            if (id.isEmpty())
                continue;
            // If several styles of one type are marked as default, the last one counts; likewise a
            // repeated id replaces the earlier definition.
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
            // An absent or empty name leaves the default font as it was.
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
    // The two pointers say which font group is being read. They are null outside a:majorFont and
    // a:minorFont, so that a:latin or a:ea elements elsewhere in the theme are ignored.
    QString* ea = nullptr;
    int depth = 0;
    // Unlike the other readers, this loop runs to the end of the input, not to the end of its
    // element. The reader cannot be used for anything else afterwards, so callers hand in one made
    // for this purpose.
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Nesting beyond the limit stops the reading; fonts found before that are kept.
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
                // The face for simplified Chinese (script "Hans") wins over a:ea in either order:
                // it overwrites what is there, while a:ea only fills an empty slot.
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

// Walks the body of a document and appends its paragraphs. `r` stands on the start of the element
// that holds the body (w:document, w:wordDocument); the walk ends at its end. Styles met on the way
// (the 2003 format keeps them inline) are read into `styles`.
class BodyWalker {
public:
    // Both references are kept, so the reader and the styles must outlive the walker.
    BodyWalker(QXmlStreamReader& r, Styles& styles) : r_(r), styles_(styles) {}

    bool walk(StyledTextBuilder& out)
    {
        // Must be set before the walk, because the callbacks write to it. Text is taken in
        // start(), from w:t and the inline elements, so the middle callback has nothing to do.
        out_ = &out;
        return walkElement(
            r_, [this] { return start(); }, [] {}, [this] { end(); });
    }

private:
    // Handles a start tag; true when the element was consumed to its end tag.
    bool start()
    {
        // Both are views into the reader's data and should not be used once it moves. Each branch
        // below that advances the reader therefore returns at once.
        const QStringView ns = r_.namespaceUri();
        const QStringView n = r_.name();
        if (ns == kMc && n == u"Fallback") {
            r_.skipCurrentElement(); // the Choice beside it says the same
            return true;
        }
        // Text deleted under change tracking in the 2003 format is dropped. Other annotations,
        // such as insertions, are not consumed, and the runs in them are read like any others.
        if (ns == kAml && n == u"annotation" &&
            r_.attributes().value(kW2003, QStringLiteral("type")) == u"Word.Deletion") {
            r_.skipCurrentElement();
            return true;
        }
        // Foreign elements are walked through, not skipped; this is how the content of
        // mc:AlternateContent and mc:Choice is reached.
        if (!isW(ns))
            return false;
        if (n == u"p") {
            // The paragraph is only prepared here. It is passed to the builder at its first text
            // or at its end tag, because w:pPr, which follows this tag, still has to set its
            // style.
            paraBegun_ = false;
            paraDirect_ = {};
            paraStyleId_ = styles_.defaultParagraph;
            return false;
        }
        if (n == u"pPr") {
            QString id;
            readParaProps(r_, paraDirect_, &id);
            if (!id.isEmpty())
                paraStyleId_ = id;
            return true;
        }
        if (n == u"r") {
            runDirect_ = {};
            runStyleId_ = styles_.defaultCharacter;
            runResolved_.reset();
            return false;
        }
        // Replaces the run's direct formatting and drops the resolved style, so the next text is
        // resolved anew with these properties.
        if (n == u"rPr") {
            runDirect_ = {};
            readRunProps(r_, runDirect_, &runStyleId_);
            runResolved_.reset();
            return true;
        }
        if (n == u"t") {
            append(r_.readElementText(QXmlStreamReader::SkipChildElements));
            return true;
        }
        // Styles kept inline affect only the paragraphs that come after them, since formatting is
        // resolved during the walk.
        if (n == u"styles") {
            readStyles(r_, styles_);
            return true;
        }
        if (n == u"fonts") {
            readFonts2003(r_, styles_);
            return true;
        }
        // A break becomes a line separator (U+2028) inside the same paragraph, not a new
        // paragraph. An empty string here means that the element is none of these.
        const QString inlineText = n == u"tab"                ? QStringLiteral("\t")
                                   : n == u"br" || n == u"cr" ? QString(QChar::LineSeparator)
                                   : n == u"noBreakHyphen"    ? QString(QChar(0x2011))
                                   : n == u"softHyphen"       ? QString(QChar::SoftHyphen)
                                                              : QString();
        if (!inlineText.isEmpty()) {
            // Inside w:tabs (paragraph properties) a w:tab is a tab stop, but w:pPr is read apart.
            append(inlineText);
            r_.skipCurrentElement();
            return true;
        }
        // Elements whose content is not body text: deleted or moved-away text, field codes,
        // graphics, property blocks, notes, headers and footers. Elements not listed, such as
        // tables, cells, hyperlinks and insertions, are walked through, so the paragraphs and runs
        // in them appear in document order.
        static const QStringList skipped = {
            QStringLiteral("del"),          QStringLiteral("delText"),   QStringLiteral("instrText"),
            QStringLiteral("delInstrText"), QStringLiteral("moveFrom"),  QStringLiteral("drawing"),
            QStringLiteral("pict"),         QStringLiteral("object"),    QStringLiteral("sectPr"),
            QStringLiteral("tblPr"),        QStringLiteral("trPr"),      QStringLiteral("tcPr"),
            QStringLiteral("tblGrid"),      QStringLiteral("sdtPr"),     QStringLiteral("docPr"),
            QStringLiteral("fldData"),      QStringLiteral("binData"),   QStringLiteral("lists"),
            QStringLiteral("footnotePr"),   QStringLiteral("endnotePr"), QStringLiteral("footnote"),
            QStringLiteral("endnote"),      QStringLiteral("hdr"),       QStringLiteral("ftr"),
        };
        if (skipped.contains(n)) {
            r_.skipCurrentElement();
            return true;
        }
        return false;
    }

    void end()
    {
        if (!isW(r_.namespaceUri()))
            return;
        if (r_.name() == u"p") {
            // A paragraph without any text has not been begun yet; beginning it here keeps empty
            // lines in the result.
            beginParagraph();
            paraBegun_ = false;
        } else if (r_.name() == u"r") {
            // Clears the run's formatting so that it cannot carry over to text outside a run.
            runDirect_ = {};
            runStyleId_ = styles_.defaultCharacter;
            runResolved_.reset();
        }
    }

    // Passes the paragraph to the builder once; repeated calls do nothing. The layers go on in the
    // order document defaults, style with its bases, direct properties, the later ones being the
    // stronger.
    void beginParagraph()
    {
        if (paraBegun_)
            return;
        Style s = styles_.resolved(paraStyleId_);
        ParaProps para = styles_.defaultPara;
        para.over(s.para);
        para.over(paraDirect_);
        const ParagraphStyle style = para.style();
        out_->beginParagraph(style);
        paraBegun_ = true;
        // The paragraph style also carries run properties. They are kept for append(), which needs
        // them for each run of the paragraph.
        paraRun_ = s.run;
    }

    void append(const QString& text)
    {
        if (text.isEmpty())
            return;
        // Has to come before the run is resolved, because it sets paraRun_ for this paragraph.
        // Empty text returns earlier and does not begin one.
        beginParagraph();
        // The style is worked out at the first text of a run and reused for the rest of it.
        // Example: if the paragraph style is bold and the run itself says w:b val="0", the direct
        // layer comes last and the text is not bold.
        if (!runResolved_) {
            RunProps p = styles_.defaultRun;
            p.over(paraRun_);
            p.over(styles_.resolved(runStyleId_).run);
            p.over(runDirect_);
            hidden_ = p.hidden.value_or(false);
            RunStyle s;
            s.latinFont = styles_.font(p.latin, false);
            s.eastAsiaFont = styles_.font(p.eastAsia, true);
            // The size used when no level states one.
            s.points = p.points.value_or(10);
            s.bold = p.bold.value_or(false);
            s.italic = p.italic.value_or(false);
            s.underline = p.underline.value_or(false);
            // For "auto", or when no colour is stated, the colour of RunStyle is left at its own
            // default.
            if (p.color && p.color->isValid())
                s.color = *p.color;
            runResolved_ = s;
        }
        // Hidden text is left out, but the paragraph holding it has already begun and so remains,
        // possibly empty.
        if (!hidden_)
            out_->addText(text, *runResolved_);
    }

    QXmlStreamReader& r_;
    Styles& styles_;
    StyledTextBuilder* out_ = nullptr;
    bool paraBegun_ = false;
    // Direct properties of the current paragraph, read from its w:pPr before its first text.
    ParaProps paraDirect_;
    QString paraStyleId_;
    RunProps paraRun_;
    RunProps runDirect_;
    QString runStyleId_;
    // Empty means that the run's formatting has changed or was not yet worked out. hidden_ is
    // computed together with it and is meaningful only while this is set.
    std::optional<RunStyle> runResolved_;
    bool hidden_ = false;
};

struct Relationship {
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
        // Not skipping the root is what lets the next call step into it and reach its children.
        if (r.name() == u"Relationships")
            continue;
        if (r.name() == u"Relationship") {
            const auto a = r.attributes();
            // A missing TargetMode means internal, so such a relationship is kept.
            if (a.value(QStringLiteral("TargetMode"))
                    .compare(QStringLiteral("External"), Qt::CaseInsensitive) != 0)
                out.append({a.value(QStringLiteral("Type")).toString(),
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
    // From folder "word", "styles.xml" becomes "word/styles.xml" and "../customXml/item1.xml"
    // becomes "customXml/item1.xml"; "/word/styles.xml" ignores the folder. A ".." with nothing
    // left to remove is dropped. The result has no leading slash, as the names inside the archive
    // are written.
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

// Only the end of the type is compared, because transitional and strict documents use different
// URI beginnings. The slash in the suffix makes it match a whole last segment. The first match in
// file order is used, and the result is empty when there is none.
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
    // `read` may stop early or run to the end; an XML error met by then makes the result false,
    // even if some data was already stored.
    read(r);
    return !r.hasError();
}

} // namespace

Doc officeOpenXml(const QByteArray& bytes)
{
    const auto zip = ZipReader::open(bytes);
    if (!zip)
        return nullptr;
    const auto packageRels = zip->read(QStringLiteral("_rels/.rels"), kMaxPartBytes);
    QString main = packageRels
                       ? partName({}, targetOfType(readRelationships(*packageRels), u"/officeDocument"))
                       : QString();
    // Covers a package whose relationships are missing, lack a main document or point to a part
    // that is not there.
    if (main.isEmpty() || !zip->contains(main))
        main = QStringLiteral("word/document.xml");
    const auto document = zip->read(main, kMaxPartBytes);
    if (!document)
        return nullptr;

    // For "word/document.xml" the folder is "word" and the relationships are in
    // "word/_rels/document.xml.rels"; for a part at the root the folder is empty and the name
    // starts with "_rels/".
    const QString folder = main.section(u'/', 0, -2);
    const QString relsName = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") +
                             main.section(u'/', -1) + QStringLiteral(".rels");
    QList<Relationship> rels;
    if (const auto xml = zip->read(relsName, kMaxPartBytes))
        rels = readRelationships(*xml);

    // The theme and the styles are optional: if one is missing or damaged, the text is still read
    // with whatever was collected. Their order does not matter, since theme slots are looked up
    // only when a run is resolved, but both must precede the body.
    Styles styles;
    const QString themeTarget = targetOfType(rels, u"/theme");
    if (!themeTarget.isEmpty()) {
        if (const auto xml = zip->read(partName(folder, themeTarget), kMaxPartBytes))
            readPart(*xml, [&](QXmlStreamReader& r) { readTheme(r, styles.theme); });
    }
    const QString stylesTarget = targetOfType(rels, u"/styles");
    if (!stylesTarget.isEmpty()) {
        if (const auto xml = zip->read(partName(folder, stylesTarget), kMaxPartBytes))
            readPart(*xml, [&](QXmlStreamReader& r) { readStyles(r, styles); });
    }

    StyledTextBuilder out;
    // readPart reports XML errors only; `ok` adds whether the root was a Word element and the walk
    // succeeded. Both must hold, or no document is returned.
    bool ok = false;
    if (!readPart(
            *document,
            [&](QXmlStreamReader& r) { ok = isW(r.namespaceUri()) && BodyWalker(r, styles).walk(out); }) ||
        !ok)
        return nullptr;
    return out.finish();
}

Doc wordXml(const QByteArray& bytes)
{
    QXmlStreamReader r(bytes);
    guard(r);
    if (!r.readNextStartElement())
        return nullptr;
    StyledTextBuilder out;
    Styles styles;
    // In the 2003 format fonts and styles are children of the same root, so the walker collects
    // them on its way and no earlier pass is needed.
    if (isW(r.namespaceUri()) && r.name() == u"wordDocument") {
        if (!BodyWalker(r, styles).walk(out))
            return nullptr;
        return out.finish();
    }
    if (r.namespaceUri() != kPkg || r.name() != u"package")
        return nullptr;

    // The single-file package: parts side by side, in any order. The theme and the styles are read
    // in a first pass, the document in a second.
    auto eachPart = [&bytes](const QString& wanted, const std::function<bool(QXmlStreamReader&)>& read) {
        // Each call parses the bytes again from the start, because the wanted part may come before
        // or after the one read last.
        QXmlStreamReader p(bytes);
        guard(p);
        while (!p.atEnd()) {
            if (p.readNext() != QXmlStreamReader::StartElement)
                continue;
            // Part names are compared in full, with the leading slash. Parts that do not match are
            // simply read past.
            if (p.namespaceUri() != kPkg || p.name() != u"part" ||
                p.attributes().value(kPkg, QStringLiteral("name")) != wanted)
                continue;
            while (p.readNextStartElement()) {
                // On success the reader stands on the root element of the part's own XML, which is
                // what the reading functions expect.
                if (p.namespaceUri() == kPkg && p.name() == u"xmlData" && p.readNextStartElement())
                    return read(p) && !p.hasError();
                p.skipCurrentElement();
            }
            return false;
        }
        return false;
    };
    // The results of this call and the next are ignored on purpose: without a theme or styles the
    // document can still be read, only with less formatting.
    eachPart(QStringLiteral("/word/theme/theme1.xml"), [&](QXmlStreamReader& p) {
        readTheme(p, styles.theme);
        return true;
    });
    eachPart(QStringLiteral("/word/styles.xml"), [&](QXmlStreamReader& p) {
        readStyles(p, styles);
        return true;
    });
    // This part is required: a missing document, a foreign root, a failed walk or an XML error
    // gives no result.
    if (!eachPart(QStringLiteral("/word/document.xml"), [&](QXmlStreamReader& p) {
            return isW(p.namespaceUri()) && BodyWalker(p, styles).walk(out);
        }))
        return nullptr;
    return out.finish();
}

} // namespace OfficeCore::readers
