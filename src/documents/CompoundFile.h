#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Reads streams out of a compound file (the container of Word 97 and WPS documents), held in
// memory. Damaged and hostile files are bounded: a sector chain that comes back to a sector it has
// passed is damaged and gives nothing, a loop in the directory ends the read, and no stream is longer
// than the file.
class CompoundFile {
public:
    // Nothing when the bytes are no compound file or its header and allocation tables are damaged.
    static std::optional<CompoundFile> open(const QByteArray& bytes);

    // The content of a stream directly in the root storage, by name (case-insensitive, as the format
    // compares names); nothing when there is none or its chain is broken.
    std::optional<QByteArray> stream(const QString& name) const;

private:
    struct Entry {
        QString name;
        int type = 0; // 1 storage, 2 stream, 5 root
        quint32 left = 0, right = 0, child = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    // The bytes of a sector chain: `size` bytes, or the whole chain when the size is not known.
    std::optional<QByteArray> chain(const QList<quint32>& table, quint32 start, std::optional<quint64> size,
                                    bool mini) const;
    qsizetype sectorOffset(quint32 sector) const;

    QByteArray bytes_;
    int sectorSize_ = 512;
    int miniSectorSize_ = 64;
    quint32 miniCutoff_ = 4096;
    QList<quint32> fat_;
    QList<quint32> miniFat_;
    QList<Entry> entries_;
    QByteArray miniStream_;
};
