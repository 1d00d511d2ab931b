// WordprocessingML lists: the abstract lists of numbering.xml (w:lists of the 2003 format), the
// numbering instances that name them, and the markers their items count.
#include "documents/WordModel.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::wordml {

// Every call counts an item, so call it once per list item and in document order. An instance
// without an abstract list, or a level outside that list, gives an empty marker and counts
// nothing.
QString Numbering::next(int numId, int lvl)
{
    const auto a = abstracts.constFind(abstractOf.value(numId, -1));
    if (a == abstracts.constEnd() || lvl < 0 || lvl >= a->size())
        return {};
    const QList<ListLevel>& levels = *a;
    // The instance's own override wins over the start its abstract list states, so two instances
    // of one abstract list can start at different numbers.
    const auto startOf = [&](int k) { return startOverride.value(numId).value(k, levels[k].start); };
    ListNumbers& numbers = counters[numId];
    // Bullets are counted too, since this comes before the return for them.
    numbers.count(lvl, startOf(lvl));
    const ListLevel& at = levels[lvl];
    if (at.bullet)
        return at.text;
    QString out;
    // Each "%n" becomes the number of level n in that level's own format: with level 0 at 2 and
    // level 1 at 3, both decimal, "%1.%2" gives "2.3". Only one digit is read, so "%10" is level
    // 0's number and then "0". "%0" and levels past the list vanish; a "%" without a digit after
    // it stays as text.
    for (qsizetype i = 0; i < at.text.size(); ++i) {
        if (at.text[i] == u'%' && i + 1 < at.text.size() && at.text[i + 1].isDigit()) {
            const int k = at.text[i + 1].digitValue() - 1;
            if (k >= 0 && k < levels.size())
                out += listNumber(numbers.at(k, startOf(k)), levels[k].format);
            ++i;
        } else {
            out += at.text[i];
        }
    }
    return out;
}

NumberFormat numberFormat(QStringView v)
{
    if (v == u"decimalZero")
        return NumberFormat::DecimalZero;
    if (v == u"lowerLetter")
        return NumberFormat::LowerLetter;
    if (v == u"upperLetter")
        return NumberFormat::UpperLetter;
    if (v == u"lowerRoman")
        return NumberFormat::LowerRoman;
    if (v == u"upperRoman")
        return NumberFormat::UpperRoman;
    if (v == u"chineseLegalSimplified")
        return NumberFormat::ChineseLegal;
    if (v == u"ideographDigital" || v == u"taiwaneseDigital")
        return NumberFormat::ChineseDigits;
    // Must come after the exact names above: "chineseLegalSimplified" and "ideographDigital" would
    // match these prefixes as well.
    if (v.startsWith(u"chinese") || v.startsWith(u"ideograph") || v.startsWith(u"taiwanese"))
        return NumberFormat::Chinese;
    if (v == u"decimalEnclosedCircle" || v == u"decimalEnclosedCircleChinese")
        return NumberFormat::Circled;
    if (v == u"none")
        return NumberFormat::None;
    // Unknown and empty names end here, and so does "bullet", whose level is told apart by its own
    // flag.
    return NumberFormat::Decimal;
}

// Lists and instances are stored apart and joined by id only at lookup, so their order in the XML
// does not matter. Each branch has to leave the reader at the end of its element, or the loops
// lose their place.
void readNumbering(QXmlStreamReader& r, Numbering& numbering)
{
    while (readNextWElement(r)) {
        if (r.name() == u"abstractNum" || r.name() == u"listDef") {
            const int id =
                wAttr(r.attributes(), r.name() == u"listDef" ? u"listDefId" : u"abstractNumId").toInt();
            // Levels the list does not describe keep the defaults of ListLevel, such as decimal
            // "%1." from 1.
            QList<ListLevel> levels(9);
            while (r.readNextStartElement()) {
                if (!isW(r.namespaceUri()) || r.name() != u"lvl") {
                    r.skipCurrentElement();
                    continue;
                }
                const int k = wAttr(r.attributes(), u"ilvl").toInt();
                ListLevel level;
                while (readNextWElement(r)) {
                    const auto a = r.attributes();
                    const QStringView n = r.name();
                    if (n == u"start") {
                        level.start = std::clamp(wAttr(a, u"val").toInt(), 0, 1'000'000);
                    } else if (n == u"numFmt") {
                        level.bullet = wAttr(a, u"val") == u"bullet";
                        level.format = numberFormat(wAttr(a, u"val"));
                    } else if (n == u"nfc") {
                        level.bullet = wAttr(a, u"val") == u"23";
                        level.format = numberFormatOfCode(wAttr(a, u"val").toInt());
                    } else if (n == u"lvlText") {
                        level.text = wAttr(a, u"val");
                    } else if (n == u"suff") {
                        // Any other value clears both flags, so nothing follows the marker.
                        level.tab = wAttr(a, u"val") == u"tab";
                        level.blank = wAttr(a, u"val") == u"space";
                    } else if (n == u"pPr") {
                        readParaProps(r, level.indent, nullptr);
                        // The properties are already read to their end; skipping now would swallow
                        // the rest of the level.
                        continue;
                    } else if (n == u"rPr") {
                        readRunProps(r, level.run);
                        continue;
                    }
                    r.skipCurrentElement();
                }
                // A level out of range is still read through, then dropped.
                if (k >= 0 && k < levels.size())
                    levels[k] = level;
            }
            numbering.abstracts.insert(id, levels);
        } else if (r.name() == u"num" || r.name() == u"list") {
            const int id = wAttr(r.attributes(), r.name() == u"list" ? u"ilfo" : u"numId").toInt();
            while (r.readNextStartElement()) {
                if (isW(r.namespaceUri()) && (r.name() == u"abstractNumId" || r.name() == u"ilst")) {
                    numbering.abstractOf.insert(id, wAttr(r.attributes(), u"val").toInt());
                } else if (isW(r.namespaceUri()) && r.name() == u"lvlOverride") {
                    const int k = wAttr(r.attributes(), u"ilvl").toInt();
                    while (r.readNextStartElement()) {
                        // Only a new start is taken from an override; its other children are
                        // passed over.
                        if (isW(r.namespaceUri()) && r.name() == u"startOverride")
                            numbering.startOverride[id].insert(k, wAttr(r.attributes(), u"val").toInt());
                        r.skipCurrentElement();
                    }
                    continue;
                }
                r.skipCurrentElement();
            }
        } else {
            r.skipCurrentElement();
        }
    }
}

} // namespace OfficeCore::readers::wordml
