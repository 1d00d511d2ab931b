// The fields of a WordprocessingML story: complex fields (begin, instruction, separator, result,
// end) and simple ones; a page field shows the number of the page it is drawn on, a form field its
// value.
#include "documents/WordWalker.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::wordml {

bool BodyWalker::fieldCharElement(QStringView)
{
    fieldChar();
    return true;
}

// A field's begin, separator or end mark. A form field (text box, drop-down list) shows its
// current value, which a drop-down list states only in its form data: where the field
// gives no result text, that value stands in its place. A page field (PageFields.h) shows the
// number of the page it is drawn on, whatever result the file kept.
void BodyWalker::fieldChar()
{
    const QString type = wAttr(r_.attributes(), u"fldCharType");
    if (type == u"begin") {
        fields_.append(Field{});
        if (fields_.size() > kMaxXmlDepth)
            fields_.removeFirst();
        while (r_.readNextStartElement()) {
            if (isW(r_.namespaceUri()) && r_.name() == u"ffData")
                fields_.last().value = formValue();
            else
                r_.skipCurrentElement();
        }
        return;
    }
    r_.skipCurrentElement();
    if (type == u"separate" && !fields_.isEmpty()) {
        fields_.last().separated = true;
        fields_.last().page = pageFieldOf(fields_.last().instruction);
    } else if (type == u"end" && !fields_.isEmpty()) {
        Field f = fields_.takeLast();
        if (!f.separated)
            f.page = pageFieldOf(f.instruction);
        endField(f);
    }
}

// The end of a field: a page field goes in with the format of its result, a form field's value
// where it showed no result.
void BodyWalker::endField(const Field& f)
{
    const bool inInstruction =
        std::any_of(fields_.begin(), fields_.end(), [](const Field& outer) { return !outer.separated; });
    if (f.page && !inInstruction) {
        beginParagraph();
        const RunStyle style = f.style ? *f.style : resolvedRun();
        if (!story_.hidden)
            story_.out->addField(*f.page, f.kept, style);
        for (Field& outer : fields_)
            outer.shown = true;
    } else if (!f.shown && f.value) {
        append(*f.value);
    }
}

bool BodyWalker::instructionElement(QStringView)
{
    const QString text = r_.readElementText(QXmlStreamReader::SkipChildElements);
    if (!fields_.isEmpty() && !fields_.last().separated)
        fields_.last().instruction += text;
    return true;
}

// A simple field: its instruction in an attribute, its result inside.
bool BodyWalker::simpleFieldElement(QStringView)
{
    Field f;
    f.simple = f.separated = true;
    f.page = pageFieldOf(wAttr(r_.attributes(), u"instr"));
    fields_.append(f);
    return false;
}

// The page field whose result the text being read is, if any: its text is the kept value.
BodyWalker::Field* BodyWalker::pageResult()
{
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
        if (it->page && it->separated)
            return &*it;
    }
    return nullptr;
}

// The value of a form field's data (w:ffData), which the reader stands on: the chosen entry of a
// drop-down list, the default text of a text box. A check box is drawn, not written: it has none.
std::optional<QString> BodyWalker::formValue()
{
    std::optional<QString> value;
    while (r_.readNextStartElement()) {
        const QStringView kind = r_.name();
        if (!isW(r_.namespaceUri()) || (kind != u"ddList" && kind != u"textInput")) {
            r_.skipCurrentElement();
            continue;
        }
        QStringList entries;
        std::optional<int> chosen, byDefault;
        while (r_.readNextStartElement()) {
            const QString v = wAttr(r_.attributes(), u"val");
            if (r_.name() == u"listEntry")
                entries << v;
            else if (r_.name() == u"result")
                chosen = v.toInt();
            else if (r_.name() == u"default" && kind == u"textInput")
                value = v;
            else if (r_.name() == u"default")
                byDefault = v.toInt();
            r_.skipCurrentElement();
        }
        if (kind == u"ddList")
            value = entries.value(chosen.value_or(byDefault.value_or(0)));
    }
    return value;
}

} // namespace OfficeCore::readers::wordml
