/*
 * Keeps page-number fields alive inside a QTextDocument and writes their text once the pages are
 * known. A field instruction is parsed into a kind and an optional number format, which are stored
 * as properties on the character format of the field's text. Filling finds the text that carries
 * those properties, works out each replacement, then edits the document from the end backwards.
 * Page numbers come from a separate pass over the sections, and a field's place in the layout
 * decides which page's numbers it gets.
 */
#include "documents/PageFields.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <cmath>

namespace OfficeCore {
namespace {

// What a field format names: the kind of field, how it writes its number (-1: as the page says) and
// a number of its own, so that two fields side by side keep formats of their own.
constexpr int kFieldKind = QTextFormat::UserProperty + 0x4650;
constexpr int kFieldNumberFormat = kFieldKind + 1;
constexpr int kFieldSerial = kFieldKind + 2;

// The number format a field's \* switch names; nothing for switches that change no number.
std::optional<NumberFormat> switchFormat(const QString& name)
{
    // Case matters for Roman numerals and letters: "roman" writes iv, "ROMAN" and "Roman" write IV.
    if (name == u"roman")
        return NumberFormat::LowerRoman;
    // This also matches the all-lower-case spelling, so the exact test above has to come first.
    // The same goes for the letters below.
    if (name.compare(QStringLiteral("roman"), Qt::CaseInsensitive) == 0)
        return NumberFormat::UpperRoman;
    if (name == u"alphabetic")
        return NumberFormat::LowerLetter;
    if (name.compare(QStringLiteral("alphabetic"), Qt::CaseInsensitive) == 0)
        return NumberFormat::UpperLetter;
    static const QHash<QString, NumberFormat> byName = {
        {QStringLiteral("ARABIC"), NumberFormat::Decimal},
        {QStringLiteral("CHINESENUM1"), NumberFormat::Chinese},
        {QStringLiteral("DBNUM1"), NumberFormat::Chinese},
        {QStringLiteral("CHINESENUM2"), NumberFormat::ChineseLegal},
        {QStringLiteral("DBNUM2"), NumberFormat::ChineseLegal},
        {QStringLiteral("CHINESENUM3"), NumberFormat::ChineseDigits},
        {QStringLiteral("CIRCLENUM"), NumberFormat::Circled},
    };
    // The keys are upper case, so here the case of the switch makes no difference.
    const auto it = byName.constFind(name.toUpper());
    return it == byName.constEnd() ? std::nullopt : std::optional(*it);
}

// A field that the writer fills, as it lies in a document.
struct Placed {
    int from = 0;
    int length = 0;
    // Kept so that the replacement text can be inserted with the same properties and stays a
    // field.
    QTextCharFormat format;
    PageField field;
};

// Lists the fields in document order, which fillFields relies on when it edits from the back.
QList<Placed> placedFields(const QTextDocument& doc)
{
    QList<Placed> out;
    int lastFormat = -1;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        lastFormat = -1; // a field ends with its paragraph
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const auto field = fieldOf(format);
            if (!field) {
                // Plain text between two pieces ends the field, even if the same format follows
                // again.
                lastFormat = -1;
                continue;
            }
            // Equal indexes mean equal formats, serial included. Two PAGE fields side by side have
            // different serials, hence different indexes, and stay two entries.
            if (fragment.charFormatIndex() == lastFormat && !out.isEmpty())
                out.last().length += fragment.length(); // one field the document kept in two pieces
            else
                out.append({fragment.position(), fragment.length(), format, *field});
            lastFormat = fragment.charFormatIndex();
        }
    }
    return out;
}

} // namespace

// Reads an instruction such as "PAGE \* roman" into a Page field with LowerRoman. A first word
// that is not one of the three kinds gives nothing, and switches without a known format are passed
// over.
std::optional<PageField> pageFieldOf(QStringView instruction)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = instruction.toString().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    static const QHash<QString, PageField::Kind> kinds = {
        {QStringLiteral("PAGE"), PageField::Kind::Page},
        {QStringLiteral("NUMPAGES"), PageField::Kind::Pages},
        {QStringLiteral("SECTIONPAGES"), PageField::Kind::SectionPages},
    };
    const auto kind = kinds.constFind(words.first().toUpper());
    if (kind == kinds.constEnd())
        return std::nullopt;
    PageField field{*kind, std::nullopt};
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString name;
        // The name may stand apart from the switch or be joined to it, as in "\*roman". A lone
        // "\*" at the end falls to the second branch and gives an empty name, which matches no
        // format.
        if (words[i] == u"\\*" && i + 1 < words.size())
            name = words[++i];
        else if (words[i].startsWith(QStringLiteral("\\*")))
            name = words[i].mid(2);
        // Only a known name overwrites the format, so "PAGE \* roman \* MERGEFORMAT" stays Roman.
        // Of several known names the last one wins.
        if (const auto format = switchFormat(name))
            field.format = format;
    }
    return field;
}

QTextCharFormat fieldFormat(QTextCharFormat base, const PageField& field)
{
    thread_local int serial = 0;
    base.setProperty(kFieldKind, int(field.kind));
    base.setProperty(kFieldNumberFormat, field.format ? int(*field.format) : -1);
    // Every call makes a new field. Call it once per field and use the result for all of that
    // field's text, or its pieces will count as separate fields.
    base.setProperty(kFieldSerial, ++serial);
    return base;
}

std::optional<PageField> fieldOf(const QTextFormat& format)
{
    if (!format.hasProperty(kFieldKind))
        return std::nullopt;
    const int kind = format.intProperty(kFieldKind);
    const int number = format.intProperty(kFieldNumberFormat);
    // Property values are plain integers, so the range is checked before the cast. An unknown kind
    // means no field, while a number format out of range merely leaves the format unset.
    if (kind < int(PageField::Kind::Page) || kind > int(PageField::Kind::SectionPages))
        return std::nullopt;
    PageField field{PageField::Kind(kind), std::nullopt};
    if (number >= int(NumberFormat::Decimal) && number <= int(NumberFormat::None))
        field.format = NumberFormat(number);
    return field;
}

QString fieldText(const PageField& field, const PageNumbers& numbers)
{
    switch (field.kind) {
    case PageField::Kind::Page:
        // Only the page's own number falls back to the page's format. The totals fall back to
        // Decimal, so a page numbered iv can still say "of 12".
        return listNumber(numbers.number, field.format.value_or(numbers.format));
    case PageField::Kind::Pages:
        return listNumber(numbers.pages, field.format.value_or(NumberFormat::Decimal));
    case PageField::Kind::SectionPages:
        return listNumber(numbers.sectionPages, field.format.value_or(NumberFormat::Decimal));
    }
    return {};
}

bool hasFields(const QTextDocument& doc)
{
    // Checks the document's formats instead of walking its text, so a document without fields
    // costs little.
    const QList<QTextFormat> formats = doc.allFormats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QTextFormat& f) { return f.hasProperty(kFieldKind); });
}

bool fillFields(QTextDocument& doc, const std::function<PageNumbers(int position)>& numbersAt)
{
    if (!hasFields(doc))
        return false;
    const QList<Placed> fields = placedFields(doc);
    // Every field's text first, while the layout still describes the document as it is.
    QStringList texts;
    for (const Placed& f : fields) {
        // The numbers are asked for at the field's first character, so a field that wraps onto the
        // next page counts for the page it starts on.
        const QString text = fieldText(f.field, numbersAt(f.from));
        texts << (text.isEmpty() ? QStringLiteral(" ") : text); // a field keeps its place in the text
    }
    QTextCursor cursor(&doc);
    bool changed = false;
    // From the last field to the first, so the places of those before stay where they are.
    for (qsizetype i = fields.size() - 1; i >= 0; --i) {
        const Placed& f = fields[i];
        cursor.setPosition(f.from);
        cursor.setPosition(f.from + f.length, QTextCursor::KeepAnchor);
        // Text that is already right is left alone, so filling again with the same numbers edits
        // nothing and returns false.
        if (cursor.selectedText() == texts[i])
            continue;
        // The edit block opens at the first real change and groups all replacements into one edit;
        // the matching end below depends on the same flag.
        if (!changed)
            cursor.beginEditBlock();
        changed = true;
        // Replaces the selected old text. The field's format goes with the new text, so a later
        // call can find and fill it again.
        cursor.insertText(texts[i], f.format);
    }
    if (changed)
        cursor.endEditBlock();
    return changed;
}

bool fillFields(QTextDocument& doc, const PageNumbers& numbers)
{
    return fillFields(doc, [&numbers](int) { return numbers; });
}

// Numbers the pages from the section index of each. For sections 0, 0, 1 with a restart at 1 in
// section 1, the numbers are 1, 2, 1, the page total is 3 everywhere, and the section totals are
// 2, 2, 1.
QList<NumberedPage> numberPages(const QList<int>& sectionOf,
                                const std::function<std::optional<int>(int section)>& restartAt,
                                const std::function<NumberFormat(int section)>& formatOf)
{
    QList<NumberedPage> out;
    out.reserve(sectionOf.size());
    int number = 0;
    for (qsizetype page = 0; page < sectionOf.size(); ++page) {
        NumberedPage p;
        p.section = sectionOf[page];
        p.firstOfSection = page == 0 || sectionOf[page - 1] != p.section;
        // Restarts are asked for only on a section's first page; otherwise each of its pages would
        // get the same number. Without a restart the count runs on from the section before.
        const std::optional<int> restart = p.firstOfSection ? restartAt(p.section) : std::nullopt;
        number = restart ? *restart : number + 1;
        p.numbers.number = number;
        p.numbers.format = formatOf(p.section);
        p.numbers.pages = int(sectionOf.size());
        out.append(p);
    }
    // Each page learns how many pages its section has once the section's last page is known.
    for (qsizetype end = out.size(); end > 0;) {
        // Goes back to the page that opens the section. For sections 0, 0, 1 the first round
        // covers page index 2 alone, the second covers 1 and 0.
        qsizetype start = end - 1;
        while (start > 0 && !out[start].firstOfSection)
            --start;
        for (qsizetype k = start; k < end; ++k)
            out[k].numbers.sectionPages = int(end - start);
        end = start;
    }
    return out;
}

bool fillPagedFields(QTextDocument& doc, double pageHeight, const QList<NumberedPage>& pages)
{
    // Without pages the clamp below would have an upper bound of -1, and the height is a divisor.
    if (pages.isEmpty() || pageHeight <= 0)
        return false;
    const QAbstractTextDocumentLayout* layout = doc.documentLayout();
    return fillFields(doc, [&](int position) {
        const QTextBlock block = doc.findBlock(position);
        double y = layout->blockBoundingRect(block).top();
        if (const QTextLayout* lines = block.layout()) {
            // Lines are measured from the top of their block, so the line's y is added to find the
            // right page in a paragraph that spans two. If no line is found, the block's top
            // decides.
            const QTextLine line = lines->lineForTextPosition(position - block.position());
            if (line.isValid())
                y += line.y();
        }
        // The small addend keeps a line that rounding puts just short of a page edge on the page
        // it opens: with height 800, y = 1599.9999999 gives index 2, not 1. Positions beyond the
        // last page take the last page's numbers.
        const qsizetype page =
            std::clamp<qsizetype>(qsizetype(std::floor(y / pageHeight + 1e-6)), 0, pages.size() - 1);
        return pages[page].numbers;
    });
}

} // namespace OfficeCore
