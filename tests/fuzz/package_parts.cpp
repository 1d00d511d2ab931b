// Reading a .docx or an .odt whose package is whole but one of whose parts is anything: the first byte
// of the input names the part, the rest is its content. The kind of package is set per target
// (FUZZ_PACKAGE_ODT for .odt).
#include "FuzzSupport.h"
#include "PackageParts.h"
#include "documents/DocReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzzsupport::start();
#ifdef FUZZ_PACKAGE_ODT
    const bool odt = true;
#else
    const bool odt = false;
#endif
    const QByteArray part = fuzzsupport::bytes(data + 1, size - 1);
    const QByteArray package =
        packageparts::package(odt ? packageparts::odtParts() : packageparts::docxParts(), data[0], part, odt);
    OfficeCore::read(
        fuzzsupport::inputFile(reinterpret_cast<const uint8_t*>(package.constData()), size_t(package.size()),
                               odt ? QStringLiteral("input.odt") : QStringLiteral("input.docx")));
    return 0;
}
