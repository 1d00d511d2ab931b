// Decoding a picture the way images to PDF and HEIC to JPEG decode what they are given: HEIF and HEIC
// through libheif (the target heif), every other format through Qt's image readers (the target image);
// and reading a JPEG's header with its orientation and checking its data, as images to PDF does before
// embedding it as it is.
#include "FuzzSupport.h"
#include "documents/OfficeOps.h"
#include "platform/JpegCodec.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (platform::readJpegHeader(bytes))
        platform::jpegDataDamaged(bytes);
    const OfficeOps::Picture picture =
        OfficeOps::imageToCG(fuzzsupport::inputFile(data, size, QStringLiteral("input")));
    if (!picture.image.isNull())
        require(qint64(picture.image.width()) * picture.image.height() <= OfficeOps::kMaxPixels,
                "a decoded picture stays under the pixel limit");
    return 0;
}
