/*
 * Lays out text documents as PDF and checks the result as other programs see it: poppler's tools
 * give words with their boxes, raw text order and font names, and a rendered page gives the
 * colours. Most tests build a QTextDocument, write it with writePDF or layoutPDF on an A4 page
 * with a 52-point margin, and compare positions in points or the text copied back out. Two pieces
 * are also tested without a PDF: mendCMap, which corrects glyph-to-text maps, and
 * splitLongParagraphs, which must not change the look of a paragraph.
 */
#include "DocFixtures.h"

#include "documents/DocReader.h"
#include "documents/OfficeCore.h"
#include "documents/PageFurniture.h"
#include "documents/ParagraphPieces.h"
#include "documents/PdfFontMaps.h"
#include "documents/PdfWriter.h"
#include "documents/TextStyles.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QGlyphRun>
#include <QImage>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// Page size in points. With the margin of 52 used throughout, 491 by 738 points remain for the
// text.
const QSizeF kA4(595, 842);

std::unique_ptr<QTextDocument> plain(const QString& text)
{
    auto doc = OfficeCore::newDocument();
    doc->setPlainText(text);
    return doc;
}

struct Word {
    QString text;
    QRectF box;
};

// Words with their boxes on the page (points, top-left origin), as poppler's pdftotext reads them:
// of one page (1-based), or of all.
QList<Word> words(const QString& pdf, int page = 0)
{
    QStringList args{QStringLiteral("-bbox"), pdf, QStringLiteral("-")};
    // Page 0 leaves out the range options, and pdftotext then reads the whole file.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    const QString html = QString::fromUtf8(run(QStringLiteral("pdftotext"), args).out);
    // The last group stops at the next "<" and is taken as it stands in the HTML, so a word
    // containing & would come back as an entity. The boxes already have their origin at the top
    // left, so no flipping is needed.
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// Returns the first match in reading order. A missing word gives a null rectangle, whose isValid()
// is false, so callers have to check that before they compare positions.
QRectF boxOf(const QList<Word>& found, const QString& text)
{
    for (const Word& w : found) {
        if (w.text == text)
            return w.box;
    }
    return {};
}

// Line wraps, page breaks and gaps between glyphs turn into blanks that depend on the extracting
// tool. Dropping all whitespace leaves the characters and their order to be compared. The argument
// is a copy, so the caller's string stays as it is.
QString withoutBlanks(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.remove(blanks);
}

} // namespace

TEST(PdfWriter, OneLineGivesOneA4PageWithTheTextAtTheMargin)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.pdf"));
    auto doc = plain(QStringLiteral("Hello 你好"));
    ASSERT_EQ(OfficeCore::writePDF(*doc, path, kA4, 52), path);
    EXPECT_EQ(pageCount(path), 1);
    EXPECT_EQ(pageSize(path, 1), QSizeF(595, 842));
    const QList<Word> found = words(path);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found[0].text, QStringLiteral("Hello"));
    EXPECT_NEAR(found[0].box.left(), 52, 1.5);
    EXPECT_NEAR(found[0].box.top(), 52, 4); // the line's top, less the glyphs' own ascent
}

TEST(PdfWriter, ChineseTextComesBackAsTheSameCharacters)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zh.pdf"));
    // Most of these share their glyph with a Kangxi radical, a radical supplement form or (胶) an
    // Extension A ideograph.
    const QString text = QStringLiteral("行人母你好中文直骨走见言长门风飞食首香高鬼龙胶水");
    auto doc = plain(text);
    ASSERT_EQ(OfficeCore::writePDF(*doc, path, kA4, 52), path);
    // A radical looks just like its ideograph on the page but is another code point, so only this
    // comparison of the copied text can tell them apart.
    EXPECT_EQ(pageText(path, 1), text);
}

TEST(PdfWriter, EmptyTextWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.pdf"));
    auto doc = plain(QString());
    // The return value is the path written, so an empty string means nothing was. No empty file
    // may stay behind either.
    EXPECT_TRUE(OfficeCore::writePDF(*doc, path, kA4, 52).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(PdfWriter, StopsAfter3001Pages)
{
    // One huge character per line makes a page per line cheaply.
    auto doc = plain(QStringLiteral("x\n").repeated(5000));
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextCharFormat big;
    big.setFontPointSize(600);
    all.mergeCharFormat(big);
    // layoutPDF returns the PDF in memory with its page count. The count is checked on the result
    // and again in the bytes once they are on disk, so the two must agree.
    const auto pdf = OfficeCore::layoutPDF(*doc, kA4, 52);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->pages, 3001);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    writeFile(path, pdf->pdf);
    EXPECT_EQ(pageCount(path), 3001);
}

TEST(PdfWriter, AlignmentFontsSizesAndColoursReachThePage)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("样例.docx"));
    writeFile(source, sampleDocx());
    auto doc = OfficeCore::read(source);
    ASSERT_TRUE(doc);
    const QString path = dir.filePath(QStringLiteral("样例.pdf"));
    ASSERT_EQ(OfficeCore::writePDF(*doc, path, kA4, 52), path);

    // Keyed by text, so a word that occurs twice keeps its last box. The words looked up below
    // serve as markers for one kind of formatting each.
    QHash<QString, QRectF> boxes;
    for (const Word& w : words(path))
        boxes.insert(w.text, w.box);
    ASSERT_TRUE(boxes.contains(QStringLiteral("居中")));
    ASSERT_TRUE(boxes.contains(QStringLiteral("靠右")));
    // The middle of the page is 297.5, and the right edge of the text is 595 - 52 = 543.
    EXPECT_NEAR(boxes[QStringLiteral("居中")].center().x(), 595 / 2.0, 2);
    EXPECT_NEAR(boxes[QStringLiteral("靠右")].right(), 595 - 52, 2);
    // The height of a word's box grows with its font size, so 18 against 10 points should give a
    // ratio near 1.8.
    EXPECT_NEAR(boxes[QStringLiteral("大字")].height() / boxes[QStringLiteral("居中")].height(), 18 / 10.0,
                0.2);

    // 黑体 is drawn in the Simplified Chinese sans family, the rest of the sample in the default.
    const QString fonts = QString::fromUtf8(run(QStringLiteral("pdffonts"), {path}).out);
    EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSansCJK"))) << fonts.toStdString();

    // The red word is red on the page.
    const QImage page = renderPage(path, 1, 72);
    // If the word were missing, the lookup would give an empty box, the loops would not run and
    // the count would stay 0, which fails the check.
    const QRectF red = boxes[QStringLiteral("红字")];
    int redPixels = 0;
    for (int y = int(red.top()); y < int(red.bottom()); ++y) {
        for (int x = int(red.left()); x < int(red.right()); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Adds 1 for each clearly red pixel. The loose limits leave room for the blended edges
            // of antialiased glyphs.
            redPixels += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    }
    EXPECT_GT(redPixels, 10);
}

TEST(PdfWriter, TextMapsAreRewrittenOnlyWhereARadicalStandsForAnIdeograph)
{
    // Each key is a radical's code that a glyph may be mapped to by mistake, each value the
    // ideograph to write instead.
    const QHash<char16_t, char16_t> standIns = {{0x2F8F, 0x884C}, {0x2EE3, 0x9AA8}};
    const QByteArray head = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const QByteArray tail = "endcmap\nCMapName currentdict /CMapResource defineresource pop\nend\nend\n";
    const QByteArray cmap =
        head +
        "2 beginbfrange\n<0001> <0003> <2F8E>\n<0004> <0005> [<0041> <2EE3>]\nendbfrange\n"
        "1 beginbfchar\n<0006> <D83DDE00>\nendbfchar\n" +
        tail;
    const auto mended = OfficeCore::mendCMap(cmap, standIns);
    ASSERT_TRUE(mended);
    // All entries are written out one by one once anything changes: 3 from the first range, 2 from
    // the second and the single one make 6. Glyph 2 goes from 2F8F to 884C and glyph 5 from 2EE3
    // to 9AA8; the rest keep their values, and the head and tail stay byte for byte.
    EXPECT_EQ(*mended, head +
                           "6 beginbfchar\n<0001> <2F8E>\n<0002> <884C>\n<0003> <2F90>\n<0004> <0041>\n"
                           "<0005> <9AA8>\n<0006> <D83DDE00>\nendbfchar\n" +
                           tail);
    EXPECT_FALSE(OfficeCore::mendCMap(head + "1 beginbfchar\n<0001> <884C>\nendbfchar\n" + tail, standIns));
    EXPECT_FALSE(OfficeCore::mendCMap("garbage <00", standIns));
}

TEST(PdfWriter, TheTextLayerHoldsEveryLaidOutCharacterOnceInReadingOrder)
{
    // Latin text in the CJK face (digits after Latin words take other glyphs there), ideographs whose
    // glyph the font shares with a traditional form (户, 戶), and a paragraph that runs over two page
    // breaks.
    QStringList paragraphs = {QStringLiteral("用户、账户和客户"), QStringLiteral("第0行 line 0:"),
                              QStringLiteral("Paragraph 1")};
    QStringList items;
    for (int i = 1; i <= 450; ++i)
        items << QStringLiteral("第%1行 line %1: 户").arg(i);
    // The 450 items become one paragraph, long enough to cross the page breaks. Their running
    // numbers make a lost, doubled or misplaced stretch show up as a difference.
    paragraphs << items.join(u' ');
    auto doc = OfficeCore::newDocument();
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(12);
    doc->setDefaultFont(font);
    doc->setPlainText(paragraphs.join(u'\n'));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layer.pdf"));
    ASSERT_EQ(OfficeCore::writePDF(*doc, path, kA4, 52), path);
    // With fewer than three pages the long paragraph would not cross two breaks, and the test
    // would no longer cover what it is for.
    ASSERT_GE(pageCount(path), 3);
    const QString expected = withoutBlanks(paragraphs.join(QString()));
    // The -raw option keeps the order in which the text is drawn instead of sorting it by
    // position, so this checks the order of the text layer itself.
    const QString poppler = QString::fromUtf8(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")}).out);
    EXPECT_EQ(withoutBlanks(poppler), expected);
    // The program's own reader goes over the same file as a second opinion, since it has its own
    // way of putting lines together.
    const auto ours = OfficeCore::readPDFText(path);
    ASSERT_TRUE(ours);
    EXPECT_EQ(withoutBlanks(ours->text), expected);
}

TEST(PdfWriter, LigaturesComeBackAsTheLettersTheyJoin)
{
    // DejaVu Serif draws fi, fl, ffi and ffl each as one glyph.
    const QString text =
        QStringLiteral("The first official affairs fit the office flow, and baffling waffles.");
    auto doc = OfficeCore::newDocument();
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(14);
    doc->setDefaultFont(font);
    doc->setPlainText(text);
    qsizetype glyphs = 0;
    // Asking for the block's rectangle makes the layout set the block. Without that the block may
    // have no lines yet, and the glyph count would be 0.
    doc->documentLayout()->blockBoundingRect(doc->begin());
    for (const QGlyphRun& run : doc->begin().layout()->glyphRuns())
        glyphs += run.glyphIndexes().size();
    // Guards the test itself. The four words with ffi or ffl can save two glyphs each and "first",
    // "fit" and "flow" one each, 11 in all. Below 8 the font has not joined the letters, and the
    // comparison of the text would prove nothing.
    ASSERT_LE(glyphs, text.size() - 8) << "the font joins no letters here";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ligatures.pdf"));
    ASSERT_EQ(OfficeCore::writePDF(*doc, path, kA4, 52), path);
    EXPECT_EQ(pageText(path, 1), text);
    const auto ours = OfficeCore::readPDFText(path);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->text.trimmed(), text);
}

TEST(PdfWriter, HeadersAndFootersAreDrawnOnEveryPageAsTheDocumentDefinesThem)
{
    // Builds a small document for one header or footer. It is held by a shared pointer, as
    // PageFurniture expects.
    const auto furniture = [](const QString& text) {
        std::shared_ptr<QTextDocument> doc = OfficeCore::newDocument();
        doc->setPlainText(text);
        return doc;
    };
    QStringList body;
    // 110 short paragraphs fill three pages, which is enough to see a first, an even and an
    // ordinary page.
    for (int i = 1; i <= 110; ++i)
        body << QStringLiteral("正文第%1段 body %1").arg(i);
    auto doc = OfficeCore::newDocument();
    doc->setPlainText(body.join(u'\n'));
    OfficeCore::PageFurniture parts;
    parts.header = furniture(QStringLiteral("页眉 Header"));
    // An empty document is not the same as none at all: it is used and leaves the first page
    // without a header. The even footer further down is never set, and page 2 then shows the
    // ordinary footer.
    parts.firstHeader = furniture(QString()); // the first page has none
    parts.evenHeader = furniture(QStringLiteral("偶数页眉\n第二行\n第三行\n第四行 tall"));
    parts.footer = furniture(QStringLiteral("页脚 Footer"));
    parts.firstFooter = furniture(QStringLiteral("首页页脚 First"));
    OfficeCore::setFurniture(*doc, parts);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("furnished.pdf"));
    ASSERT_EQ(OfficeCore::writePDF(*doc, path, kA4, 52), path);
    ASSERT_EQ(pageCount(path), 3);
    struct Page {
        QString first;
        QString last;
    };
    // The first and last line expected on each page. Page 1 begins with body text because its
    // header is empty, page 2 uses the even header, and page 3 falls back to the ordinary pair.
    const QList<Page> pages = {{QStringLiteral("正文第1段 body 1"), QStringLiteral("首页页脚 First")},
                               {QStringLiteral("偶数页眉"), QStringLiteral("页脚 Footer")},
                               {QStringLiteral("页眉 Header"), QStringLiteral("页脚 Footer")}};
    for (int p = 0; p < pages.size(); ++p) {
        const QStringList lines = pageText(path, p + 1).split(u'\n');
        EXPECT_EQ(lines.constFirst(), pages[p].first) << "page " << p + 1;
        EXPECT_EQ(lines.constLast(), pages[p].last) << "page " << p + 1;
    }
    EXPECT_TRUE(pageText(path, 2).contains(QStringLiteral("第四行 tall")));
    // Drawn in reading order too: header, body, footer.
    const QStringList raw =
        QString::fromUtf8(run(QStringLiteral("pdftotext"),
                              {QStringLiteral("-raw"), QStringLiteral("-f"), QStringLiteral("3"),
                               QStringLiteral("-l"), QStringLiteral("3"), path, QStringLiteral("-")})
                              .out)
            .trimmed()
            .split(u'\n');
    EXPECT_EQ(raw.constFirst(), pages[2].first);
    EXPECT_EQ(raw.constLast(), pages[2].last);

    // The tall even header pushes the body down on every page alike; headers and footers sit in
    // the margins, half a margin off the edges.
    const QRectF firstBody = boxOf(words(path, 1), QStringLiteral("正文第1段"));
    const QList<Word> second = words(path, 2);
    const QRectF tall = boxOf(second, QStringLiteral("tall"));
    const QList<Word> third = words(path, 3);
    // Checked first because the lines below index second[5] and compare boxes that would be null
    // for missing words.
    ASSERT_TRUE(firstBody.isValid() && tall.isValid() && second.size() > 6 && third.size() > 2);
    // The body would start at 52 if the margin alone counted. Even page 1, which shows no header,
    // starts at least 5 points lower, because the space is worked out once from the tallest
    // header.
    EXPECT_GT(firstBody.top(), 52 + 5);
    EXPECT_GT(second[5].box.top(), tall.bottom()); // the body's first word, after the header's five
    EXPECT_NEAR(second[5].box.top(), firstBody.top(), 0.5);
    // Half of the 52-point margin is 26, so the header's top lies near 26 and the footer's bottom
    // near 842 - 26 = 816.
    EXPECT_NEAR(boxOf(third, QStringLiteral("页眉")).top(), 26, 4);
    EXPECT_NEAR(boxOf(third, QStringLiteral("Footer")).bottom(), 842 - 26, 4);
}

// Lays out the same long paragraph twice, once whole and once cut into several blocks by
// splitLongParagraphs, and compares the two line by line. A cut in the wrong place, or spacing and
// indent repeated at a cut, would move the lines that follow.
TEST(PdfWriter, AVeryLongParagraphInPiecesLooksAsItDidWhole)
{
    struct Case {
        const char* what;
        QString text;
        Qt::Alignment alignment;
        double indent;
        bool runs = false; // every other stretch of text bold and larger
    };
    const QString latin =
        QStringLiteral("Office affairs flow in waves, and the first official figures fit. ");
    const QString chinese =
        QStringLiteral("这是一个很长的段落，用户和客户的账户都在这里，还有 English 单词与数字 2024。");
    // The texts are all over 21,000 characters, for instance 66 x 320 = 21,120 for the Latin one,
    // far above the 4000 passed to splitLongParagraphs. Justified lines are the hard case, because
    // the last line before a cut must still be stretched to the full width.
    const QList<Case> cases = {
        {"Latin, left", latin.repeated(320), Qt::AlignLeft, 0},
        {"Latin, justified", latin.repeated(320), Qt::AlignJustify, 0},
        {"Chinese, justified and indented", chinese.repeated(520), Qt::AlignJustify, 24},
        {"Chinese, centred", chinese.repeated(520), Qt::AlignHCenter, 0},
        {"Mixed runs, justified", (latin + chinese).repeated(200), Qt::AlignJustify, 0, true}};
    // Nothing is painted here. The PDF writer only supplies the font metrics for both layouts, and
    // at 72 dpi one layout unit is one point.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter device(&sink);
    device.setResolution(72);
    // A line: where it lies, what it holds, and where its words start and its last glyph stands. (Qt
    // itself shapes a whole paragraph in items of at most 4096 characters, and a ligature cut by an
    // item's end comes out as its letters: glyphs inside words may differ by a hair.)
    struct Line {
        double y;
        QString text;
        QList<double> xs;
    };
    for (const Case& c : cases) {
        // Builds and lays out the document from scratch each time, so the split is the only
        // difference between the two results. Returns the lines and the number of blocks.
        const auto lines = [&](bool split) {
            auto doc = OfficeCore::newDocument();
            QTextCursor cursor(doc.get());
            QTextBlockFormat format;
            format.setAlignment(c.alignment);
            format.setTextIndent(c.indent);
            // The margins belong to the paragraph as a whole. Repeated at each cut they would add
            // 20 points of gap, which the comparison of y positions would catch at once.
            format.setTopMargin(10);
            format.setBottomMargin(10);
            cursor.insertText(QStringLiteral("前 before"));
            cursor.insertBlock(format);
            QTextCharFormat strong;
            strong.setFontWeight(QFont::Bold);
            strong.setFontPointSize(14);
            // Inserts stretches of 37 characters. Where the case asks for runs, those starting at
            // 37, 111, 185 and so on are strong, since only their start leaves a remainder when
            // divided by 74. Format changes therefore fall in the middle of words too.
            for (qsizetype at = 0; at < c.text.size(); at += 37)
                cursor.insertText(c.text.mid(at, 37), c.runs && at % 74 ? strong : QTextCharFormat());
            cursor.insertBlock(QTextBlockFormat());
            cursor.insertText(QStringLiteral("后 after"));
            // 491 is the text width of an A4 page, 595 - 2 x 52, and has to match the page width
            // set below: the cuts must fall where lines end at that width.
            if (split)
                OfficeCore::splitLongParagraphs(*doc, &device, 491, 4000);
            doc->documentLayout()->setPaintDevice(&device);
            doc->setPageSize(QSizeF(491, 738));
            // Asking for the page count forces the whole document to be laid out before the lines
            // are read.
            doc->pageCount();
            QList<Line> out;
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
                const QPointF at = doc->documentLayout()->blockBoundingRect(b).topLeft();
                for (int i = 0; i < b.layout()->lineCount(); ++i) {
                    const QTextLine line = b.layout()->lineAt(i);
                    // A line's position is relative to its block, so the block's top is added to
                    // make lines from differently cut documents comparable. Trimming drops the
                    // blank at a line's end.
                    Line l{
                        at.y() + line.y(), b.text().mid(line.textStart(), line.textLength()).trimmed(), {}};
                    bool afterBlank = true;
                    double last = 0;
                    for (const QGlyphRun& run : line.glyphRuns()) {
                        // Looked up for each run, since glyph numbers differ from font to font and
                        // the runs may be in different faces.
                        const quint32 blank =
                            run.rawFont().glyphIndexesForString(QStringLiteral(" ")).value(0);
                        for (qsizetype g = 0; g < run.glyphIndexes().size(); ++g) {
                            const bool isBlank = run.glyphIndexes()[g] == blank;
                            // Records where a word starts. The flag begins as true so that the
                            // first word of a line counts, and it carries over from run to run, so
                            // a word that changes its format halfway is recorded once.
                            if (!isBlank && afterBlank)
                                l.xs << at.x() + run.positions()[g].x();
                            if (!isBlank)
                                last = at.x() + run.positions()[g].x();
                            afterBlank = isBlank;
                        }
                    }
                    // The last visible glyph is added as well, so a line whose right end differs
                    // is caught even when its words start in the same places.
                    l.xs << last;
                    out << l;
                }
            }
            return std::pair{out, doc->blockCount()};
        };
        const auto [whole, wholeBlocks] = lines(false);
        const auto [pieces, pieceBlocks] = lines(true);
        // At least two blocks more means that the paragraph was cut into three or more pieces.
        // Without this check, a split that did nothing would pass all the comparisons below.
        EXPECT_GE(pieceBlocks, wholeBlocks + 2) << c.what;
        ASSERT_EQ(pieces.size(), whole.size()) << c.what;
        for (qsizetype i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(pieces[i].text, whole[i].text) << c.what << ", line " << i;
            ASSERT_NEAR(pieces[i].y, whole[i].y, 0.01) << c.what << ", line " << i;
            ASSERT_EQ(pieces[i].xs.size(), whole[i].xs.size()) << c.what << ", line " << i;
            for (qsizetype x = 0; x < whole[i].xs.size(); ++x)
                ASSERT_NEAR(pieces[i].xs[x], whole[i].xs[x], 0.5)
                    << c.what << ", line " << i << ", word " << x;
        }
    }
}

TEST(PdfWriter, CharactersNoFontDrawsAreNotCopiedAsOneAnother)
{
    // Unassigned code points: every one is drawn with the font's empty glyph.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.pdf"));
    auto doc = plain(QStringLiteral("AB\u0378\u0379\u0378CD"));
    ASSERT_EQ(OfficeCore::writePDF(*doc, path, kA4, 52), path);
    // The unassigned characters share one glyph, and a glyph maps to one text only, so copying
    // could at best give the same character for all of them. The text expected back therefore
    // leaves them out and keeps the letters on both sides.
    EXPECT_EQ(withoutBlanks(pageText(path, 1)), QStringLiteral("ABCD"));
}

TEST(PdfWriter, IndentsWiderThanThePageLeaveTheTextOnThePage)
{
    // Web pages of lists, quotes and indented blocks nested far deeper than the page is wide, with a
    // word on every level, and a Word paragraph indented past both margins.
    const auto nested = [](const QByteArray& open) {
        QByteArray page = "<html><body>";
        for (int level = 0; level < 300; ++level)
            page += open + "w" + QByteArray::number(level) + " ";
        return page + "</body></html>";
    };
    // Word measures indents in twentieths of a point: 9000 and 5000 are 450 and 250 points,
    // together 700 where only 491 are available, and the first line asks for another 100. The
    // indents have to give way to leave room for the text.
    const QList<std::pair<QString, QByteArray>> cases = {
        {QStringLiteral("列表.html"), nested("<ul>")},
        {QStringLiteral("引用.html"), nested("<blockquote>")},
        {QStringLiteral("缩进.html"), nested("<div style=\"margin-left: 30px; margin-right: 30px\">")},
        {QStringLiteral("缩进.docx"),
         docx(QStringLiteral(
                  "<w:p><w:pPr><w:ind w:left=\"9000\" w:right=\"5000\" w:firstLine=\"2000\"/></w:pPr>"
                  "<w:r><w:t>") +
              QStringLiteral("word ").repeated(200) + QStringLiteral("</w:t></w:r></w:p>"))}};
    QTemporaryDir dir;
    for (const auto& [name, bytes] : cases) {
        const QString source = dir.filePath(name);
        ASSERT_TRUE(writeFile(source, bytes));
        const auto doc = OfficeCore::read(source);
        ASSERT_TRUE(doc) << name.toStdString();
        // Taken from the document as read, so the check is about what the writer loses and not
        // about what the reader made of the source.
        const QString expected = withoutBlanks(doc->toPlainText());
        const auto pdf = OfficeCore::layoutPDF(*doc, kA4, 52);
        ASSERT_TRUE(pdf) << name.toStdString();
        const QString path = dir.filePath(name + QStringLiteral(".pdf"));
        ASSERT_TRUE(writeFile(path, pdf->pdf));
        const QList<Word> found = words(path);
        QString text;
        // Words from all pages are joined in order, so text that was dropped or moved shows in the
        // final comparison. The limits are the edges of the page, not the margins: deep indents
        // may use the margin but may not push a word off the paper.
        for (const Word& w : found) {
            text += w.text;
            ASSERT_LE(w.box.right(), kA4.width()) << name.toStdString() << ": " << w.text.toStdString();
            ASSERT_GE(w.box.left(), 0) << name.toStdString() << ": " << w.text.toStdString();
        }
        EXPECT_EQ(text, expected) << name.toStdString();
    }
}
