#pragma once

#include "platform/HeifImage.h"
#include "platform/JpegCodec.h"
#include "platform/Modules.h"
#include "platform/PopplerPdf.h"
#include "platform/QpdfDocument.h"
#include "platform/ZipReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform {

// The document libraries (qpdf, poppler, libjpeg, OpenJPEG, libheif, libzip), with the wrappers above that
// hold them, live in a module of the program, liborlozell-docs.so beside it (Modules.h), so that the
// program starts and idles without loading them: the module is loaded when a document tool first needs
// one of them, and kept. The wrappers' static functions reach the module through its table; a program
// built with the wrappers' own code inside (the tests) uses that instead. Without the module they give
// what a failure gives (no document, nothing read); the document tools do not run at all then, and tell
// why (docLibsStatus()).
//
// The table has one part per wrapper, filled by the wrapper's own code in the module.
namespace doclibs {
struct Qpdf {
    ModuleFunction<decltype(&platform::QpdfDocument::open)> open;
    ModuleFunction<decltype(&platform::QpdfDocument::createEmpty)> createEmpty;
    ModuleFunction<decltype(&platform::QpdfDocument::rewriteTextMaps)> rewriteTextMaps;
};
struct Poppler {
    ModuleFunction<decltype(&platform::PopplerPdf::open)> open;
};
struct Heif {
    ModuleFunction<decltype(&platform::isHeif)> check;
    ModuleFunction<decltype(&platform::decodeHeif)> decode;
};
struct Jpeg {
    ModuleFunction<decltype(&platform::readJpegHeader)> readHeader;
    ModuleFunction<decltype(&platform::jpegDataDamaged)> dataDamaged;
};
struct Zip {
    ModuleFunction<decltype(&platform::ZipReader::open)> open;
};
// Each wrapper's part, as the module has it.
Qpdf qpdf();
Poppler poppler();
Heif heif();
Jpeg jpeg();
Zip zip();
} // namespace doclibs

struct DocLibs {
    doclibs::Qpdf qpdf;
    doclibs::Poppler poppler;
    doclibs::Heif heif;
    doclibs::Jpeg jpeg;
    doclibs::Zip zip;
};

// The table, loaded on first use (from any thread) and kept; null when the module cannot be used.
const DocLibs* docLibs();
// Whether the module could be loaded, and if not, why.
ModuleStatus docLibsStatus();

} // namespace platform

// The module's entry point (Modules.h): its table.
extern "C" platform::ModuleAnswer orloDocsModule();
