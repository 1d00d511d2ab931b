// The binary Word reader's lists: their levels, the overrides paragraphs name, and the markers of items.
#include "documents/WordBinary.h"

#include <algorithm>

namespace OfficeCore::readers::WordBinaryReading {

void WordBinary::readLists()
{
    const auto [fc, lcb] = fcLcb(73);
    if (!t_.has(fc, lcb) || lcb < 2)
        return;
    const int count = qint16(t_.u16(fc));
    qint64 at = qint64(fc) + lcb;
    for (int i = 0; i < count; ++i) {
        const qint64 lstf = qint64(fc) + 2 + 28 * qint64(i);
        if (!t_.has(lstf, 28))
            return;
        const bool simple = t_.u8(lstf + 26) & 1;
        QList<ListLevelDef> levels;
        for (int k = 0; k < (simple ? 1 : 9); ++k) {
            if (!t_.has(at, 28))
                return;
            ListLevelDef level;
            level.start = std::clamp<qint32>(qint32(t_.u32(at)), 0, 1'000'000);
            const int nfc = t_.u8(at + 4);
            level.bullet = nfc == 23;
            level.format = numberFormatOfCode(nfc);
            QList<qsizetype> numbers;
            for (int j = 0; j < 9 && t_.u8(at + 6 + j) != 0; ++j)
                numbers << t_.u8(at + 6 + j) - 1;
            level.follow = t_.u8(at + 15);
            const int chpxSize = t_.u8(at + 24);
            const int papxSize = t_.u8(at + 25);
            at += 28;
            level.papx = table_.mid(at, papxSize);
            level.chpx = table_.mid(at + papxSize, chpxSize);
            at += papxSize + chpxSize;
            const int length = t_.u16(at);
            at += 2;
            if (!t_.has(at, 2 * qint64(length)))
                return;
            for (int c = 0; c < length; ++c)
                level.text += QChar(char16_t(t_.u16(at + 2 * c)));
            at += 2 * qint64(length);
            // In order and each once, so replacing them from the last keeps the places of the others.
            std::sort(numbers.begin(), numbers.end());
            numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
            for (const qsizetype n : numbers) {
                if (n < level.text.size() && level.text[n].unicode() < 9)
                    level.numbers << n;
            }
            levels << level;
        }
        lists_.insert(t_.u32(lstf), levels);
    }
    const auto [lfoFc, lfoLcb] = fcLcb(74);
    if (!t_.has(lfoFc, lfoLcb) || lfoLcb < 4)
        return;
    const quint32 overrides = t_.u32(lfoFc);
    for (quint32 i = 0; i < overrides && t_.has(lfoFc + 4 + 16 * qint64(i), 16); ++i)
        overrides_ << t_.u32(lfoFc + 4 + 16 * qint64(i));
}

const ListLevelDef* WordBinary::listLevelOf(const ParagraphPlace& place) const
{
    if (place.listOverride < 1 || place.listOverride > overrides_.size())
        return nullptr;
    const auto list = lists_.constFind(overrides_[place.listOverride - 1]);
    if (list == lists_.constEnd() || place.listLevel >= list->size())
        return nullptr;
    return &(*list)[place.listLevel];
}

void WordBinary::addListMarker(StyledTextBuilder& out, const ParagraphPlace& place, const ListLevelDef& level,
                               const FkpRun* markRun, int istd)
{
    const QList<ListLevelDef>& levels = lists_[overrides_[place.listOverride - 1]];
    ListNumbers& numbers = listNumbers_[place.listOverride];
    numbers.count(place.listLevel, level.start);
    QString text = level.text;
    for (auto n = level.numbers.crbegin(); n != level.numbers.crend(); ++n) {
        const int k = text[*n].unicode();
        text.replace(*n, 1,
                     k < levels.size() ? listNumber(numbers.at(k, levels[k].start), levels[k].format)
                                       : QString());
    }
    CharProps props = charPropsAt(markRun, istd);
    props.apply(level.chpx);
    if (props.hidden || text.isEmpty())
        return;
    RunStyle style = runStyle(props);
    if (level.bullet) {
        const QString shown = bulletText(text, style.latinFont);
        if (shown != text)
            style.latinFont = style.eastAsiaFont = QString();
        text = shown;
    }
    if (level.follow == 0)
        out.addMarker(text, style);
    else
        out.addText(level.follow == 1 ? text + u' ' : text, style);
}

} // namespace OfficeCore::readers::WordBinaryReading
