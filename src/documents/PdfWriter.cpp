#include "documents/PdfWriter.h"

#include "documents/OfficeFiles.h"
#include "documents/PageFields.h"
#include "documents/PageFrames.h"
#include "documents/PageFurniture.h"
#include "documents/ParagraphPieces.h"
#include "documents/PdfFontMaps.h"
#include "documents/PdfPageDevice.h"
#include "documents/PdfTextMap.h"
#include "documents/TabStops.h"
#include "documents/TableWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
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
// no margin of its own and the seams of its tables hidden.
class Laidout {
public:
    Laidout(QTextDocument& doc, QPaintDevice* device) : doc_(doc)
    {
        hideTableSeams(doc_);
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
// footer where they reach further in. A page takes the furniture of the section its first line
// belongs to.
class Furniture {
public:
    Furniture(const QTextDocument& body, QPaintDevice* device, FamilyMap& fonts, double width, QSizeF page,
              double margin)
        : sections_(sections(body)), edge_(margin / 2), cap_((page.height() - margin) / 4), page_(page)
    {
        QList<const QTextDocument*> seen;
        for (const SectionFurniture& section : std::as_const(sections_)) {
            const PageFurniture& f = *section.furniture;
            for (const auto& doc :
                 {f.header, f.footer, f.firstHeader, f.firstFooter, f.evenHeader, f.evenFooter}) {
                if (!doc || !shows(doc.get()) || seen.contains(doc.get()))
                    continue;
                seen.append(doc.get());
                stories_.append(doc.get());
                mapFonts(*doc, fonts);
                laidout_.push_back(std::make_unique<Laidout>(*doc, device));
                applyTabStops(*doc, device);
                doc->setTextWidth(width);
                fillLeaders(*doc, device);
                const double height = std::min(doc->documentLayout()->documentSize().height(), cap_);
                const bool header = doc == f.header || doc == f.firstHeader || doc == f.evenHeader;
                double& tallest = header ? headerHeight_ : footerHeight_;
                tallest = std::max(tallest, height);
            }
        }
    }

    // Takes the sections' starts anew, after edits of the body.
    void settle(const QTextDocument& body) { sections_ = sections(body); }

    // Every header and footer that is drawn.
    const QList<QTextDocument*>& stories() const { return stories_; }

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

    // The section that holds a position of the body; -1 before the first with furniture.
    int sectionAt(int position) const
    {
        int found = -1;
        for (int i = 0; i < sections_.size() && sections_[i].start <= position; ++i)
            found = i;
        return found;
    }

    // A header or footer with where its top lies on the page.
    struct Placed {
        const QTextDocument* doc = nullptr;
        double top = 0;
    };
    // The header and footer of page `page` (1-based) of section `section`; no document where the
    // page has none.
    Placed headerOf(int section, int page, bool first) const
    {
        const PageFurniture* f = section >= 0 ? sections_[section].furniture : nullptr;
        const QTextDocument* header = f ? f->headerFor(page, first) : nullptr;
        return shows(header) ? Placed{header, edge_} : Placed{};
    }
    Placed footerOf(int section, int page, bool first) const
    {
        const PageFurniture* f = section >= 0 ? sections_[section].furniture : nullptr;
        const QTextDocument* footer = f ? f->footerFor(page, first) : nullptr;
        if (!shows(footer))
            return {};
        const double height = std::min(footer->documentLayout()->documentSize().height(), cap_);
        return {footer, page_.height() - edge_ - height};
    }

    // The part of a header or footer that is drawn.
    double cap() const { return cap_; }

    // How the pages are numbered, given the section of each page.
    QList<NumberedPage> number(const QList<int>& sectionOf) const
    {
        const auto of = [this](int s) { return s >= 0 ? sections_[s].furniture : nullptr; };
        return numberPages(
            sectionOf, [&](int s) { return of(s) ? of(s)->firstPageNumber : std::nullopt; },
            [&](int s) { return of(s) ? of(s)->pageNumberFormat : NumberFormat::Decimal; });
    }

    // Writes the numbers of a page into the fields of every header and footer and of their frames.
    void fillFields(const PageNumbers& numbers) const
    {
        for (QTextDocument* story : stories_) {
            OfficeCore::fillFields(*story, numbers);
            for (const PageFrame& f : frames(*story))
                OfficeCore::fillFields(*f.text, numbers);
        }
    }

private:
    // Whether a header or footer shows anything: text, or frames of its own.
    static bool shows(const QTextDocument* story) { return story && hasText(*story); }

    QList<SectionFurniture> sections_;
    QList<QTextDocument*> stories_;
    std::vector<std::unique_ptr<Laidout>> laidout_;
    double edge_;
    double cap_;
    QSizeF page_;
    double headerHeight_ = 0;
    double footerHeight_ = 0;
};

// Where the body text of a page begins: the position of its first line, or of the page before's
// last when the page has none.
int firstPositionOf(const Pages& pages, int page, int before)
{
    if (pages.lines[page].isEmpty())
        return before;
    const DocLine& first = pages.lines[page].constFirst();
    return first.block.position() + first.block.layout()->lineAt(first.line).textStart();
}

// The numbers of every page: each page belongs to the section of the body text it begins with (the
// one before where it has none).
QList<NumberedPage> numberedPages(const Pages& lines, const Furniture& furniture)
{
    QList<int> sectionOf;
    int position = 0;
    for (int page = 0; page < lines.lines.size(); ++page) {
        position = firstPositionOf(lines, page, position);
        sectionOf.append(furniture.sectionAt(position));
    }
    return furniture.number(sectionOf);
}

// The lines of a header, footer or frame that fit into `cap`.
QList<DocLine> linesWithin(const QTextDocument& doc, double cap)
{
    QList<DocLine> out;
    forEachLine(doc, [&](const DocLine& l, const QTextLine& line) {
        if (l.origin.y() + line.y() + line.height() <= cap + 0.01)
            out.append(l);
    });
    return out;
}

// Where the parts of a page lie: the page, its margin, and the body area between the furniture.
struct PageGeometry {
    QSizeF page;
    double margin = 0;
    double width = 0;  // of the text area
    double top = 0;    // of the body area
    double height = 0; // of the body area
};

// A document drawn at a place on the page, and the part of it that is drawn.
struct DrawnPart {
    const QTextDocument* doc = nullptr;
    QRectF area;
};

// Frames that stand on the page. Each is laid out at its width before the body is; one that would
// not fit into the body area joins the body at its anchor instead, so none of its text is lost.
// The frames of headers and footers (`stories`) stand at their places on every page that shows their
// story; they are never flowed.
class Frames {
public:
    Frames(QTextDocument& body, const QList<QTextDocument*>& stories, QPaintDevice* device, FamilyMap& fonts,
           const PageGeometry& g)
        : g_(g)
    {
        QList<PageFrame> tooTall;
        for (const PageFrame& f : frames(body)) {
            if (layOut(f, device, fonts) > g.height)
                tooTall.append(f);
        }
        for (QTextDocument* story : stories) {
            for (const PageFrame& f : frames(*story))
                layOut(f, device, fonts);
        }
        // From the last anchor to the first, so the positions before stay where they were.
        std::sort(tooTall.begin(), tooTall.end(),
                  [](const auto& a, const auto& b) { return a.anchor > b.anchor; });
        for (const PageFrame& f : std::as_const(tooTall)) {
            QTextCursor at(&body);
            at.setPosition(body.findBlock(f.anchor).position());
            at.movePosition(QTextCursor::EndOfBlock);
            at.insertBlock(QTextBlockFormat(), QTextCharFormat());
            at.insertFragment(QTextDocumentFragment(f.text.get()));
            flowed_.insert(f.text.get());
        }
    }

    // The frames of a header or footer whose top stands `top` down the page.
    QList<DrawnPart> ofStory(const QTextDocument& story, double top) const
    {
        QList<DrawnPart> out;
        for (const PageFrame& f : frames(story)) {
            const double anchor =
                top + story.documentLayout()->blockBoundingRect(story.findBlock(f.anchor)).top();
            const QSizeF size(f.text->textWidth(), f.text->documentLayout()->documentSize().height());
            out.append({f.text.get(), QRectF(at(f.place, size, anchor - g_.top), size)});
        }
        return out;
    }

    // The frames of a page: those behind the body's text and those in front of it, each from the
    // lowest in the stack to the highest.
    struct OfPage {
        QList<DrawnPart> behind, front;
    };

    // The frames of each page of the laid-out body.
    QList<OfPage> byPage(const QTextDocument& body, int pages) const
    {
        QList<OfPage> out(pages);
        QList<PageFrame> stacked = frames(body);
        std::stable_sort(stacked.begin(), stacked.end(), [](const PageFrame& a, const PageFrame& b) {
            return a.place.order < b.place.order;
        });
        for (const PageFrame& f : std::as_const(stacked)) {
            if (flowed_.contains(f.text.get()))
                continue;
            const QTextBlock block = body.findBlock(f.anchor);
            const QTextLayout* lines = block.layout();
            double y = body.documentLayout()->blockBoundingRect(block).top();
            if (lines && lines->lineCount() > 0)
                y += lines->lineAt(0).y();
            int page = std::clamp(int(std::floor(y / g_.height + 1e-6)), 0, pages - 1);
            if (f.place.page > 0)
                page = std::min(f.place.page, pages) - 1;
            const QSizeF size(f.text->textWidth(), f.text->documentLayout()->documentSize().height());
            (f.place.behind ? out[page].behind : out[page].front)
                .append({f.text.get(), QRectF(at(f.place, size, y - page * g_.height), size)});
        }
        return out;
    }

private:
    // Lays a frame's text out at its width (or its widest line's); gives its height.
    double layOut(const PageFrame& f, QPaintDevice* device, FamilyMap& fonts)
    {
        mapFonts(*f.text, fonts);
        laidout_.push_back(std::make_unique<Laidout>(*f.text, device));
        applyTabStops(*f.text, device);
        f.text->setTextWidth(f.place.width > 0 ? std::min(f.place.width, g_.page.width()) : g_.width);
        if (f.place.width <= 0) // as wide as its widest line
            f.text->setTextWidth(std::min(g_.width, std::ceil(f.text->idealWidth()) + 1));
        fillLeaders(*f.text, device);
        return f.text->documentLayout()->documentSize().height();
    }

    // Where a frame of `size` stands on its page, its anchor `anchorY` below the body area's top.
    QPointF at(const FramePlace& p, QSizeF size, double anchorY) const
    {
        using From = FramePlace::From;
        const double left = p.horizontalFrom == From::Page ? 0 : g_.margin;
        const double across = p.horizontalFrom == From::Page ? g_.page.width() : g_.width;
        const double top = p.verticalFrom == From::Page     ? 0
                           : p.verticalFrom == From::Margin ? g_.top
                                                            : g_.top + anchorY;
        const double down = p.verticalFrom == From::Page ? g_.page.height() : g_.height;
        const double x = aligned(p.horizontalAlign, left, across, size.width(), p.x);
        const double y = aligned(p.verticalAlign, top, down, size.height(), p.y);
        // Kept on the page, however the document placed it.
        return {std::clamp(x, 0.0, std::max(0.0, g_.page.width() - size.width())),
                std::clamp(y, 0.0, std::max(0.0, g_.page.height() - size.height()))};
    }

    static double aligned(FramePlace::Align align, double from, double length, double size, double offset)
    {
        switch (align) {
        case FramePlace::Align::Start:
            return from;
        case FramePlace::Align::Center:
            return from + (length - size) / 2;
        case FramePlace::Align::End:
            return from + length - size;
        case FramePlace::Align::None:
            break;
        }
        return from + offset;
    }

    PageGeometry g_;
    std::vector<std::unique_ptr<Laidout>> laidout_;
    QSet<const QTextDocument*> flowed_;
};

// Draws the laid-out pages through the text gate: each page's header, the frames behind the body's
// text, the body, the footer and the other frames, in that order, which is the order a text extractor
// that follows the drawing reads them in.
class PageDrawer {
public:
    PageDrawer(QPdfWriter& writer, const PageGeometry& g)
        : writer_(writer), recorder_(&writer), device_(writer, recorder_), g_(g)
    {
        context_.palette.setColor(QPalette::Text, Qt::black);
    }

    bool begin() { return writerPainter_.begin(&writer_) && painter_.begin(&device_); }
    bool end() { return painter_.end() && writerPainter_.end(); }
    const TextMapRecorder& recorder() const { return recorder_; }

    // One page: the body's lines `body` of `doc` (document coordinates from `from`), and the other
    // parts at their places.
    void draw(const QTextDocument& doc, const QList<DocLine>& body, double from,
              const QList<DrawnPart>& before, const QList<DrawnPart>& after)
    {
        const QRectF bodyArea(g_.margin, g_.top, g_.width, g_.height);
        QList<PlacedLine> placed;
        place(body, bodyArea.topLeft() - QPointF(0, from), placed);
        for (const QList<DrawnPart>* parts : {&before, &after}) {
            for (const DrawnPart& part : *parts)
                place(linesWithin(*part.doc, part.area.height()), part.area.topLeft(), placed);
        }
        recorder_.beginPage(placed);
        for (const DrawnPart& part : before)
            drawPart(*part.doc, part.area, 0);
        drawPart(doc, bodyArea, from);
        for (const DrawnPart& part : after)
            drawPart(*part.doc, part.area, 0);
    }

private:
    // Draws the stretch of `doc` from `from` down as tall as `area` into `area`; the margins stay open
    // to the sides for glyphs that overhang their line. Text that belongs to no line of the page
    // (a list's numbers) is let through only inside the area.
    void drawPart(const QTextDocument& doc, const QRectF& area, double from)
    {
        recorder_.setArea(area);
        painter_.save();
        painter_.translate(area.left(), area.top() - from);
        context_.clip = QRectF(-g_.margin, from, area.width() + 2 * g_.margin, area.height());
        painter_.setClipRect(context_.clip);
        doc.documentLayout()->draw(&painter_, context_);
        painter_.restore();
    }

    QPdfWriter& writer_;
    TextMapRecorder recorder_;
    PdfPageDevice device_;
    PageGeometry g_;
    QPainter writerPainter_;
    QPainter painter_;
    QAbstractTextDocumentLayout::PaintContext context_;
};

} // namespace

std::optional<PdfPages> layoutPDF(QTextDocument& text, QSizeF pageSize, double margin)
{
    if (!hasText(text))
        return std::nullopt;
    PageGeometry g{pageSize, margin, pageSize.width() - 2 * margin, 0, 0};
    if (g.width <= 0 || pageSize.height() - 2 * margin <= 0)
        return std::nullopt;

    FamilyMap fonts;
    mapFonts(text, fonts);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(pageSize, QPageSize::Point), QPageLayout::Portrait,
                                     QMarginsF(), QPageLayout::Point));
    Furniture furniture(text, &writer, fonts, g.width, pageSize, margin);
    g.top = furniture.bodyTop(margin);
    g.height = furniture.bodyBottom(margin) - g.top;
    if (g.height <= 0)
        return std::nullopt;
    const Frames frames(text, furniture.stories(), &writer, fonts, g);
    furniture.settle(text);
    applyTabStops(text, &writer);
    keepParagraphsWide(text, &writer, g.width);
    splitLongParagraphs(text, &writer, g.width);
    const Laidout body(text, &writer);
    text.setPageSize(QSizeF(g.width, g.height));
    fillLeaders(text, &writer);
    int pages = std::min(text.pageCount(), kMaxPdfPages);
    if (pages < 1)
        return std::nullopt;
    Pages lines = linesByPage(text, g.height, pages);
    QList<NumberedPage> numbered = numberedPages(lines, furniture);
    // Fields of the body show the numbers of their page; where their new text moves a page break, the
    // pages are counted once more.
    if (fillPagedFields(text, g.height, numbered)) {
        pages = std::min(text.pageCount(), kMaxPdfPages);
        lines = linesByPage(text, g.height, pages);
        numbered = numberedPages(lines, furniture);
    }
    const QList<Frames::OfPage> framesOf = frames.byPage(text, pages);
    QHash<const QTextDocument*, QTextDocument*> framesWithFields;
    for (const PageFrame& f : OfficeCore::frames(text)) {
        if (hasFields(*f.text))
            framesWithFields.insert(f.text.get(), f.text.get());
    }

    PageDrawer drawer(writer, g);
    if (!drawer.begin())
        return std::nullopt;
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage())
            return std::nullopt;
        keepShapedOverPage(lines, page);
        const int section = numbered[page].section;
        const bool first = numbered[page].firstOfSection;
        furniture.fillFields(numbered[page].numbers);
        for (const QList<DrawnPart>* stack : {&framesOf[page].behind, &framesOf[page].front}) {
            for (const DrawnPart& part : *stack) {
                if (QTextDocument* withFields = framesWithFields.value(part.doc))
                    fillFields(*withFields, numbered[page].numbers);
            }
        }
        QList<DrawnPart> before, after;
        // A header's or footer's frames come before its text.
        if (const Furniture::Placed header = furniture.headerOf(section, page + 1, first); header.doc) {
            before += frames.ofStory(*header.doc, header.top);
            before.append({header.doc, QRectF(margin, header.top, g.width, furniture.cap())});
        }
        if (const Furniture::Placed footer = furniture.footerOf(section, page + 1, first); footer.doc) {
            after += frames.ofStory(*footer.doc, footer.top);
            after.append({footer.doc, QRectF(margin, footer.top, g.width, furniture.cap())});
        }
        before += framesOf[page].behind;
        after += framesOf[page].front;
        drawer.draw(text, lines.lines[page], page * g.height, before, after);
    }
    if (!drawer.end())
        return std::nullopt;
    auto written = rewriteTextMaps(buffer.data(), drawer.recorder().fonts(), standIns(fonts.used()));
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
