#include "documents/OfficeTool.h"

#include "documents/DocReader.h"
#include "session/Palette.h"

namespace {

using namespace OfficeOps;

// An operation that has no prompts, as a tool runs it.
template <Result (*run)(const QStringList&, const Report&)>
Result withoutOptions(const QStringList& files, const Options&, const Report& report)
{
    return run(files, report);
}

Result encrypt(const QStringList& files, const Options& options, const Report& report)
{
    return pdfPassword(files, options, true, report);
}

Result decrypt(const QStringList& files, const Options& options, const Report& report)
{
    return pdfPassword(files, options, false, report);
}

QList<OfficeTool> makeTable()
{
    const QColor blue = QColor::fromRgbF(0.18f, 0.36f, 0.62f);
    const QColor sage = QColor::fromRgbF(0.35f, 0.42f, 0.36f);
    const QColor rust = QColor::fromRgbF(0.78f, 0.35f, 0.16f);
    const QColor teal = QColor::fromRgbF(0.16f, 0.45f, 0.42f);
    const QColor violet = QColor::fromRgbF(0.42f, 0.30f, 0.60f);
    const QStringList pdf{QStringLiteral("pdf")};

    auto row = [](const char* id, const char* title, const char* sub, const char* badge, const QColor& tint,
                  const QStringList& accepts, Operation operation) {
        OfficeTool tool;
        tool.id = QString::fromUtf8(id);
        tool.title = QString::fromUtf8(title);
        tool.sub = QString::fromUtf8(sub);
        tool.badge = QString::fromUtf8(badge);
        tool.tint = tint;
        tool.accepts = accepts;
        tool.operation = operation;
        return tool;
    };

    QList<OfficeTool> all{
        row("doc2pdf", "文档转 PDF", "Word / WPS / RTF / ODT / HTML / TXT", "PDF", Ink::red(),
            OfficeCore::docTypes(), withoutOptions<docToPDF>),
        row("pdf2docx", "PDF 转 Word", "段落和字号保留，能接着改", "DOC", blue, pdf,
            withoutOptions<pdfToDOCX>),
        row("pdf2txt", "PDF 转文本", "只取文字，最省事", "TXT", sage, pdf, withoutOptions<pdfToTXT>),
        row("pdf2pptx", "PDF 转 PPT", "每页一张幻灯片，投屏直接用", "PPT", rust, pdf,
            withoutOptions<pdfToPPTX>),
        row("pdf2img", "PDF 转图片", "每页导出 PNG，2 倍清晰度", "IMG", teal, pdf,
            withoutOptions<pdfToImages>),
        row("ocr", "扫描件识字", "PDF / 图片转成可复制的文字", "OCR", violet,
            {"pdf", "png", "jpg", "jpeg", "heic", "tif", "tiff", "bmp"}, withoutOptions<ocr>),
        row("merge", "合并 PDF", "按选择顺序拼成一份", "＋", Gong::goldD(), pdf, withoutOptions<pdfMerge>),
        row("split", "拆分 / 提取页", "填 1-3,5 就只留这几页", "✂", Gong::goldD(), pdf, pdfSplit),
        row("compress", "压缩 PDF", "扫描件通常能小一半以上", "↓", Gong::goldD(), pdf,
            withoutOptions<pdfCompress>),
        row("encrypt", "给 PDF 加密", "设一个打开密码", "锁", Gong::goldD(), pdf, encrypt),
        row("decrypt", "去掉 PDF 密码", "知道密码才能解", "开", Gong::goldD(), pdf, decrypt),
        row("img2pdf", "图片转 PDF", "多张图合成一份，当扫描件发", "IMG", teal, OfficeCore::imageTypes(),
            withoutOptions<imagesToPDF>),
        row("heic", "HEIC 转 JPG", "iPhone 照片转成通用格式", "JPG", teal,
            {"heic", "heif", "tif", "tiff", "bmp", "webp", "png"}, withoutOptions<heicToJPG>),
    };
    all[7].needsRange = true;
    all[9].needsPassword = true;
    all[10].needsPassword = true;
    all[10].encrypt = false;
    all[5].recognizesText = true;
    return all;
}

} // namespace

const QList<OfficeTool>& OfficeTool::all()
{
    static const QList<OfficeTool> table = makeTable();
    return table;
}

std::optional<OfficeTool> OfficeTool::find(const QString& id)
{
    for (const OfficeTool& tool : all()) {
        if (tool.id == id)
            return tool;
    }
    return std::nullopt;
}
