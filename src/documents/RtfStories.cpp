// The RTF reader's stories beside the body: sections with their headers and footers and page
// numbering, footnotes and endnotes, page fields, and the text of shapes.
#include "documents/RtfParser.h"

namespace OfficeCore::readers::RtfReading {

// Gathers what stands beside the body: headers, footers, notes, page fields and the text of
// shapes. A story word goes through enterStory, which changes state_.story and state_.dest; from
// then on the same text code writes into whatever builder() returns for that story. Finished
// headers and footers wait in furniture_ until endSection turns them into documents and passes
// them on with the section's page numbering. Note marks draw on running counts, one for footnotes
// and one for endnotes, and the note's own text repeats the mark last made. Pending bytes are
// flushed before a change of story, since they belong to the old one.
PageFurniture RtfParser::endSection()
{
    // A story the section did not write keeps its entry in sectionStories_, so it inherits the
    // previous section's. If section two states just a footer, it still shows section one's
    // header. The exchange leaves null behind, and builder() then starts a fresh builder for the
    // next section.
    for (int story = Header; story < kStories; ++story) {
        if (furniture_[story])
            sectionStories_[story] = std::exchange(furniture_[story], nullptr)->finish();
    }
    furnitureSeen_ = {};
    PageFurniture furniture;
    const std::pair<Story, std::shared_ptr<QTextDocument>*> slots[] = {
        {Header, &furniture.header},           {Footer, &furniture.footer},
        {FirstHeader, &furniture.firstHeader}, {FirstFooter, &furniture.firstFooter},
        {EvenHeader, &furniture.evenHeader},   {EvenFooter, &furniture.evenFooter}};
    for (const auto& [story, slot] : slots)
        *slot = sectionStories_[story];
    settleFurniture(furniture, titlePage_, facingPages_);
    // A start number given without a restart is held but not passed on, so the numbering
    // continues.
    if (pageNumbers_.restart)
        furniture.firstPageNumber = pageNumbers_.start;
    furniture.pageNumberFormat = pageNumbers_.format;
    return furniture;
}

void RtfParser::sectionWord(const Word&)
{
    // The mark ends the paragraph it stands in; after a paragraph's end it begins none, which
    // would take that paragraph's properties (a page break before it, say), unless the section
    // would otherwise hold nothing.
    if (paragraphOpen_[state_.story] || !sectionHasText_)
        paragraphBreak();
    // Elsewhere the word does no more than end a paragraph. In the body the furniture is handed
    // over before the next section begins, so it goes to the one just ended. The page break waits
    // in sectionBreak_ until openParagraph, so a last section without text adds no empty page.
    if (state_.story == Body && state_.dest == Dest::Text) {
        sectionBreak_ = true;
        out_.setSectionFurniture(endSection());
        out_.beginSection();
        sectionHasText_ = false;
    }
}

// The stories in sectionStories_ are left alone: headers and footers carry over even when the
// section's settings are reset.
void RtfParser::sectionDefaultsWord(const Word&)
{
    titlePage_ = false;
    pageNumbers_ = {};
}

void RtfParser::pageWord(const Word&)
{
    if (state_.story == Body && state_.dest == Dest::Text)
        out_.pageBreak();
}

bool RtfParser::storyWord(const QByteArray& w)
{
    static const QHash<QByteArray, Story> furniture = {
        {"header", Header},       {"headerr", Header},      {"footer", Footer},      {"footerr", Footer},
        {"headerf", FirstHeader}, {"footerf", FirstFooter}, {"headerl", EvenHeader}, {"footerl", EvenFooter},
    };
    if (const auto it = furniture.constFind(w); it != furniture.constEnd()) {
        // A story stated twice in one section, or inside another story, is not shown.
        if (furnitureSeen_[*it] || state_.story != Body) {
            state_.dest = Dest::Skip;
            return true;
        }
        furnitureSeen_[*it] = true;
        enterStory(*it);
        return true;
    }
    if (w == "footnote") {
        enterStory(Notes);
        return true;
    }
    // \ftnalt follows \footnote, so the story is already Notes here and is switched before the
    // note's text is written.
    if (w == "ftnalt" && state_.story == Notes) {
        enterStory(Endnotes); // the note is an endnote
        return true;
    }
    if (w == "listtext" || w == "pntext") {
        state_.dest = Dest::ListText;
        listText_.clear();
        return true;
    }
    if (w == "shp" || w == "shpinst") {
        // \shpinst comes inside \shp and must not wipe a place already read.
        if (w == "shp")
            shape_ = {};
        state_.dest = Dest::Shape;
        return true;
    }
    if (w == "shptxt" && state_.dest == Dest::Shape) {
        // A shape's text stands at the shape's place on the page of the paragraph that anchors it,
        // in the body or in a header or footer.
        state_.dest = Dest::Text;
        if (state_.story == Body || state_.story >= Header) {
            // The order matters: builder() follows state_.story, so the anchoring paragraph must
            // be open and placed_ taken from its builder before the story becomes Placed. In other
            // stories the shape's text simply runs on where it stands.
            flushBytes();
            openParagraph();
            FramePlace place = shape_.place;
            // A left edge of 1440 and a right edge of 4320 twips are 72 and 216 points, which
            // makes a width of 144. Edges in reverse order give 0.
            place.width = std::max(0.0, shape_.right - place.x);
            placed_ = &builder().placed(place);
            enterStory(Placed);
        }
        return true;
    }
    return false;
}

// The closed paragraph makes the first text begin its own, even if the previous note in the same
// story ended without a paragraph mark.
void RtfParser::enterStory(Story story)
{
    flushBytes();
    state_.story = story;
    state_.dest = Dest::Text;
    state_.inTable = false;
    paragraphOpen_[story] = false;
}

// Measures are twips, twenty to a point. The right edge is kept apart from the place because the
// width needs both edges, and they may come in either order.
void RtfParser::shapeWord(const QByteArray& w, int n)
{
    FramePlace& p = shape_.place;
    if (w == "shpleft")
        p.x = n / 20.0;
    else if (w == "shptop")
        p.y = n / 20.0;
    else if (w == "shpright")
        shape_.right = n / 20.0;
    else if (w == "shpbxpage")
        p.horizontalFrom = FramePlace::From::Page;
    else if (w == "shpbxmargin" || w == "shpbxcolumn")
        p.horizontalFrom = FramePlace::From::Margin;
    else if (w == "shpbypage")
        p.verticalFrom = FramePlace::From::Page;
    else if (w == "shpbymargin")
        p.verticalFrom = FramePlace::From::Margin;
    else if (w == "shpbypara")
        p.verticalFrom = FramePlace::From::Paragraph;
}

void RtfParser::noteMark()
{
    if (state_.dest != Dest::Text)
        return;
    flushBytes();
    // Outside a note the mark is counted: with a start of 5 the first is 5 and the next 6. Inside
    // a note noteMark_ is reused, so the note shows the same number as its reference.
    if (state_.story != Notes && state_.story != Endnotes) {
        NoteNumbering& kind = endnoteAhead() ? endnotes_ : footnotes_;
        noteMark_ = listNumber(kind.start + kind.count++, kind.format);
    }
    const bool super = std::exchange(state_.format.superscript, true);
    text(noteMark_);
    state_.format.superscript = super;
}

// The reference mark stands before its note, so the kind must be known before \ftnalt is reached.
// This looks at up to 512 bytes without moving pos_, passing over braces, spaces and line ends.
// "}{\footnote\ftnalt" gives true, while "}{\footnote Text" stops at the T and gives false.
bool RtfParser::endnoteAhead() const
{
    bool inNote = false;
    for (qsizetype i = pos_; i < in_.size() && i < pos_ + 512; ++i) {
        const char c = in_[i];
        if (c != '\\') {
            if (c != '{' && c != '}' && c != ' ' && c != '\r' && c != '\n')
                return false; // text: the note has begun, or there is none
            continue;
        }
        qsizetype end = 0;
        const QByteArrayView word = wordAt(i, end);
        if (word == "ftnalt" && inNote)
            return true;
        inNote = inNote || word == "footnote";
        while (end < in_.size() && (std::isdigit(static_cast<unsigned char>(in_[end])) || in_[end] == '-'))
            ++end; // the parameter
        i = std::max(i + 1, end - 1);
    }
    return false;
}

void RtfParser::noteNumberingWord(const Word& w)
{
    static const QHash<QByteArray, NumberFormat> formats = {
        {"nar", NumberFormat::Decimal},      {"nalc", NumberFormat::LowerLetter},
        {"nauc", NumberFormat::UpperLetter}, {"nrlc", NumberFormat::LowerRoman},
        {"nruc", NumberFormat::UpperRoman},  {"ncnum", NumberFormat::Circled},
        {"ndbnum", NumberFormat::Chinese},   {"ngbnum", NumberFormat::Chinese},
    };
    // The section's own words (\sftnn…, \saftnn…) say the same for it.
    QByteArrayView name(w.name);
    if (name.startsWith("s"))
        name = name.sliced(1);
    NoteNumbering& kind = name.startsWith("a") ? endnotes_ : footnotes_;
    // "saftnnrlc" loses its "s", selects the endnotes by its "a" and leaves "nrlc", lower-case
    // Roman. The caller must pass names of this shape, as slicing a shorter one is out of range.
    name = name.sliced(name.startsWith("a") ? 4 : 3); // after "aftn" or "ftn"
    if (name == "start" && w.hasParam)
        kind.start = std::clamp(w.n, 0, 1'000'000);
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it) {
        if (name.startsWith(it.key()))
            kind.format = it.value();
    }
}

void RtfParser::pageField(const PageField& field, const QString& kept,
                          const std::optional<std::pair<RunStyle, RunStyle>>& style)
{
    if (state_.dest != Dest::Text || state_.format.hidden)
        return;
    flushBytes();
    openParagraph();
    // The field takes the format of the first piece of its kept result, or the current format when
    // the result held no text. Of the pair, the Latin style is used.
    builder().addField(field, kept, (style ? *style : runStyles()).first);
}

void RtfParser::endField()
{
    // The flush comes before the field is taken off the list, because pending bytes may still
    // belong to its result and text() adds them to the last field. The list must not be empty
    // here.
    flushBytes();
    const Field f = fields_.takeLast();
    if (f.page)
        pageField(*f.page, f.kept, f.style);
}

void RtfParser::pageNumberingWord(const Word& w)
{
    static const QHash<QByteArray, NumberFormat> formats = {
        {"pgndec", NumberFormat::Decimal},       {"pgnucrm", NumberFormat::UpperRoman},
        {"pgnlcrm", NumberFormat::LowerRoman},   {"pgnucltr", NumberFormat::UpperLetter},
        {"pgnlcltr", NumberFormat::LowerLetter}, {"pgncnum", NumberFormat::Circled},
    };
    if (w.name == "pgnstarts")
        pageNumbers_.start = std::clamp(w.n, 0, 1'000'000);
    else if (w.name == "pgnrestart" || w.name == "pgncont")
        pageNumbers_.restart = w.name == "pgnrestart";
    else if (w.name.startsWith("pgndbnum") || w.name.startsWith("pgngbnum"))
        pageNumbers_.format = NumberFormat::Chinese; // the East-Asian counting forms
    else if (const auto format = formats.constFind(w.name); format != formats.constEnd())
        pageNumbers_.format = *format;
}

} // namespace OfficeCore::readers::RtfReading
