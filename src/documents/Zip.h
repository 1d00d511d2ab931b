#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A small ZIP writer for the Office Open XML packages the office tools write. Entries are stored
// without compression, named in UTF-8 (flag bit 11), dated 1980-01-01 00:00, and laid out in the order
// they were added; nothing is sorted or deduplicated. It only writes archives.
namespace Zip {

// One entry of an archive.
struct Item {
    QString name;    // path inside the archive, "/" separated
    QByteArray data; // content as stored
    quint32 crc = 0; // CRC-32 of data
    quint32 offset = 0;
};

// CRC-32 as used by ZIP and PNG (reflected polynomial 0xEDB88320); empty data gives 0.
quint32 crc32(QByteArrayView data);

// Collects the entries of one archive and turns them into bytes. Used by one thread at a time.
class Builder {
public:
    // The largest archive the classic format describes without ZIP64: the entry count, sizes and
    // offsets must stay below the values that mark ZIP64 records.
    static constexpr qsizetype kMaxEntries = 0xFFFE;
    static constexpr qint64 kMaxField = 0xFFFFFFFE;
    static constexpr qsizetype kMaxNameBytes = 0xFFFF;

    // Adds an entry holding the UTF-8 bytes of `text` (no byte-order mark).
    void add(const QString& name, const QString& text);
    // Adds an entry holding `bytes` unchanged.
    void add(const QString& name, const QByteArray& bytes);

    // The whole archive. Nothing when it would pass a limit above: a wrong size or offset is never
    // written.
    std::optional<QByteArray> build() const;

    const QList<Item>& items() const { return items_; }

private:
    QList<Item> items_;
};

} // namespace Zip
