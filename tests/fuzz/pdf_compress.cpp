// Compressing a PDF the way the compression tool does: telling a black-and-white scan apart, following
// every page's content, forms, patterns, annotations and glyphs to where its pictures are drawn and how
// large, re-encoding each picture of every colour space at the size its largest use needs, drawing the
// pages of a scan, and writing the result. Each written output is removed again, so a long run does not
// fill the folder.
#include "FuzzSupport.h"
#include "documents/OfficeOps.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QString path = fuzzsupport::inputFile(data, size, QStringLiteral("input.pdf"));
    const OfficeOps::Result result = OfficeOps::pdfCompress({path}, [](const QString&) {});
    for (const QString& output : result.done)
        QFile::remove(output);
    return 0;
}
