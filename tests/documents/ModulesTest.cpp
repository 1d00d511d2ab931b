// The program's modules as the program itself meets them: this test is built without their code, so
// the document libraries and the sound library come from the modules in the build folder, and only
// when first needed.
#include "platform/Modules.h"
#include "documents/Zip.h"
#include "platform/DocLibs.h"
#include "platform/JpegCodec.h"
#include "platform/SoundPlayer.h"
#include "support/TestEnv.h"

#include <QBuffer>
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

class ModulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::setModuleFolder(QStringLiteral(ORLO_MODULE_DIR)); }
};

} // namespace

TEST_F(ModulesTest, TheDocumentLibrariesComeWithTheFirstDocumentAndServeIt)
{
    EXPECT_FALSE(mapped("liborlozell-docs.so"));
    EXPECT_FALSE(mapped("libqpdf"));
    EXPECT_FALSE(mapped("libpoppler"));
    EXPECT_FALSE(mapped("libtesseract"));

    Zip::Builder zip;
    zip.add(QStringLiteral("word/document.xml"), QStringLiteral("<w:document/>"));
    const QByteArray package = zip.build().value_or(QByteArray());
    const std::unique_ptr<platform::ZipReader> reader = platform::ZipReader::open(package);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(QStringLiteral("WORD/document.xml"), 1024), QByteArray("<w:document/>"));
    EXPECT_TRUE(mapped("liborlozell-docs.so"));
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

    // Images to PDF reads a JPEG's header through the module's libjpeg.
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
}

TEST_F(ModulesTest, TheSoundLibraryComesWithTheFirstSound)
{
    const std::unique_ptr<platform::SoundPlayer> player = platform::makeEffectSoundPlayer();
    player->play(QStringLiteral("Basso")); // no such sound: nothing to load
    EXPECT_FALSE(mapped("liborlozell-sound.so"));
    EXPECT_FALSE(mapped("libQt6Multimedia"));
    player->play(QStringLiteral("Ping"));
    EXPECT_TRUE(mapped("liborlozell-sound.so"));
    EXPECT_TRUE(mapped("libQt6Multimedia"));
}
