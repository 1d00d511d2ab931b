// The binary Word reader's document and its sections: the notes and text boxes the main text points
// to, and each section's page, headers, footers and page numbering.
#include "documents/WordBinary.h"

#include <array>

namespace OfficeCore::readers::WordBinaryReading {

// The order of the steps counts: readSections renders header and footer stories with headerBoxes_,
// so that table is filled first, and endsSection depends on sections_ already being complete.
Doc WordBinary::build()
{
    StyledTextBuilder out;
    // Notes: by the position of their mark in the main text, the range of their own text.
    for (const auto& [refs, texts, story, endnote] :
         {std::tuple{2, 3, 1, false}, std::tuple{46, 47, 5, true}}) {
        const Plc ref = plc(refs, 2);
        const Plc text = plc(texts, 0);
        const qsizetype base = storyStart(story);
        // A note's text runs from its own position to the next one, so the text table needs one
        // position more than there are notes. With base 500 and positions 0, 12, 30 the notes
        // cover 500 to 512 and 512 to 530.
        for (qsizetype i = 0; i < ref.records.size() && i + 1 < text.cps.size(); ++i)
            notes_.insert(ref.cps[i], Note{base + text.cps[i], base + text.cps[i + 1], endnote});
    }
    boxes_ = textBoxes(40, 56, 6);
    headerBoxes_ = textBoxes(41, 58, 7);
    readSections();
    renderStory(out, 0, stories_[0], true, {&boxes_, 0});
    // endsSection hands over furniture only when another section follows, so the last section gets
    // its own here.
    if (!sections_.empty())
        out.setSectionFurniture(sections_.back().furniture);
    return out.finish();
}

// Stories lie one after another, so a start is the sum of the lengths before it: with lengths
// 1000, 200 and 50, story 2 starts at 1200.
qsizetype WordBinary::storyStart(int story) const
{
    qsizetype at = 0;
    for (int k = 0; k < story; ++k)
        at += stories_[k];
    return at;
}

FramePlace WordBinary::shapePlace(const Bytes& shape)
{
    FramePlace place;
    // Signed twentieths of a point: 1440 becomes 72.
    const auto twips = [&](qint64 at) { return qint32(shape.u32(at)) / 20.0; };
    place.x = twips(4);
    place.y = twips(8);
    place.width = std::max(0.0, twips(12) - place.x);
    // Two bits each, above the lowest bit: 0x14 gives bx 2 and by 2, so margin across and
    // paragraph down.
    const quint16 flags = shape.u16(20);
    const int bx = (flags >> 1) & 3;
    const int by = (flags >> 3) & 3;
    place.horizontalFrom = bx == 1 ? FramePlace::From::Page : FramePlace::From::Margin;
    place.verticalFrom = by == 1   ? FramePlace::From::Page
                         : by == 0 ? FramePlace::From::Margin
                                   : FramePlace::From::Paragraph;
    return place;
}

// Joins two tables on the shape id: one knows where a shape is anchored and placed, the other
// which text it holds. Keys stay relative to the anchoring story, while text ranges have the base
// added. A box whose shape is not found is dropped.
QHash<quint32, WordBinary::Box> WordBinary::textBoxes(int shapesIndex, int boxesIndex, int story) const
{
    const Plc shapes = plc(shapesIndex, 26);
    QHash<quint32, std::pair<quint32, FramePlace>> anchorOfShape;
    for (qsizetype i = 0; i < shapes.records.size(); ++i) {
        const Bytes shape{shapes.records[i]};
        anchorOfShape.insert(shape.u32(0), {shapes.cps[i], shapePlace(shape)});
    }
    QHash<quint32, Box> out;
    const Plc boxes = plc(boxesIndex, 22);
    const qsizetype base = storyStart(story);
    for (qsizetype i = 0; i < boxes.records.size() && i + 1 < boxes.cps.size(); ++i) {
        const auto anchor = anchorOfShape.constFind(Bytes{boxes.records[i]}.u32(14));
        if (anchor != anchorOfShape.constEnd())
            out.insert(anchor->first, {base + boxes.cps[i], base + boxes.cps[i + 1], anchor->second});
    }
    return out;
}

void WordBinary::readSections()
{
    const Plc sed = plc(6, 12);
    const Plc hdd = plc(11, 0);
    const qsizetype base = storyStart(2);
    const auto [dop, dopSize] = fcLcb(31);
    const bool facingPages = dopSize > 0 && (t_.u8(dop) & 1);
    // Kept outside the loop so that a section without a story of its own inherits the previous
    // one, sharing the same document.
    std::array<std::shared_ptr<QTextDocument>, 6> stories;
    // Without a section table there is still one section, ending where the main text does.
    const qsizetype count = std::max<qsizetype>(1, sed.records.size());
    for (qsizetype i = 0; i < count && i < 4096; ++i) {
        Section section;
        section.end = i < sed.records.size() ? sed.cps[i + 1] : quint32(stories_[0]);
        bool titlePage = false;
        if (i < sed.records.size())
            readSectionProps(Bytes{sed.records[i]}.u32(2), section, titlePage);
        bool firstStated = false;
        for (int k = 0; k < 6; ++k) {
            // The first six entries belong to no section; then come six per section, so section 1
            // with k = 3 reads entry 15.
            const qsizetype at = 6 + 6 * i + k;
            if (at + 1 >= hdd.cps.size() || hdd.cps[at + 1] <= hdd.cps[at])
                continue; // as the section before
            StyledTextBuilder story;
            renderStory(story, base + hdd.cps[at], base + hdd.cps[at + 1], false, {&headerBoxes_, base});
            auto doc = story.finish();
            // A stated story with neither text nor frames becomes null, which ends the inheritance
            // instead of continuing it.
            const bool shows = !doc->toPlainText().trimmed().isEmpty() || !frames(*doc).isEmpty();
            stories[k] = shows ? std::shared_ptr<QTextDocument>(std::move(doc)) : nullptr;
            firstStated = firstStated || k >= 4;
        }
        PageFurniture& f = section.furniture;
        std::tie(f.evenHeader, f.header, f.evenFooter, f.footer, f.firstHeader, f.firstFooter) =
            std::tie(stories[0], stories[1], stories[2], stories[3], stories[4], stories[5]);
        if (sed.records.isEmpty()) // no section table: a first page of its own where it has stories
            titlePage = firstStated;
        settleFurniture(f, titlePage, facingPages);
        sections_.push_back(section);
    }
}

void WordBinary::readSectionProps(quint32 fcSepx, Section& section, bool& titlePage) const
{
    const qint16 size = qint16(d_.u16(fcSepx));
    if (fcSepx == 0xFFFFFFFF || size <= 0 || !d_.has(qint64(fcSepx) + 2, size))
        return;
    bool restart = false;
    int start = 1;
    // The restart flag and the number may come in either order, so both are collected and applied
    // afterwards. A number without the flag is ignored; the flag alone restarts at 1.
    eachSprm(doc_.mid(qint64(fcSepx) + 2, size), [&](quint16 sprm, const QByteArray& op) {
        const Bytes b{op};
        switch (sprm) {
        case 0x3009: // the kind of break: 0 none, 1 a new column, else a new page
            section.newPage = b.u8(0) >= 2;
            break;
        case 0x300A:
            titlePage = b.u8(0) != 0;
            break;
        case 0x300E:
            section.furniture.pageNumberFormat = numberFormatOfCode(b.u8(0));
            break;
        case 0x3011:
            restart = b.u8(0) != 0;
            break;
        case 0x501C:
            start = b.u16(0);
            break;
        case 0x7044:
            start = int(std::min<quint32>(b.u32(0), 1'000'000));
            break;
        default:
            break;
        }
    });
    if (restart)
        section.furniture.firstPageNumber = start;
}

// With a section end of 500, an end of 499 closes the section and 498 does not. The last section
// never closes here.
bool WordBinary::endsSection(StoryWalk& walk, qsizetype end)
{
    if (walk.section + 1 >= sections_.size() || quint32(end) + 1 < sections_[walk.section].end)
        return false;
    walk.out.setSectionFurniture(sections_[walk.section].furniture);
    walk.out.beginSection();
    // The break depends on the section now starting, hence the increment before the test.
    if (sections_[++walk.section].newPage)
        walk.out.pageBreak();
    return true;
}

} // namespace OfficeCore::readers::WordBinaryReading
