// The walk of an OpenDocument story: its table of element handlers, paragraphs and spans with the
// formats of their text, white space as the format collapses it, page fields and notes.
#include "documents/OdtWalker.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::odf {

bool BodyWalker::walk()
{
    return walkElementCounting(
        r_, depth_, [this] { return start(); },
        [this] {
            if (story_.inParagraph)
                text(r_.text());
        },
        [this] { end(); });
}

// A note, frame or shape begins with no paragraph and no span of its own; the paragraph it
// interrupts goes on after it.
void BodyWalker::enterStory(StyledTextBuilder* out)
{
    stories_.enter(depth_, story_);
    story_.out = out;
    story_.spans.clear();
    story_.inParagraph = false;
    story_.mark.clear();
}

// Handles a start tag; true when the element was consumed to its end tag.
bool BodyWalker::start()
{
    const QStringView ns = r_.namespaceUri();
    const QStringView n = r_.name();
    return handleElement(kHandlers, *this, ns, n, r_.attributes());
}

bool BodyWalker::skip(QStringView, const QXmlStreamAttributes&)
{
    r_.skipCurrentElement();
    return true;
}

// --- paragraphs and their text ------------------------------------------------------------------

bool BodyWalker::paragraph(QStringView, const QXmlStreamAttributes& a)
{
    beginParagraph(a.value(kText, QStringLiteral("style-name")).toString());
    return false;
}

bool BodyWalker::span(QStringView, const QXmlStreamAttributes& a)
{
    story_.spans.append(a.value(kText, QStringLiteral("style-name")).toString());
    return false;
}

bool BodyWalker::spaces(QStringView, const QXmlStreamAttributes& a)
{
    bool ok = false;
    const int count = a.value(kText, QStringLiteral("c")).toInt(&ok);
    append(QString(ok ? std::clamp(count, 1, 1000) : 1, u' '));
    r_.skipCurrentElement();
    return true;
}

// A page's number or the number of pages, which the page decides (PageFields.h); a page number
// without a format of its own takes its page style's.
bool BodyWalker::pageField(QStringView n, const QXmlStreamAttributes& a)
{
    const QString kept = r_.readElementText(QXmlStreamReader::IncludeChildElements);
    const auto style = story_.inParagraph ? runStyles() : std::nullopt;
    if (!style)
        return true;
    PageField field{n == u"page-count" ? PageField::Kind::Pages : PageField::Kind::Page, std::nullopt};
    if (a.hasAttribute(kStyle, QStringLiteral("num-format")))
        field.format = numberFormat(a.value(kStyle, QStringLiteral("num-format")));
    story_.atParagraphStart = false;
    story_.lastWasSpace = false;
    story_.out->addField(field, kept, style->first);
    return true;
}

bool BodyWalker::character(QStringView n, const QXmlStreamAttributes&)
{
    append(n == u"tab" ? QStringLiteral("\t") : QString(QChar::LineSeparator));
    r_.skipCurrentElement();
    return true;
}

void BodyWalker::end()
{
    if (!frames_.isEmpty() && frames_.last().depth == depth_)
        frames_.removeLast();
    if (stories_.leave(depth_, story_))
        return;
    const QStringView ns = r_.namespaceUri();
    const QStringView n = r_.name();
    if (ns == kText && (n == u"p" || n == u"h")) {
        story_.inParagraph = false;
        story_.spans.clear();
        if (breakAfter_)
            story_.out->pageBreak();
        breakAfter_ = false;
    } else if (ns == kText && n == u"span" && !story_.spans.isEmpty()) {
        story_.spans.removeLast();
    } else if (ns == kText && n == u"list" && !lists_.isEmpty()) {
        lists_.removeLast();
    } else if (ns == kTable && n == u"table" && !tables_.isEmpty()) {
        if (tables_.takeLast().begun)
            story_.out->endTable();
    }
}

void BodyWalker::beginParagraph(const QString& styleName)
{
    story_.paragraphText = Resolved{};
    story_.paragraphText.apply(styles_.defaultText);
    ParaProps para = styles_.defaultPara;
    const QList<const OdfStyle*> styleChain = chain(styles_.paragraph, styleName);
    QString listStyle;
    breakAfter_ = false;
    for (const OdfStyle* s : styleChain) {
        story_.paragraphText.apply(s->text);
        para.over(s->para);
        if (!s->listStyle.isEmpty())
            listStyle = s->listStyle;
        breakAfter_ = breakAfter_ || s->breakAfter;
    }
    // A paragraph of the body that names a master page begins a page of that style (but the body's
    // first paragraph, which sets the first page's style), and a section with that page style's
    // headers and footers. Paragraphs of frames, notes and the like stand outside the body's flow.
    QString master;
    const bool body = story_.out == root_;
    if (body && !styleChain.isEmpty() && !styleChain.last()->masterPage.isEmpty()) {
        if (firstParagraph_) {
            firstMasterPage_ = styleChain.last()->masterPage;
        } else {
            para.pageBreakBefore = true;
            master = styleChain.last()->masterPage;
        }
    }
    if (body)
        firstParagraph_ = false;
    const ListLevel* level = nullptr;
    QString marker;
    if (!lists_.isEmpty() && !lists_.last().itemMarked) {
        ListState& list = lists_.last();
        list.itemMarked = true;
        const auto found = styles_.lists.constFind(list.style.isEmpty() ? listStyle : list.style);
        const int depth = int(lists_.size()) - 1;
        if (found != styles_.lists.constEnd() && depth < found->size()) {
            level = &(*found)[depth];
            marker = nextMarker(list.style, *found, depth, list.start);
            if (level->indentLeft)
                para.indentLeft = level->indentLeft;
            if (level->firstLineIndent)
                para.firstLineIndent = level->firstLineIndent;
        }
    }
    ParagraphStyle style = para.style();
    for (TabStop& stop : style.tabs)
        stop.position += style.indentLeft;
    const bool section = !master.isEmpty() && story_.out == root_ && tables_.isEmpty();
    if (section)
        story_.out->beginSection();
    story_.out->beginParagraph(style);
    if (section)
        beginMasterPage(master);
    story_.inParagraph = true;
    story_.atParagraphStart = true;
    story_.lastWasSpace = false;
    if (level && !marker.isEmpty()) {
        RunStyle run;
        run.points = story_.paragraphText.westernSize;
        addListMarker(*story_.out, marker, run, level->tab, level->blank);
    }
    if (!story_.mark.isEmpty()) {
        // A note's first paragraph begins with the note's mark.
        superscript(std::exchange(story_.mark, {}));
        story_.out->addText(QStringLiteral(" "), RunStyle());
    }
}

// The section just begun takes the headers and footers of a master page; one the document does
// not define changes nothing.
void BodyWalker::beginMasterPage(const QString& name)
{
    if (styles_.masterPages.contains(name))
        root_->setSectionFurniture(masterFurniture(styles_, name));
}

void BodyWalker::superscript(const QString& mark)
{
    if (mark.isEmpty())
        return;
    RunStyle run;
    run.points = story_.paragraphText.westernSize;
    run.superscript = true;
    if (!story_.inParagraph)
        return;
    story_.atParagraphStart = false;
    story_.out->addText(mark, run);
}

// Characters of the document: runs of white space are one blank, and none opens a paragraph.
void BodyWalker::text(QStringView raw)
{
    QString collapsed;
    collapsed.reserve(raw.size());
    for (const QChar c : raw) {
        const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        if (space) {
            if (story_.lastWasSpace || story_.atParagraphStart)
                continue;
            collapsed += u' ';
            story_.lastWasSpace = true;
        } else {
            collapsed += c;
            story_.lastWasSpace = false;
            story_.atParagraphStart = false;
        }
    }
    addRun(collapsed);
}

// Text the markup states literally (text:s, text:tab, text:line-break): kept as it is.
void BodyWalker::append(const QString& literal)
{
    if (!story_.inParagraph)
        return;
    story_.atParagraphStart = false;
    story_.lastWasSpace = false;
    addRun(literal);
}

void BodyWalker::addRun(const QString& run)
{
    if (run.isEmpty())
        return;
    if (const auto style = runStyles())
        story_.out->addText(run, style->first, style->second);
}

// The formats of text here, for western and for East-Asian characters; none where it is hidden.
std::optional<std::pair<RunStyle, RunStyle>> BodyWalker::runStyles() const
{
    Resolved at = story_.paragraphText;
    for (const QString& span : story_.spans) {
        for (const OdfStyle* s : chain(styles_.text, span))
            at.apply(s->text);
    }
    if (at.text.hidden.value_or(false))
        return std::nullopt;
    RunStyle western;
    western.latinFont = at.text.western.font ? familyOf(styles_, *at.text.western.font) : QString();
    western.eastAsiaFont = at.text.asian.font ? familyOf(styles_, *at.text.asian.font) : QString();
    western.underline = at.text.underline.value_or(false);
    if (at.text.color)
        western.color = *at.text.color;
    RunStyle asian = western;
    western.points = at.westernSize;
    western.bold = at.text.western.bold.value_or(false);
    western.italic = at.text.western.italic.value_or(false);
    asian.points = at.asianSize;
    asian.bold = at.text.asian.bold.value_or(false);
    asian.italic = at.text.asian.italic.value_or(false);
    return std::pair{western, asian};
}

// --- notes ------------------------------------------------------------------------------------

bool BodyWalker::note(QStringView, const QXmlStreamAttributes& a)
{
    endnote_ = a.value(kText, QStringLiteral("note-class")) == u"endnote";
    return false;
}

bool BodyWalker::noteCitation(QStringView, const QXmlStreamAttributes&)
{
    story_.mark = r_.readElementText(QXmlStreamReader::IncludeChildElements);
    const QString mark = story_.mark;
    superscript(mark);
    return true;
}

bool BodyWalker::noteBody(QStringView, const QXmlStreamAttributes&)
{
    const QString mark = std::exchange(story_.mark, {});
    enterStory(endnote_ ? &root_->endnotes() : &root_->notes());
    story_.mark = mark;
    return false;
}

const QList<BodyWalker::Handler> BodyWalker::kHandlers = {
    {u"p", &BodyWalker::paragraph, &kText},
    {u"h", &BodyWalker::paragraph, &kText},
    {u"span", &BodyWalker::span, &kText},
    {u"s", &BodyWalker::spaces, &kText},
    {u"tab", &BodyWalker::character, &kText},
    {u"line-break", &BodyWalker::character, &kText},
    {u"page-number", &BodyWalker::pageField, &kText},
    {u"page-count", &BodyWalker::pageField, &kText},
    {u"list", &BodyWalker::list, &kText},
    {u"list-item", &BodyWalker::listItem, &kText},
    {u"list-header", &BodyWalker::listItem, &kText},
    {u"note", &BodyWalker::note, &kText},
    {u"note-citation", &BodyWalker::noteCitation, &kText},
    {u"note-body", &BodyWalker::noteBody, &kText},
    {u"table", &BodyWalker::table, &kTable},
    {u"table-column", &BodyWalker::tableColumn, &kTable},
    {u"table-row", &BodyWalker::tableRow, &kTable},
    {u"table-cell", &BodyWalker::tableCell, &kTable},
    {u"covered-table-cell", &BodyWalker::tableCell, &kTable},
    {u"frame", &BodyWalker::frame, &kDraw},
    {u"text-box", &BodyWalker::textBox, &kDraw},
    {u"custom-shape", &BodyWalker::shape, &kDraw},
    {u"rect", &BodyWalker::shape, &kDraw},
    {u"ellipse", &BodyWalker::shape, &kDraw},
    {u"object", &BodyWalker::object, &kDraw},
    // Deleted text of tracked changes, comments, pictures and other content that is no text.
    {u"tracked-changes", &BodyWalker::skip, &kText},
    {u"sequence-decls", &BodyWalker::skip, &kText},
    {u"ruby-text", &BodyWalker::skip, &kText},
    {u"placeholder", &BodyWalker::skip, &kText}, // a prompt to type over, which is not printed
    {u"index-title-template", &BodyWalker::skip, &kText},
    {u"annotation", &BodyWalker::skip, &kOffice},
    {u"forms", &BodyWalker::skip, &kOffice},
    {u"font-face-decls", &BodyWalker::skip, &kOffice},
    {u"automatic-styles", &BodyWalker::skip, &kOffice},
    {u"styles", &BodyWalker::skip, &kOffice},
    {u"image", &BodyWalker::skip, &kDraw},
    {u"enhanced-geometry", &BodyWalker::skip, &kDraw},
    {u"object-ole", &BodyWalker::skip, &kDraw},
    {u"title", &BodyWalker::skip, &kSvg},
    {u"desc", &BodyWalker::skip, &kSvg},
};

} // namespace OfficeCore::readers::odf
