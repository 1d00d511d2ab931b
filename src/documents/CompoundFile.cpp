/*
 * Parses a compound file from a byte array and hands out its root-level streams by name. Opening
 * works in a fixed order, since each step needs the one before: header fields, the list of
 * allocation table sectors, the table itself, the directory, then the mini table and mini stream.
 * Lookup walks the directory tree from the root entry and passes the match to the chain reader,
 * which follows sector numbers through either table. Every failed check gives nothing instead of
 * partial data.
 */
#include "documents/CompoundFile.h"

#include <QSet>
#include <QtEndian>
#include <vector>

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kHeaderDifat = 109;

// Neither this nor u32 checks bounds; callers make sure the whole value lies inside the array.
quint16 u16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 u32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

// The header takes the place of one sector, so sector 0 starts at sectorSize_: with 512-byte
// sectors, sector 2 starts at 1536. Gives -1 unless the whole sector lies in the file, and the
// 64-bit sum keeps large sector numbers from wrapping.
qsizetype CompoundFile::sectorOffset(quint32 sector) const
{
    const qint64 offset = (qint64(sector) + 1) * sectorSize_;
    return offset + sectorSize_ <= bytes_.size() ? qsizetype(offset) : -1;
}

std::optional<CompoundFile> CompoundFile::open(const QByteArray& bytes)
{
    // The 512 bytes cover every fixed header read below, including the 109 table slots, which end
    // at 0x4C + 4 * 109 = 512.
    if (bytes.size() < 512 || !bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return std::nullopt;
    CompoundFile cf;
    cf.bytes_ = bytes;
    const int sectorShift = u16(bytes, 0x1E);
    const int miniShift = u16(bytes, 0x20);
    if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6)
        return std::nullopt;
    cf.sectorSize_ = 1 << sectorShift;
    cf.miniSectorSize_ = 1 << miniShift;
    cf.miniCutoff_ = u32(bytes, 0x38);
    const quint32 fatSectors = u32(bytes, 0x2C);
    const quint32 firstDir = u32(bytes, 0x30);
    const quint32 firstMiniFat = u32(bytes, 0x3C);
    const quint32 miniFatSectors = u32(bytes, 0x40);
    quint32 difatSector = u32(bytes, 0x44);
    // Both counts are held to the number of sectors the file has room for, so a false count cannot
    // make the lists below grow far beyond it.
    const qint64 sectors = bytes.size() / cf.sectorSize_;
    if (fatSectors > quint32(sectors) || miniFatSectors > quint32(sectors))
        return std::nullopt;

    // The sectors of the allocation table: 109 in the header, the rest in a chain of DIFAT sectors.
    QList<quint32> fatSectorList;
    for (int i = 0; i < kHeaderDifat && quint32(fatSectorList.size()) < fatSectors; ++i)
        fatSectorList.append(u32(bytes, 0x4C + 4 * i));
    // The last slot of a DIFAT sector is the number of the next one, so 512-byte sectors carry 128
    // - 1 = 127 entries.
    const int perDifat = cf.sectorSize_ / 4 - 1;
    QSet<quint32> seen;
    while (quint32(fatSectorList.size()) < fatSectors) {
        if (difatSector >= kEndOfChain - 3 || seen.contains(difatSector))
            return std::nullopt;
        seen.insert(difatSector);
        const qsizetype at = cf.sectorOffset(difatSector);
        if (at < 0)
            return std::nullopt;
        for (int i = 0; i < perDifat && quint32(fatSectorList.size()) < fatSectors; ++i)
            fatSectorList.append(u32(bytes, at + 4 * i));
        difatSector = u32(bytes, at + 4 * perDifat);
    }
    // List order matters: the entry at index n of the joined table gives the sector that follows
    // sector n.
    for (const quint32 s : fatSectorList) {
        const qsizetype at = cf.sectorOffset(s);
        if (at < 0)
            return std::nullopt;
        for (int i = 0; i < cf.sectorSize_ / 4; ++i)
            cf.fat_.append(u32(bytes, at + 4 * i));
    }

    const auto directory = cf.chain(cf.fat_, firstDir, std::nullopt, false);
    if (!directory)
        return std::nullopt;
    for (qsizetype at = 0; at + 128 <= directory->size(); at += 128) {
        Entry e;
        // The stored length is in bytes and counts the closing NUL: 26 bytes give 26 / 2 - 1 = 12
        // characters. It is capped at the 64-byte field, and a length of 0 gives an empty name.
        const int nameBytes = std::min<int>(u16(*directory, at + 0x40), 64);
        e.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(directory->constData() + at),
                                    std::max(0, nameBytes / 2 - 1));
        e.type = quint8((*directory)[at + 0x42]);
        e.left = u32(*directory, at + 0x44);
        e.right = u32(*directory, at + 0x48);
        e.child = u32(*directory, at + 0x4C);
        e.start = u32(*directory, at + 0x74);
        // With 512-byte sectors only the low 32 bits of the size are used.
        e.size = sectorShift == 9 ? u32(*directory, at + 0x78)
                                  : qFromLittleEndian<quint64>(directory->constData() + at + 0x78);
        cf.entries_.append(e);
    }
    // stream() reads entries_[0] without a check and relies on this test.
    if (cf.entries_.isEmpty() || cf.entries_[0].type != 5)
        return std::nullopt;

    if (miniFatSectors > 0) {
        const auto miniFat = cf.chain(cf.fat_, firstMiniFat, quint64(miniFatSectors) * cf.sectorSize_, false);
        if (!miniFat)
            return std::nullopt;
        for (qsizetype at = 0; at + 4 <= miniFat->size(); at += 4)
            cf.miniFat_.append(u32(*miniFat, at));
        // The root entry's start and size describe the mini stream, which itself lies in ordinary
        // sectors. It has to be filled before any chain is read with mini set.
        const Entry& root = cf.entries_[0];
        const auto mini = cf.chain(cf.fat_, root.start, root.size, false);
        if (!mini)
            return std::nullopt;
        cf.miniStream_ = *mini;
    }
    return cf;
}

std::optional<QByteArray> CompoundFile::chain(const QList<quint32>& table, quint32 start,
                                              std::optional<quint64> size, bool mini) const
{
    const int unit = mini ? miniSectorSize_ : sectorSize_;
    const QByteArray& source = mini ? miniStream_ : bytes_;
    if (size && *size > quint64(bytes_.size()))
        return std::nullopt;
    QByteArray out;
    quint32 sector = start;
    // A chain visits each sector once; coming back to one means the chain loops, and reading on
    // would repeat the same bytes until the stated size is reached.
    std::vector<bool> visited(size_t(table.size()), false);
    // With a size given, reading stops once enough whole units are in: 1000 bytes take two
    // 512-byte sectors, cut to 1000 at the end. A size of 0 reads nothing and gives an empty
    // array.
    while (!size || quint64(out.size()) < *size) {
        if (sector == kEndOfChain)
            break;
        // This also catches the free-sector marker and other special values, which lie past the
        // end of the table.
        if (sector >= quint32(table.size()) || visited[sector])
            return std::nullopt;
        visited[sector] = true;
        const qint64 at = mini ? qint64(sector) * unit : qint64(sectorOffset(sector));
        if (at < 0 || at + unit > source.size())
            return std::nullopt;
        out.append(source.constData() + at, unit);
        sector = table[sector];
    }
    if (!size)
        return out;
    // The chain ended before the stated size, so the stream is incomplete and is refused.
    if (quint64(out.size()) < *size)
        return std::nullopt;
    out.truncate(qsizetype(*size));
    return out;
}

std::optional<QByteArray> CompoundFile::stream(const QString& name) const
{
    // The root's children form a binary tree through left and right siblings.
    QList<quint32> pending{entries_[0].child};
    QSet<quint32> seen;
    while (!pending.isEmpty()) {
        const quint32 id = pending.takeLast();
        // Missing siblings, numbers outside the directory and entries already visited are skipped,
        // so a bad link does not stop the search of the rest.
        if (id == kNoStream || id >= quint32(entries_.size()) || seen.contains(id))
            continue;
        seen.insert(id);
        const Entry& e = entries_[id];
        // Children are not queued, which keeps the search to the root's own level. Both siblings
        // are visited whatever the name, so the result does not depend on the tree being sorted.
        pending << e.left << e.right;
        if (e.type == 2 && e.name.compare(name, Qt::CaseInsensitive) == 0) {
            // The size alone picks the table: with a cutoff of 4096, a stream of 4095 bytes is in
            // mini sectors and one of 4096 in ordinary ones.
            const bool mini = e.size < miniCutoff_;
            return chain(mini ? miniFat_ : fat_, e.start, e.size, mini);
        }
    }
    return std::nullopt;
}
