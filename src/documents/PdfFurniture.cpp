/*
 * Lays out the headers and footers of a body once, measures how far they reach into the page, and
 * then tells for a page which of them is drawn and where. The constructor gathers the tallest
 * header and footer, from which bodyTop and bodyBottom derive the body's limits. Later lookups go
 * by section index, which sectionAt finds from a position in the body. They depend on the section
 * starts matching the body's current text, so settle must follow edits before pages are numbered.
 */
#include "documents/PdfFurniture.h"

#include "documents/PageFrames.h"
#include "documents/PdfFamilyMap.h"
#include "documents/TabStops.h"

#include <algorithm>

namespace OfficeCore::pdfwriting {
namespace {

// Where the body text of a page begins: the position of its first line, or of the page before's
// last when the page has none.
int firstPositionOf(const Pages& pages, int page, int before)
{
    // A page without lines inherits the position handed in, so it stays in the section of the page
    // before.
    if (pages.lines[page].isEmpty())
        return before;
    const DocLine& first = pages.lines[page].constFirst();
    // textStart counts from the start of the block, so the block's own position is added to get a
    // position in the document.
    return first.block.position() + first.block.layout()->lineAt(first.line).textStart();
}

} // namespace

Furniture::Furniture(const QTextDocument& body, QPaintDevice* device, FamilyMap& fonts, double width,
                     QSizeF page, double margin)
    : sections_(sections(body)), edge_(margin / 2), cap_((page.height() - margin) / 4), page_(page)
{
    // Sections may share a document; it is laid out and listed once, in the role it is first met
    // in.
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
            // The height is taken after fonts, tabs, width and leaders are set, so it covers what
            // they change. Text beyond the cap reserves no room.
            const double height = std::min(doc->documentLayout()->documentSize().height(), cap_);
            const bool header = doc == f.header || doc == f.firstHeader || doc == f.evenHeader;
            double& tallest = header ? headerHeight_ : footerHeight_;
            tallest = std::max(tallest, height);
        }
    }
}

double Furniture::bodyTop(double margin) const
{
    // With a margin of 72 the edge is 36: a header 50 high gives 36 + 50 + 18 = 104, while one up
    // to 18 high leaves the body at 72.
    return headerHeight_ > 0 ? std::max(margin, edge_ + headerHeight_ + edge_ / 2) : margin;
}

double Furniture::bodyBottom(double margin) const
{
    const double bottom = page_.height() - margin;
    return footerHeight_ > 0 ? std::min(bottom, page_.height() - edge_ - footerHeight_ - edge_ / 2) : bottom;
}

int Furniture::sectionAt(int position) const
{
    // Relies on starts in ascending order: with starts 100 and 400, position 250 gives 0 and
    // position 50 gives -1.
    int found = -1;
    for (int i = 0; i < sections_.size() && sections_[i].start <= position; ++i)
        found = i;
    return found;
}

Furniture::Placed Furniture::headerOf(int section, int page, bool first) const
{
    const PageFurniture* f = section >= 0 ? sections_[section].furniture : nullptr;
    const QTextDocument* header = f ? f->headerFor(page, first) : nullptr;
    return shows(header) ? Placed{header, edge_} : Placed{};
}

Furniture::Placed Furniture::footerOf(int section, int page, bool first) const
{
    const PageFurniture* f = section >= 0 ? sections_[section].furniture : nullptr;
    const QTextDocument* footer = f ? f->footerFor(page, first) : nullptr;
    if (!shows(footer))
        return {};
    // Measured anew at each call, so a footer whose fields changed its height still ends at the
    // edge: 30 high on a page of 842 with edge 36, its top is 776.
    const double height = std::min(footer->documentLayout()->documentSize().height(), cap_);
    return {footer, page_.height() - edge_ - height};
}

QList<NumberedPage> Furniture::number(const QList<int>& sectionOf) const
{
    const auto of = [this](int s) { return s >= 0 ? sections_[s].furniture : nullptr; };
    return numberPages(
        sectionOf, [&](int s) { return of(s) ? of(s)->firstPageNumber : std::nullopt; },
        [&](int s) { return of(s) ? of(s)->pageNumberFormat : NumberFormat::Decimal; });
}

void Furniture::fillFields(const PageNumbers& numbers) const
{
    for (QTextDocument* story : stories_) {
        // The qualified name is needed: the member of the same name hides the free function.
        OfficeCore::fillFields(*story, numbers);
        for (const PageFrame& f : frames(*story))
            OfficeCore::fillFields(*f.text, numbers);
    }
}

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

} // namespace OfficeCore::pdfwriting
