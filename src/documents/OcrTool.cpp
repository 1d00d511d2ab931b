// Text recognition of scanned PDFs and pictures into text files.
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "platform/PopplerPdf.h"
#include "platform/TextRecognizer.h"

#include <QImage>

using platform::PopplerPdf;
using platform::TextRecognizer;

namespace OfficeOps {

namespace {

// Pages are drawn at 2.6 pixels per point for recognition: small print stays legible.
constexpr double kOcrScale = 2.6;

// The resolution a picture file states, 0 when it states none.
double statedDpi(const QImage& image)
{
    return image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 0;
}

} // namespace

std::optional<QString> recognize(TextRecognizer& engine, const QImage& image, double dpi)
{
    const QStringList lines = engine.recognize(image, dpi);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

Result ocr(const QStringList& files, const Report& report)
{
    Result result;
    // One engine for the whole run; made before the first input, so a missing engine is told per input.
    const std::unique_ptr<TextRecognizer> engine = files.isEmpty() ? nullptr : TextRecognizer::start();
    forEachInput(files, QStringLiteral("识别"), report, [&](const QString& file) {
        if (!engine) {
            result.failed.append(
                {fileName(file), QStringLiteral("文字识别引擎启动不了（缺少中文或英文识别数据）")});
            return;
        }
        QString text;
        if (extension(file).toLower() != u"pdf") {
            const Picture picture = imageToCG(file);
            if (picture.image.isNull()) {
                result.failed.append(
                    {fileName(file), picture.tooLarge ? tooLargeText() : QStringLiteral("读不出这张图")});
                return;
            }
            text = recognize(*engine, picture.image, statedDpi(picture.image)).value_or(QString());
        } else {
            const std::unique_ptr<PopplerPdf> opened = openPdfOrNote(result, file);
            if (!opened)
                return;
            const PopplerPdf& pdf = *opened;
            const int pages = pdf.pageCount();
            for (int p = 0; p < pages; ++p) {
                // The page goes to the engine as drawn: a PNG in between would cost an encoding and a
                // decoding and change no pixel.
                const QSizeF points = pdf.pageSize(p);
                if (points.width() <= 1 || points.height() <= 1)
                    continue;
                const PopplerPdf::Rendered drawn = pdf.render(p, kOcrScale, kMaxPixels);
                if (drawn.tooLarge) {
                    result.failed.append(
                        {fileName(file),
                         QStringLiteral("第 %1 页太大（超过 6000 万像素），没有识别").arg(p + 1)});
                }
                const QImage& page = drawn.image;
                if (page.isNull())
                    continue;
                const std::optional<QString> found = recognize(*engine, page, 72.0 * kOcrScale);
                if (!found || found->isEmpty())
                    continue;
                if (pages > 1)
                    text += QStringLiteral("\n—— 第 %1 页 ——\n").arg(p + 1);
                text += *found + u'\n';
            }
        }
        if (text.trimmed().isEmpty()) {
            result.failed.append({fileName(file), QStringLiteral("没识别出文字")});
            return;
        }
        const QString written =
            writeStaged(unique(sibling(file, stem(file) + QStringLiteral("_识别.txt"))), text.toUtf8());
        result.addOutput(written, fileName(file), QStringLiteral("写文件失败"));
    });
    return result;
}

} // namespace OfficeOps
