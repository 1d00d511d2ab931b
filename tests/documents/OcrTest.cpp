/*
 * Paints known lines of text into pictures and PDFs, has them recognized and compares what comes
 * back with those lines. Most cases go through OfficeOps::ocr, which writes a text file beside its
 * input, and read that file back; the last one drives platform::TextRecognizer directly. The
 * fixture gathers the progress lines in the order they are reported. Recognized text is held to an
 * error rate below 0.08 rather than to equality, while file names, progress lines and reasons for
 * failure must match exactly.
 */
#include "DocFixtures.h"
#include "platform/TextRecognizer.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>

using namespace fixtures;
using OfficeOps::Failure;
using OfficeOps::Result;

namespace {

const QStringList kChinese = {QStringLiteral("扫描件识字测试：这是第一行中文。"),
                              QStringLiteral("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。")};
const QStringList kEnglish = {QStringLiteral("The quick brown fox jumps over the lazy dog."),
                              QStringLiteral("Pack my box with five dozen liquor jugs.")};

// A page the size of A4 at 187 dpi (as pages are drawn for recognition) with lines of 13-point text;
// the picture states that resolution, as a scan does.
QImage paintedPage(const QStringList& lines, QImage::Format format = QImage::Format_RGB32,
                   QColor paper = Qt::white)
{
    // 7370 dots a metre are about 187.2 dpi, so 595 × 842 points become 1547 × 2189 pixels.
    QImage page(1547, 2189, format);
    page.setDotsPerMeterX(7370);
    page.setDotsPerMeterY(7370);
    page.fill(paper);
    QPainter painter(&page);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // y is the baseline of a line. With 80 pixels between lines, the 24 lines of the last test end
    // at 160 + 23 × 80 = 2000, still on the page.
    int y = 160;
    for (const QString& line : lines) {
        painter.drawText(120, y, line);
        y += 80;
    }
    return page;
}

QByteArray encoded(const QImage& image, const char* format)
{
    // QBuffer writes straight into this array, so the bytes are complete once save returns.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString readText(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty string, just like an empty file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A one-page scan: the painted page as a picture filling an A4 page.
Page scanPage(const QStringList& lines)
{
    // 1190 × 1684 pixels on 595 × 842 points are two pixels a point, or 144 dpi, so the 34-pixel
    // type shrinks to about 26 pixels.
    Page page;
    page.images.append(
        {paintedPage(lines).scaled(1190, 1684, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
         QRectF(0, 0, 595, 842)});
    return page;
}

class Ocr : public OfficeTest {
protected:
    QStringList progress;
    OfficeOps::Report report()
    {
        // The callback holds the fixture's address, so it must not be called after the test has
        // ended.
        return [this](const QString& line) { progress << line; };
    }
};

} // namespace

TEST_F(Ocr, APictureOfChineseAndEnglishLinesGivesThoseLines)
{
    // English before Chinese: the engine must not read the Chinese line as English.
    const QStringList lines = {kChinese[0], kEnglish[0], kChinese[1], kEnglish[1]};
    const QString input = file(QStringLiteral("照片.png"), encoded(paintedPage(lines), "PNG"));
    const Result result = OfficeOps::ocr({input}, report());
    EXPECT_EQ(progress, QStringList{QStringLiteral("识别 1/1：照片.png")});
    ASSERT_EQ(result.done, QStringList{path(QStringLiteral("照片_识别.txt"))});
    const QString text = readText(result.done.first());
    // A newline at the end would make split return a fifth, empty line. A single picture also gets
    // no page heading, so the lines of the file pair up with the painted ones by index.
    EXPECT_FALSE(text.endsWith(u'\n'));
    const QStringList found = text.split(u'\n');
    ASSERT_EQ(found.size(), lines.size()) << text.toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_LT(errorRate(lines[i], found[i]), 0.08) << found[i].toStdString();
    expectNoLeftovers();
}

TEST_F(Ocr, AScanWithABlankMiddlePageGivesHeadingsOnlyForPagesWithText)
{
    const QString input =
        file(QStringLiteral("扫描.pdf"), miniPdf({scanPage({kChinese[1]}), Page{}, scanPage({kEnglish[0]})}));
    // The plain output name is occupied beforehand, so the result has to move on to the name
    // numbered 2.
    file(QStringLiteral("扫描_识别.txt"), "taken");
    const Result result = OfficeOps::ocr({input}, report());
    ASSERT_EQ(result.done, QStringList{path(QStringLiteral("扫描_识别 2.txt"))});
    const QString text = readText(result.done.first());
    const QString page1 = QStringLiteral("\n—— 第 1 页 ——\n");
    const QString page3 = QStringLiteral("\n—— 第 3 页 ——\n");
    ASSERT_TRUE(text.startsWith(page1)) << text.toStdString();
    // The text of page 1 lies between the two headings. Each heading is 13 characters long, so
    // that text starts at 13 and runs for third − 13 characters; the text of page 3 starts at
    // third + 13.
    const qsizetype third = text.indexOf(page3);
    ASSERT_GT(third, 0) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("第 2 页")));
    EXPECT_TRUE(text.endsWith(u'\n'));
    EXPECT_LT(errorRate(kChinese[1], text.mid(page1.size(), third - page1.size())), 0.08);
    EXPECT_LT(errorRate(kEnglish[0], text.mid(third + page3.size())), 0.08);
}

TEST_F(Ocr, TransparentPicturesReadAsOnWhitePaper)
{
    // Black text on a transparent background: flattened onto black it would vanish.
    const QImage clear = paintedPage({kEnglish[1]}, QImage::Format_ARGB32, Qt::transparent);
    const Result result = OfficeOps::ocr({file(QStringLiteral("透明.png"), encoded(clear, "PNG"))}, report());
    ASSERT_EQ(result.done.size(), 1);
    EXPECT_LT(errorRate(kEnglish[1], readText(result.done.first())), 0.08);
}

TEST_F(Ocr, APhotoStoredSidewaysIsReadUpright)
{
    // The pixels lie on their side; the file's orientation tag turns them upright.
    const QImage sideways = paintedPage({kEnglish[0]}).transformed(QTransform().rotate(-90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    // The writer stores this as a tag and leaves the pixels as they are. The picture was turned
    // 90° anticlockwise, so the clockwise turn in the tag brings it back.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(sideways));
    const Result result = OfficeOps::ocr({file(QStringLiteral("侧拍.jpg"), bytes)}, report());
    ASSERT_EQ(result.done.size(), 1);
    EXPECT_LT(errorRate(kEnglish[0], readText(result.done.first())), 0.08);
}

TEST_F(Ocr, TellsWhyAnInputGaveNoText)
{
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // Failures are expected in the order of the inputs. The capital extension of the last one
    // matters: it must still be taken as a PDF, whose blank page gives no text, and not as an
    // unreadable picture.
    const QStringList inputs = {file(QStringLiteral("白墙.png"), encoded(blank, "PNG")),
                                file(QStringLiteral("假图.png"), "just text"),
                                file(QStringLiteral("假文档.pdf"), "just text"),
                                file(QStringLiteral("空.PDF"), miniPdf({Page{}}))};
    const Result result = OfficeOps::ocr(inputs, report());
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{QStringLiteral("白墙.png"), QStringLiteral("没识别出文字")},
                              {QStringLiteral("假图.png"), QStringLiteral("读不出这张图")},
                              {QStringLiteral("假文档.pdf"), QStringLiteral("打不开，可能需要密码")},
                              {QStringLiteral("空.PDF"), QStringLiteral("没识别出文字")}}));
    expectNoLeftovers();
}

TEST_F(Ocr, AnEngineThatCannotStartIsNamedAsTheReason)
{
    const QByteArray saved = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", workDir().toLocal8Bit()); // a folder without language data
    const Result result =
        OfficeOps::ocr({file(QStringLiteral("照片.png"), encoded(paintedPage(kEnglish), "PNG"))}, report());
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull restores either state exactly. The variable belongs to the whole process,
    // and later tests need the real data folder.
    if (saved.isNull())
        qunsetenv("TESSDATA_PREFIX");
    else
        qputenv("TESSDATA_PREFIX", saved);
    EXPECT_EQ(progress, QStringList{QStringLiteral("识别 1/1：照片.png")});
    EXPECT_EQ(result.failed,
              (QList<Failure>{{QStringLiteral("照片.png"),
                               QStringLiteral("文字识别引擎启动不了（缺少中文或英文识别数据）")}}));
}

TEST_F(Ocr, APageOfManyLinesIsReadInStretchesSideBySideInItsOrderAndLeavesNoThreadBehind)
{
    // The engine's worker threads, or those of the stretches, would stay in the process.
    const auto threads = [] {
        // Linux keeps one folder here for each thread of the process.
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    QStringList lines;
    for (int i = 0; i < 24; ++i) {
        // Alternates the languages and, every two lines, the sentence: 0 gives the first Chinese
        // line, 1 the first English, 2 the second Chinese, 3 the second English, and 4 starts
        // again. The number put in front keeps repeated sentences apart, so a swapped order can
        // show.
        const QString& text = (i % 2 ? kEnglish : kChinese)[(i / 2) % 2];
        lines << QStringLiteral("%1 %2").arg(i + 1).arg(text);
    }
    const std::unique_ptr<platform::TextRecognizer> engine = platform::TextRecognizer::start();
    ASSERT_TRUE(engine);
    // Already in the engine's pixel format, so that no picture conversion starts Qt's own threads.
    const QImage page = paintedPage(lines).convertToFormat(QImage::Format_Grayscale8);
    // Counted after the engine has started, so that only threads left by recognize itself make a
    // difference.
    const qsizetype before = threads();
    // The second round shows that the same engine can be used again and that threads do not pile
    // up from call to call.
    for (int round = 0; round < 2; ++round) {
        const QStringList found = engine->recognize(page, 187);
        ASSERT_EQ(found.size(), lines.size()) << found.join(u'\n').toStdString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_LT(errorRate(lines[i], found[i]), 0.08) << found[i].toStdString();
        EXPECT_EQ(threads(), before);
    }
}
