// The walk of a WordprocessingML story: its table of element handlers, paragraphs and runs with
// their properties, list markers, and what the 2003 format keeps inline (styles, fonts, lists,
// settings).
#include "documents/WordWalker.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::wordml {

// Reads a story element by element: start() sends a start tag to its handler, and end() finishes
// what the handlers opened. The state of the current paragraph and run is in story_; enterStory()
// puts it aside for a nested story, and end() brings it back. Properties are gathered first and
// the paragraph is written late, when append() or other content calls beginParagraph(), or at the
// closing tag if it was empty. Character formatting is resolved on demand by resolvedRun() and
// kept until the run changes.
bool BodyWalker::walk(StyledTextBuilder& out)
{
    story_.out = root_ = &out;
    return walkElementCounting(
        r_, depth_, [this] { return start(); }, [] {}, [this] { end(); });
}

// A story inside a paragraph begins with no paragraph of its own; the one it interrupts goes on
// after it, with the properties it had.
void BodyWalker::enterStory(StyledTextBuilder* out)
{
    // Filed under the depth of the element that opens the story, so that end() restores the outer
    // one when it closes that same element.
    stories_.enter(depth_, story_);
    // The other members carry over, boxIndents among them, which lets textBox() add its indents to
    // those of a box around it.
    story_.out = out;
    story_.paraBegun = false;
    story_.sectionBreak = false;
}

// Handles a start tag; true when the element was consumed to its end tag.
bool BodyWalker::start()
{
    const QStringView ns = r_.namespaceUri();
    const QStringView n = r_.name();
    if (ns == kMc && n == u"Fallback") {
        r_.skipCurrentElement(); // the Choice beside it says the same
        return true;
    }
    if (ns == kAml && n == u"annotation" &&
        r_.attributes().value(kW2003, QStringLiteral("type")) == u"Word.Deletion") {
        r_.skipCurrentElement();
        return true;
    }
    if (ns == kChartNs && n == u"chart") {
        chart();
        return true;
    }
    if (ns == kWp || ns == kVml)
        return shapePart();
    if (!isW(ns))
        return false;
    // A pending cell begins with its first paragraph, table or sdt. One that has none of these is
    // begun by end(), so an empty cell still takes its place in the row.
    if (!tables_.isEmpty() && tables_.last().cellPending && (n == u"p" || n == u"tbl" || n == u"sdt")) {
        tables_.last().cellPending = false;
        story_.out->beginCell();
    }
    return handleElement(kHandlers, *this, ns, n);
}

bool BodyWalker::skip(QStringView)
{
    r_.skipCurrentElement();
    return true;
}

// --- paragraphs and runs ----------------------------------------------------------------------

bool BodyWalker::paragraph(QStringView)
{
    // Nothing is written yet, because the properties that decide the paragraph's style and frame
    // come after this tag. Returning false lets the walk go on into the children.
    story_.paraBegun = false;
    story_.paraDirect = {};
    story_.paraStyleId = styles_.defaultParagraph;
    story_.sectionBreak = false;
    pendingSection_.reset();
    return false;
}

bool BodyWalker::paragraphProps(QStringView)
{
    QString id;
    // The properties are consumed here, so a section inside them reaches section() through the
    // callback and not through the handler table.
    readParaProps(r_, story_.paraDirect, &id, [this] { section(false); });
    if (!id.isEmpty())
        story_.paraStyleId = id;
    return true;
}

bool BodyWalker::run(QStringView)
{
    story_.runDirect = {};
    story_.runStyleId = styles_.defaultCharacter;
    story_.runResolved.reset();
    return false;
}

bool BodyWalker::runProps(QStringView)
{
    story_.runDirect = {};
    readRunProps(r_, story_.runDirect, &story_.runStyleId);
    // resolvedRun() would otherwise go on returning the style it worked out before these
    // properties were read.
    story_.runResolved.reset();
    return true;
}

bool BodyWalker::textElement(QStringView)
{
    append(r_.readElementText(QXmlStreamReader::SkipChildElements));
    return true;
}

bool BodyWalker::breakElement(QStringView)
{
    const QString type = wAttr(r_.attributes(), u"type");
    if (type == u"page") {
        // The break must fall inside this paragraph, so the paragraph is opened first even if it
        // has no text so far.
        beginParagraph();
        story_.out->pageBreak();
    } else if (type != u"column") {
        append(QString(QChar::LineSeparator));
    }
    r_.skipCurrentElement();
    return true;
}

// Characters that an element stands for. Inside w:tabs (paragraph properties) a w:tab is a tab
// stop, but w:pPr is read apart.
bool BodyWalker::characterElement(QStringView n)
{
    append(n == u"tab"             ? QStringLiteral("\t")
           : n == u"cr"            ? QString(QChar::LineSeparator)
           : n == u"noBreakHyphen" ? QString(QChar(0x2011))
                                   : QString(QChar::SoftHyphen));
    r_.skipCurrentElement();
    return true;
}

// --- what the 2003 format keeps inline ----------------------------------------------------------

bool BodyWalker::stylesElement(QStringView)
{
    // Definitions kept inline go into the same styles_ that paragraphs look up, so they count for
    // the paragraphs begun after them.
    readStyles(r_, styles_);
    return true;
}

bool BodyWalker::fontsElement(QStringView)
{
    readFonts2003(r_, styles_);
    return true;
}

bool BodyWalker::listsElement(QStringView)
{
    readNumbering(r_, ctx_.numbering);
    return true;
}

bool BodyWalker::settingsElement(QStringView)
{
    readSettings(r_, ctx_);
    return true;
}

void BodyWalker::end()
{
    // A shape stays on the stack until its own element closes; text boxes inside it take their
    // place or width from the last entry.
    if (!shapes_.isEmpty() && shapes_.last().depth == depth_)
        shapes_.removeLast();
    // When the element closing here had opened a story, the outer story is back in story_ and
    // nothing else is to be closed.
    if (stories_.leave(depth_, story_))
        return;
    if (!isW(r_.namespaceUri()))
        return;
    const QStringView n = r_.name();
    if (n == u"p") {
        // Opens a paragraph that had no content, so that empty paragraphs are written too; for
        // others this does nothing.
        beginParagraph();
        story_.paraBegun = false;
        // Must come before the section test below, which asks whether output is back on the body.
        // frameOut_ is kept, as the next paragraph may join the same frame.
        if (std::exchange(inFrame_, false))
            story_.out = root_;
        if (pendingSection_ && story_.out == root_) {
            // The properties in a paragraph describe the section that ends with it, so they are
            // set before the next section begins.
            root_->setSectionFurniture(std::move(*pendingSection_));
            root_->beginSection();
        }
        pendingSection_.reset();
        if (story_.sectionBreak)
            story_.out->pageBreak();
        story_.sectionBreak = false;
    } else if (n == u"r") {
        // Text added between runs, such as a form field's value, must not take the formatting of
        // the run before it.
        story_.runDirect = {};
        story_.runStyleId = styles_.defaultCharacter;
        story_.runResolved.reset();
    } else if (n == u"tc" && !tables_.isEmpty() && tables_.last().cellPending) {
        tables_.last().cellPending = false;
        story_.out->beginCell();
    } else if (n == u"tbl" && !tables_.isEmpty()) {
        // A table that never began in the output gets no end call, which keeps the two calls
        // paired.
        if (tables_.takeLast().begun)
            story_.out->endTable();
    } else if (n == u"fldSimple" && !fields_.isEmpty() && fields_.last().simple) {
        endField(fields_.takeLast());
    }
}

ParaProps BodyWalker::paragraphProps(Style* s) const
{
    Style style = styles_.resolved(story_.paraStyleId);
    ParaProps para = styles_.defaultPara;
    para.over(style.para);
    ParaProps withDirect = para;
    withDirect.over(story_.paraDirect);
    // A list's level indents the paragraph unless the paragraph states its own indent.
    const int numId = withDirect.numId.value_or(0);
    if (const ListLevel* level = ctx_.numbering.level(numId, withDirect.level.value_or(0));
        level && numId > 0) {
        para.over(level->indent);
        para.over(story_.paraDirect);
    } else {
        para = withDirect;
    }
    if (s)
        *s = std::move(style);
    return para;
}

// A paragraph of the body set in a frame on the page goes into its frame: the one of the
// paragraph before when that had the same frame properties, else a new one.
void BodyWalker::enterParagraphFrame(const ParaProps& para)
{
    // Frames apply to paragraphs of the body outside tables. An unframed body paragraph also
    // forgets the last frame, so a later one with equal properties starts a new frame instead of
    // joining it.
    if (!para.frame || (story_.out != root_ && !inFrame_) || !tables_.isEmpty()) {
        if (story_.out == root_)
            frameOut_ = nullptr;
        return;
    }
    if (!frameOut_ || frameKey_ != para.frameKey.value_or(QString())) {
        frameOut_ = &root_->placed(*para.frame);
        frameKey_ = para.frameKey.value_or(QString());
    }
    story_.out = frameOut_;
    inFrame_ = true;
}

void BodyWalker::beginParagraph()
{
    // Callers may ask for a paragraph before each piece of content; this guard keeps it from being
    // begun, and its list number from being counted, twice.
    if (story_.paraBegun)
        return;
    Style s;
    const ParaProps para = paragraphProps(&s);
    // May redirect story_.out into a frame, so it has to run before the paragraph is written.
    enterParagraphFrame(para);
    ParagraphStyle style = para.style();
    style.indentLeft += story_.boxIndents.first;
    style.indentRight += story_.boxIndents.second;
    story_.out->beginParagraph(style);
    story_.paraBegun = true;
    // resolvedRun() builds on this, so it is set before the marker below asks for a style.
    story_.paraRun = s.run;
    const int numId = para.numId.value_or(0);
    const int level = para.level.value_or(0);
    // A paragraph that states its marker's text is written with that text, and the numbering is
    // not advanced for it.
    if (para.listText) {
        RunStyle marker = resolvedRun();
        if (para.listFont)
            marker.latinFont = marker.eastAsiaFont = QString();
        story_.out->addMarker(bulletText(*para.listText, para.listFont.value_or(QString())), marker);
    } else if (const ListLevel* at = ctx_.numbering.level(numId, level); at && numId > 0) {
        const QString text = ctx_.numbering.next(numId, level);
        // The marker is formatted by the defaults, the paragraph style and the list level, in that
        // order; direct formatting of the paragraph's runs does not reach it.
        RunProps p = styles_.defaultRun;
        p.over(story_.paraRun);
        p.over(at->run);
        const QString typeface = styles_.font(p.latin, false);
        RunStyle marker = runStyleOf(p);
        const QString shown = at->bullet ? bulletText(text, typeface) : text;
        // The typeface belonged to the level's own character, so it is dropped once another
        // character is shown in its place.
        if (shown != text)
            marker.latinFont = marker.eastAsiaFont = QString();
        addListMarker(*story_.out, shown, marker, at->tab, at->blank);
    }
}

RunStyle BodyWalker::runStyleOf(const RunProps& p) const
{
    RunStyle s;
    s.latinFont = styles_.font(p.latin, false);
    s.eastAsiaFont = styles_.font(p.eastAsia, true);
    s.points = p.points.value_or(10);
    s.bold = p.bold.value_or(false);
    s.italic = p.italic.value_or(false);
    s.underline = p.underline.value_or(false);
    if (p.color && p.color->isValid())
        s.color = *p.color;
    return s;
}

RunStyle BodyWalker::resolvedRun()
{
    // Later layers win: with 11 points by default, 14 in the paragraph style and 9 on the run, the
    // text gets 9. story_.hidden is set along with the style, so append() reads it after this
    // call.
    if (!story_.runResolved) {
        RunProps p = styles_.defaultRun;
        p.over(story_.paraRun);
        p.over(styles_.resolved(story_.runStyleId).run);
        p.over(story_.runDirect);
        story_.hidden = p.hidden.value_or(false);
        story_.runResolved = runStyleOf(p);
    }
    return *story_.runResolved;
}

void BodyWalker::append(const QString& text)
{
    if (text.isEmpty())
        return;
    beginParagraph();
    const RunStyle s = resolvedRun();
    // Text inside a page field's result is kept for endField(), which passes it on with the field,
    // and is not written here.
    if (Field* page = pageResult()) {
        page->kept += text;
        if (!page->style && !story_.hidden)
            page->style = s;
        return;
    }
    if (!story_.hidden)
        story_.out->addText(text, s);
    // Done for hidden text as well: a form field whose result is hidden has still given one, and
    // endField() must not add its value.
    for (Field& f : fields_)
        f.shown = true;
}

// Handlers return true when they have read the element to its end and false when the walk should
// enter it, as paragraph() does. A handler listed under several names, such as characterElement(),
// tells them apart by the name passed in. Elements that need work at their closing tag, like p, r
// and tbl, have that part in end().
const QList<ElementHandler<BodyWalker>> BodyWalker::kHandlers = {
    {u"p", &BodyWalker::paragraph},
    {u"pPr", &BodyWalker::paragraphProps},
    {u"r", &BodyWalker::run},
    {u"rPr", &BodyWalker::runProps},
    {u"t", &BodyWalker::textElement},
    {u"br", &BodyWalker::breakElement},
    {u"tab", &BodyWalker::characterElement},
    {u"cr", &BodyWalker::characterElement},
    {u"noBreakHyphen", &BodyWalker::characterElement},
    {u"softHyphen", &BodyWalker::characterElement},
    {u"fldChar", &BodyWalker::fieldCharElement},
    {u"fldSimple", &BodyWalker::simpleFieldElement},
    {u"instrText", &BodyWalker::instructionElement},
    {u"styles", &BodyWalker::stylesElement},
    {u"fonts", &BodyWalker::fontsElement},
    {u"lists", &BodyWalker::listsElement},
    {u"docPr", &BodyWalker::settingsElement},
    {u"sectPr", &BodyWalker::sectionElement},
    {u"tbl", &BodyWalker::table},
    {u"tblGrid", &BodyWalker::tableGrid},
    {u"tblPr", &BodyWalker::tableProps},
    {u"tr", &BodyWalker::tableRow},
    {u"tc", &BodyWalker::tableCell},
    {u"tcPr", &BodyWalker::cellProps},
    {u"txbxContent", &BodyWalker::textBox},
    {u"footnote", &BodyWalker::note},
    {u"endnote", &BodyWalker::note},
    {u"footnoteReference", &BodyWalker::noteReference},
    {u"endnoteReference", &BodyWalker::noteReference},
    {u"footnoteRef", &BodyWalker::noteMarkElement},
    {u"endnoteRef", &BodyWalker::noteMarkElement},
    // Deleted and moved-away text, field codes, objects, and properties nothing reads.
    {u"del", &BodyWalker::skip},
    {u"delText", &BodyWalker::skip},
    {u"delInstrText", &BodyWalker::skip},
    {u"moveFrom", &BodyWalker::skip},
    {u"object", &BodyWalker::skip},
    {u"trPr", &BodyWalker::skip},
    {u"sdtPr", &BodyWalker::skip},
    {u"fldData", &BodyWalker::skip},
    {u"binData", &BodyWalker::skip},
    {u"footnotePr", &BodyWalker::skip},
    {u"endnotePr", &BodyWalker::skip},
    {u"hdr", &BodyWalker::skip},
    {u"ftr", &BodyWalker::skip},
};

} // namespace OfficeCore::readers::wordml
