// Opening a PDF and reading its text with the fonts of its runs (PDF to text, PDF to Word), and
// opening it for the page tools (merge, split, compress, lock and unlock).
#include "FuzzSupport.h"
#include "documents/OfficeCore.h"
#include "platform/QpdfDocument.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QString path = fuzzsupport::inputFile(data, size, QStringLiteral("input.pdf"));
    OfficeCore::readPDF(path);
    const auto opened = platform::QpdfDocument::open(path);
    if (opened.document)
        opened.document->pageCount();
    return 0;
}
