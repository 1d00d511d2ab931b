// The RTF reader: which code page each byte of text is read in.
#include "DocFixtures.h"

#include "documents/DocReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

struct CharsetCase {
    const char* font;  // the font's entry in the font table, without its number
    const char* bytes; // text as the file writes it
    const char16_t* expected;
    bool libreOfficeReadsIt = true;
};

// Each font's character set decides the code page of the bytes written in it; the document's ANSI code
// page (936 here) serves only a font that states none. As Word writes RTF on a Chinese system.
const CharsetCase kCharsets[] = {
    {"\\fcharset0 Times New Roman", "25\\'b0C caf\\'e9 na\\'efve 3\\'d74 \\'b15%",
     u"25°C café naïve 3×4 ±5%"},
    {"\\fcharset134 SimSun", "\\'d6\\'d0\\'ce\\'c4", u"中文"},
    {"\\fcharset136 MingLiU", "\\'a4\\'a4\\'a4\\'e5", u"中文"},
    {"\\fcharset128 MS Mincho", "\\'93\\'fa\\'96\\'7b", u"日本"},
    {"\\fcharset129 Batang", "\\'c7\\'d1\\'b1\\'db", u"한글"},
    {"\\fcharset161 Arial", "\\'e1\\'e2", u"αβ"},
    {"\\fcharset162 Arial", "\\'fe\\'f0", u"şğ"},
    {"\\fcharset177 Arial", "\\'f9\\'ec\\'e5\\'ed", u"שלום"},
    {"\\fcharset178 Arial", "\\'d3\\'e1\\'c7\\'e3", u"سلام"},
    {"\\fcharset186 Arial", "\\'e0\\'f8", u"ąų"},
    {"\\fcharset204 Arial", "\\'cf\\'f0\\'e8", u"При"},
    {"\\fcharset222 Tahoma", "\\'a1\\'a2", u"กข"},
    {"\\fcharset238 Arial", "\\'b9\\'e8", u"ąč"},
    // A font without a character set, or with the default one, reads in the document's code page.
    {"\\fnil Nameless", "\\'d6\\'d0\\'ce\\'c4", u"中文"},
    // LibreOffice reads the default character set as no code page at all and shows nothing useful.
    {"\\fcharset1 Default", "\\'d6\\'d0\\'ce\\'c4", u"中文", false},
    // A stated code page wins over the character set.
    {"\\fcharset0\\cpg1251 Arial", "\\'cf\\'f0\\'e8", u"При"},
};

QByteArray charsetDocument()
{
    QByteArray fonts, body;
    int n = 0;
    for (const CharsetCase& c : kCharsets) {
        fonts += "{\\f" + QByteArray::number(n) + c.font + ";}";
        body += "\\pard\\plain\\f" + QByteArray::number(n) + ' ' + c.bytes + "\\par\n";
        ++n;
    }
    return "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl" + fonts + "}\n" + body + "}";
}

// The paragraphs the document holds; with `libreOffice` set, those LibreOffice reads as they are.
QStringList expectedCharsetParagraphs(bool libreOffice = false)
{
    QStringList out;
    for (const CharsetCase& c : kCharsets) {
        if (!libreOffice || c.libreOfficeReadsIt)
            out << QString::fromUtf16(c.expected);
    }
    return out;
}

std::unique_ptr<QTextDocument> readRtf(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.rtf"));
    writeFile(path, bytes);
    return OfficeCore::read(path);
}

} // namespace

TEST(RtfReader, ReadsTheBytesOfEachFontInItsOwnCodePage)
{
    const auto doc = readRtf(charsetDocument());
    ASSERT_TRUE(doc);
    QStringList read = paragraphs(*doc);
    read.removeAll(QString());
    EXPECT_EQ(read, expectedCharsetParagraphs());
}

TEST(RtfReader, ReadsTheCodePagesAsLibreOfficeDoes)
{
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("charsets.rtf"));
    writeFile(path, charsetDocument());
    QFile text(convertWithLibreOffice(path, dir.path(), QStringLiteral("txt:Text (encoded):UTF8")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QStringList theirs = QString::fromUtf8(text.readAll()).remove(QChar(0xFEFF)).split(u'\n');
    for (const QString& line : expectedCharsetParagraphs(true))
        EXPECT_TRUE(theirs.contains(line)) << line.toStdString();
}

TEST(RtfReader, TheFontLastNamedDecidesTheCodePageWhateverItsScript)
{
    // Latin symbols beside Chinese: the byte-width words (\loch, \hich, \dbch) and the associated
    // fonts (\af) choose no code page; the font that \f names does, in every script.
    const QByteArray head =
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fnil\\fcharset134 SimSun;}}";
    const struct {
        const char* body;
        const char16_t* expected;
    } cases[] = {
        {"\\loch\\f0\\hich\\af0\\dbch\\af1 25\\'b0C", u"25°C"},
        {"\\hich\\af0\\dbch\\af1\\loch\\f0 caf\\'e9", u"café"},
        {"\\loch\\f0\\hich\\af0\\dbch\\f1 \\'d6\\'d0\\'ce\\'c4", u"中文"},
        {"\\f1 \\'d6\\'d0{\\f0 \\'b15%}\\'ce\\'c4", u"中±5%文"},
        {"\\f1 \\'d6\\'d0\\plain \\'d74", u"中×4"}, // \plain goes back to the default font
    };
    for (const auto& c : cases) {
        const auto doc = readRtf(head + "\\pard " + c.body + "\\par}");
        ASSERT_TRUE(doc) << c.body;
        EXPECT_EQ(doc->toPlainText().trimmed(), QString::fromUtf16(c.expected)) << c.body;
    }
}

TEST(RtfReader, ReadsTheSymbolFontAsTheCharactersItShows)
{
    // The Symbol typeface draws Greek letters and mathematical signs on its byte codes; other symbol
    // typefaces keep their codes in the private use area, where their own glyphs are.
    const auto doc = readRtf("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset0 Arial;}"
                             "{\\f1\\ftech\\fcharset2 Symbol;}{\\f2\\fnil\\fcharset2 Wingdings;}}"
                             "\\pard\\f1 abg p\\'b1\\'b0\\'b4\\'a3\\'ae\\f0  x\\'b0\\f2 \\'fc\\par}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->toPlainText().trimmed(), QStringLiteral("αβγ π±°×≤→ x°\uF0FC"));
}
