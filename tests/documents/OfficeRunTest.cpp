/*
 * Runs one row per tool id through perform and compares the first progress line, the names of the
 * files written and the reasons for refusal with what the row expects. The same small inputs (a
 * two-page PDF, its encrypted copy, a white picture and a line of text) are made afresh in a
 * folder for the row, which picks from them by name. An id outside the table is tried last.
 */
#include "OfficeTest.h"
#include "documents/OfficeOps.h"
#include "documents/OfficeTool.h"

#include <QDir>
#include <QImage>

using namespace OfficeOps;
using fixtures::OfficeTest;

// Every tool of the table runs its own operation: each one's first progress line and what it writes (or
// why it refuses the input) tell the operations apart.
TEST_F(OfficeTest, EveryToolIdRunsItsOwnOperation)
{
    struct Row {
        const char* id;
        QStringList inputs;
        Options options;
        const char* firstLine;
        QStringList done;   // file names written
        QStringList failed; // reasons
    };
    const QString pdf = QStringLiteral("页.pdf");
    const QString locked = QStringLiteral("锁.pdf");
    const QString picture = QStringLiteral("图.png");
    const QString text = QStringLiteral("文.txt");
    const Options password{{}, QStringLiteral("secret")};
    const Row rows[] = {
        {"doc2pdf", {text}, {}, "正在转换 1/1：文.txt", {"文.pdf"}, {}},
        {"pdf2docx", {pdf}, {}, "正在转换 1/1：页.pdf", {"页.docx"}, {}},
        {"pdf2txt", {pdf}, {}, "正在转换 1/1：页.pdf", {"页.txt"}, {}},
        {"pdf2pptx", {pdf}, {}, "正在转换 1/1：页.pdf", {"页.pptx"}, {}},
        {"pdf2img", {pdf}, {}, "正在导出 1/1：页.pdf", {"页_图片"}, {}},
        {"ocr", {picture}, {}, "识别 1/1：图.png", {}, {"没识别出文字"}},
        {"merge", {pdf, pdf}, {}, "合并 1/2：页.pdf", {"合并结果.pdf"}, {}},
        {"split", {pdf}, {QStringLiteral("2"), {}}, "拆分 1/1：页.pdf", {"页_第2页.pdf"}, {}},
        {"compress", {pdf}, {}, "压缩 1/1：页.pdf", {"页_压缩.pdf"}, {}},
        {"encrypt", {pdf}, password, "加密 1/1：页.pdf", {"页_加密.pdf"}, {}},
        {"decrypt", {locked}, password, "解密 1/1：锁.pdf", {"锁_解密.pdf"}, {}},
        {"img2pdf", {picture}, {}, "排版 1/1：图.png", {"图片合集.pdf"}, {}},
        {"heic", {picture}, {}, "转换 1/1：图.png", {"图.jpg"}, {}},
    };
    // Ties the rows to the tool table: a tool added there without a row here fails the test before
    // any operation runs.
    ASSERT_EQ(std::size(rows), size_t(OfficeTool::all().size()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // A folder per row keeps its results apart from those of the other rows.
        QDir folder(workDir());
        ASSERT_TRUE(folder.mkdir(QString::fromUtf8(row.id)));
        ASSERT_TRUE(folder.cd(QString::fromUtf8(row.id)));
        auto put = [&](const QString& name, const QByteArray& bytes) {
            ASSERT_TRUE(fixtures::writeFile(folder.filePath(name), bytes));
        };
        put(pdf, fixtures::numberedPdf(2));
        // A blank picture holds nothing to read, which is why the ocr row expects a reason and no
        // file.
        QImage white(40, 30, QImage::Format_RGB32);
        white.fill(Qt::white);
        ASSERT_TRUE(white.save(folder.filePath(picture), "PNG"));
        put(text, "一行");
        // Made from the PDF already on disk, so this has to follow its put. The password is the
        // one the decrypt row passes.
        ASSERT_TRUE(fixtures::encryptWithQpdf(folder.filePath(pdf), folder.filePath(locked), "secret"));
        QStringList inputs;
        for (const QString& input : row.inputs)
            inputs << folder.filePath(input);
        QStringList lines;
        const Result result = perform(QString::fromUtf8(row.id), inputs, row.options,
                                      [&](const QString& line) { lines << line; });
        QStringList done;
        for (const QString& written : result.done)
            done << QFileInfo(written).fileName();
        QStringList failed;
        for (const Failure& failure : result.failed)
            failed << failure.why;
        // value(0) gives an empty text when no progress was reported, so the row fails as a
        // mismatch and the loop goes on.
        EXPECT_EQ(lines.value(0), QString::fromUtf8(row.firstLine));
        EXPECT_EQ(done, row.done);
        EXPECT_EQ(failed, row.failed);
    }
    EXPECT_EQ(perform(QStringLiteral("zip"), {}, {}, [](const QString&) {}).done, QStringList());
}
