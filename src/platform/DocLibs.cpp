// The program's side of the document libraries' modules: the wrappers' static functions, through the
// modules' tables.
#include "platform/DocLibs.h"

#include "platform/TextRecognizer.h"

// Defined where a module's code is built in (the tests); the program itself loads the modules.
extern "C" platform::ModuleAnswer orloDocsModule() __attribute__((weak));
extern "C" platform::ModuleAnswer orloOcrModule() __attribute__((weak));

namespace platform {

namespace {

Module<DocLibs>& docsModule()
{
    static Module<DocLibs> module("orlozell-docs", "orloDocsModule", orloDocsModule);
    return module;
}

Module<OcrLibs>& ocrModule()
{
    static Module<OcrLibs> module("orlozell-ocr", "orloOcrModule", orloOcrModule);
    return module;
}

// Calls the function `member` of the part `part` of the documents' table; without the module, gives what
// the function's result type makes by default (no document, nothing, false).
template <typename Part, typename R, typename... P, typename... A>
R viaDocs(Part DocLibs::*part, ModuleFunction<R (*)(P...)> Part::*member, A&&... args)
{
    if (const DocLibs* libs = docLibs())
        return ((libs->*part).*member)(std::forward<A>(args)...);
    return R{};
}

} // namespace

const DocLibs* docLibs()
{
    return docsModule().table();
}

ModuleStatus docLibsStatus()
{
    return docsModule().status();
}

ModuleStatus ocrLibsStatus()
{
    return ocrModule().status();
}

QpdfDocument::Opened QpdfDocument::open(const QString& path, const QStringList& passwords)
{
    return viaDocs(&DocLibs::qpdf, &doclibs::Qpdf::open, path, passwords);
}

std::unique_ptr<QpdfDocument> QpdfDocument::createEmpty()
{
    return viaDocs(&DocLibs::qpdf, &doclibs::Qpdf::createEmpty);
}

std::optional<QByteArray> QpdfDocument::rewriteTextMaps(const QByteArray& pdf, const TextMapRewrite& rewrite)
{
    return viaDocs(&DocLibs::qpdf, &doclibs::Qpdf::rewriteTextMaps, pdf, rewrite);
}

bool jpegDataDamaged(const QByteArray& jpeg)
{
    return viaDocs(&DocLibs::jpeg, &doclibs::Jpeg::dataDamaged, jpeg);
}

PopplerPdf::Opened PopplerPdf::open(const QString& path)
{
    return viaDocs(&DocLibs::poppler, &doclibs::Poppler::open, path);
}

bool isHeif(const QByteArray& head)
{
    return viaDocs(&DocLibs::heif, &doclibs::Heif::check, head);
}

HeifDecoded decodeHeif(const QString& path, qint64 maxPixels)
{
    return viaDocs(&DocLibs::heif, &doclibs::Heif::decode, path, maxPixels);
}

std::optional<JpegHeader> readJpegHeader(const QByteArray& jpeg)
{
    return viaDocs(&DocLibs::jpeg, &doclibs::Jpeg::readHeader, jpeg);
}

std::unique_ptr<ZipReader> ZipReader::open(const QByteArray& bytes)
{
    return viaDocs(&DocLibs::zip, &doclibs::Zip::open, bytes);
}

std::unique_ptr<TextRecognizer> TextRecognizer::start()
{
    return ocrModule().call(&OcrLibs::start);
}

} // namespace platform
