// The notes of a WordprocessingML story: the marks that refer to them, numbered in the order the
// body refers to them, and the notes' own text (inline where the 2003 format writes them).
#include "documents/WordWalker.h"

#include <QXmlStreamReader>

namespace OfficeCore::readers::wordml {
namespace {

bool onOffAttr(const QXmlStreamAttributes& a, QStringView local)
{
    const QString v = wAttr(a, local).toLower();
    return v == u"1" || v == u"true" || v == u"on";
}

} // namespace

bool BodyWalker::note(QStringView n)
{
    if (!notesPart_) {
        // The 2003 format writes each note where it is referred to.
        const QString mark = nextNoteMark(n == u"endnote");
        appendMark(mark);
        enterStory(&root_->notes());
        story_.noteMark = mark;
        return false;
    }
    const auto& numbers = n == u"endnote" ? ctx_.endnotes : ctx_.footnotes;
    const auto number = numbers.constFind(wAttr(r_.attributes(), u"id"));
    if (number == numbers.constEnd())
        return skip(n); // separators and notes nothing refers to
    story_.noteMark =
        n == u"endnote" ? listNumber(*number, NumberFormat::LowerRoman) : QString::number(*number);
    return false;
}

bool BodyWalker::noteReference(QStringView n)
{
    const auto a = r_.attributes();
    if (!onOffAttr(a, u"customMarkFollows")) {
        const bool end = n == u"endnoteReference";
        const QString mark = nextNoteMark(end);
        (end ? ctx_.endnotes : ctx_.footnotes).insert(wAttr(a, u"id"), mark.isEmpty() ? 0 : noteCount(end));
        appendMark(mark);
    }
    r_.skipCurrentElement();
    return true;
}

// The mark at the start of a note's own text.
bool BodyWalker::noteMarkElement(QStringView)
{
    appendMark(story_.noteMark);
    r_.skipCurrentElement();
    return true;
}

QString BodyWalker::nextNoteMark(bool endnote)
{
    if (endnote)
        return listNumber(++endnoteCount_, NumberFormat::LowerRoman);
    return QString::number(++footnoteCount_);
}

void BodyWalker::appendMark(const QString& mark)
{
    if (mark.isEmpty())
        return;
    beginParagraph();
    RunStyle s = resolvedRun();
    s.superscript = true;
    story_.out->addText(mark, s);
}

} // namespace OfficeCore::readers::wordml
