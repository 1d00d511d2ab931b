/*
 * Feeds documents of many formats to OfficeCore::read and checks the QTextDocument that comes
 * back: its text, character formats, alignment and tables. Many tests go through readBytes, which
 * writes the bytes under a given name and reads that file, since the name's extension decides
 * which readers are tried. EveryFormat holds one set of expectations against a list of Format
 * rows, so the sample documents behind them must state the same words with the same styling. The
 * other tests build small documents around a single rule, or call decodeText and the extension
 * lists directly. Input that is damaged or oversized must end in a null document or in one cut at
 * a fixed limit. Tests that need files beside a document make a temporary directory of their own.
 */
#include "DocFixtures.h"

#include "documents/CompoundFile.h"
#include "documents/DocReader.h"
#include "documents/TextStyles.h"
#include "documents/Zip.h"
#include "platform/ZipReader.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextTable>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// One row of the EveryFormat suite. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct Format {
    const char* name;
    // The extension is what counts here, as it chooses the readers. The same bytes appear in
    // several rows under different names to test that choice.
    const char* fileName;
    // A function instead of the bytes themselves, so a sample is built or read when its test runs
    // and not while the tests are being registered.
    std::function<QByteArray()> make;
};

// The folder comes from a macro that expands to a string literal, which the compiler joins with
// the file name. A file that cannot be read gives an empty array, so a test that patches the bytes
// must check for that first.
QByteArray committedDoc()
{
    QFile f(QStringLiteral(ORLO_OFFICE_FIXTURES "/sample.doc"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where the piece table of a Word document's table stream lies in the file, found by its bytes.
qsizetype pieceTableOffset(const QByteArray& file)
{
    const auto compound = CompoundFile::open(file);
    const auto word = compound ? compound->stream(QStringLiteral("WordDocument")) : std::nullopt;
    // The fixed offsets 0x0A and 0x20 read below lie inside these 512 bytes. With the array sizes
    // Word 97 uses, so does the entry that is looked up through them.
    if (!word || word->size() < 0x200)
        return -1;
    // Bit 0x0200 tells which of the two table streams belongs to the document. A file may hold
    // both, so the name cannot be guessed from what is present.
    const quint16 flags = qFromLittleEndian<quint16>(word->constData() + 0x0A);
    const auto table =
        compound->stream((flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"));
    // The file information block: 32 fixed bytes, then counted arrays of 16- and 32-bit values, then
    // the offset and length pairs, of which the 34th locates the piece table.
    const quint16 shorts = qFromLittleEndian<quint16>(word->constData() + 0x20);
    // Each array is preceded by its count, hence the two extra bytes. With Word 97's 14 shorts and
    // 22 longs, longs is 0x22 + 28 + 2 = 0x40, pairs is 0x40 + 88 + 2 = 0x9A, and the 34th pair,
    // index 33 at 8 bytes each, starts at 0x9A + 264 = 0x1A2.
    const qsizetype longs = 0x22 + 2 * shorts + 2;
    const quint16 longCount = qFromLittleEndian<quint16>(word->constData() + longs - 2);
    const qsizetype pairs = longs + 4 * longCount + 2;
    const quint32 at = qFromLittleEndian<quint32>(word->constData() + pairs + 8 * 33);
    // The 24 bytes used as a search pattern must lie inside the table stream, or the pattern would
    // come out shorter than intended.
    if (!table || at + 24 > quint32(table->size()))
        return -1;
    // An offset in the stream is not an offset in the file, because a compound file stores streams
    // in sectors that may lie anywhere. The bytes are therefore searched for in the whole file.
    // They must occur exactly once: with no match or several, -1 keeps the caller from patching
    // the wrong place.
    const QByteArray clx = table->mid(at, 24);
    return file.count(clx) == 1 ? file.indexOf(clx) : -1;
}

// Takes the file name apart from the bytes, so a test can pair any content with any extension. The
// directory and the file in it are deleted on return; what a test checks afterwards can come only
// from the document. The result is null when no reader accepts the file.
std::unique_ptr<QTextDocument> readBytes(const QString& fileName, const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    writeFile(path, bytes);
    return OfficeCore::read(path);
}

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Format. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.name;
}

// Carries no state; it exists to bind the Format parameter to the tests written with TEST_P.
class EveryFormat : public ::testing::TestWithParam<Format> {};

} // namespace

// The shared contract of the readers: whatever the format, the nine marked words must be present
// and carry the styling their names tell. A new format joins by adding a row below and a sample
// with the same words.
TEST_P(EveryFormat, ReadsBoldItalicUnderlineSizeColourAlignmentAndEastAsianFont)
{
    const auto doc = readBytes(QString::fromUtf8(GetParam().fileName), GetParam().make());
    ASSERT_TRUE(doc);
    const QString text = doc->toPlainText();
    // Looks for the words before their formats. A word the reader lost is then reported with the
    // whole text, instead of showing up merely as a wrong format.
    for (const char* word : {"粗体", "普通", "斜体", "下划线", "大字", "红字", "居中", "靠右", "黑体字"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << " missing from " << text.toStdString();

    // Weights are compared by range, not by value: bold is anything from Bold upwards, and
    // ordinary text anything below DemiBold, which leaves a reader free in the exact number.
    EXPECT_GE(formatOf(*doc, QStringLiteral("粗体")).fontWeight(), QFont::Bold);
    EXPECT_LT(formatOf(*doc, QStringLiteral("普通")).fontWeight(), QFont::DemiBold);
    EXPECT_FALSE(formatOf(*doc, QStringLiteral("普通")).fontItalic());
    EXPECT_FALSE(formatOf(*doc, QStringLiteral("普通")).fontUnderline());
    EXPECT_TRUE(formatOf(*doc, QStringLiteral("斜体")).fontItalic());
    EXPECT_TRUE(formatOf(*doc, QStringLiteral("下划线")).fontUnderline());
    EXPECT_DOUBLE_EQ(formatOf(*doc, QStringLiteral("大字")).fontPointSize(), 18.0);
    EXPECT_EQ(formatOf(*doc, QStringLiteral("红字")).foreground().color(), QColor(0xC0, 0, 0));
    EXPECT_EQ(alignmentOf(*doc, QStringLiteral("居中")), Qt::AlignHCenter);
    EXPECT_EQ(alignmentOf(*doc, QStringLiteral("靠右")), Qt::AlignRight);
    // Excludes just centre and right. Left, justified or leading alignment would pass, since the
    // formats need not state the default in the same way.
    EXPECT_EQ(alignmentOf(*doc, QStringLiteral("普通")) & (Qt::AlignHCenter | Qt::AlignRight), 0);
    // Asks whether the typeface is in the list, not whether it is the whole list, because a reader
    // may name a Latin typeface for the same run as well.
    EXPECT_TRUE(formatOf(*doc, QStringLiteral("黑体字"))
                    .fontFamilies()
                    .toStringList()
                    .contains(QStringLiteral("黑体")));
}

// Several rows repeat bytes under another name. The upper-case extension must work like the
// lower-case one, a package named .doc must still be read as a package, and .wps must accept the
// binary Word file. The two .xml rows share an extension, so their content has to decide between
// them. The last argument turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Readers, EveryFormat,
    ::testing::Values(Format{"docx", "样例.docx", sampleDocx},
                      Format{"wordxml", "样例.xml", sampleWordXml2003},
                      Format{"flatopc", "样例2.xml", sampleFlatOpc}, Format{"odt", "样例.odt", sampleOdt},
                      Format{"rtf", "样例.rtf", sampleRtf}, Format{"html", "样例.html", sampleHtml},
                      Format{"upper", "样例.DOCX", sampleDocx},
                      Format{"docAsPackage", "样例.doc", sampleDocx}, Format{"doc", "样例.doc", committedDoc},
                      Format{"wps", "样例.wps", committedDoc}),
    [](const auto& info) { return std::string(info.param.name); });

// The lists give the readers in the order they are tried, and comparing whole lists pins that
// order. The extra parentheses around lists of several readers are needed because the macro would
// otherwise split its arguments at the commas inside the braces.
TEST(DocReader, ReadersPerExtensionAndTheExtensionLists)
{
    using R = OfficeCore::Reader;
    EXPECT_EQ(OfficeCore::types(QStringLiteral("docm")), (QList<R>{R::OfficeOpenXml, R::WordXml}));
    EXPECT_EQ(OfficeCore::types(QStringLiteral("wps")),
              (QList<R>{R::OfficeOpenXml, R::WordBinary, R::WordXml}));
    EXPECT_EQ(OfficeCore::types(QStringLiteral("odt")), (QList<R>{R::OpenDocument, R::OfficeOpenXml}));
    EXPECT_EQ(OfficeCore::types(QStringLiteral("xml")), (QList<R>{R::WordXml, R::Html}));
    EXPECT_EQ(OfficeCore::types(QStringLiteral("htm")), QList<R>{R::Html});
    // An empty list means that no document reader applies, which is how these extensions, and a
    // file without one, come to be read as plain text.
    for (const char* plain : {"txt", "md", "csv", "json", ""})
        EXPECT_TRUE(OfficeCore::types(QString::fromUtf8(plain)).isEmpty()) << plain;
    // Size, first and last entry are pinned instead of the whole list, so adding a type or moving
    // the ends means changing these numbers too.
    EXPECT_EQ(OfficeCore::docTypes().size(), 15);
    EXPECT_EQ(OfficeCore::docTypes().first(), QStringLiteral("docx"));
    EXPECT_EQ(OfficeCore::docTypes().last(), QStringLiteral("json"));
    EXPECT_EQ(OfficeCore::imageTypes().size(), 10);
    EXPECT_EQ(OfficeCore::imageTypes().last(), QStringLiteral("webp"));
}

// decodeText answers with an optional: a string when the bytes make sense as text, nullopt when
// they do not. The cases cover byte order marks, bytes that must be recognised without one, and
// data to be refused.
TEST(DocReader, DecodesPlainTextByItsEncodingAndRefusesBinaryData)
{
    QStringEncoder gbk("GB18030");
    const QString chinese = QStringLiteral("中文文本，测试。");
    const QByteArray gbkBytes = gbk.encode(chinese);
    // Eight characters of two bytes each make 16 bytes, which would also pass for eight UTF-16
    // units. The assertion keeps the sample this ambiguous if its text is ever changed; an odd
    // length would make the case too easy.
    ASSERT_EQ(gbkBytes.size() % 2, 0); // even length, which UTF-16 would happily misread
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    const QByteArray le16 = le.encode(QStringLiteral("hello 世界"));
    // Latin text in UTF-16LE has a zero as every second byte: these 16 characters give 32 bytes,
    // half of them zero. That pattern is what must identify the encoding, as no mark is put in
    // front.
    const QByteArray asciiLe16 = le.encode(QStringLiteral("plain words here"));

    const struct {
        const char* what;
        QByteArray bytes;
        // nullopt stands for bytes that must be refused. An empty file is something else: it
        // decodes to an empty string. Samples with zero bytes inside pass their length, since a
        // QByteArray made from a bare literal would stop at the first zero. In the last sample a
        // line feed follows the byte E9, and no GB18030 character has that as its second byte.
        std::optional<QString> text;
    } cases[] = {
        {"utf-8", QStringLiteral("你好\nworld").toUtf8(), QStringLiteral("你好\nworld")},
        {"utf-8 with mark", "\xEF\xBB\xBF" + QStringLiteral("你好").toUtf8(), QStringLiteral("你好")},
        {"utf-16le with mark", "\xFF\xFE" + le16, QStringLiteral("hello 世界")},
        {"utf-16be with mark", "\xFE\xFF" + be.encode(QStringLiteral("hello 世界")),
         QStringLiteral("hello 世界")},
        {"utf-16le by pattern", asciiLe16, QStringLiteral("plain words here")},
        {"gbk", gbkBytes, chinese},
        {"empty", QByteArray(), QString()},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 24), std::nullopt},
        {"controls", QByteArray("ab\x01\x02\x03\x04", 6), std::nullopt},
        {"not gb18030", QByteArray("caf\xE9\n"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfficeCore::decodeText(c.bytes), c.text) << c.what;
}

// These files are shown as written: tags stay visible, JSON keeps its quotes, and the format is
// the default one of 12 points in black. A file without an extension takes the same path.
TEST(DocReader, PlainTextFilesAreTextInTheSystemFontWhateverTheyHold)
{
    QTemporaryDir dir;
    for (const char* name : {"a.md", "b.csv", "c.json", "d.txt", "noext"}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        writeFile(path, "<b>粗</b>,{\"k\":1}");
        const auto doc = OfficeCore::read(path);
        ASSERT_TRUE(doc) << name;
        EXPECT_EQ(doc->toPlainText(), QStringLiteral("<b>粗</b>,{\"k\":1}")) << name;
        const QTextCharFormat f = formatOf(*doc, QStringLiteral("粗"));
        EXPECT_DOUBLE_EQ(f.font().pointSizeF(), 12.0);
        EXPECT_EQ(f.foreground().color(), QColor(Qt::black));
        // The character stands between bold tags, so an ordinary weight shows that the content was
        // not taken for HTML, even where it looks like it.
        EXPECT_LT(f.fontWeight(), QFont::DemiBold);
    }
    writeFile(dir.filePath(QStringLiteral("empty.txt")), {});
    const auto empty = OfficeCore::read(dir.filePath(QStringLiteral("empty.txt")));
    ASSERT_TRUE(empty);
    // An empty text file is a valid document without text. This differs from an empty .docx, which
    // gives no document at all.
    EXPECT_TRUE(empty->isEmpty());
    // The explicit length is needed because the sample begins with a zero byte. Control characters
    // make decoding refuse the bytes, and read then returns null, just as it does for the missing
    // file below.
    writeFile(dir.filePath(QStringLiteral("junk.txt")), QByteArray("\0\1\2\3garbage", 11));
    EXPECT_FALSE(OfficeCore::read(dir.filePath(QStringLiteral("junk.txt"))));
    EXPECT_FALSE(OfficeCore::read(dir.filePath(QStringLiteral("missing.txt"))));
}

// The path handed to read is a directory here. Its text lies in TXT.rtf inside, and the bold word
// shows that this file went through the RTF reader rather than being shown as markup.
TEST(DocReader, ARichTextPackageIsReadThroughTheTextInsideIt)
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("样例.rtfd"));
    QDir().mkpath(package);
    writeFile(package + QStringLiteral("/TXT.rtf"), sampleRtf());
    const auto doc = OfficeCore::read(package);
    ASSERT_TRUE(doc);
    EXPECT_GE(formatOf(*doc, QStringLiteral("粗体")).fontWeight(), QFont::Bold);
}

// For .xml the Word reader comes first and the HTML reader second. This document has no Word
// markup, so the second one takes it: the unknown note element vanishes and the b element sets the
// weight.
TEST(DocReader, AnXmlFileThatIsNoWordDocumentIsReadAsHtml)
{
    const auto doc = readBytes(QStringLiteral("note.xml"), "<note><b>粗</b> text</note>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("粗 text"));
    EXPECT_GE(formatOf(*doc, QStringLiteral("粗")).fontWeight(), QFont::Bold);
}

// A null result is the one answer for a file of these types that cannot be read. Nothing may be
// returned as an empty document, nor as the raw bytes shown as text.
TEST(DocReader, EmptyOrDamagedDocumentsGiveNothing)
{
    EXPECT_FALSE(readBytes(QStringLiteral("空.docx"), QByteArray()));
    // A ZIP file keeps its directory of entries at the end, so the first 200 bytes begin like a
    // package but no longer say what is in it.
    EXPECT_FALSE(readBytes(QStringLiteral("坏.docx"), sampleDocx().left(200)));
    EXPECT_FALSE(readBytes(QStringLiteral("坏.odt"), QByteArray("PK\3\4 not really", 16)));
    // The eight bytes are the signature of a compound file. With the zeros behind them they make
    // 4096 bytes, enough for a header that then describes nothing usable.
    EXPECT_FALSE(readBytes(QStringLiteral("坏.doc"),
                           QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + QByteArray(4088, '\0')));
    // A package whose document part is no WordprocessingML.
    EXPECT_FALSE(readBytes(QStringLiteral("别的.docx"),
                           docx(QStringLiteral("<x/>")).replace("w:document", "x:other")));
}

// Follows one property from layer to layer: document defaults, the default paragraph style, a
// style based on it, a character style, and the run itself. A later layer overrides an earlier one
// and leaves alone what it does not mention.
TEST(DocReader, WordStylesInheritAndThemeFontsResolve)
{
    // Sizes are in half-points: the defaults say 10.5 and Normal says 12. H1 sets no size and so
    // inherits 12. Loop1 and Loop2 are each based on the other, so following basedOn has to stop
    // at a style already visited or at some limit.
    const QString styles = QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" "
        "w:eastAsiaTheme=\"minorEastAsia\"/>"
        "<w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:sz "
        "w:val=\"24\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:jc "
        "w:val=\"center\"/>"
        "</w:pPr><w:rPr><w:b/><w:color w:val=\"1F4E79\"/><w:rFonts w:eastAsia=\"黑体\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Em\"><w:rPr><w:i/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Loop1\"><w:basedOn w:val=\"Loop2\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Loop2\"><w:basedOn w:val=\"Loop1\"/></w:style>");
    // The defaults name theme slots instead of typefaces. For the minor font the Latin slot gives
    // Calibri, and the entry for the script Hans gives 等线 for East Asian text.
    const QString theme =
        QStringLiteral("<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "name=\"t\"><a:themeElements>"
                       "<a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea "
                       "typeface=\"\"/></a:majorFont>"
                       "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:font "
                       "script=\"Hans\" typeface=\"等线\"/>"
                       "</a:minorFont></a:fontScheme></a:themeElements></a:theme>");
    const QString body = QStringLiteral(
        "<w:p><w:r><w:t>正文 Latin</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"H1\"/></w:pPr><w:r><w:rPr><w:sz "
        "w:val=\"32\"/></w:rPr><w:t>标题</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"Em\"/><w:b w:val=\"0\"/></w:rPr><w:t>强调</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Loop1\"/></w:pPr><w:r><w:t>循环</w:t></w:r></w:p>");
    const auto doc = readBytes(
        QStringLiteral("s.docx"),
        docx(body, styles, {{QStringLiteral("word/theme/theme1.xml"), theme.toUtf8()}},
             QStringLiteral(
                 "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                 "relationships/theme\" Target=\"theme/theme1.xml\"/>")));
    ASSERT_TRUE(doc);
    const QTextCharFormat body1 = formatOf(*doc, QStringLiteral("正文"));
    EXPECT_DOUBLE_EQ(body1.fontPointSize(), 12.0);
    // Both runs of characters come from one w:r, yet their lists differ in order. The text has to
    // be cut by script, with the typeface meant for that script put first.
    EXPECT_EQ(formatOf(*doc, QStringLiteral("Latin")).fontFamilies().toStringList(),
              (QStringList{QStringLiteral("Calibri"), QStringLiteral("等线")}));
    // East-Asian characters name their East-Asian typeface first.
    EXPECT_EQ(body1.fontFamilies().toStringList(),
              (QStringList{QStringLiteral("等线"), QStringLiteral("Calibri")}));
    const QTextCharFormat title = formatOf(*doc, QStringLiteral("标题"));
    EXPECT_GE(title.fontWeight(), QFont::Bold);
    // The run's own 32 half-points beat the 12 points inherited from Normal. Weight, colour and
    // centring come from H1, which the run does not contradict.
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 16.0);
    EXPECT_EQ(title.foreground().color(), QColor(0x1F, 0x4E, 0x79));
    // H1 replaces just the East Asian typeface. The Latin one still comes from the theme through
    // the defaults, so the two halves of the list are inherited separately.
    EXPECT_EQ(title.fontFamilies().toStringList(),
              (QStringList{QStringLiteral("黑体"), QStringLiteral("Calibri")}));
    EXPECT_EQ(alignmentOf(*doc, QStringLiteral("标题")), Qt::AlignHCenter);
    const QTextCharFormat em = formatOf(*doc, QStringLiteral("强调"));
    // The character style adds italics, while the run's w:b with value 0 switches off the bold
    // that H1 set for the paragraph. The size is 12 again, since the 16 points belonged to the
    // neighbouring run alone.
    EXPECT_TRUE(em.fontItalic());
    EXPECT_LT(em.fontWeight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(em.fontPointSize(), 12.0);
    // The paragraph whose style is based on itself in a circle must still keep its text.
    EXPECT_TRUE(doc->toPlainText().contains(QStringLiteral("循环")));
}

TEST(DocReader, WordTablesStayTablesAndRevisionsFieldsAndHiddenTextDrop)
{
    // The first paragraph mixes what stays with what goes. The inserted text and the field's
    // result 7 stay, whereas the deleted text, the field code PAGE and the hidden run go. The tab
    // becomes a tab character and the break a line separator, U+2028, which keeps both lines in
    // one paragraph.
    const QString body = QStringLiteral(
        "<w:p><w:r><w:t xml:space=\"preserve\">留 </w:t></w:r><w:del w:id=\"1\" w:author=\"a\"><w:r>"
        "<w:delText>删掉</w:delText></w:r></w:del><w:ins w:id=\"2\" "
        "w:author=\"a\"><w:r><w:t>插入</w:t></w:r></w:ins>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:rPr><w:vanish/></w:rPr><w:t>隐藏</w:t></w:r>"
        "<w:r><w:tab/><w:t>尾</w:t><w:br/><w:t>行</w:t></w:r></w:p>"
        "<w:tbl><w:tblPr/><w:tr><w:tc><w:tcPr/><w:p><w:r><w:t>甲</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t>乙</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:drawing><wp:inline "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
        "<wp:docPr id=\"1\" name=\"图\"/></wp:inline></w:drawing><w:t>图后</w:t></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>");
    const auto doc = readBytes(QStringLiteral("r.docx"), docx(body));
    ASSERT_TRUE(doc);
    // Each cell contributes its own paragraph, in reading order. The picture leaves no paragraph
    // or placeholder, just the text of the run around it.
    EXPECT_EQ(paragraphs(*doc), (QStringList{QStringLiteral("留 插入7\t尾\u2028行"), QStringLiteral("甲"),
                                             QStringLiteral("乙"), QStringLiteral("图后")}));
    // The text alone could come from two loose paragraphs. The cursor's table shows that the cells
    // are a real table, two columns wide, and that it has ended before the text after it.
    const QTextTable* table = doc->find(QStringLiteral("乙")).currentTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_FALSE(doc->find(QStringLiteral("图后")).currentTable());
}

// The file outside the package would make the whole text bold. It exists and is well formed, so an
// ordinary weight at the end means that the relationship was not followed, not that its target was
// unusable.
TEST(DocReader, NoExternalRelationshipOfAPackageIsFollowed)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("styles.xml"));
    writeFile(outside, (QStringLiteral("<w:styles xmlns:w=\"") + kWordNs +
                        QStringLiteral("\"><w:docDefaults><w:rPrDefault><w:rPr><w:b/></w:rPr></w:rPrDefault>"
                                       "</w:docDefaults></w:styles>"))
                           .toUtf8());
    const QString rel = QStringLiteral("<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/"
                                       "officeDocument/2006/relationships/styles\" Target=\"file://") +
                        outside + QStringLiteral("\" TargetMode=\"External\"/>");
    const auto doc = readBytes(QStringLiteral("x.docx"),
                               docx(QStringLiteral("<w:p><w:r><w:t>字</w:t></w:r></w:p>"), {}, {}, rel));
    ASSERT_TRUE(doc);
    EXPECT_LT(formatOf(*doc, QStringLiteral("字")).fontWeight(), QFont::DemiBold);
}

TEST(DocReader, HostilePackagesAreRefused)
{
    QTemporaryDir dir;
    // Nesting far deeper than any document has.
    QString deep;
    // The element used here may wrap paragraphs, so the text at the bottom would be reachable.
    // What must lead to the refusal is the depth of 5000 alone.
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<w:customXml>");
    deep += QStringLiteral("<w:p><w:r><w:t>深</w:t></w:r></w:p>");
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("</w:customXml>");
    EXPECT_FALSE(readBytes(QStringLiteral("deep.docx"), docx(deep)));

    // More entries than any document package has.
    Zip::Builder crowded;
    // The loop includes its upper bound and thus adds one entry more than the limit, even before
    // the document part comes on top.
    for (int i = 0; i <= platform::ZipReader::kMaxEntries; ++i)
        crowded.add(QStringLiteral("x/%1").arg(i), QByteArray());
    // The document part is complete and readable, so it is the number of entries that must make
    // the package fail. The limit is checked twice below: at the ZIP reader itself and through the
    // whole path of read.
    crowded.add(QStringLiteral("word/document.xml"),
                QStringLiteral("<w:document xmlns:w=\"") + kWordNs +
                    QStringLiteral("\"><w:body><w:p><w:r><w:t>多</w:t></w:r></w:p></w:body></w:document>"));
    EXPECT_FALSE(platform::ZipReader::open(*crowded.build()));
    EXPECT_FALSE(readBytes(QStringLiteral("crowded.docx"), *crowded.build()));

    // Entities that expand a few hundred bytes into gigabytes.
    QString laughs =
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">");
    // Entity a holds ten characters, and each of the nine entities b to j repeats the one before
    // it ten times. The single reference to j in the text would therefore expand to 10 to the
    // power of 10 characters.
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral("<!ENTITY %1 \"%2\">")
                      .arg(QChar(u'a' + i))
                      .arg(QStringLiteral("&%1;").arg(QChar(u'a' + i - 1)).repeated(10));
    laughs += QStringLiteral("]><w:document xmlns:w=\"") + kWordNs +
              QStringLiteral("\"><w:body><w:p><w:r><w:t>&j;</w:t></w:r></w:p></w:body></w:document>");
    Zip::Builder bomb;
    bomb.add(QStringLiteral("word/document.xml"), laughs);
    EXPECT_FALSE(readBytes(QStringLiteral("laughs.docx"), *bomb.build()));

    // A part that inflates past the limit, whatever its header says.
    const QString zipPath = dir.filePath(QStringLiteral("big.docx"));
    QProcess py;
    // Writes 70 MiB of spaces into the document part, which deflate shrinks to a small fraction.
    // The namespace is filled in before the script runs, and the target path is passed as an
    // argument.
    py.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import zipfile,sys\n"
                        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                        "z.writestr('word/document.xml','<w:document xmlns:w=\"%1\"><w:body><w:p><w:r><w:t>'"
                        "+' '*(70*1024*1024)+'x</w:t></w:r></w:p></w:body></w:document>')\n")
             .arg(kWordNs),
         zipPath});
    // Both assertions matter for what follows: if Python were missing or had failed, there would
    // be no file, read would return null for that reason, and the last check would pass without
    // testing the limit.
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0);
    EXPECT_FALSE(OfficeCore::read(zipPath));
}

// Unlike the packages above, these are not refused. The reader stops at the builder's limits and
// returns the document up to there, so the counts can be checked exactly.
TEST(DocReader, PackagesStatingMoreTextThanPagesHoldAreCut)
{
    // A few hundred kilobytes of compressed markup can state billions of characters or paragraphs;
    // read whole, they took gigabytes of memory and ended the program.
    using Builder = OfficeCore::StyledTextBuilder;
    const struct {
        const char* name;
        QByteArray bytes;
        // QTextDocument counts one separator for every paragraph, the last one included. The first
        // case therefore has kMaxParagraphs separators and one letter. The second states 30000
        // times 1000 spaces, is cut at kMaxCharacters and adds the separator of its single
        // paragraph.
        qsizetype characters;
        int paragraphs;
    } cases[] = {
        {"paragraphs.docx",
         docx(QStringLiteral("<w:p><w:r><w:t>首</w:t></w:r></w:p>") +
              QStringLiteral("<w:p/>").repeated(Builder::kMaxParagraphs + 1000)),
         Builder::kMaxParagraphs + 1, int(Builder::kMaxParagraphs)},
        {"spaces.odt",
         odt("<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
             "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
             "<text:p>a" +
             QByteArray("<text:s text:c=\"1000\"/>").repeated(30000) +
             "b</text:p></office:text></office:body></office:document-content>"),
         Builder::kMaxCharacters + 1, 1},
    };
    for (const auto& c : cases) {
        const auto doc = readBytes(QString::fromLatin1(c.name), c.bytes);
        ASSERT_TRUE(doc) << c.name;
        EXPECT_EQ(doc->characterCount(), c.characters) << c.name;
        EXPECT_EQ(doc->blockCount(), c.paragraphs) << c.name;
    }
}

// The style sheet and the picture really exist beside the page, so their absence from the result
// shows that they were not fetched. The page names the picture both by a relative path and by a
// file URL.
TEST(DocReader, HtmlLoadsNothingAndLosesLinksAndPictures)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("red.css")), "p { color: #ff0000; font-weight: bold }");
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    pic.save(dir.filePath(QStringLiteral("pic.png")));
    const QString path = dir.filePath(QStringLiteral("page.html"));
    writeFile(path, QStringLiteral(
                        "<html><head><link rel=\"stylesheet\" href=\"red.css\"></head><body>"
                        "<p>看<a href=\"https://example.com/\">链接</a>和<img src=\"pic.png\" width=\"8\">图"
                        "<img src=\"file://%1\"></p></body></html>")
                        .arg(dir.filePath(QStringLiteral("pic.png")))
                        .toUtf8());
    const auto doc = OfficeCore::read(path);
    ASSERT_TRUE(doc);
    // A picture kept in the document would leave an object character in the text. Here the text
    // runs on without one, and the words of the link stay although its target goes.
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("看链接和图"));
    const QTextCharFormat link = formatOf(*doc, QStringLiteral("链接"));
    EXPECT_FALSE(link.isAnchor());
    EXPECT_TRUE(link.anchorHref().isEmpty());
    // The style sheet would have coloured every paragraph red, so any other colour here shows that
    // it was not applied.
    EXPECT_NE(formatOf(*doc, QStringLiteral("看")).foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic.png"))).isNull());
}

// Checks one depth on each side of the limit, 4 and 30, without fixing where between them it lies.
// Beyond it the markup is not given to the HTML reader's table layout but comes out as plain text.
TEST(DocReader, HtmlTablesNestedFarDeeperThanPagesNestThemAreNotLaidOutAsTables)
{
    const auto nested = [](int levels) {
        return (QStringLiteral("<table><tr><td>").repeated(levels) + QStringLiteral("格") +
                QStringLiteral("</td></tr></table>").repeated(levels))
            .toUtf8();
    };
    // Qt hangs tables into the document as child frames of the root frame. These samples hold
    // nothing else that would make a frame.
    const auto hasTable = [](const QTextDocument& doc) { return !doc.rootFrame()->childFrames().isEmpty(); };
    const auto shallow = readBytes(QStringLiteral("浅.html"), nested(4));
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(hasTable(*shallow));
    // Trimmed, because nested tables may bring empty paragraphs around the cell's text.
    EXPECT_EQ(shallow->toPlainText().trimmed(), QStringLiteral("格"));
    // Read as the text it is instead.
    const auto deep = readBytes(QStringLiteral("深.html"), nested(30));
    ASSERT_TRUE(deep);
    EXPECT_FALSE(hasTable(*deep));
    EXPECT_TRUE(deep->toPlainText().startsWith(QStringLiteral("<table>")));
}

// An exact line height is dropped while a multiple is kept. The alignment set in the same
// paragraph properties must survive, so the reset may touch nothing but the height.
TEST(DocReader, FixedLineHeightsAreLifted)
{
    const auto doc = readBytes(
        QStringLiteral("lh.docx"),
        docx(QStringLiteral(
            "<w:p><w:pPr><w:spacing w:line=\"600\" w:lineRule=\"exact\"/><w:jc w:val=\"center\"/>"
            "</w:pPr><w:r><w:t>行高</w:t></w:r></w:p>"
            "<w:p><w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr><w:r><w:t>倍数</w:t>"
            "</w:r></w:p>")));
    ASSERT_TRUE(doc);
    const QTextBlockFormat fixed = doc->find(QStringLiteral("行高")).block().blockFormat();
    EXPECT_EQ(fixed.lineHeightType(), QTextBlockFormat::SingleHeight);
    EXPECT_EQ(alignmentOf(*doc, QStringLiteral("行高")), Qt::AlignHCenter);
    const QTextBlockFormat multiple = doc->find(QStringLiteral("倍数")).block().blockFormat();
    EXPECT_EQ(multiple.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    // With the rule auto, w:line counts in 240ths of a line: 360 / 240 = 1.5, which Qt holds as
    // 150 percent.
    EXPECT_DOUBLE_EQ(multiple.lineHeight(), 150.0);
}

// OpenDocument states weight, slant and size separately for Western and Asian text. A span that
// mixes the two has to be split by script, each part taking its own attributes.
TEST(DocReader, OpenDocumentKeepsBoldItalicAndSizePerScript)
{
    // Style W sets bold and 20 points for Western text but for Asian text just the size of 15;
    // style A sets italics for Asian text alone. Big states nothing itself and names a parent that
    // lies in the other part, styles.xml.
    const QByteArray content =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
            "<office:automatic-styles>"
            "<style:style style:name=\"W\" style:family=\"text\"><style:text-properties "
            "fo:font-weight=\"bold\" "
            "fo:font-size=\"20pt\" style:font-size-asian=\"15pt\"/></style:style>"
            "<style:style style:name=\"A\" style:family=\"text\"><style:text-properties "
            "style:font-style-asian=\"italic\"/>"
            "</style:style>"
            "<style:style style:name=\"Big\" style:family=\"paragraph\" style:parent-style-name=\"Base\"/>"
            "</office:automatic-styles>"
            "<office:body><office:text><text:tracked-changes><text:changed-region><text:deletion><text:p>"
            "删掉</text:p>"
            "</text:deletion></text:changed-region></text:tracked-changes>"
            "<text:p text:style-name=\"Big\"><text:span text:style-name=\"W\">Bold粗体</text:span>"
            "<text:span text:style-name=\"A\">Up斜体</text:span></text:p>"
            "<text:p>  多个   空格<text:s text:c=\"3\"/>三<text:tab/>制表<text:line-break/>换行</text:p>"
            "<table:table><table:table-row><table:table-cell><text:p>格一</text:p></table:table-cell>"
            "<table:table-cell><text:p>格二</text:p></table:table-cell></table:table-row></table:table>"
            "<text:list><text:list-item><text:p>条目<text:note><text:note-body><text:p>脚注</text:p></"
            "text:note-body>"
            "</text:note></text:p></text:list-item></text:list>"
            "</office:text></office:body></office:document-content>")
            .toUtf8();
    // The defaults give 11 points to Western and 10.5 to Asian text. Base adds justified
    // alignment, which the paragraph reaches only if parents are looked up across both parts.
    const QByteArray styles =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:styles>"
            "<style:default-style style:family=\"paragraph\"><style:text-properties fo:font-size=\"11pt\" "
            "style:font-size-asian=\"10.5pt\"/></style:default-style>"
            "<style:style style:name=\"Base\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:text-align=\"justify\"/></style:style></office:styles></office:document-styles>")
            .toUtf8();
    const auto doc = readBytes(QStringLiteral("脚本.odt"), odt(content, styles));
    ASSERT_TRUE(doc);
    // White space in the markup collapses: leading blanks go and a run becomes one space, while
    // text:s with a count of 3 gives exactly three. The tracked deletion is left out, and the
    // footnote's body follows its list item as a paragraph of its own.
    EXPECT_EQ(paragraphs(*doc),
              (QStringList{QStringLiteral("Bold粗体Up斜体"), QStringLiteral("多个 空格   三\t制表\u2028换行"),
                           QStringLiteral("格一"), QStringLiteral("格二"), QStringLiteral("条目"),
                           QStringLiteral("脚注")}));
    const QTextCharFormat latinBold = formatOf(*doc, QStringLiteral("Bold"));
    const QTextCharFormat cjkBold = formatOf(*doc, QStringLiteral("粗体"));
    EXPECT_GE(latinBold.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(latinBold.fontPointSize(), 20.0);
    // W names no Asian weight, so 粗体 stays ordinary beside the bold Latin word in the same span.
    // The Western attribute must not spill over.
    EXPECT_LT(cjkBold.fontWeight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(cjkBold.fontPointSize(), 15.0);
    EXPECT_FALSE(formatOf(*doc, QStringLiteral("Up")).fontItalic());
    EXPECT_TRUE(formatOf(*doc, QStringLiteral("斜体")).fontItalic());
    // Style A sets no size, so each part falls back to the default of its own script.
    EXPECT_DOUBLE_EQ(formatOf(*doc, QStringLiteral("斜体")).fontPointSize(), 10.5);
    EXPECT_DOUBLE_EQ(formatOf(*doc, QStringLiteral("Up")).fontPointSize(), 11.0);
    EXPECT_EQ(alignmentOf(*doc, QStringLiteral("粗体")), Qt::AlignJustify);
}

TEST(DocReader, RtfEscapesFieldsTablesAndBinaryData)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}{\\f1\\fcharset134 SimSun;}}"
        "\\uc2 caf\\'e9 \\u20013\\'d6\\'d0 " // é from code page 1252; 中 with a two-byte fallback
        "{\\f1 \\'c4\\'e3\\'ba\\'c3}"        // 你好 in GBK through the font's character set
        "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}"
        "{\\*\\unknown hidden}{\\pict\\pngblip 89504e47}{\\bin4 {{{{}"
        "\\par\\trowd\\intbl A\\cell B\\cell\\row\\pard"
        "{\\upr{ansi}{\\*\\ud{\\u8364?}}}\\emdash\\tab x\\line y}";
    const auto doc = readBytes(QStringLiteral("r.rtf"), rtf);
    ASSERT_TRUE(doc);
    // The field's instruction, the unknown starred group and the picture's hex digits leave no
    // trace. The result of the field joins the text before it without a space, because the source
    // has none there.
    EXPECT_EQ(paragraphs(*doc), (QStringList{QStringLiteral("café 中 你好link"), QStringLiteral("A"),
                                             QStringLiteral("B"), QStringLiteral("€—\tx\u2028y")}));
    EXPECT_EQ(formatOf(*doc, QStringLiteral("你好")).fontFamilies().toStringList(),
              QStringList{QStringLiteral("SimSun")});
    // \intbl and \cell make the cells, and \pard after \row leads back out of the table. Text
    // after it must no longer belong to the last cell.
    EXPECT_TRUE(doc->find(QStringLiteral("B")).currentTable());
    EXPECT_FALSE(doc->find(QStringLiteral("x")).currentTable());

    // Fields and Unicode groups inside a footer or header stay out of the text with them.
    const auto footed = readBytes(QStringLiteral("f.rtf"),
                                  "{\\rtf1\\ansi{\\footer\\pard{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}"
                                  "{\\upr{x}{\\*\\ud{y}}}\\par}Body\\par}");
    ASSERT_TRUE(footed);
    // The field result 7 and the y of the Unicode group would appear here if those inner groups
    // reset the state that marks the footer as skipped.
    EXPECT_EQ(paragraphs(*footed), QStringList{QStringLiteral("Body")});

    // Groups nested deeper than any document are read as the text of the group around them; the
    // markup is never shown as text.
    QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    // Unlike the deeply nested Word package, this file is read. The 100000 groups hold no
    // formatting of their own, so treating them as part of the surrounding group loses nothing.
    const auto deepDoc = readBytes(QStringLiteral("deep.rtf"), deep);
    ASSERT_TRUE(deepDoc);
    EXPECT_EQ(deepDoc->toPlainText(), QStringLiteral("x"));
}

// Makes a binary Word file from a known .docx while the test runs and checks it against what the
// source states. It covers styles that inherit and a table, which the binary format stores quite
// differently from the XML.
TEST(DocReader, WordBinaryMadeByLibreOfficeNowReadsLikeItsSource)
{
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    // A richer document than the committed sample: styles, a table, a field, a deletion.
    const QString styles =
        QStringLiteral("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
                       "w:val=\"Normal\"/><w:rPr><w:rFonts w:eastAsia=\"宋体\"/>"
                       "<w:sz w:val=\"21\"/></w:rPr></w:style>"
                       "<w:style w:type=\"paragraph\" w:styleId=\"T\"><w:name w:val=\"Title "
                       "Big\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:jc w:val=\"center\"/>"
                       "</w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>");
    const QString body =
        QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"T\"/></w:pPr><w:r><w:t>标题文字</w:t></w:r></w:p>"
                       "<w:p><w:r><w:t xml:space=\"preserve\">正文 Latin "
                       "</w:t></w:r><w:r><w:rPr><w:i/><w:color w:val=\"0070C0\"/>"
                       "</w:rPr><w:t>蓝色斜体</w:t></w:r></w:p>"
                       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>甲格</w:t></w:r></w:p></"
                       "w:tc><w:tc><w:p><w:r><w:t>乙格</w:t></w:r></w:p>"
                       "</w:tc></w:tr></w:tbl>"
                       "<w:p><w:r><w:t>末段</w:t></w:r></w:p>");
    QTemporaryDir dir;
    const QString docx = dir.filePath(QStringLiteral("富.docx"));
    // The namespace has to be written out, because the local variable docx hides the function of
    // that name.
    writeFile(docx, fixtures::docx(body, styles));
    const auto doc =
        OfficeCore::read(convertWithLibreOffice(docx, dir.path(), QStringLiteral("doc:MS Word 97")));
    ASSERT_TRUE(doc);
    const QStringList paras = paragraphs(*doc);
    // Asks for each paragraph by itself, so further paragraphs added by the conversion do no harm,
    // whereas a paragraph that is split or merged does.
    for (const char* p : {"标题文字", "正文 Latin 蓝色斜体", "甲格", "乙格", "末段"})
        EXPECT_TRUE(paras.contains(QString::fromUtf8(p)))
            << p << " not in " << paras.join(u'|').toStdString();
    const QTextCharFormat title = formatOf(*doc, QStringLiteral("标题"));
    EXPECT_GE(title.fontWeight(), QFont::Bold);
    // Both sizes come from styles, in half-points: the title's own 32 gives 16, and the body text
    // gets 10.5 from the 21 of Normal.
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 16.0);
    EXPECT_EQ(alignmentOf(*doc, QStringLiteral("标题")), Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(formatOf(*doc, QStringLiteral("正文")).fontPointSize(), 10.5);
    EXPECT_TRUE(formatOf(*doc, QStringLiteral("正文"))
                    .fontFamilies()
                    .toStringList()
                    .contains(QStringLiteral("宋体")));
    EXPECT_TRUE(formatOf(*doc, QStringLiteral("蓝色")).fontItalic());
    EXPECT_EQ(formatOf(*doc, QStringLiteral("蓝色")).foreground().color(), QColor(0x00, 0x70, 0xC0));
}

// Each variant breaks one structure of a file that is otherwise good. The reader must come to an
// end on all of them and return null, without running in circles or asking for memory the header
// merely claims.
TEST(DocReader, DamagedCompoundFilesAreRefused)
{
    const QByteArray good = committedDoc();
    ASSERT_FALSE(good.isEmpty());
    // Each sector of the allocation table pointing at itself: every chain loops.
    QByteArray loops = good;
    // Offset 0x4C of the header holds the number of the first sector of the allocation table. The
    // header fills the first 512 bytes, so sector n starts at (n + 1) * 512; sector 0, for
    // instance, at 512.
    const quint32 fatSector = qFromLittleEndian<quint32>(loops.constData() + 0x4C);
    const qsizetype fat = (qsizetype(fatSector) + 1) * 512;
    // One sector holds 128 entries of four bytes. Entry i normally names the sector that follows i
    // in its chain; with its own number there, a chain never reaches an end mark.
    for (quint32 i = 0; i < 128; ++i)
        qToLittleEndian<quint32>(i, loops.data() + fat + 4 * i);
    // A truncated file and one whose header claims more allocation sectors than the file has.
    QByteArray huge = good;
    // This field counts the sectors of the allocation table. At 512 bytes each, the number written
    // here would stand for about a terabyte.
    qToLittleEndian<quint32>(0x7FFFFFFF, huge.data() + 0x2C);
    // A piece table whose leading property modifiers point back at each other: the second one's
    // size is negative and leads to the first again.
    QByteArray circular = good;
    const qsizetype clx = pieceTableOffset(good);
    // The lookup gives -1 when the table is not found exactly once. Going on then would leave the
    // copy without the intended damage, and the test would no longer prove anything.
    ASSERT_GT(clx, 0);
    // Each modifier has a type byte and a 16-bit size. The first has size 0, so the next one
    // starts at byte 3. Its size, FA FF, is -6 when read as signed; its data would begin at byte
    // 6, and 6 - 6 leads back to byte 0. Six bytes replace six, so nothing else in the file moves.
    circular.replace(clx, 6, QByteArray("\x01\x00\x00\x01\xFA\xFF", 6));
    for (const QByteArray& bad : {loops, good.left(good.size() / 2), huge, circular}) {
        const auto doc = readBytes(QStringLiteral("坏.doc"), bad);
        // Refused by the Word reader; the plain-text fallback cannot read compound files either.
        EXPECT_FALSE(doc);
    }
}
