#include "platform/DocLibs.h"

#include <QPainter>
#include <cmath>
#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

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

void setImage(tesseract::TessBaseAPI& api, const QImage& rgb, double dpi)
{
    api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    if (dpi >= 70 && dpi <= 2400)
        api.SetSourceResolution(int(std::lround(dpi)));
}

} // namespace

// The recognizer on Tesseract.
class Tesseract final : public TextRecognizer {
public:
    struct Engine;
    explicit Tesseract(std::unique_ptr<Engine> engine);
    ~Tesseract() override;

    static std::unique_ptr<TextRecognizer> start();

    QStringList recognize(const QImage& image, double dpi) override;

private:
    std::unique_ptr<Engine> d;
};

struct Tesseract::Engine {
    tesseract::TessBaseAPI api;
    std::unique_ptr<tesseract::TessBaseAPI> chinese; // for lines read again; made when first needed
    bool chineseFailed = false;
    ~Engine()
    {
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
    return std::make_unique<Tesseract>(std::move(engine));
}

QStringList Tesseract::recognize(const QImage& image, double dpi)
{
    if (image.isNull())
        return {};
    QImage rgb;
    if (image.hasAlphaChannel()) {
        rgb = QImage(image.size(), QImage::Format_RGB888);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB888);
    }
    runParallelRegionsSerially();
    tesseract::TessBaseAPI& api = d->api;
    setImage(api, rgb, dpi);
    QStringList lines;
    if (api.Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                QString line = QString::fromUtf8(text.get()).trimmed();
                const float confidence = it->Confidence(tesseract::RIL_TEXTLINE);
                int left = 0, top = 0, right = 0, bottom = 0;
                if (confidence < kRetryBelow && !hasCjk(line) &&
                    it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
                    const QRect box =
                        QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).adjusted(-4, -4, 4, 4);
                    if (tesseract::TessBaseAPI* chinese = d->chineseLines()) {
                        setImage(*chinese, rgb.copy(box.intersected(rgb.rect())), dpi);
                        std::unique_ptr<char[]> again(chinese->GetUTF8Text());
                        const QString retried = again ? QString::fromUtf8(again.get()).trimmed() : QString();
                        if (!retried.isEmpty() && chinese->MeanTextConf() > confidence)
                            line = retried;
                        chinese->Clear();
                    }
                }
                if (!line.isEmpty())
                    lines.append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api.Clear();
    return lines;
}

void doclibs::addTesseract(DocLibs& table)
{
    table.startRecognizer = &Tesseract::start;
}

} // namespace platform
