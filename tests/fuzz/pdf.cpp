// Opening a PDF and reading its text with the fonts of its runs (PDF to text, PDF to Word), opening it
// for the page tools (merge, split, compress, lock and unlock), and following its pages' content to where
// its pictures are drawn and re-encoding them, as compression does.
#include "FuzzSupport.h"
#include "office/OfficeCore.h"
#include "office/OfficeOps.h"
#include "platform/QpdfDocument.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QString path = fuzzsupport::inputFile(data, size, QStringLiteral("input.pdf"));
    OfficeCore::readPDF(path);
    const auto opened = platform::QpdfDocument::open(path);
    if (opened.document) {
        opened.document->pageCount();
        opened.document->recompressImages(150, 62, OfficeOps::kMaxPixels);
    }
    return 0;
}
