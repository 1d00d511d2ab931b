#pragma once

#include "platform/Modules.h"

#include <QImage>
#include <QStringList>
#include <memory>

// Text recognition in process through Tesseract 5: Simplified Chinese and English, the LSTM engine,
// automatic page segmentation. One recognizer serves one run of pictures, called from one thread; it
// is made once for the run, so the language data is loaded once for each of its engines.
//
// With two languages Tesseract tries the language of the previous word first and keeps its guess when
// that passes, so a Chinese line after an English one can come out as confident-looking English
// nonsense of low confidence. Such a line (no CJK character, line confidence under 60) is read again
// on its own with the Chinese model, and the better reading of the two is kept.
namespace platform {

// Tesseract lives in a module of the program, liborlozell-ocr.so beside it (Modules.h), loaded at the first
// recognition: start() reaches it, the recognizer is its own. Kept apart from the other document
// libraries, so that a system without Tesseract loses only the recognition of scans.
class TextRecognizer {
public:
    // Nothing when the engine or its language data (chi_sim, eng) cannot be loaded, or the module cannot
    // be used (ocrLibsStatus()).
    static std::unique_ptr<TextRecognizer> start();
    virtual ~TextRecognizer() = default;
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // The picture's lines of text in the engine's reading order, blank lines left out; empty when
    // nothing was recognised. Transparent parts count as white paper. `dpi` is the picture's
    // resolution; 0 when it is not known, and the engine estimates it from the text. A page of many
    // lines is cut between its lines into stretches that engines of their own read side by side, one
    // on the calling thread and each other one on a thread that ends before this returns; the
    // engine's OpenMP parallel regions are switched off on all of them.
    virtual QStringList recognize(const QImage& image, double dpi) = 0;

    // The languages, as Tesseract names them.
    static constexpr const char* kLanguages = "chi_sim+eng";
    static constexpr float kRetryBelow = 60;
    // The most engines that read one picture side by side.
    static constexpr int kMostEngines = 4;

protected:
    TextRecognizer() = default;
};

// The table of the text recognition module.
struct OcrLibs {
    ModuleFunction<decltype(&TextRecognizer::start)> start;
};
// Whether the module could be loaded, and if not, why.
ModuleStatus ocrLibsStatus();

} // namespace platform

// The module's entry point (Modules.h): its table.
extern "C" platform::ModuleAnswer orloOcrModule();
