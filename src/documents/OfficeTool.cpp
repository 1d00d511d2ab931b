/*
 * Builds the table of office tools that the panel shows and a run looks up. Each row joins texts,
 * accepted extensions and a function pointer, so operations of different shapes first pass through
 * small adapters that give them one signature. The rows start with the struct's default flags, and
 * the few exceptions are patched in before the table is handed out. After that the table is
 * constant, and lookups walk it in order.
 */
#include "documents/OfficeTool.h"

#include "documents/DocReader.h"

#include <algorithm>

namespace {

using namespace OfficeOps;

// An operation that has no prompts, as a tool runs it.
template <Result (*run)(const QStringList&, const Report&)>
Result withoutOptions(const QStringList& files, const Options&, const Report& report)
{
    // The options are dropped here, so an operation wrapped this way cannot see what the user was
    // asked. One that starts to need a prompt must take Options itself, as pdfSplit does.
    return run(files, report);
}

Result encrypt(const QStringList& files, const Options& options, const Report& report)
{
    // Encrypting and decrypting share one operation; this flag is all that tells the two adapters
    // apart.
    return pdfPassword(files, options, true, report);
}

Result decrypt(const QStringList& files, const Options& options, const Report& report)
{
    return pdfPassword(files, options, false, report);
}

QList<OfficeTool> makeTable()
{
    const QStringList pdf{QStringLiteral("pdf")};

    // Sets only the members that each row has to give. The flags keep the defaults from the
    // struct, so a row accepts several files and asks for nothing until it is changed below.
    auto row = [](const char* id, const char* title, const char* sub, const QStringList& accepts,
                  Operation operation) {
        OfficeTool tool;
        tool.id = QString::fromUtf8(id);
        tool.title = QString::fromUtf8(title);
        tool.sub = QString::fromUtf8(sub);
        tool.accepts = accepts;
        tool.operation = operation;
        return tool;
    };

    QList<OfficeTool> all{
        row("doc2pdf", "文档转 PDF", "Word / WPS / RTF / ODT / HTML / TXT", OfficeCore::docTypes(),
            withoutOptions<docToPDF>),
        row("pdf2docx", "PDF 转 Word", "段落和字号保留，能接着改", pdf, withoutOptions<pdfToDOCX>),
        row("pdf2txt", "PDF 转文本", "只取文字，最省事", pdf, withoutOptions<pdfToTXT>),
        row("pdf2pptx", "PDF 转 PPT", "每页一张幻灯片，投屏直接用", pdf, withoutOptions<pdfToPPTX>),
        row("pdf2img", "PDF 转图片", "每页导出 PNG，2 倍清晰度", pdf, withoutOptions<pdfToImages>),
        row("ocr", "扫描件识字", "PDF / 图片转成可复制的文字",
            {"pdf", "png", "jpg", "jpeg", "heic", "tif", "tiff", "bmp"}, withoutOptions<ocr>),
        row("merge", "合并 PDF", "按选择顺序拼成一份", pdf, withoutOptions<pdfMerge>),
        row("split", "拆分 / 提取页", "填 1-3,5 就只留这几页", pdf, pdfSplit),
        row("compress", "压缩 PDF", "扫描件通常能小一半以上", pdf, withoutOptions<pdfCompress>),
        row("encrypt", "给 PDF 加密", "设一个打开密码", pdf, encrypt),
        row("decrypt", "去掉 PDF 密码", "知道密码才能解", pdf, decrypt),
        row("img2pdf", "图片转 PDF", "多张图合成一份，当扫描件发", OfficeCore::imageTypes(),
            withoutOptions<imagesToPDF>),
        row("heic", "HEIC 转 JPG", "iPhone 照片转成通用格式",
            {"heic", "heif", "tif", "tiff", "bmp", "webp", "png"}, withoutOptions<heicToJPG>),
    };
    // The few rows that differ from the rest, found by id so that a change of the tile order leaves
    // each flag on its own tool.
    auto tool = [&all](const char* id) -> OfficeTool& {
        const auto found = std::find_if(all.begin(), all.end(),
                                        [id](const OfficeTool& t) { return t.id == QLatin1String(id); });
        // A mistyped or removed id ends the program when the table is first built, instead of
        // leaving a tool without its prompt.
        if (found == all.end())
            qFatal("The tool table has no row %s", id);
        return *found;
    };
    tool("split").needsRange = true;
    tool("encrypt").needsPassword = true;
    tool("decrypt").needsPassword = true;
    // The default is true, so the decrypt row is the one that has to change it.
    tool("decrypt").encrypt = false;
    tool("ocr").recognizesText = true;
    return all;
}

} // namespace

const QList<OfficeTool>& OfficeTool::all()
{
    // The language guarantees that a local static is initialised once even when threads arrive
    // together, so the panel and a worker may both make the first call.
    static const QList<OfficeTool> table = makeTable();
    return table;
}

std::optional<OfficeTool> OfficeTool::find(const QString& id)
{
    // Returns a copy of the row.
    for (const OfficeTool& tool : all()) {
        if (tool.id == id)
            return tool;
    }
    return std::nullopt;
}
