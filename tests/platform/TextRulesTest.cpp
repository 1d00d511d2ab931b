#include "platform/TextRules.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextRules, FirstCharactersCountsWhatPeopleSeeAsOneCharacter)
{
    struct Case {
        QString text;
        int n;
        QString expected;
    };
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of several code points
    const QString accent = QStringLiteral("e\u0301");            // e + combining acute
    const QString piled = QStringLiteral("a") + QString(30, QChar(0x0301)); // one character of 31 units
    const std::vector<Case> cases = {
        {QStringLiteral("你好世界"), 2, QStringLiteral("你好")},
        {QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {QStringLiteral("abc"), 0, QString()},
        {QString(), 3, QString()},
        {family + QStringLiteral("ab"), 1, family},
        {accent + accent + QStringLiteral("x"), 2, accent + accent},
        {QStringLiteral("🙂🙂🙂"), 2, QStringLiteral("🙂🙂")},
        {piled + piled + piled, 2, piled + piled},
        {piled + QStringLiteral("b"), 1, piled},
        {QString(4 << 20, u'x') + QStringLiteral("中"), 3, QStringLiteral("xxx")},
        {QStringLiteral("ab") + QString(40, QChar(0x0301)), 1, QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstCharacters(c.text, c.n), c.expected) << c.text.toStdString() << " " << c.n;
    }
    EXPECT_EQ(characterCount(family + accent + QStringLiteral("中")), 3);
    EXPECT_EQ(characterCount(QString()), 0);
}

TEST(TextRules, TrimmingWithAndWithoutLineBreaks)
{
    struct Case {
        QString text;
        QString both;      // white space and line breaks
        QString spaceOnly; // white space only
    };
    const std::vector<Case> cases = {
        {QStringLiteral("  a b  "), QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral("\t\n a \r\n"), QStringLiteral("a"), QStringLiteral("\n a \r\n")},
        {QStringLiteral("\u3000全角\u3000"), QStringLiteral("全角"), QStringLiteral("全角")},
        {QStringLiteral("\u00A0x\u2009"), QStringLiteral("x"), QStringLiteral("x")},
        {QStringLiteral("\u2028x\u0085"), QStringLiteral("x"), QStringLiteral("\u2028x\u0085")},
        {QStringLiteral("\n"), QString(), QStringLiteral("\n")},
        {QStringLiteral(" \t "), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmedWhitespaceAndNewlines(c.text), c.both) << c.text.toStdString();
        EXPECT_EQ(trimmedWhitespace(c.text), c.spaceOnly) << c.text.toStdString();
    }
}

TEST(TextRules, IntegersAreReadTheStrictWay)
{
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-0", 0},
        {"-15", -15},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"+-1", std::nullopt},
        {"١٢", std::nullopt},   // Arabic-Indic digits are not ASCII digits
        {"１２", std::nullopt}, // nor are full-width ones
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInteger(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(TextRules, DoublesAsTextUseShortestFixedDigits)
{
    struct Case {
        double value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {1700000000000.0, "1700000000000.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1700000000123.5, "1700000000123.5"},
        {1e16, "10000000000000000.0"},
        {123456.789, "123456.789"},
        {0.000001, "0.000001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doubleText(c.value).toStdString(), c.expected);
}

TEST(TextRules, NamesSortByCodePointAfterComposition)
{
    const QString composed = QStringLiteral("\u00E9");    // é
    const QString decomposed = QStringLiteral("e\u0301"); // e + combining acute
    EXPECT_EQ(compareNames(composed, decomposed), 0);
    EXPECT_LT(compareNames(QStringLiteral("B"), QStringLiteral("a")), 0); // upper case first
    EXPECT_LT(compareNames(QStringLiteral("a"), QStringLiteral("ab")), 0);
    EXPECT_LT(compareNames(QStringLiteral("Z"), QStringLiteral("中")), 0);
    // A character beyond the BMP sorts by its code point, not by its UTF-16 surrogate.
    EXPECT_LT(compareNames(QStringLiteral("\uFF21"), QStringLiteral("😀")), 0);
    EXPECT_TRUE(nameLess(QStringLiteral("张三"), QStringLiteral("李四")) == (U'张' < U'李'));
}

TEST(TextRules, ControlCharactersAreEscaped)
{
    EXPECT_EQ(escapeControls(QStringLiteral("a\nb\rc\td")), QStringLiteral("a\\nb\\rc\\td"));
    EXPECT_EQ(escapeControls(QStringLiteral("x\u0001y\u007Fz\u0085")),
              QStringLiteral("x\\u{01}y\\u{7F}z\\u{85}"));
    EXPECT_EQ(escapeControls(QStringLiteral("中文 \\n ok")), QStringLiteral("中文 \\n ok"));
}

TEST(TextRules, DisplayTextIsBoundedInCharactersBytesAndMarks)
{
    const QString accents = QString(3500, QChar(0x0301)); // combining acute
    const QString piled = QStringLiteral("a") + accents;
    struct Case {
        const char* what;
        QString text;
        qsizetype maxBytes;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"short", QStringLiteral("你好 town"), 12, false},
        {"2000 characters exactly", QString(2000, u'x'), 2000, false},
        {"2001 characters", QString(2001, u'x'), 2000 + 2, true},
        {"2000 CJK characters", QString(2000, QChar(u'青')), 6000, false},
        {"2000 characters of 7 bytes", QStringLiteral("a\u0301\u0302\u0303").repeated(2000), kDisplayBytes,
         true},
        {"letters piled with marks", piled.repeated(2000), kDisplayBytes, true},
    };
    for (const Case& c : cases) {
        const QString shown = displayText(c.text);
        EXPECT_LE(shown.toUtf8().size(), std::min(c.maxBytes, kDisplayBytes)) << c.what;
        EXPECT_LE(characterCount(shown), kDisplayCharacters) << c.what;
        EXPECT_EQ(shown.endsWith(QStringLiteral("…")), c.cut) << c.what;
        EXPECT_FALSE(shown.contains(QString(kDisplayMarks + 1, QChar(0x0301)))) << c.what;
        if (!c.cut) {
            EXPECT_EQ(shown, c.text) << c.what;
        }
    }
    // Marks beyond the bound go, the letters they sat on stay. Dropping marks cuts nothing: only a text
    // that lost characters ends in "…".
    const QString kept = QStringLiteral("a") + QString(kDisplayMarks, QChar(0x0301));
    struct Thinned {
        const char* what;
        QString text;
        QString shown;
    };
    const std::vector<Thinned> thinned = {
        {"one huge character", piled, kept},
        {"three of them", piled.repeated(3), kept.repeated(3)},
        {"marks in the middle", QStringLiteral("名字") + piled + QStringLiteral("：你好"),
         QStringLiteral("名字") + kept + QStringLiteral("：你好")},
        {"exactly 16 marks", kept, kept},
        {"marks and too many characters", piled + QString(3000, u'x'),
         kept + QString(kDisplayCharacters - 2, u'x') + QStringLiteral("…")},
    };
    for (const Thinned& c : thinned)
        EXPECT_EQ(displayText(c.text), c.shown) << c.what;
    EXPECT_EQ(firstCharactersInBytes(piled, 10), QStringLiteral("a") + QString(4, QChar(0x0301)))
        << "a character longer than the allowance is cut between code points";
}

TEST(TextRules, AddressesLoseTheirUserAndPassword)
{
    struct Case {
        QString address;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"http://user:pw@host:8787/", "http://host:8787/"},
        {"https://a@b@host/p@q?x=@#@", "https://host/p@q?x=@#@"},
        {"http://us er:p w@ho st/", "http://ho st/"}, // no valid URL, still no password
        {"http://host/", "http://host/"},
        {"host@x", "x"},
        {"", ""},
        {"HTTPS://alice:hunter2@elsewhere.example", "HTTPS://elsewhere.example"},
        {"ftp://alice@files.example?x#y", "ftp://files.example?x#y"},
        {"//alice:pw@host/x", "//host/x"},
        {"blob:https://alice:pw@host/1234", "blob:https://host/1234"},
        {"view-source:http://a:b@host/", "view-source:http://host/"},
        // No authority, so nothing that is a user and password: the mail address stays whole.
        {"mailto:mayor@town.example", "mailto:mayor@town.example"},
        {"mailto:a@b.example?cc=c@d.example", "mailto:a@b.example?cc=c@d.example"},
        {"data:text/plain,a@b", "data:text/plain,a@b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::withoutUserInfo(c.address), c.shown) << c.address.toStdString();

    EXPECT_EQ(platform::withoutUserInfo(QUrl("https://alice:hunter2@elsewhere.example/a%20b?q=1#f")),
              QUrl("https://elsewhere.example/a%20b?q=1#f"));
    EXPECT_EQ(platform::withoutUserInfo(QUrl("mailto:mayor@town.example")), QUrl("mailto:mayor@town.example"));
    EXPECT_EQ(platform::withoutUserInfo(QUrl("http://%E5%B0%8F:pw@xn--fiq.example/")),
              QUrl("http://xn--fiq.example/"));
}
