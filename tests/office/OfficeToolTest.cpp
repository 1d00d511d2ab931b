/*
 * Pins the table of office tools and the badges that go with it: order, texts, accepted file
 * types, prompt flags and lookup by id. The expected values are written out here a second time, so
 * a change to the table has to be repeated in these tests. The helpers read the table through
 * OfficeTool::all(), while find() and toolBadge() are checked against it as lookups in their own
 * right. Nothing here needs a panel, a window or a file.
 */
#include "documents/OfficeTool.h"
#include "documents/DocReader.h"
#include "office/ToolBadge.h"
#include "session/Palette.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

QStringList ids()
{
    QStringList out;
    for (const OfficeTool& tool : OfficeTool::all())
        out << tool.id;
    return out;
}

// Returns a reference into the table, which therefore has to outlive the call. An unknown id
// records a failure and gives a static empty tool, so the caller's comparisons fail one by one and
// the test does not crash.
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
    // Comparing whole lists fixes the order as well as the set. The texts below are looked up by
    // id, so a swap of two tools fails here alone.
    EXPECT_EQ(ids(), (QStringList{"doc2pdf", "pdf2docx", "pdf2txt", "pdf2pptx", "pdf2img", "ocr", "merge",
                                  "split", "compress", "encrypt", "decrypt", "img2pdf", "heic"}));
    struct Row {
        const char* id;
        const char* title;
        const char* sub;
    };
    const Row rows[] = {
        {"doc2pdf", "文档转 PDF", "Word / WPS / RTF / ODT / HTML / TXT"},
        {"pdf2docx", "PDF 转 Word", "段落和字号保留，能接着改"},
        {"pdf2txt", "PDF 转文本", "只取文字，最省事"},
        {"pdf2pptx", "PDF 转 PPT", "每页一张幻灯片，投屏直接用"},
        {"pdf2img", "PDF 转图片", "每页导出 PNG，2 倍清晰度"},
        {"ocr", "扫描件识字", "PDF / 图片转成可复制的文字"},
        {"merge", "合并 PDF", "按选择顺序拼成一份"},
        {"split", "拆分 / 提取页", "填 1-3,5 就只留这几页"},
        {"compress", "压缩 PDF", "扫描件通常能小一半以上"},
        {"encrypt", "给 PDF 加密", "设一个打开密码"},
        {"decrypt", "去掉 PDF 密码", "知道密码才能解"},
        {"img2pdf", "图片转 PDF", "多张图合成一份，当扫描件发"},
        {"heic", "HEIC 转 JPG", "iPhone 照片转成通用格式"},
    };
    for (const Row& row : rows) {
        const OfficeTool& t = tool(QString::fromUtf8(row.id));
        EXPECT_EQ(t.title, QString::fromUtf8(row.title)) << row.id;
        EXPECT_EQ(t.sub, QString::fromUtf8(row.sub)) << row.id;
    }
}

// The panel's badges, one for every tool of the table: its characters and colour.
TEST(OfficeToolBadges, EveryToolHasItsCharactersAndColour)
{
    // QColor compares without a tolerance, so these fractions have to equal the badge's own; a
    // shade that merely looks alike fails.
    const QColor blue = QColor::fromRgbF(0.18f, 0.36f, 0.62f);
    const QColor sage = QColor::fromRgbF(0.35f, 0.42f, 0.36f);
    const QColor rust = QColor::fromRgbF(0.78f, 0.35f, 0.16f);
    const QColor teal = QColor::fromRgbF(0.16f, 0.45f, 0.42f);
    const QColor violet = QColor::fromRgbF(0.42f, 0.30f, 0.60f);
    const QHash<QString, ToolBadge> expected{
        {"doc2pdf", {"PDF", Ink::red()}},
        {"pdf2docx", {"DOC", blue}},
        {"pdf2txt", {"TXT", sage}},
        {"pdf2pptx", {"PPT", rust}},
        {"pdf2img", {"IMG", teal}},
        {"ocr", {"OCR", violet}},
        {"merge", {QString::fromUtf8("\uFF0B"), Gong::goldD()}},
        {"split", {QString::fromUtf8("\u2702"), Gong::goldD()}},
        {"compress", {QString::fromUtf8("\u2193"), Gong::goldD()}},
        {"encrypt", {QString::fromUtf8("\u9501"), Gong::goldD()}},
        {"decrypt", {QString::fromUtf8("\u5F00"), Gong::goldD()}},
        {"img2pdf", {"IMG", teal}},
        {"heic", {"JPG", teal}},
    };
    for (const OfficeTool& t : OfficeTool::all()) {
        const std::string id = t.id.toStdString();
        // Must stop here for a missing id: indexing a const hash then gives an empty default
        // badge, and the comparisons below would blame the texts and colours.
        ASSERT_TRUE(expected.contains(t.id)) << id;
        const ToolBadge badge = toolBadge(t.id);
        EXPECT_EQ(badge.text, expected[t.id].text) << id;
        EXPECT_EQ(badge.tint, expected[t.id].tint) << id;
        EXPECT_EQ(badge.tint.alphaF(), 1.0f) << id;
    }
    // The loop shows that each tool has an entry; equal counts then rule out entries left over
    // from a tool that is gone.
    EXPECT_EQ(expected.size(), OfficeTool::all().size());
    // Ids are matched exactly, as the table matches them.
    EXPECT_EQ(toolBadge("Split").text, QString());
    EXPECT_EQ(toolBadge("zip").text, QString());
}

// List comparison includes the order of the extensions, so reordering a row fails too.
TEST(OfficeToolTable, AcceptedExtensions)
{
    EXPECT_EQ(tool("doc2pdf").accepts, OfficeCore::docTypes());
    EXPECT_EQ(tool("img2pdf").accepts, OfficeCore::imageTypes());
    EXPECT_EQ(tool("ocr").accepts, (QStringList{"pdf", "png", "jpg", "jpeg", "heic", "tif", "tiff", "bmp"}));
    // Takes png but neither jpg nor jpeg, which are already the format this tool produces.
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

// Each flag is compared with a condition on the id, so the test demands false for the other tools
// as firmly as true for the named ones.
TEST(OfficeToolTable, PromptFlags)
{
    for (const OfficeTool& t : OfficeTool::all()) {
        const std::string id = t.id.toStdString();
        EXPECT_TRUE(t.multi) << id;
        EXPECT_EQ(t.needsRange, t.id == "split") << id;
        EXPECT_EQ(t.needsPassword, t.id == "encrypt" || t.id == "decrypt") << id;
        // True for everything but decrypt, even for tools that have nothing to do with passwords.
        // Code that reads it has to look at needsPassword as well: only the two together single
        // out encrypt.
        EXPECT_EQ(t.encrypt, t.id != "decrypt") << id;
        EXPECT_EQ(t.recognizesText, t.id == "ocr") << id;
    }
}

// A miss gives null, so callers have to test the pointer before use. Case, a trailing space and
// the empty string all count as misses; nothing is trimmed or folded.
TEST(OfficeToolTable, LooksUpIdsExactly)
{
    ASSERT_TRUE(OfficeTool::find("split"));
    EXPECT_EQ(OfficeTool::find("split")->title, "拆分 / 提取页");
    EXPECT_FALSE(OfficeTool::find("Split"));
    EXPECT_FALSE(OfficeTool::find("split "));
    EXPECT_FALSE(OfficeTool::find(""));
    EXPECT_FALSE(OfficeTool::find("zip"));
}
