// The binary Word reader's tables: the rows and cells paragraphs stand in, and the widths of the columns.
#include "documents/WordBinary.h"

namespace OfficeCore::readers::WordBinaryReading {

// Opens and closes tables, rows and cells on the builder from the flags in the walk, as paragraphs
// arrive one after another. Opening a level clears the flag below it, and renderParagraph() clears
// the row and cell flags at their end marks. A new table's widths come from tableColumns(), which
// looks ahead to the first row end.
void WordBinary::placeInTable(StoryWalk& walk, const ParagraphPlace& place)
{
    if (!(place.depth > 0 && place.inTable)) {
        if (walk.tableOpen)
            walk.out.endTable();
        walk.tableOpen = false;
        return;
    }
    if (!walk.tableOpen) {
        walk.out.beginTable(tableColumns(walk));
        walk.tableOpen = true;
        walk.rowOpen = false;
    }
    if (!walk.rowOpen) {
        walk.out.beginRow();
        walk.rowOpen = true;
        walk.cellOpen = false;
    }
    if (!walk.cellOpen) {
        walk.out.beginCell();
        walk.cellOpen = true;
    }
}

QList<double> WordBinary::tableColumns(const StoryWalk& walk) const
{
    for (qsizetype i = walk.at; i < walk.to; ++i) {
        if (text_[i] != u'\a' && text_[i] != u'\r')
            continue;
        const FkpRun* papx = runAt(papx_, fcOf_[size_t(i)]);
        const ParagraphPlace place = placeAt(papx);
        if (!place.inTable)
            return {}; // the table ended without a row's definition
        if (!place.rowEnd || !papx)
            continue;
        QList<double> widths;
        eachSprm(papx->grpprl, [&](quint16 sprm, const QByteArray& op) {
            const Bytes b{op};
            if (sprm != 0xD608 || !widths.isEmpty())
                return;
            const int cells = b.u8(2);
            // The count is followed by one more signed edge than there are cells, in twentieths of
            // a point: edges -108 and 1332 give a width of 72. An operand cut short yields fewer
            // widths.
            for (int k = 0; k < cells && b.has(3 + 2 * qint64(k + 1), 2); ++k)
                widths << (qint16(b.u16(3 + 2 * (k + 1))) - qint16(b.u16(3 + 2 * k))) / 20.0;
        });
        return widths;
    }
    return {};
}

} // namespace OfficeCore::readers::WordBinaryReading
