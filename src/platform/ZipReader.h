#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

// Reads entries of a ZIP archive held in memory (Office Open XML and OpenDocument packages), through
// libzip. Hostile archives are bounded: an archive with more than kMaxEntries entries is refused, and
// an entry is read only up to the size its caller allows, whatever its header claims. libzip lives in
// the document libraries' module (DocLibs.h): open() reaches it, the readers are its own.
class ZipReader {
public:
    static constexpr qint64 kMaxEntries = 20000;

    // Nothing when the bytes are no readable ZIP archive or hold too many entries. The bytes must
    // outlive the reader.
    static std::unique_ptr<ZipReader> open(const QByteArray& bytes);
    virtual ~ZipReader() = default;

    // The entry's content, or nothing when there is no such entry (names compare without regard to
    // case, as package part names do), it cannot be inflated, or it is larger than maxBytes.
    virtual std::optional<QByteArray> read(const QString& name, qint64 maxBytes) const = 0;
    virtual bool contains(const QString& name) const = 0;

protected:
    ZipReader() = default;
};

} // namespace platform
