// The page-range text of the split tool, for a document of up to 2000 pages: the first two bytes give
// the page count, the rest is the text as typed (UTF-8).
#include "FuzzSupport.h"
#include "documents/OfficeOps.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    if (size < 2)
        return 0;
    const int pageCount = (data[0] << 8 | data[1]) % 2001;
    const QString text = QString::fromUtf8(fuzzsupport::bytes(data + 2, size - 2));
    for (const int page : OfficeOps::parseRange(text, pageCount))
        require(page >= 1 && page <= pageCount, "every page named exists");
    return 0;
}
