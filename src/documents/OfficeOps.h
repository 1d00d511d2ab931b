#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class PopplerPdf;
class TextRecognizer;
} // namespace platform

// The conversions of the office toolbox. Every operation takes its input files (absolute paths, in the
// order the user settled), the options where its tool has prompts, and a report callback; it handles
// the inputs one after another, reports one progress line before opening each ("合并 2/3：报告.pdf"),
// writes its outputs next to the inputs under free names, and returns a Result. No operation throws,
// and an input that cannot be handled only adds a line to `failed`.
//
// Operations run on a worker thread (see runInBackground) and touch no shared state; the report
// callback is called on that thread. Outputs are created without replacing anything that exists and
// appear under their names only when complete; temporary files live in a private folder that is
// removed when the operation ends.
namespace OfficeOps {

struct Failure {
    QString name; // the input's file name, or a fixed name for a combined output
    QString why;  // the reason shown to the user
    bool operator==(const Failure&) const = default;
};

struct Result {
    QStringList done;      // outputs, in the order they were written (a folder for the page export)
    QList<Failure> failed; // inputs that were skipped, with the reason

    // Adds a written output to `done`, or, when `written` is empty, (name, why) to `failed`.
    void addOutput(const QString& written, const QString& name, const QString& why)
    {
        if (written.isEmpty())
            failed.append({name, why});
        else
            done.append(written);
    }
};

struct Options {
    QString range;    // page range for split; empty means the whole document
    QString password; // for encrypt and decrypt; never logged or shown
};

using Report = std::function<void(const QString&)>;

// What a tool runs: an operation below, on absolute paths.
using Operation = Result (*)(const QStringList& files, const Options& options, const Report& report);

// Pictures and pages are decoded or rendered only up to this many pixels.
inline constexpr qint64 kMaxPixels = 60'000'000;

// --- helpers ------------------------------------------------------------------------------------

// A free location in the same folder: the path itself when nothing (file, folder or link) is there,
// else "stem 2.ext" … "stem 499.ext", else "stem-<seconds since 1970>.ext" (numbered on if that is
// taken too). Empty only when no free name can be found.
QString unique(const QString& path);

// The file's size: "%.0f KB", or "%.1f MB" above 1024 KB; an unreadable file reads "0 KB".
QString sizeText(const QString& path);

// Page numbers (1-based) named by a range text such as "1-3,5", in typed order, repeats kept.
// Pieces are split at ",", "，" and blanks; "-", "～" or "~" marks a range whose open ends mean the
// first and the last page; numbers follow the strict integer rules. Nonsense gives an empty list.
QList<int> parseRange(const QString& text, int pageCount);

// The progress line: verb, blank, position "/" count, "：", file name.
QString progressLine(const QString& verb, int position, int count, const QString& path);
// The frame of most operations: for each input in order, reports its progress line and hands it over.
void forEachInput(const QStringList& files, const QString& verb, const Report& report,
                  const std::function<void(const QString& file)>& handle);

// Name parts. The extension is the text after the last dot of the file name, unless that dot is the
// name's first or last character ("a.b.pdf": stem "a.b", extension "pdf"; ".profile": no extension).
QString fileName(const QString& path);
QString stem(const QString& path);
QString extension(const QString& path);
// The path with its extension replaced (added when it has none).
QString withExtension(const QString& path, const QString& ext);
// A path in the same folder as `path`, with the given file name.
QString sibling(const QString& path, const QString& name);

struct PagePicture {
    QByteArray bytes;      // PNG or JPEG; empty when nothing could be made
    QSizeF points;         // the page's size in points (unscaled)
    bool tooLarge = false; // skipped: the picture would pass kMaxPixels
};
// Page `index` as a PNG at `scale` pixels per point, on white. Nothing for a page 1 point wide or less.
PagePicture png(const platform::PopplerPdf& pdf, int index, double scale);

// Opens an input as a PDF for reading pages; when it does not open, notes the input in `result` as
// failed with "打不开，可能需要密码" and gives nothing.
std::unique_ptr<platform::PopplerPdf> openPdfOrNote(Result& result, const QString& file);
// Page `index` as a JPEG of `quality` (0–1) at `scale`, on white.
PagePicture jpegPage(const platform::PopplerPdf& pdf, int index, double scale, double quality);

struct Picture {
    QImage image;          // null when the file could not be decoded
    bool tooLarge = false; // refused: more than kMaxPixels
};
// A picture file decoded upright at full size (the file's orientation applied). HEIF/HEIC through
// libheif, every other format through Qt's image readers.
Picture imageToCG(const QString& path);

// The reason shown for a picture or page over the pixel limit.
QString tooLargeText();

// --- operations ---------------------------------------------------------------------------------

Result pdfMerge(const QStringList& files, const Report& report);
Result pdfSplit(const QStringList& files, const Options& options, const Report& report);
Result pdfToImages(const QStringList& files, const Report& report);
Result pdfCompress(const QStringList& files, const Report& report);
Result pdfPassword(const QStringList& files, const Options& options, bool encrypt, const Report& report);
Result imagesToPDF(const QStringList& files, const Report& report);
Result heicToJPG(const QStringList& files, const Report& report);
Result pdfToTXT(const QStringList& files, const Report& report);
Result docToPDF(const QStringList& files, const Report& report);
Result pdfToDOCX(const QStringList& files, const Report& report);
Result pdfToPPTX(const QStringList& files, const Report& report);
Result ocr(const QStringList& files, const Report& report);

// The text recognised in a picture, its lines joined by line feeds; nothing when none was found.
// `dpi` is the picture's resolution, 0 when unknown.
std::optional<QString> recognize(platform::TextRecognizer& engine, const QImage& image, double dpi);

// The operation of a tool (OfficeTool's table), by the tool's id ("merge", "split", "encrypt", …); the
// empty result for an id without a tool. Relative paths are taken from the current folder, once, here, so
// that every tool gets the same absolute paths.
Result perform(const QString& toolId, const QStringList& files, const Options& options, const Report& report);

// Runs perform() on a worker thread. Each progress line and then the result are handed to the main
// thread through the main queue, in that order. Returns at once.
void runInBackground(const QString& toolId, const QStringList& files, const Options& options,
                     std::function<void(const QString&)> onProgress,
                     std::function<void(const Result&)> onFinished);

} // namespace OfficeOps
