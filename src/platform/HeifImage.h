#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// HEIF and HEIC pictures (phone photos) through libheif, which lives in the document libraries' module
// (DocLibs.h).
namespace platform {

// Whether the first bytes of a file (at least 12) are a HEIF container that libheif can decode.
bool isHeif(const QByteArray& head);

struct HeifDecoded {
    QImage image;          // null when the file could not be decoded
    bool tooLarge = false; // the picture has more than the allowed number of pixels
};
// Decodes the primary picture of a HEIF file upright: libheif applies the file's rotation and
// mirroring itself. Pictures over `maxPixels` are refused before decoding. Callable from any thread.
HeifDecoded decodeHeif(const QString& path, qint64 maxPixels);

} // namespace platform
