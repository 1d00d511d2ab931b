// The binary Word reader's stories laid out: paragraphs and their characters, fields, note marks and
// the text boxes anchored in the text.
#include "documents/WordBinary.h"

#include <algorithm>

namespace OfficeCore::readers::WordBinaryReading {

// Cuts a range of the text into paragraphs at their end marks and writes them to a builder.
// renderParagraph() settles a paragraph's properties and its place in a table, then
// renderCharacters() sorts its characters into field marks, anchors, notes and plain text. Notes
// and text boxes come back into renderStory() with a walk of their own, so open tables and fields
// stay with their story, while the note counts, noteMark_ and depth_ are shared by all of them.
void WordBinary::renderStory(StyledTextBuilder& out, qsizetype from, qsizetype to, bool main, Anchors anchors)
{
    StoryWalk walk(out, from, std::min(to, text_.size()), main, anchors);
    qsizetype start = from;
    while (start < walk.to) {
        qsizetype end = start;
        while (end < walk.to && text_[end] != u'\r' && text_[end] != u'\a' && text_[end] != u'\f')
            ++end;
        walk.at = start;
        renderParagraph(walk, start, end);
        start = end + 1;
    }
    if (walk.tableOpen)
        out.endTable();
}

void WordBinary::renderParagraph(StoryWalk& walk, qsizetype start, qsizetype end)
{
    // A story's last paragraph may lack an end mark; end then equals walk.to, and the properties
    // are looked up at the last character instead.
    const qsizetype mark = std::min(end, walk.to - 1);
    const FkpRun* papx = runAt(papx_, fcOf_[size_t(mark)]);
    const int istd = papx ? papx->istd : 0;
    const ParagraphPlace place = placeAt(papx);
    // A list's level indents the paragraph over its style; the paragraph's own indents win.
    const ListLevelDef* listLevel = listLevelOf(place);
    ParagraphLevel level;
    for (const Style* s : chain(istd))
        applyParagraph(level, s->papx);
    if (listLevel)
        applyParagraph(level, listLevel->papx);
    if (papx)
        applyParagraph(level, papx->grpprl);
    if (place.rowEnd && place.depth <= 1) {
        // The row's own mark carries the row's properties and no text.
        walk.rowOpen = false;
        walk.cellOpen = false;
        return;
    }
    if (place.innerRowEnd)
        return; // a nested table is read as the paragraphs of its cell
    placeInTable(walk, place);
    walk.out.beginParagraph(level.style());
    if (listLevel)
        addListMarker(walk.out, place, *listLevel, runAt(chpx_, fcOf_[size_t(mark)]), istd);
    renderCharacters(walk, start, end, istd);
    // A mark that ends a section returns here, so its form feed is not written as a page break
    // too.
    if (walk.main && endsSection(walk, end))
        return;
    if (end < walk.to && text_[end] == u'\f')
        walk.out.pageBreak();
    // A cell mark at a greater depth belongs to a nested table and leaves the outer cell open for
    // the text that follows.
    if (end < walk.to && text_[end] == u'\a' && place.depth <= 1)
        walk.cellOpen = false;
}

void WordBinary::renderCharacters(StoryWalk& walk, qsizetype start, qsizetype end, int istd)
{
    RunText run{walk.out, {}, {}};
    for (qsizetype i = start; i < end; ++i) {
        const char16_t c = text_[i].unicode();
        if (fieldMark(walk, run, c, i, istd))
            continue;
        if (!walk.fields.isEmpty() && walk.fields.last().inInstruction) {
            if (walk.fields.last().instruction.size() < 256) // instructions are a few words
                walk.fields.last().instruction += QChar(c);
            continue;
        }
        if (walk.anchors.boxes && c == 0x08) {
            anchor(walk, run, i);
            continue;
        }
        // This call may advance a note count and lay out the note's whole story, so it must run
        // just once for a character.
        const std::optional<QString> note = noteAt(walk, c, i - walk.from);
        const QChar shown = shownCharacter(c);
        if (shown.isNull() && !note)
            continue; // pictures, objects
        const std::optional<RunStyle> style = styleAt(walk, i, istd);
        if (!style)
            continue; // hidden
        if (note) {
            run.flush();
            RunStyle mark = *style;
            mark.superscript = true;
            walk.out.addText(*note, mark);
            continue;
        }
        // The result of a page field is held back with the style of its first visible character;
        // fieldMark() writes it at the end mark.
        if (!walk.fields.isEmpty() && walk.fields.last().page) {
            StoryWalk::Field& field = walk.fields.last();
            field.kept += shown;
            if (!field.style)
                field.style = style;
            continue;
        }
        run.add(shown, *style);
    }
    run.flush();
}

bool WordBinary::fieldMark(StoryWalk& walk, RunText& run, char16_t c, qsizetype i, int istd) const
{
    if (c == 0x13) {
        walk.fields.append(StoryWalk::Field{});
        // Begin marks that are never closed would let the list grow without bound, so the oldest
        // field is dropped past 64.
        if (walk.fields.size() > 64)
            walk.fields.removeFirst();
    } else if (c == 0x14 && !walk.fields.isEmpty()) {
        walk.fields.last().inInstruction = false;
        walk.fields.last().page = pageFieldOf(walk.fields.last().instruction);
    } else if (c == 0x15 && !walk.fields.isEmpty()) {
        StoryWalk::Field field = walk.fields.takeLast();
        // Without a separator the instruction has not been examined yet.
        if (field.inInstruction)
            field.page = pageFieldOf(field.instruction);
        // A page field nested in the instruction of another field is part of that instruction and
        // is not drawn.
        const bool inInstruction = std::any_of(walk.fields.begin(), walk.fields.end(),
                                               [](const auto& f) { return f.inInstruction; });
        if (!field.style)
            field.style = styleAt(walk, i, istd);
        if (field.page && field.style && !inInstruction) {
            run.flush();
            walk.out.addField(*field.page, field.kept, *field.style);
        }
    }
    return c == 0x13 || c == 0x14 || c == 0x15;
}

void WordBinary::anchor(StoryWalk& walk, RunText& run, qsizetype i)
{
    const auto box = walk.anchors.boxes->constFind(quint32(i - walk.anchors.origin));
    // depth_ is shared with noteAt() and stops stories nested in stories at four levels, even
    // where they refer to each other in a loop.
    if (box != walk.anchors.boxes->constEnd() && box->from < box->to && depth_ < 4) {
        run.flush();
        ++depth_;
        renderStory(walk.out.placed(box->place), box->from, box->to, false);
        --depth_;
    }
}

std::optional<QString> WordBinary::noteAt(StoryWalk& walk, char16_t c, qsizetype cp)
{
    if (c != 0x02)
        return std::nullopt;
    if (!walk.main)
        return noteMark_.isEmpty() ? std::nullopt : std::optional(noteMark_);
    const auto found = notes_.constFind(quint32(cp));
    if (found == notes_.constEnd())
        return std::nullopt;
    // Both kinds count separately: the third footnote is marked 3, the third endnote iii.
    const int number = found->endnote ? ++endnoteCount_ : ++footnoteCount_;
    QString note =
        found->endnote ? listNumber(number, NumberFormat::LowerRoman) : QString::number(number);
    // Set before the note's story is laid out, because the 0x02 inside that story reads its own
    // number from here.
    noteMark_ = note;
    if (depth_ < 4) {
        ++depth_;
        renderStory(found->endnote ? walk.out.endnotes() : walk.out.notes(), found->from, found->to, false);
        --depth_;
    }
    return note;
}

QChar WordBinary::shownCharacter(char16_t c)
{
    if (c == 0x0B)
        return QChar::LineSeparator;
    if (c == 0x1E)
        return QChar(0x2011);
    if (c == 0x1F)
        return QChar::SoftHyphen;
    if (c == u'\t' || c >= 0x20)
        return QChar(c);
    return {};
}

} // namespace OfficeCore::readers::WordBinaryReading
