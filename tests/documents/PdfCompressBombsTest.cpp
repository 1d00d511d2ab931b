// Compression of content that inflates far past what any file deserves: read only so far, by every reader,
// in bounded memory.
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "documents/OfficeOps.h"

#include <QFileInfo>
#include <functional>

using namespace OfficeOps;
using fixtures::OfficeTest;
using fixtures::PdfBuilder;

namespace {

// Whether compressing `doc` in a process of 512 MB of address space gives one output and no failure.
bool compressedWithin512MB(const QString& doc)
{
    return fixtures::runLimited(512LL << 20, [&doc] {
               const Result result = pdfCompress({doc}, [](const QString&) {});
               return result.done.size() == 1 && result.failed.isEmpty() ? 0 : 1;
           }) == 0;
}

} // namespace

TEST_F(OfficeTest, CompressReadsAContentStreamBombWithinBoundedMemory)
{
    // Page 1's content inflates to 1 GiB: it is read up to the limit only, and its picture keeps its size;
    // page 2 is an ordinary page whose picture shrinks. All of it under a 512 MB address space.
    PdfBuilder b;
    const QByteArray photo = fixtures::jpegOf(fixtures::photo(1600, 1200), 90);
    const int big = b.jpeg(photo, {1600, 1200});
    const int other = b.jpeg(photo, {1600, 1200});
    const int bomb =
        b.stream("/Filter /FlateDecode", fixtures::inflatingTo("q 100 0 0 75 36 36 cm /Im Do Q\n",
                                                               "q 1 0 0 1 0 0 cm Q\n", 1LL << 30));
    b.pageOf(bomb, "/XObject << /Im " + PdfBuilder::ref(big) + " >>");
    b.page("q 100 0 0 75 36 36 cm /Im Do Q", "/XObject << /Im " + PdfBuilder::ref(other) + " >>");
    const QString doc = file("炸弹.pdf", b.pdf());
    ASSERT_LT(QFileInfo(doc).size(), 4 << 20);

    ASSERT_TRUE(compressedWithin512MB(doc));
    const QString out = path("炸弹_压缩.pdf");
    EXPECT_EQ(fixtures::pictureSize(out, 1, "/Im"), QSize(1600, 1200));
    EXPECT_EQ(fixtures::pictureSize(out, 2, "/Im"), QSize(209, 157));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressCapsAllThatAPageDrawsTogether)
{
    // 256 MiB decoded is the most any reader takes of one page: all its content streams together, and
    // what it draws counted each time it is drawn. Each stream here stays under that, the page's whole does
    // not. The bomb page's picture is of a kind the rewrite keeps, so in this scan that page would be drawn
    // as a picture if it could be read: it stays as it is, and it is not read for its text either, while an
    // ordinary page beside it is compressed. A page that is all there is gets the true reason. All of it
    // under a 512 MB address space.
    const QByteArray draw = "q 100 0 0 75 36 36 cm /Im Do Q\n";
    const QByteArray noOp = "q 1 0 0 1 0 0 cm Q\n";
    const auto sevenStreams = [&](PdfBuilder& b, const QByteArray& resources) {
        QByteArray contents;
        for (int i = 0; i < 7; ++i)
            contents +=
                PdfBuilder::ref(b.stream("/Filter /FlateDecode",
                                         fixtures::inflatingTo(i == 0 ? draw : noOp, noOp, 40LL << 20))) +
                ' ';
        b.pageOf(b.add('[' + contents + ']'), "/XObject << " + resources + " >>");
    };
    // The form has no resources of its own: it draws the page's picture.
    const auto formTwice = [&](PdfBuilder& b, const QByteArray& resources) {
        const int form = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Filter /FlateDecode",
                                  fixtures::inflatingTo(draw, noOp, 150LL << 20));
        b.page("/Fm Do /Fm Do", "/XObject << /Fm " + PdfBuilder::ref(form) + ' ' + resources + " >>");
    };
    struct Case {
        const char* what;
        std::function<void(PdfBuilder&, const QByteArray& resources)> bombPage;
        bool alone;
    };
    const QList<Case> cases = {
        {"seven streams of 40 MiB", sevenStreams, false},
        {"a form of 150 MiB drawn twice", formTwice, false},
        {"seven streams of 40 MiB, on their own", sevenStreams, true},
    };
    const QByteArray photo = fixtures::jpegOf(fixtures::photo(1600, 1200), 90);
    const QByteArray chained =
        "/Type /XObject /Subtype /Image /Width 1600 /Height 1200 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]";
    for (const Case& c : cases) {
        PdfBuilder b;
        c.bombPage(b, "/Im " + PdfBuilder::ref(b.stream(chained, fixtures::flate(photo))));
        if (!c.alone)
            b.page(draw, "/XObject << /Im " + PdfBuilder::ref(b.jpeg(photo, {1600, 1200})) + " >>");
        const QString doc = file("炸弹.pdf", b.pdf());
        ASSERT_LT(QFileInfo(doc).size(), 4 << 20);
        const Failure bombed{"炸弹.pdf",
                             "页面内容解开后超过 256 MB，读不完，压不了（现在 " + sizeText(doc) + "）"};
        const int code = fixtures::runLimited(512LL << 20, [&doc, &c, &bombed] {
            const Result result = pdfCompress({doc}, [](const QString&) {});
            if (c.alone)
                return result.done.isEmpty() && result.failed == QList<Failure>{bombed} ? 0 : 1;
            return result.done.size() == 1 && result.failed.isEmpty() ? 0 : 1;
        });
        ASSERT_EQ(code, 0) << c.what;
        QFile::remove(doc);
        if (c.alone)
            continue;
        // qpdf's own check reads all the content it is given; the renderer's picture list is enough here.
        const QString out = path("炸弹_压缩.pdf");
        EXPECT_EQ(fixtures::pictureSize(out, 1, "/Im"), QSize(1600, 1200)) << c.what;
        EXPECT_EQ(fixtures::pictureSize(out, 2, "/Im"), QSize(209, 157)) << c.what;
        QFile::remove(out);
    }
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressCopiesAStreamThatInflatesFarAsItIsStored)
{
    // A file attached to the document inflates to 1 GiB: the rewrite copies it as it is stored instead of
    // decoding it to code it again, while the page's picture shrinks. Under a 512 MB address space.
    PdfBuilder b;
    const QByteArray attached = fixtures::inflatingTo("notes\n", "q 1 0 0 1 0 0 cm Q\n", 1LL << 30);
    const int data = b.stream("/Type /EmbeddedFile /Filter /FlateDecode", attached);
    const int attachment =
        b.add("<< /Type /Filespec /F (notes.txt) /EF << /F " + PdfBuilder::ref(data) + " >> >>");
    b.setCatalog("/Names << /EmbeddedFiles << /Names [(notes.txt) " + PdfBuilder::ref(attachment) +
                 "] >> >>");
    const QByteArray photo = fixtures::jpegOf(fixtures::photo(1600, 1200), 90);
    b.page("q 100 0 0 75 36 36 cm /Im Do Q",
           "/XObject << /Im " + PdfBuilder::ref(b.jpeg(photo, {1600, 1200})) + " >>");
    const QString doc = file("附件.pdf", b.pdf());
    ASSERT_TRUE(compressedWithin512MB(doc));
    const QString out = path("附件_压缩.pdf");
    EXPECT_EQ(fixtures::pictureSize(out, 1, "/Im"), QSize(209, 157));
    // qpdf names the attachment's stream; its bytes are those of the input.
    const QByteArray listed = fixtures::run("qpdf", {"--list-attachments", "--verbose", out}).out;
    const QByteArray object = listed.mid(listed.indexOf("-> ") + 3).split(',').value(0);
    EXPECT_EQ(
        fixtures::run("qpdf", {"--show-object=" + QString::fromLatin1(object), "--raw-stream-data", out}).out,
        attached);
    expectNoLeftovers();
}
