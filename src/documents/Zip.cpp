/*
 * Builds a ZIP archive in memory with its entries stored uncompressed. add() collects the entries
 * and computes each checksum at once; build() checks every limit before it writes, then fills two
 * buffers side by side, the entries and the central directory, and joins them with the end record.
 * build() leaves the items unchanged, so it can be called again. The timestamp is constant, so the
 * same entries in the same order give the same bytes.
 */
#include "documents/Zip.h"

#include <array>

namespace Zip {
namespace {

// Lookup table for the reflected CRC-32 polynomial, one entry per byte value, built on first use.
const std::array<quint32, 256>& table()
{
    static const std::array<quint32, 256> t = [] {
        std::array<quint32, 256> out{};
        for (quint32 k = 0; k < 256; ++k) {
            quint32 c = k;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            out[k] = c;
        }
        return out;
    }();
    return t;
}

// Writes the low byte first whatever the host's byte order: 0x0800 becomes 00 08.
void appendU16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void appendU32(QByteArray& out, quint32 v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xFF));
}

constexpr quint16 kVersion = 20;
// Flag bit 11 declares the names to be UTF-8, which must match the toUtf8() in build().
constexpr quint16 kUtf8Names = 0x0800;
constexpr quint16 kStored = 0;
constexpr quint16 kTime = 0;      // 00:00:00
// Day 1, plus month 1 shifted by 5, plus year 0 counted from 1980: 1 + 32 = 0x21.
constexpr quint16 kDate = 0x0021; // 1980-01-01

// The fields that the local header and the central directory header share, from "version needed" to
// the name's length.
void appendEntryFields(QByteArray& out, quint32 crc, quint32 size, qsizetype nameBytes)
{
    appendU16(out, kVersion);
    appendU16(out, kUtf8Names);
    appendU16(out, kStored);
    appendU16(out, kTime);
    appendU16(out, kDate);
    appendU32(out, crc);
    appendU32(out, size); // compressed
    appendU32(out, size); // uncompressed
    appendU16(out, quint16(nameBytes));
}

} // namespace

// Empty data gives 0, and "123456789" gives 0xCBF43926.
quint32 crc32(QByteArrayView data)
{
    const auto& t = table();
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data)
        c = t[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Builder::add(const QString& name, const QString& text)
{
    add(name, text.toUtf8());
}

void Builder::add(const QString& name, const QByteArray& bytes)
{
    items_.append(Item{name, bytes, crc32(bytes), 0});
}

std::optional<QByteArray> Builder::build() const
{
    if (items_.size() > kMaxEntries)
        return std::nullopt;
    // The end record takes 22 bytes, and each entry 30 and 46 for its headers, its name twice and
    // its data. One entry with a 5-byte name and 10 bytes of data makes 118.
    qint64 total = 22;
    for (const Item& item : items_) {
        const qint64 nameBytes = item.name.toUtf8().size();
        if (nameBytes > kMaxNameBytes || item.data.size() > kMaxField)
            return std::nullopt;
        total += 30 + 46 + 2 * nameBytes + item.data.size();
    }
    // Every offset, the directory's size and its start lie below the end record's position.
    if (total - 22 > kMaxField)
        return std::nullopt;

    QByteArray archive;
    QByteArray directory;
    archive.reserve(qsizetype(total));
    for (const Item& item : items_) {
        const QByteArray name = item.name.toUtf8();
        // Taken before the local header is written, because the directory must point at that
        // header's start.
        const auto offset = quint32(archive.size());
        const auto size = quint32(item.data.size());

        appendU32(archive, 0x04034B50);
        appendEntryFields(archive, item.crc, size, name.size());
        appendU16(archive, 0); // extra field
        archive.append(name);
        archive.append(item.data);

        appendU32(directory, 0x02014B50);
        appendU16(directory, kVersion); // made by
        appendEntryFields(directory, item.crc, size, name.size());
        appendU16(directory, 0); // extra field
        appendU16(directory, 0); // comment
        appendU16(directory, 0); // disk
        appendU16(directory, 0); // internal attributes
        appendU32(directory, 0); // external attributes
        appendU32(directory, offset);
        directory.append(name);
    }

    const auto directoryStart = quint32(archive.size());
    archive.append(directory);
    appendU32(archive, 0x06054B50);
    appendU16(archive, 0);
    appendU16(archive, 0);
    // The count appears twice, for this disk and for the whole archive.
    appendU16(archive, quint16(items_.size()));
    appendU16(archive, quint16(items_.size()));
    appendU32(archive, quint32(directory.size()));
    appendU32(archive, directoryStart);
    appendU16(archive, 0);
    return archive;
}

} // namespace Zip
