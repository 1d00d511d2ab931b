#include "office/PdfWriter.h"

#include "office/OfficeFiles.h"
#include "office/PageFurniture.h"
#include "office/ParagraphPieces.h"
#include "office/PdfFontMaps.h"
#include "office/PdfPageDevice.h"
#include "office/PdfTextMap.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <cmath>

namespace OfficeCore {
namespace {

const QString kSansCjk = QStringLiteral("Noto Sans CJK SC");
const QString kSerifCjk = QStringLiteral("Noto Serif CJK SC");

bool hasCjk(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The installed family that stands in for a Chinese typeface of another system, by its style: Song,
// Fangsong, Kai and Ming faces are serif; Hei, Yahei, Dengxian and the like are sans serif. Empty for
// a typeface that is not Chinese.
QString chineseStandIn(const QString& family)
{
    static const char16_t* const serif[] = {u"宋",
                                            u"仿宋",
                                            u"楷",
                                            u"明",
                                            u"隶",
                                            u"魏",
                                            u"Song",
                                            u"Kai",
                                            u"Fang",
                                            u"Ming",
                                            u"LiSu",
                                            u"DFKai",
                                            u"Source Han Serif",
                                            u"Noto Serif SC",
                                            u"Noto Serif CJK",
                                            u"FZShu",
                                            u"FZXiaoBiao"};
    static const char16_t* const sans[] = {u"黑",
                                           u"雅黑",
                                           u"等线",
                                           u"圆",
                                           u"苹方",
                                           u"Hei",
                                           u"YaHei",
                                           u"DengXian",
                                           u"PingFang",
                                           u"Hiragino Sans GB",
                                           u"Source Han Sans",
                                           u"Noto Sans SC",
                                           u"Noto Sans CJK",
                                           u"JhengHei",
                                           u"YouYuan",
                                           u"Xihei"};
    const bool chinese = hasCjk(family);
    for (const char16_t* key : serif) {
        const QString k = QString::fromUtf16(key);
        if (family.contains(k, Qt::CaseInsensitive) && (chinese || !hasCjk(k)))
            return kSerifCjk;
    }
    for (const char16_t* key : sans) {
        const QString k = QString::fromUtf16(key);
        if (family.contains(k, Qt::CaseInsensitive))
            return kSansCjk;
    }
    return chinese ? kSansCjk : QString();
}

// Families as they will be drawn: installed ones stay; Chinese typefaces of other systems become the
// Noto CJK SC family of their style; other missing ones become what the font system would substitute,
// so that Latin text keeps a Latin face. The Simplified Chinese sans family closes every list, so CJK
// characters never fall to a Japanese or Korean variant.
class FamilyMap {
public:
    QStringList map(const QStringList& families)
    {
        QStringList out;
        for (const QString& family : families) {
            const QString mapped = one(family);
            if (!mapped.isEmpty() && !out.contains(mapped))
                out << mapped;
        }
        if (!out.contains(kSansCjk))
            out << kSansCjk;
        return out;
    }

    // Every family the map has handed out.
    QStringList used() const
    {
        QStringList out{kSansCjk};
        for (const QString& f : cache_)
            if (!out.contains(f))
                out << f;
        return out;
    }

private:
    QString one(const QString& family)
    {
        const auto it = cache_.constFind(family);
        if (it != cache_.constEnd())
            return *it;
        QString mapped = family;
        if (!QFontDatabase::hasFamily(family)) {
            mapped = chineseStandIn(family);
            if (mapped.isEmpty())
                mapped = QFontInfo(QFont(family)).family();
        }
        cache_.insert(family, mapped);
        return mapped;
    }

    QHash<QString, QString> cache_;
};

QStringList familiesOf(const QTextCharFormat& f, const QFont& fallback)
{
    QStringList families = f.fontFamilies().toStringList();
    if (families.isEmpty() && f.hasProperty(QTextFormat::FontFamily))
        families << f.stringProperty(QTextFormat::FontFamily);
    if (families.isEmpty())
        families = fallback.families().isEmpty() ? QStringList{fallback.family()} : fallback.families();
    return families;
}

// Maps every family of the document through `map`.
void mapFonts(QTextDocument& doc, FamilyMap& map)
{
    QFont base = doc.defaultFont();
    base.setFamilies(map.map(familiesOf(QTextCharFormat(), base)));
    doc.setDefaultFont(base);

    struct Change {
        int from;
        int length;
        QTextCharFormat format;
    };
    QList<Change> changes;
    QHash<QStringList, QStringList> seen;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat f = fragment.charFormat();
            if (!f.hasProperty(QTextFormat::FontFamilies) && !f.hasProperty(QTextFormat::FontFamily))
                continue; // the document's default, mapped above
            const QStringList families = familiesOf(f, base);
            auto known = seen.constFind(families);
            if (known == seen.constEnd())
                known = seen.insert(families, map.map(families));
            if (*known == families)
                continue;
            f.setFontFamilies(*known);
            changes.append({fragment.position(), fragment.length(), f});
        }
    }
    QTextCursor cursor(&doc);
    // One edit block, or every change would lay its whole paragraph out again.
    cursor.beginEditBlock();
    for (const Change& c : changes) {
        cursor.setPosition(c.from);
        cursor.setPosition(c.from + c.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
    cursor.endEditBlock();
}

// A document laid out for the writer: measured in its units (points at 72 dpi) while this lives, with
// no margin of its own.
class Laidout {
public:
    Laidout(QTextDocument& doc, QPaintDevice* device) : doc_(doc)
    {
        doc_.documentLayout()->setPaintDevice(device);
        doc_.setDocumentMargin(0);
    }
    ~Laidout() { doc_.documentLayout()->setPaintDevice(nullptr); }
    Laidout(const Laidout&) = delete;
    Laidout& operator=(const Laidout&) = delete;

private:
    QTextDocument& doc_;
};

// The lines of a laid-out document with its layout's origin for each (document coordinates).
struct DocLine {
    QTextBlock block;
    int line;
    QPointF origin;
};

// Calls `take` with every visible line of a laid-out document: its paragraph, its number there and
// its layout's origin (document coordinates).
template <typename Take> void forEachLine(const QTextDocument& doc, Take take)
{
    const QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!block.isVisible() || !lines)
            continue;
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (int i = 0; i < lines->lineCount(); ++i)
            take(DocLine{block, i, origin}, lines->lineAt(i));
    }
}

// Every line of a paged document, by the page it lies on (a line never crosses a page boundary), and
// the last page of each paragraph by its block number.
struct Pages {
    QList<QList<DocLine>> lines;
    QHash<int, int> lastOf;
};

Pages linesByPage(const QTextDocument& doc, double pageHeight, int pages)
{
    Pages out{QList<QList<DocLine>>(pages), {}};
    forEachLine(doc, [&](const DocLine& l, const QTextLine& line) {
        const int page = int(std::floor((l.origin.y() + line.y()) / pageHeight + 1e-6));
        if (page >= 0 && page < pages) {
            out.lines[page].append(l);
            out.lastOf[l.block.blockNumber()] = page;
        }
    });
    return out;
}

// Drawing a page shapes the text of each paragraph on it, which the layout did not keep; a paragraph
// that goes on to the next page keeps it until its last page is drawn, so it is shaped once.
void keepShapedOverPage(const Pages& pages, int page)
{
    int last = -1;
    for (const DocLine& l : pages.lines.at(page)) {
        if (l.block.blockNumber() != last) {
            last = l.block.blockNumber();
            l.block.layout()->setCacheEnabled(pages.lastOf.value(last) > page);
        }
    }
}

// The lines placed on a page, `offset` from document to page coordinates.
void place(const QList<DocLine>& lines, QPointF offset, QList<PlacedLine>& out)
{
    QHash<int, QString> texts;
    for (const DocLine& l : lines) {
        auto text = texts.find(l.block.fragmentIndex());
        if (text == texts.end())
            text = texts.insert(l.block.fragmentIndex(), l.block.text());
        out.append({l.block.layout()->lineAt(l.line), *text, l.origin + offset});
    }
}

// Headers and footers: each drawn half a margin off the page's top or bottom edge, at most a quarter
// of the page high. The body keeps its margins, or keeps a quarter margin off the tallest header and
// footer where they reach further in.
class Furniture {
public:
    Furniture(const PageFurniture* furniture, QPaintDevice* device, FamilyMap& fonts, double width,
              QSizeF page, double margin)
        : edge_(margin / 2), cap_((page.height() - margin) / 4), page_(page)
    {
        if (!furniture)
            return;
        QList<const QTextDocument*> seen;
        for (const auto& doc : {furniture->header, furniture->footer, furniture->firstHeader,
                                furniture->firstFooter, furniture->evenHeader, furniture->evenFooter}) {
            if (!doc || doc->isEmpty() || seen.contains(doc.get()))
                continue;
            seen.append(doc.get());
            mapFonts(*doc, fonts);
            laidout_.push_back(std::make_unique<Laidout>(*doc, device));
            doc->setTextWidth(width);
            const double height = std::min(doc->documentLayout()->documentSize().height(), cap_);
            const bool header =
                doc == furniture->header || doc == furniture->firstHeader || doc == furniture->evenHeader;
            (header ? headerHeight_ : footerHeight_) =
                std::max(header ? headerHeight_ : footerHeight_, height);
        }
        furniture_ = furniture;
    }

    double bodyTop(double margin) const
    {
        return headerHeight_ > 0 ? std::max(margin, edge_ + headerHeight_ + edge_ / 2) : margin;
    }
    double bodyBottom(double margin) const
    {
        const double bottom = page_.height() - margin;
        return footerHeight_ > 0 ? std::min(bottom, page_.height() - edge_ - footerHeight_ - edge_ / 2)
                                 : bottom;
    }

    // A header or footer with where its top lies on the page.
    struct Placed {
        const QTextDocument* doc = nullptr;
        double top = 0;
    };
    // The header of page `page` (1-based); no document where the page has none.
    Placed headerOf(int page) const
    {
        const QTextDocument* header = furniture_ ? furniture_->headerFor(page) : nullptr;
        return header && !header->isEmpty() ? Placed{header, edge_} : Placed{};
    }
    Placed footerOf(int page) const
    {
        const QTextDocument* footer = furniture_ ? furniture_->footerFor(page) : nullptr;
        if (!footer || footer->isEmpty())
            return {};
        const double height = std::min(footer->documentLayout()->documentSize().height(), cap_);
        return {footer, page_.height() - edge_ - height};
    }

    // The part of a header or footer that is drawn.
    double cap() const { return cap_; }

private:
    const PageFurniture* furniture_ = nullptr;
    std::vector<std::unique_ptr<Laidout>> laidout_;
    double edge_;
    double cap_;
    QSizeF page_;
    double headerHeight_ = 0;
    double footerHeight_ = 0;
};

// The lines of a header or footer that fit into `cap`.
QList<DocLine> furnitureLines(const QTextDocument& doc, double cap)
{
    QList<DocLine> out;
    forEachLine(doc, [&](const DocLine& l, const QTextLine& line) {
        if (l.origin.y() + line.y() + line.height() <= cap + 0.01)
            out.append(l);
    });
    return out;
}

} // namespace

std::optional<PdfPages> layoutPDF(QTextDocument& text, QSizeF pageSize, double margin)
{
    if (text.isEmpty())
        return std::nullopt;
    const double width = pageSize.width() - 2 * margin;
    if (width <= 0 || pageSize.height() - 2 * margin <= 0)
        return std::nullopt;

    FamilyMap fonts;
    mapFonts(text, fonts);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(pageSize, QPageSize::Point), QPageLayout::Portrait,
                                     QMarginsF(), QPageLayout::Point));
    keepParagraphsWide(text, &writer, width);
    splitLongParagraphs(text, &writer, width);
    const Laidout body(text, &writer);
    const Furniture furniture(OfficeCore::furniture(text), &writer, fonts, width, pageSize, margin);
    const double top = furniture.bodyTop(margin);
    const double height = furniture.bodyBottom(margin) - top;
    if (height <= 0)
        return std::nullopt;
    text.setPageSize(QSizeF(width, height));
    const int pages = std::min(text.pageCount(), kMaxPdfPages);
    if (pages < 1)
        return std::nullopt;
    const Pages lines = linesByPage(text, height, pages);

    QPainter writerPainter;
    if (!writerPainter.begin(&writer))
        return std::nullopt;
    TextMapRecorder recorder(&writer);
    PdfPageDevice device(writer, recorder);
    QPainter painter;
    if (!painter.begin(&device))
        return std::nullopt;
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    // Margins stay open to the sides for glyphs that overhang their line.
    const auto draw = [&](const QTextDocument& doc, QPointF at, double from, double to) {
        painter.save();
        painter.translate(at.x(), at.y() - from);
        context.clip = QRectF(-margin, from, width + 2 * margin, to - from);
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
    };
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage())
            return std::nullopt;
        QList<PlacedLine> placed;
        const QPointF bodyAt(margin, top);
        keepShapedOverPage(lines, page);
        place(lines.lines[page], bodyAt - QPointF(0, page * height), placed);
        QList<QRectF> areas{QRectF(bodyAt, QSizeF(width, height))};
        const Furniture::Placed header = furniture.headerOf(page + 1);
        const Furniture::Placed footer = furniture.footerOf(page + 1);
        for (const Furniture::Placed& part : {header, footer}) {
            if (part.doc) {
                place(furnitureLines(*part.doc, furniture.cap()), QPointF(margin, part.top), placed);
                areas.append(QRectF(margin, part.top, width, furniture.cap()));
            }
        }
        recorder.beginPage(placed, areas);
        // In reading order: a text extractor that follows the drawing gives header, body, footer.
        if (header.doc)
            draw(*header.doc, QPointF(margin, header.top), 0, furniture.cap());
        draw(text, bodyAt, page * height, (page + 1) * height);
        if (footer.doc)
            draw(*footer.doc, QPointF(margin, footer.top), 0, furniture.cap());
    }
    if (!painter.end() || !writerPainter.end())
        return std::nullopt;
    auto written = rewriteTextMaps(buffer.data(), recorder.fonts(), standIns(fonts.used()));
    if (!written)
        return std::nullopt;
    return PdfPages{std::move(*written), pages};
}

QString writePDF(QTextDocument& text, const QString& path, QSizeF pageSize, double margin)
{
    const auto pdf = layoutPDF(text, pageSize, margin);
    return pdf ? OfficeOps::writeStaged(path, pdf->pdf) : QString();
}

} // namespace OfficeCore
