#pragma once

#include "platform/HeifImage.h"
#include "platform/JpegCodec.h"
#include "platform/PopplerPdf.h"
#include "platform/QpdfDocument.h"
#include "platform/TextRecognizer.h"
#include "platform/ZipReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform {

// The document libraries (qpdf, poppler, libjpeg, OpenJPEG, libheif, Tesseract, libzip), with the wrappers
// above that hold them, live in a module of the program, liborlozell-docs.so beside it, so that the program
// starts and idles without loading them: the module is loaded when a document tool first needs one
// of them, and kept. The wrappers' static functions reach the module through this table; a program
// built with the wrappers' own code inside (the tests) uses that instead.
struct DocLibs {
    QpdfDocument::Opened (*openQpdf)(const QString& path, const QStringList& passwords) = nullptr;
    std::unique_ptr<QpdfDocument> (*emptyQpdf)() = nullptr;
    std::optional<QByteArray> (*rewriteTextMaps)(const QByteArray& pdf,
                                                 const QpdfDocument::TextMapRewrite& rewrite) = nullptr;
    PopplerPdf::Opened (*openPoppler)(const QString& path) = nullptr;
    bool (*isHeif)(const QByteArray& head) = nullptr;
    HeifDecoded (*decodeHeif)(const QString& path, qint64 maxPixels) = nullptr;
    std::optional<JpegHeader> (*readJpegHeader)(const QByteArray& jpeg) = nullptr;
    std::unique_ptr<TextRecognizer> (*startRecognizer)() = nullptr;
    std::unique_ptr<ZipReader> (*openZip)(const QByteArray& bytes) = nullptr;
};

// The table, loaded on first use (from any thread) and kept; none when the module cannot be loaded
// (the reason goes to the standard error once). Without it every document counts as unreadable.
const DocLibs* docLibs();

// The module's own parts of the table, one per wrapper.
namespace doclibs {
void addQpdf(DocLibs& table);
void addPoppler(DocLibs& table);
void addHeif(DocLibs& table);
void addJpeg(DocLibs& table);
void addTesseract(DocLibs& table);
void addZip(DocLibs& table);
} // namespace doclibs

} // namespace platform

// The module's entry: its table.
extern "C" const platform::DocLibs* orloDocLibs();
