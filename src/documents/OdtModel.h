#pragma once

#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"
#include "documents/XmlTextReaders.h"

#include <QHash>
#include <QXmlStreamReader>
#include <optional>

// What the parts of the OpenDocument text reader share: the namespaces, lengths, the text,
// paragraph and graphic properties of a style, list styles, and the styles of a document with its
// master pages. The reader's files are OdtStyles.cpp (styles), the walker of a story (OdtWalker.h)
// and OdtReader.cpp (the package, its master pages and their headers and footers).
namespace OfficeCore::readers::odf {

inline const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
inline const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
inline const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
inline const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
inline const QString kSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
inline const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
inline const QString kDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
inline const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");

// A length ("12pt", "0.5cm", "4mm", "1in", "16px", "2pc") in points.
std::optional<double> points(QStringView text);
// A percentage ("80%") as its number.
std::optional<double> percent(QStringView text);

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

// A format of page and list numbers as style:num-format gives it ("1", "a", "I", "一", …).
NumberFormat numberFormat(QStringView v);

// The family of a font face by its name in the font-face declarations (the name itself when none).
QString familyOf(const Styles& styles, const QString& fontName);

// Reads office:font-face-decls, office:styles or office:automatic-styles.
void readStyleList(QXmlStreamReader& r, Styles& styles);

// The chain of a named style, from the root ancestor down (at most 32 steps, so a loop ends).
QList<const OdfStyle*> chain(const QHash<QString, OdfStyle>& map, const QString& name);

// The resolved attributes at one point of the text: size percentages apply to the inherited size.
struct Resolved {
    TextProps text;
    double westernSize = 12;
    double asianSize = 12;

    void apply(const TextProps& t);
};

// The headers and footers of a section that begins with a page of master page `name`: where the
// pages after the first take another master page, that one's, with the first page's own.
PageFurniture masterFurniture(const Styles& styles, const QString& name);

} // namespace OfficeCore::readers::odf
