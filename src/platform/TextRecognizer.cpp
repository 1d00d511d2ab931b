#include "platform/TextRecognizer.h"

#include <QtGlobal>

#include <QPainter>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <cmath>
#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <thread>
#include <vector>

namespace platform {

namespace {

bool hasCjk(const QString& text)
{
    for (const QChar c : text) {
        if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) ||
            (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    }
    return false;
}

bool init(tesseract::TessBaseAPI& api, const char* languages, tesseract::PageSegMode mode)
{
    // The packaged language data, or TESSDATA_PREFIX when it is set.
    if (api.Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0)
        return false;
    api.SetPageSegMode(mode);
    // Progress and estimates go nowhere instead of the terminal.
    api.SetVariable("debug_file", "/dev/null");
    return true;
}

// The engine's OpenMP loops gain nothing on a page of text, and on a busy machine their waiting
// threads make recognition many times slower. No parallel region of it may become active, so it
// runs on the calling thread alone. The runtime is whichever one the engine brought; without one
// there is nothing to switch off.
void runParallelRegionsSerially()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto set =
        reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set)
        set(0);
}

void setImage(tesseract::TessBaseAPI& api, const QImage& grey, double dpi)
{
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    if (dpi >= 70 && dpi <= 2400)
        api.SetSourceResolution(int(std::lround(dpi)));
}

// A line as the engine read it, with where it stands in the picture.
struct Found {
    QString text;
    float confidence = 0;
    QRect box;
};

// Reads the text lines of the engine's picture (or of the rectangle set on it), in its reading order.
QList<Found> readLines(tesseract::TessBaseAPI& api)
{
    QList<Found> lines;
    if (api.Recognize(nullptr) != 0)
        return lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text)
            continue;
        Found line{QString::fromUtf8(text.get()).trimmed(), it->Confidence(tesseract::RIL_TEXTLINE), {}};
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            line.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        lines.append(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// A part of the picture that one engine reads on its own: a stretch of a block of text, cut from the
// rest of the block through the white between two of its lines.
using Piece = QRect;

// Cuts the text of a picture into about `parts` stretches of as many lines each, in reading order,
// from the engine's layout of it. Each stretch is a list of pieces (it may end one block and begin the
// next). Lines whose boxes overlap (a skewed scan) are not cut apart. Fewer stretches where there is
// less text; none when the layout finds no text.
QList<QList<Piece>> stretches(tesseract::TessBaseAPI& api, int parts)
{
    struct Block {
        QRect box;
        QList<QRect> lines;
    };
    constexpr int kMargin = 12;
    QList<Block> blocks;
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it)
        return {};
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK) || blocks.isEmpty()) {
            if (!it->BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom))
                continue;
            // The block's box hugs its ink; the engine needs some paper around it.
            blocks.append({QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                               .adjusted(-kMargin, -kMargin, kMargin, kMargin),
                           {}});
        }
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            blocks.last().lines.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    qsizetype total = 0;
    for (const Block& block : blocks)
        total += block.lines.size();
    // A stretch of fewer lines gains less than its engine's setting up costs.
    constexpr qsizetype kLeastLines = 6;
    parts = int(std::clamp<qsizetype>(total / kLeastLines, 1, parts));
    QList<QList<Piece>> out(1);
    qsizetype done = 0;
    for (const Block& block : blocks) {
        int top = block.box.top();
        for (qsizetype k = 0; k < block.lines.size(); ++k) {
            ++done;
            const bool last = k + 1 == block.lines.size();
            // A stretch ends after its share of the lines, where white stands before the next line.
            const bool full = done * parts >= qsizetype(out.size()) * total && int(out.size()) < parts;
            const int gap = last ? 0 : block.lines[k + 1].top() - block.lines[k].bottom();
            if (last || (full && gap > 1)) {
                const int bottom = last ? block.box.bottom() : block.lines[k].bottom() + gap / 2;
                out.last().append(QRect(QPoint(block.box.left(), top), QPoint(block.box.right(), bottom)));
                top = bottom + 1;
            }
            if (full && (last || gap > 1))
                out.append(QList<Piece>());
        }
    }
    while (!out.isEmpty() && out.constLast().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

// The recognizer on Tesseract. A page of text is read in stretches, each by an engine of its own on a
// thread of its own: the engine's own parallel loops are too fine to pay for their threads, and make
// recognition many times slower when the machine is busy, so they stay switched off.
class Tesseract final : public TextRecognizer {
public:
    struct Engine;
    explicit Tesseract(std::unique_ptr<Engine> engine);
    ~Tesseract() override;

    static std::unique_ptr<TextRecognizer> start();

    QStringList recognize(const QImage& image, double dpi) override;

private:
    QList<Found> readInStretches(const QImage& grey, double dpi);
    std::unique_ptr<Engine> d;
};

struct Tesseract::Engine {
    tesseract::TessBaseAPI api;
    // Engines for the stretches after the first, made on their threads when first needed; a null one
    // could not be made.
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> helpers;
    bool helpersFailed = false;
    std::unique_ptr<tesseract::TessBaseAPI> chinese; // for lines read again; made when first needed
    bool chineseFailed = false;
    ~Engine()
    {
        for (const auto& helper : helpers) {
            if (helper)
                helper->End();
        }
        if (chinese)
            chinese->End();
        api.End();
    }

    tesseract::TessBaseAPI* chineseLines()
    {
        if (!chinese && !chineseFailed) {
            chinese = std::make_unique<tesseract::TessBaseAPI>();
            if (!init(*chinese, "chi_sim", tesseract::PSM_SINGLE_LINE)) {
                chinese.reset();
                chineseFailed = true;
            }
        }
        return chinese.get();
    }
};

Tesseract::Tesseract(std::unique_ptr<Engine> engine) : d(std::move(engine)) {}
Tesseract::~Tesseract() = default;

std::unique_ptr<TextRecognizer> Tesseract::start()
{
    auto engine = std::make_unique<Engine>();
    if (!init(engine->api, kLanguages, tesseract::PSM_AUTO))
        return nullptr;
    // One engine for each core, up to four: a fifth gains little on a page, and each holds its models.
    const int helpers = std::clamp(QThread::idealThreadCount(), 1, kMostEngines) - 1;
    engine->helpers.resize(size_t(helpers));
    return std::make_unique<Tesseract>(std::move(engine));
}

QList<Found> Tesseract::readInStretches(const QImage& grey, double dpi)
{
    tesseract::TessBaseAPI& api = d->api;
    setImage(api, grey, dpi);
    const QList<QList<Piece>> parts = d->helpersFailed || d->helpers.empty()
                                          ? QList<QList<Piece>>{}
                                          : stretches(api, int(d->helpers.size()) + 1);
    if (parts.size() < 2)
        return readLines(api);
    // The first stretch on this thread, the others each on a thread of its own, which ends with it.
    // Each piece is read as a picture of its own: the engine reads a rectangle of a larger picture
    // worse (the first line of a page's top comes out as noise).
    const auto read = [&](tesseract::TessBaseAPI& engine, const QList<Piece>& pieces) {
        QList<Found> lines;
        for (const Piece& wanted : pieces) {
            const QRect piece = wanted.intersected(grey.rect());
            setImage(engine, grey.copy(piece), dpi);
            for (Found& line : readLines(engine)) {
                line.box.translate(piece.topLeft());
                lines.append(std::move(line));
            }
        }
        return lines;
    };
    std::vector<QList<Found>> found(size_t(parts.size()));
    std::vector<std::thread> threads;
    std::atomic<bool> failed = false;
    for (qsizetype k = 1; k < parts.size() && !failed; ++k) {
        const auto readStretch = [&, k] {
            runParallelRegionsSerially();
            std::unique_ptr<tesseract::TessBaseAPI>& helper = d->helpers[size_t(k - 1)];
            if (!helper) {
                helper = std::make_unique<tesseract::TessBaseAPI>();
                if (!init(*helper, kLanguages, tesseract::PSM_AUTO)) {
                    helper.reset();
                    failed = true;
                    return;
                }
            }
            found[size_t(k)] = read(*helper, parts[k]);
            helper->Clear();
        };
        try {
            threads.emplace_back(readStretch);
        } catch (const std::system_error&) {
            failed = true; // no thread to be had: the engine reads the picture alone
        }
    }
    found[0] = read(api, parts[0]);
    for (std::thread& thread : threads)
        thread.join();
    if (failed) {
        // Without its helpers the engine reads the whole picture itself.
        d->helpersFailed = true;
        setImage(api, grey, dpi);
        return readLines(api);
    }
    QList<Found> lines;
    for (QList<Found>& part : found)
        lines += std::move(part);
    return lines;
}

QStringList Tesseract::recognize(const QImage& image, double dpi)
{
    if (image.isNull())
        return {};
    // The engine reads grey levels: it finds the ink by the brightness of each pixel, so a picture in
    // grey is read as its colours would be, at a third of the pixels to copy and threshold.
    QImage grey;
    if (image.hasAlphaChannel()) {
        QImage paper(image.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
        painter.end();
        grey = paper.convertToFormat(QImage::Format_Grayscale8);
    } else {
        grey = image.convertToFormat(QImage::Format_Grayscale8);
    }
    runParallelRegionsSerially();
    QStringList lines;
    for (Found& line : readInStretches(grey, dpi)) {
        if (line.confidence < kRetryBelow && !hasCjk(line.text) && !line.box.isEmpty()) {
            const QRect box = line.box.adjusted(-4, -4, 4, 4).intersected(grey.rect());
            if (tesseract::TessBaseAPI* chinese = d->chineseLines()) {
                setImage(*chinese, grey.copy(box), dpi);
                std::unique_ptr<char[]> again(chinese->GetUTF8Text());
                const QString retried = again ? QString::fromUtf8(again.get()).trimmed() : QString();
                if (!retried.isEmpty() && chinese->MeanTextConf() > line.confidence)
                    line.text = retried;
                chinese->Clear();
            }
        }
        if (!line.text.isEmpty())
            lines.append(line.text);
    }
    d->api.Clear();
    return lines;
}

} // namespace platform

extern "C" Q_DECL_EXPORT platform::ModuleAnswer orloOcrModule()
{
    static const platform::OcrLibs table{.start = &platform::Tesseract::start};
    return platform::answerWith(table);
}
