// Merging two PDFs the way the merge tool does: taking every page of both with what lets a reader find
// their way around them (outline, named destinations, links, page labels, layers) and their forms, and
// writing the result. The input holds both documents, one after the other: the first ends with its first
// "%%EOF" (an input without one is cut in half). Each written output is removed again.
#include "FuzzSupport.h"
#include "documents/OfficeOps.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QByteArray input = fuzzsupport::bytes(data, size);
    const qsizetype end = input.indexOf("%%EOF");
    const qsizetype cut = end < 0 ? input.size() / 2 : end + 5;
    const QString first = fuzzsupport::scratch() + QStringLiteral("/first.pdf");
    const QString second = fuzzsupport::scratch() + QStringLiteral("/second.pdf");
    QFile a(first);
    QFile b(second);
    fuzzsupport::require(a.open(QIODevice::WriteOnly | QIODevice::Truncate) && a.write(input.left(cut)) == cut &&
                             b.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                             b.write(input.mid(cut)) == input.size() - cut,
                         "the inputs cannot be written");
    a.close();
    b.close();
    const OfficeOps::Result result = OfficeOps::pdfMerge({first, second}, [](const QString&) {});
    for (const QString& output : result.done)
        QFile::remove(output);
    return 0;
}
