#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

// Reads entries of a ZIP archive held in memory (Office Open XML and OpenDocument packages), through
// libzip. Hostile archives are bounded: an archive with more than kMaxEntries entries is refused, and
// an entry is read only up to the size its caller allows, whatever its header claims.
class ZipReader {
public:
    static constexpr qint64 kMaxEntries = 20000;

    // Nothing when the bytes are no readable ZIP archive or hold too many entries. The bytes must
    // outlive the reader.
    static std::unique_ptr<ZipReader> open(const QByteArray& bytes);
    ~ZipReader();

    // The entry's content, or nothing when there is no such entry (names compare without regard to
    // case, as package part names do), it cannot be inflated, or it is larger than maxBytes.
    std::optional<QByteArray> read(const QString& name, qint64 maxBytes) const;
    bool contains(const QString& name) const;

private:
    struct Handle;
    explicit ZipReader(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

} // namespace platform
