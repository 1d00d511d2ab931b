#include "documents/OfficeTool.h"
#include "documents/DocReader.h"
#include "session/Palette.h"

#include <gtest/gtest.h>

namespace {

QStringList ids()
{
    QStringList out;
    for (const OfficeTool& tool : OfficeTool::all())
        out << tool.id;
    return out;
}

const OfficeTool& tool(const QString& id)
{
    static const OfficeTool none;
    for (const OfficeTool& t : OfficeTool::all()) {
        if (t.id == id)
            return t;
    }
    ADD_FAILURE() << "no tool " << id.toStdString();
    return none;
}

} // namespace

TEST(OfficeToolTable, ThirteenToolsInTileOrderWithTheirTexts)
{
    EXPECT_EQ(ids(), (QStringList{"doc2pdf", "pdf2docx", "pdf2txt", "pdf2pptx", "pdf2img", "ocr", "merge",
                                  "split", "compress", "encrypt", "decrypt", "img2pdf", "heic"}));
    struct Row {
        const char* id;
        const char* title;
        const char* sub;
        const char* badge;
    };
    const Row rows[] = {
        {"doc2pdf", "文档转 PDF", "Word / WPS / RTF / ODT / HTML / TXT", "PDF"},
        {"pdf2docx", "PDF 转 Word", "段落和字号保留，能接着改", "DOC"},
        {"pdf2txt", "PDF 转文本", "只取文字，最省事", "TXT"},
        {"pdf2pptx", "PDF 转 PPT", "每页一张幻灯片，投屏直接用", "PPT"},
        {"pdf2img", "PDF 转图片", "每页导出 PNG，2 倍清晰度", "IMG"},
        {"ocr", "扫描件识字", "PDF / 图片转成可复制的文字", "OCR"},
        {"merge", "合并 PDF", "按选择顺序拼成一份", "\uFF0B"},
        {"split", "拆分 / 提取页", "填 1-3,5 就只留这几页", "\u2702"},
        {"compress", "压缩 PDF", "扫描件通常能小一半以上", "\u2193"},
        {"encrypt", "给 PDF 加密", "设一个打开密码", "\u9501"},
        {"decrypt", "去掉 PDF 密码", "知道密码才能解", "\u5F00"},
        {"img2pdf", "图片转 PDF", "多张图合成一份，当扫描件发", "IMG"},
        {"heic", "HEIC 转 JPG", "iPhone 照片转成通用格式", "JPG"},
    };
    for (const Row& row : rows) {
        const OfficeTool& t = tool(QString::fromUtf8(row.id));
        EXPECT_EQ(t.title, QString::fromUtf8(row.title)) << row.id;
        EXPECT_EQ(t.sub, QString::fromUtf8(row.sub)) << row.id;
        EXPECT_EQ(t.badge, QString::fromUtf8(row.badge)) << row.id;
    }
}

TEST(OfficeToolTable, TintsComeFromThePaletteOrTheirOwnColours)
{
    EXPECT_EQ(tool("doc2pdf").tint, Ink::red());
    for (const char* id : {"merge", "split", "compress", "encrypt", "decrypt"})
        EXPECT_EQ(tool(QString::fromUtf8(id)).tint, Gong::goldD()) << id;
    EXPECT_EQ(tool("pdf2docx").tint, QColor::fromRgbF(0.18f, 0.36f, 0.62f));
    EXPECT_EQ(tool("pdf2txt").tint, QColor::fromRgbF(0.35f, 0.42f, 0.36f));
    EXPECT_EQ(tool("pdf2pptx").tint, QColor::fromRgbF(0.78f, 0.35f, 0.16f));
    EXPECT_EQ(tool("ocr").tint, QColor::fromRgbF(0.42f, 0.30f, 0.60f));
    for (const char* id : {"pdf2img", "img2pdf", "heic"})
        EXPECT_EQ(tool(QString::fromUtf8(id)).tint, QColor::fromRgbF(0.16f, 0.45f, 0.42f)) << id;
    for (const OfficeTool& t : OfficeTool::all())
        EXPECT_EQ(t.tint.alphaF(), 1.0f) << t.id.toStdString();
}

TEST(OfficeToolTable, AcceptedExtensions)
{
    EXPECT_EQ(tool("doc2pdf").accepts, OfficeCore::docTypes());
    EXPECT_EQ(tool("img2pdf").accepts, OfficeCore::imageTypes());
    EXPECT_EQ(tool("ocr").accepts, (QStringList{"pdf", "png", "jpg", "jpeg", "heic", "tif", "tiff", "bmp"}));
    EXPECT_EQ(tool("heic").accepts, (QStringList{"heic", "heif", "tif", "tiff", "bmp", "webp", "png"}));
    for (const char* id :
         {"pdf2docx", "pdf2txt", "pdf2pptx", "pdf2img", "merge", "split", "compress", "encrypt", "decrypt"})
        EXPECT_EQ(tool(QString::fromUtf8(id)).accepts, QStringList{"pdf"}) << id;
    // The image rows differ on purpose.
    EXPECT_FALSE(tool("ocr").accepts.contains("heif"));
    EXPECT_FALSE(tool("ocr").accepts.contains("gif"));
    EXPECT_FALSE(tool("heic").accepts.contains("jpg"));
    EXPECT_FALSE(tool("heic").accepts.contains("gif"));
}

TEST(OfficeToolTable, PromptFlags)
{
    for (const OfficeTool& t : OfficeTool::all()) {
        const std::string id = t.id.toStdString();
        EXPECT_TRUE(t.multi) << id;
        EXPECT_EQ(t.needsRange, t.id == "split") << id;
        EXPECT_EQ(t.needsPassword, t.id == "encrypt" || t.id == "decrypt") << id;
        EXPECT_EQ(t.encrypt, t.id != "decrypt") << id;
        // Short badges (drawn larger) are the page tools' single characters.
        const bool single = QStringList{"merge", "split", "compress", "encrypt", "decrypt"}.contains(t.id);
        EXPECT_EQ(t.badge.size(), single ? 1 : 3) << id;
    }
}

TEST(OfficeToolTable, LooksUpIdsExactly)
{
    ASSERT_TRUE(OfficeTool::find("split"));
    EXPECT_EQ(OfficeTool::find("split")->title, "拆分 / 提取页");
    EXPECT_FALSE(OfficeTool::find("Split"));
    EXPECT_FALSE(OfficeTool::find("split "));
    EXPECT_FALSE(OfficeTool::find(""));
    EXPECT_FALSE(OfficeTool::find("zip"));
}
