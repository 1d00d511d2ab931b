// The program's side of the document libraries' module: the wrappers' static functions, through its
// table.
#include "platform/DocLibs.h"

#include "platform/Modules.h"

// Defined where the module's code is built in (the tests); the program itself loads the module.
extern "C" const platform::DocLibs* orloDocLibs() __attribute__((weak));

namespace platform {

const DocLibs* docLibs()
{
    static const DocLibs* table = []() -> const DocLibs* {
        if (orloDocLibs)
            return orloDocLibs();
        const auto entry = reinterpret_cast<const DocLibs* (*)()>(
            moduleEntry(QStringLiteral("orlozell-docs"), "orloDocLibs"));
        return entry ? entry() : nullptr;
    }();
    return table;
}

QpdfDocument::Opened QpdfDocument::open(const QString& path, const QStringList& passwords)
{
    const DocLibs* libs = docLibs();
    return libs ? libs->openQpdf(path, passwords) : Opened{};
}

std::unique_ptr<QpdfDocument> QpdfDocument::createEmpty()
{
    const DocLibs* libs = docLibs();
    return libs ? libs->emptyQpdf() : nullptr;
}

std::optional<QByteArray> QpdfDocument::rewriteTextMaps(const QByteArray& pdf, const TextMapRewrite& rewrite)
{
    const DocLibs* libs = docLibs();
    return libs ? libs->rewriteTextMaps(pdf, rewrite) : std::nullopt;
}

std::optional<JpegHeader> readJpegHeader(const QByteArray& jpeg)
{
    const DocLibs* libs = docLibs();
    return libs ? libs->readJpegHeader(jpeg) : std::nullopt;
}

PopplerPdf::Opened PopplerPdf::open(const QString& path)
{
    const DocLibs* libs = docLibs();
    return libs ? libs->openPoppler(path) : Opened{};
}

bool isHeif(const QByteArray& head)
{
    const DocLibs* libs = docLibs();
    return libs && libs->isHeif(head);
}

HeifDecoded decodeHeif(const QString& path, qint64 maxPixels)
{
    const DocLibs* libs = docLibs();
    return libs ? libs->decodeHeif(path, maxPixels) : HeifDecoded{};
}

std::unique_ptr<TextRecognizer> TextRecognizer::start()
{
    const DocLibs* libs = docLibs();
    return libs ? libs->startRecognizer() : nullptr;
}

std::unique_ptr<ZipReader> ZipReader::open(const QByteArray& bytes)
{
    const DocLibs* libs = docLibs();
    return libs ? libs->openZip(bytes) : nullptr;
}

} // namespace platform
