/*
 * Turns styled text into the XML parts of a Word package, held as strings, and zips them in
 * memory. docxPackage drives the work: it walks the document's blocks, docxParagraph turns each
 * into a w:p element, and runProperties describes the formatting of each run inside it. Text and
 * typeface names pass through esc on their way into the markup, and each part gets its XML
 * declaration from part. writeDOCX puts the finished bytes on disk. No state is kept between
 * calls.
 */
#include "documents/DocxWriter.h"

#include "documents/OfficeFiles.h"
#include "documents/Zip.h"

#include <QTextFragment>
#include <cmath>

namespace OfficeCore {
namespace {

const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
// Ends in a slash because relationships appends the last word of the type, such as "styles".
const QString kRelationshipType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// The body must come without an XML declaration of its own, since one is put in front here.
QString part(const QString& body)
{
    return QString::fromUtf16(kXmlDeclaration) + body;
}

// The mask strips vertical and other flags first, so AlignRight | AlignVCenter still compares
// equal to AlignRight. Left, unset and mixed horizontal flags give an empty string, which
// docxParagraph turns into an empty w:pPr.
QString alignmentElement(Qt::Alignment alignment)
{
    const Qt::Alignment h =
        alignment & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    if (h == Qt::AlignRight)
        return QStringLiteral("<w:jc w:val=\"right\"/>");
    if (h == Qt::AlignHCenter)
        return QStringLiteral("<w:jc w:val=\"center\"/>");
    // WordprocessingML calls justified text "both".
    if (h == Qt::AlignJustify)
        return QStringLiteral("<w:jc w:val=\"both\"/>");
    return {};
}

// Six upper-case hex digits without "#", as w:color takes them: red 255, green 128, blue 0 gives
// FF8000. The clamp matters for extended RGB colours, whose components may lie outside 0 to 1 and
// would otherwise break the two-digit width.
QString hexColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    auto component = [](float v) { return int(std::round(std::clamp(double(v), 0.0, 1.0) * 255.0)); };
    return QStringLiteral("%1%2%3")
        .arg(component(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The run properties, in the order the schema demands (rFonts, b, i, color, sz, szCs, u); strict
// word processors drop properties out of order.
QString runProperties(const QTextCharFormat& f)
{
    QString out;
    QString family;
    const QStringList families = f.fontFamilies().toStringList();
    // Only the first family of the list is written; the single-name property is consulted when the
    // list is empty.
    if (!families.isEmpty())
        family = families.first();
    else if (f.hasProperty(QTextFormat::FontFamily))
        family = f.stringProperty(QTextFormat::FontFamily);
    // Tested after escaping, so a name made up only of characters esc drops yields no w:rFonts
    // with empty attributes.
    if (!esc(family).isEmpty())
        out += QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\"/>").arg(esc(family));
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold)
        out += QStringLiteral("<w:b/>");
    if (f.fontItalic())
        out += QStringLiteral("<w:i/>");
    // A colour with all three components at 0.95 or above is left out, and the run takes the
    // default colour: F2F2F2 (242/255, about 0.949) is written, F3F3F3 (about 0.953) is not.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
        const QColor rgb = f.foreground().color().toRgb();
        if (rgb.redF() < 0.95f || rgb.greenF() < 0.95f || rgb.blueF() < 0.95f)
            out += QStringLiteral("<w:color w:val=\"%1\"/>").arg(hexColor(rgb));
    }
    // Word counts sizes in half points: 10.5 pt becomes 21, and 11.25 pt rounds from 22.5 to 23. A
    // run without a point size falls back to the default in stylesPart.
    if (f.hasProperty(QTextFormat::FontPointSize) && 2 * f.fontPointSize() > 0) {
        const auto halfPoints = qint64(std::round(2 * f.fontPointSize()));
        out += QStringLiteral("<w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/>").arg(halfPoints);
    }
    // Wavy, dotted and other underline styles all come out as a single line.
    if (f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline)
        out += QStringLiteral("<w:u w:val=\"single\"/>");
    return out;
}

// Defaults for whatever runs and paragraphs leave unsaid: size 21 is 10.5 pt, 120 twentieths of a
// point is 6 pt after a paragraph, and 276 under the "auto" rule, counted in 240ths of a line, is
// 1.15 lines.
QString stylesPart()
{
    return part(
        QStringLiteral("<w:styles xmlns:w=\"") + kWordNs +
        QStringLiteral("\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" "
                       "w:hAnsi=\"Calibri\" w:eastAsia=\"宋体\" w:cs=\"Calibri\"/><w:sz w:val=\"21\"/>"
                       "<w:szCs w:val=\"21\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
                       "w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
                       "</w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                       "<w:name w:val=\"Normal\"/><w:qFormat/></w:style></w:styles>"));
}

// Holds exactly one relationship, hence the fixed rId1. The target is relative to the folder of
// the part that owns the relationships, so "styles.xml" for word/document.xml means
// word/styles.xml. Both arguments go in unescaped and must already be fit for an attribute.
QString relationships(const QString& type, const QString& target)
{
    return part(QStringLiteral(
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"") +
                kRelationshipType + type + QStringLiteral("\" Target=\"") + target +
                QStringLiteral("\"/></Relationships>"));
}

} // namespace

QString esc(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is copied whole and the index moved past its second half; this has to come
        // before the surrogate test below, which would drop both halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate())
            continue; // unpaired
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&apos;");
            break;
        case u'\t':
        case u'\n':
        case u'\r':
            out += c;
            break;
        case 0xFFFE:
        case 0xFFFF:
            break;
        default:
            if (c.unicode() >= 0x20)
                out += c;
        }
    }
    return out;
}

QString docxParagraph(const QTextBlock& block)
{
    // A block's length counts its separator, so 1 means no text. Such a paragraph is written
    // without its alignment.
    if (block.length() <= 1)
        return QStringLiteral("<w:p><w:pPr/></w:p>");
    const QString jc = alignmentElement(block.blockFormat().alignment());
    QString out = QStringLiteral("<w:p>") +
                  (jc.isEmpty() ? QStringLiteral("<w:pPr/>")
                                : QStringLiteral("<w:pPr>") + jc + QStringLiteral("</w:pPr>"));
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QString text = fragment.text();
        if (text.isEmpty())
            continue;
        const QString properties = runProperties(fragment.charFormat());
        out += QStringLiteral("<w:r>");
        if (!properties.isEmpty())
            out += QStringLiteral("<w:rPr>") + properties + QStringLiteral("</w:rPr>");
        // Without xml:space="preserve", spaces at the edges of a run could be lost, joining words
        // where the formatting changes.
        out += QStringLiteral("<w:t xml:space=\"preserve\">") + esc(text) + QStringLiteral("</w:t></w:r>");
    }
    return out + QStringLiteral("</w:p>");
}

QByteArray docxPackage(const QTextDocument& text)
{
    QString body;
    if (text.isEmpty()) {
        body = QStringLiteral("<w:p/>");
    } else {
        // Block order also passes through table cells, so their text comes out as ordinary
        // paragraphs. For "a" followed by a separator, the empty last block is skipped and one
        // paragraph is written.
        for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
            // A separator at the very end opens no further paragraph.
            if (!block.next().isValid() && block.length() <= 1 && block != text.begin())
                break;
            body += docxParagraph(block);
        }
    }
    Zip::Builder zip;
    // Part names here start with a slash, the archive's entry names do not. A part with a content
    // type of its own needs an Override beside its zip.add.
    zip.add(
        QStringLiteral("[Content_Types].xml"),
        part(QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                            "<Default Extension=\"rels\" "
                            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                            "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                            "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>")));
    zip.add(QStringLiteral("_rels/.rels"),
            relationships(QStringLiteral("officeDocument"), QStringLiteral("word/document.xml")));
    // The section properties must be the last child of w:body. Measures are twentieths of a point:
    // 11906 by 16838 is 210 by 297 mm, and 1134 is 2 cm.
    zip.add(QStringLiteral("word/document.xml"),
            part(QStringLiteral("<w:document xmlns:w=\"") + kWordNs + QStringLiteral("\"><w:body>") + body +
                 QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" "
                                "w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"851\" "
                                "w:footer=\"992\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>")));
    zip.add(QStringLiteral("word/styles.xml"), stylesPart());
    zip.add(QStringLiteral("word/_rels/document.xml.rels"),
            relationships(QStringLiteral("styles"), QStringLiteral("styles.xml")));
    // A failed build becomes an empty array, which writeDOCX takes as failure before it touches
    // the disk.
    return zip.build().value_or(QByteArray());
}

QString writeDOCX(const QTextDocument& text, const QString& path)
{
    const QByteArray package = docxPackage(text);
    return package.isEmpty() ? QString() : OfficeOps::writeStaged(path, package);
}

} // namespace OfficeCore
