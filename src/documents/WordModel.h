#pragma once

#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"
#include "documents/XmlTextReaders.h"

#include <QHash>
#include <QXmlStreamReader>
#include <functional>
#include <memory>
#include <optional>

// What the parts of the WordprocessingML reader share: the namespaces and attributes of the
// vocabulary, run and paragraph properties as each level of the style hierarchy states them, the
// styles, the lists, and what a document shares between its stories. The reader's files are
// WordStyles.cpp (styles, theme and properties), WordNumbering.cpp (lists), the walker of a story
// (WordWalker.h) and WordReader.cpp (the containers: package, relationships, single-file package).
namespace OfficeCore::readers::wordml {

inline const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QString kWStrict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
inline const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");
inline const QString kWx = QStringLiteral("http://schemas.microsoft.com/office/word/2003/auxHint");
inline const QString kAml = QStringLiteral("http://schemas.microsoft.com/aml/2001/core");
inline const QString kMc = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");
inline const QString kPkg = QStringLiteral("http://schemas.microsoft.com/office/2006/xmlPackage");
inline const QString kDrawing = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
inline const QString kChartNs = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/chart");
inline const QString kWp =
    QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
inline const QString kVml = QStringLiteral("urn:schemas-microsoft-com:vml");
inline const QString kRelNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
inline const QString kRelNsStrict = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");

bool isW(QStringView ns);

// Reads on to the next child element in the WordprocessingML namespace (any of its versions),
// passing over the others whole; false at the end of the parent.
bool readNextWElement(QXmlStreamReader& r);

// The attribute with this local name in the WordprocessingML namespace (any of its versions).
QString wAttr(const QXmlStreamAttributes& attributes, QStringView local);
bool hasWAttr(const QXmlStreamAttributes& attributes, QStringView local);

// An on/off property: present without a value means on.
bool onOff(const QXmlStreamAttributes& attributes);

// A length in twentieths of a point, in points; nothing where the attribute is missing or no number.
std::optional<double> twipsAttr(const QXmlStreamAttributes& a, QStringView local);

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

struct Style {
    QString basedOn;
    RunProps run;
    ParaProps para;
    std::optional<TableLook::Rules> tableRules; // a table style's borders
};

// The borders of a table (w:tblBorders) as rules: each side's width, w:sz in eighths of a point; a
// border of "none" or "nil" draws nothing.
TableLook::Rules readTableBorders(QXmlStreamReader& r);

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
    Style resolved(const QString& id) const;
    // The borders of a table style, or of the style it is based on.
    std::optional<TableLook::Rules> tableRules(const QString& id) const;
    // The typeface a run's font names: a theme font slot ("@minorHAnsi") stands for the theme's.
    QString font(const std::optional<QString>& name, bool eastAsian) const;
};

// Reads a w:rPr. The run's character style, when there is one, goes to *styleId.
void readRunProps(QXmlStreamReader& r, RunProps& p, QString* styleId = nullptr);

// Reads a w:pPr. The paragraph's style name, when there is one, goes to *styleId; a section's
// properties that end with the paragraph go to `section`, which reads them to their end.
void readParaProps(QXmlStreamReader& r, ParaProps& p, QString* styleId,
                   const std::function<void()>& section = {});

// Reads w:styles (a part of the package, or inline in the 2003 format).
void readStyles(QXmlStreamReader& r, Styles& styles);

// The 2003 format keeps its document-wide fonts in w:fonts/w:defaultFonts.
void readFonts2003(QXmlStreamReader& r, Styles& styles);

// Reads the theme's font scheme: the typefaces a theme font slot stands for.
void readTheme(QXmlStreamReader& r, Theme& theme);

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
    QString next(int numId, int lvl);
};

// A format of numbers as the vocabulary names it ("lowerRoman", "chineseCounting", …).
NumberFormat numberFormat(QStringView v);

// Reads w:numbering, or w:lists of the 2003 format.
void readNumbering(QXmlStreamReader& r, Numbering& numbering);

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
QList<bool> sectionsOnNewPage(const QByteArray& xml);

// Reads the document settings (w:settings, or w:docPr of the 2003 format) that matter on a page.
void readSettings(QXmlStreamReader& r, Context& ctx);

} // namespace OfficeCore::readers::wordml
