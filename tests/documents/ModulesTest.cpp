// The program's modules as the program itself meets them: this test is built without their code, so
// the document libraries and the sound library come from the modules in the build folder, and only
// when first needed.
#include "platform/Modules.h"
#include "OfficeTest.h"
#include "documents/OfficeOps.h"
#include "documents/OfficeTool.h"
#include "documents/Zip.h"
#include "platform/DocLibs.h"
#include "platform/JpegCodec.h"
#include "platform/SoundPlayer.h"
#include "platform/TextRecognizer.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool mapped(const char* library)
{
    return testsupport::readFile("/proc/self/maps").contains(library);
}

// One of the modules in the build folder (modules of the same name elsewhere may be loaded too).
bool moduleMapped(const char* name)
{
    return testsupport::readFile("/proc/self/maps").contains(QByteArray(ORLO_MODULE_DIR "/") + name);
}

// A PDF of one page that says `text`.
void writePdf(const QString& path, const QString& text)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(100, 100, text);
}

class ModulesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setModuleFolder(QStringLiteral(ORLO_MODULE_DIR)); }
};

} // namespace

// Without its document module, or with one of another build beside it, the program tells which module
// and what is wrong with it, once, and tries nothing else: no tool opens, reports or writes anything.
TEST_F(ModulesTest, EveryDocumentToolFailsAtOnceWithTheTrueReasonWithoutItsModule)
{
    QTemporaryDir empty;
    QTemporaryDir work;
    const QString pdf = work.filePath(QStringLiteral("a.pdf"));
    writePdf(pdf, QStringLiteral("一"));
    QTemporaryDir junk;
    QFile notALibrary(junk.filePath(QStringLiteral("liborlozell-docs.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a library");
    notALibrary.close();
    const auto fake = [](const char* kind) { return QStringLiteral(FAKE_MODULES_DIR "/") + QLatin1String(kind); };
    const auto module = [](const QString& folder) { return "文档组件（" + folder + "/liborlozell-docs.so）"; };
    const QString notOurs = "不是本程序这个版本的，请重新安装本程序";
    struct Case {
        const char* what;
        QString folder;
        QString why;
    };
    const QList<Case> cases = {
        {"a module of an earlier build", fake("older"), module(fake("older")) + notOurs},
        {"a module of another version", fake("other_version"), module(fake("other_version")) + notOurs},
        {"a module with another table", fake("other_table"), module(fake("other_table")) + notOurs},
        {"a module that needs a library the system lacks", fake("needs_gone"),
         module(fake("needs_gone")) + "载入不了：系统里缺少 liborlo-gone.so"},
        {"a file that is no module", junk.path(), module(junk.path()) + "载入不了，文件可能已损坏，请重新安装本程序"},
        {"no module", empty.path(),
         "找不到" + module(empty.path()) + "，文档工具都用不了，请重新安装本程序"},
    };
    for (const Case& c : cases) {
        platform::setModuleFolder(c.folder);
        for (const OfficeTool& tool : OfficeTool::all()) {
            QStringList lines;
            const OfficeOps::Result result =
                OfficeOps::perform(tool.id, {pdf}, {QStringLiteral("1"), QStringLiteral("secret")},
                                   [&lines](const QString& line) { lines << line; });
            EXPECT_TRUE(lines.isEmpty()) << c.what << ", " << tool.id.toStdString();
            EXPECT_TRUE(result.done.isEmpty()) << c.what << ", " << tool.id.toStdString();
            EXPECT_EQ(result.failed, (QList<OfficeOps::Failure>{{QStringLiteral("文档组件"), c.why}}))
                << c.what << ", " << tool.id.toStdString();
        }
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("a.pdf")})
            << c.what;
    }
}

TEST_F(ModulesTest, TheDocumentLibrariesComeWithTheFirstDocumentAndServeIt)
{
    EXPECT_FALSE(moduleMapped("liborlozell-docs.so"));
    EXPECT_FALSE(mapped("libqpdf"));
    EXPECT_FALSE(mapped("libpoppler"));
    EXPECT_FALSE(mapped("libtesseract"));

    Zip::Builder zip;
    zip.add(QStringLiteral("word/document.xml"), QStringLiteral("<w:document/>"));
    const QByteArray package = zip.build().value_or(QByteArray());
    const std::unique_ptr<platform::ZipReader> reader = platform::ZipReader::open(package);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(QStringLiteral("WORD/document.xml"), 1024), QByteArray("<w:document/>"));
    EXPECT_TRUE(moduleMapped("liborlozell-docs.so"));
    EXPECT_TRUE(mapped("libzip"));

    // A PDF made here is read by poppler and by qpdf from the module.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("two.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("一"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("二"));
    }
    const platform::PopplerPdf::Opened read = platform::PopplerPdf::open(pdf);
    ASSERT_EQ(read.status, platform::PopplerPdf::OpenStatus::Opened);
    EXPECT_EQ(read.document->pageCount(), 2);
    platform::QpdfDocument::Opened opened = platform::QpdfDocument::open(pdf);
    ASSERT_EQ(opened.status, platform::QpdfDocument::OpenStatus::Opened);
    const std::shared_ptr<platform::QpdfDocument> source = std::move(opened.document);
    const std::unique_ptr<platform::QpdfDocument> copy = platform::QpdfDocument::createEmpty();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->appendPage(source, 1));
    EXPECT_EQ(copy->pageCount(), 1);

    // Images to PDF reads a JPEG's header and checks its data through the module's libjpeg.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    QImage picture(37, 21, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    const std::optional<platform::JpegHeader> header = platform::readJpegHeader(jpeg);
    ASSERT_TRUE(header);
    EXPECT_EQ(QSize(header->width, header->height), QSize(37, 21));
    EXPECT_EQ(header->components, 3);
    EXPECT_FALSE(platform::readJpegHeader("not a picture"));
    EXPECT_FALSE(platform::jpegDataDamaged(jpeg));
    EXPECT_TRUE(platform::jpegDataDamaged(jpeg.left(jpeg.size() / 2)));
    EXPECT_FALSE(mapped("libtesseract"));

    // Text recognition comes with its own module.
    platform::TextRecognizer::start();
    EXPECT_TRUE(moduleMapped("liborlozell-ocr.so"));
    EXPECT_TRUE(mapped("libtesseract"));
}

// Text recognition has a module of its own: without it (or without the Tesseract it needs), only the
// recognition of scans is gone, and it says so.
TEST_F(ModulesTest, MergeWorksWithoutTheTextRecognitionModule)
{
    QTemporaryDir modules;
    ASSERT_TRUE(QFile::link(QStringLiteral(ORLO_MODULE_DIR "/liborlozell-docs.so"),
                            modules.filePath(QStringLiteral("liborlozell-docs.so"))));
    platform::setModuleFolder(modules.path());
    QTemporaryDir work;
    const QString a = work.filePath(QStringLiteral("a.pdf"));
    const QString b = work.filePath(QStringLiteral("b.pdf"));
    writePdf(a, QStringLiteral("一"));
    writePdf(b, QStringLiteral("二"));
    const OfficeOps::Result merged = OfficeOps::perform(QStringLiteral("merge"), {a, b}, {}, [](const QString&) {});
    EXPECT_EQ(merged.done, QStringList{work.filePath(QStringLiteral("合并结果.pdf"))});
    EXPECT_TRUE(merged.failed.isEmpty());

    QStringList lines;
    const OfficeOps::Result recognized = OfficeOps::perform(QStringLiteral("ocr"), {a}, {},
                                                            [&lines](const QString& line) { lines << line; });
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(recognized.done.isEmpty());
    EXPECT_EQ(recognized.failed,
              (QList<OfficeOps::Failure>{{"文字识别组件", "找不到文字识别组件（" + modules.path() +
                                                              "/liborlozell-ocr.so），扫描件识字用不了，请重新安装本程序"}}));
}

TEST_F(ModulesTest, TheSoundLibraryComesWithTheFirstSound)
{
    const std::unique_ptr<platform::SoundPlayer> player = platform::makeEffectSoundPlayer();
    player->play(QStringLiteral("Basso")); // no such sound: nothing to load
    EXPECT_FALSE(moduleMapped("liborlozell-sound.so"));
    EXPECT_FALSE(mapped("libQt6Multimedia"));
    player->play(QStringLiteral("Ping"));
    EXPECT_TRUE(moduleMapped("liborlozell-sound.so"));
    EXPECT_TRUE(mapped("libQt6Multimedia"));
}
