/*
 * Feeds PageBridge the JSON messages a page would send and checks what comes of them outside the
 * page. Badge and save messages go through PageBridge::receive, and their effects are read from
 * the badge, the downloads folder, the files revealed in the workspace and the log. The decoding
 * of data addresses and the reading of click reports are also tested directly, without the
 * fixture. Reports from frames need a key before their JSON, and the script that carries this key
 * is checked too.
 */
#include "web/PageBridge.h"
#include "WebTestSupport.h"
#include "session/Log.h"
#include "support/FakeWorkspace.h"
#include "session/SessionEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class PageBridgeTest : public ::testing::Test {
protected:
    testsupport::FakeWorkspace workspace;
    testsupport::ScopedDownloads downloads;
    webtest::BadgeProbe badge;
    testsupport::LogTail log;

    // Takes the message as JSON text and hands it over as the parsed value.
    void send(const char* json)
    {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
        // Text that does not parse arrives as an empty array, which is dropped in silence. A
        // typing mistake in a test's JSON therefore looks like a message that was ignored.
        PageBridge::receive(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    }
    QString file(const QString& name) const { return downloads.path() + "/" + name; }
    // Hidden files are listed too, so that a leftover under a name with a leading dot would be
    // noticed.
    QStringList files() const { return QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(PageBridgeTest, TheBadgeShowsTheUnreadCountUpTo99)
{
    struct Case {
        const char* message;
        std::optional<QString> label;
    };
    // The rows run in order on one badge. Most rows that expect no label follow one that set a
    // label, so they show that the badge is cleared and not just that it was never set; keep that
    // order when adding rows. 100 is the first count shown as "99+", but 1e300 is no usable count
    // and clears the badge instead.
    const std::vector<Case> cases = {
        {R"({"k":"badge","n":5})", "5"},
        {R"({"k":"badge","n":99})", "99"},
        {R"({"k":"badge","n":100})", "99+"},
        {R"({"k":"badge","n":12})", "12"},
        {R"({"k":"badge","n":250})", "99+"},
        {R"({"k":"badge","n":0})", std::nullopt},
        {R"({"k":"badge","n":3})", "3"},
        {R"({"k":"badge","n":-3})", std::nullopt},
        {R"({"k":"badge","n":1})", "1"},
        {R"({"k":"badge"})", std::nullopt},
        {R"({"k":"badge","n":4})", "4"},
        {R"({"k":"badge","n":7.5})", std::nullopt},
        {R"({"k":"badge","n":8})", "8"},
        {R"({"k":"badge","n":"9"})", std::nullopt},
        {R"({"k":"badge","n":1e300})", std::nullopt},
    };
    for (const Case& c : cases) {
        send(c.message);
        EXPECT_EQ(badge.label(), c.label) << c.message;
    }
}

TEST_F(PageBridgeTest, MalformedMessagesAreDroppedWithoutAWord)
{
    // Sets a known label first: a message wrongly taken for a badge would change the 5 to 7 or
    // clear it.
    send(R"({"k":"badge","n":5})");
    for (const char* m :
         {R"([1,2])", R"({"n":7})", R"({"k":7,"n":7})", R"({"k":"Badge","n":7})", R"({"k":"unknown","n":7})"})
        send(m);
    PageBridge::receive(QJsonValue(QStringLiteral("badge")));
    PageBridge::receive(QJsonValue());
    EXPECT_EQ(badge.label(), "5");
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('|').toStdString();
}

TEST_F(PageBridgeTest, ReadyIsLogged)
{
    send(R"({"k":"ready"})");
    EXPECT_EQ(log.lines(), QStringList{"桥接就绪"});
}

// "hello%20world" is 13 characters but 11 bytes once decoded, and the log gives the decoded size.
// The number for a free name goes before the extension, and the first file stays.
TEST_F(PageBridgeTest, APercentEncodedDataLinkIsSavedUnderAFreeNameAndShown)
{
    send(R"({"k":"save","name":"note.txt","data":"data:text/plain,hello%20world"})");
    EXPECT_EQ(testsupport::readFile(file("note.txt")), "hello world");
    send(R"({"k":"save","name":"note.txt","data":"data:text/plain,hello%20world"})");
    EXPECT_EQ(testsupport::readFile(file("note 2.txt")), "hello world");
    EXPECT_EQ(workspace.revealed, (QStringList{file("note.txt"), file("note 2.txt")}));
    EXPECT_EQ(log.lines(), (QStringList{"存图：" + file("note.txt") + "（11 字节）",
                                        "存图：" + file("note 2.txt") + "（11 字节）"}));
}

TEST_F(PageBridgeTest, DataIsDecodedAsItsHeaderSays)
{
    struct Case {
        QString data;
        QByteArray bytes;
    };
    // Base64 may contain line breaks and spaces and may lack its padding. In percent-encoded data
    // a plus stays a plus, and only the first comma ends the header, so "a+b%2Cc,d" gives
    // "a+b,c,d". The header is read without regard to case. The binary row states its length of 4
    // because its first byte is zero, which would otherwise end the string.
    const std::vector<Case> cases = {
        {"data:text/plain;BASE64,aGVsbG8g\nd29y bGQ=", "hello world"},
        {"data:;base64,AAEC/w==", QByteArray("\x00\x01\x02\xff", 4)},
        {"data:image/png;base64,aGk", "hi"},
        {"data:text/plain,a+b%2Cc,d", "a+b,c,d"},
        {"data:,%E4%BD%A0%E5%A5%BD", "你好"},
        {"data:,你好", "你好"},
        {"DATA:TEXT/PLAIN,%41", "A"},
    };
    for (const Case& c : cases) {
        const PageBridge::DataUrl decoded = PageBridge::decodeDataUrl(c.data);
        EXPECT_EQ(decoded.status, PageBridge::DataUrl::Status::Ok) << c.data.toStdString();
        EXPECT_EQ(decoded.bytes, c.bytes) << c.data.toStdString();
    }
    using S = PageBridge::DataUrl::Status;
    // A missing comma has a status of its own, apart from data that is there but cannot be
    // decoded.
    EXPECT_EQ(PageBridge::decodeDataUrl("no comma at all").status, S::NoComma);
    // Data that decodes to nothing counts as undecodable. %FF is refused because that byte never
    // occurs in UTF-8, while the same byte in base64 is accepted above.
    for (const char* bad : {"data:text/plain,", "data:text/plain,%zz", "data:text/plain,50%", "data:,%FF",
                            "data:;base64,", "data:;base64,!!!", "data:;base64,a=b="})
        EXPECT_EQ(PageBridge::decodeDataUrl(bad).status, S::Undecodable) << bad;
}

// Slashes and the colon become "-" and the leading dots go: "../../a/b:c.txt" turns into
// "..-..-a-b-c.txt" and then "-..-a-b-c.txt", which stays inside the folder.
TEST_F(PageBridgeTest, NamesComeFromTheMessageAlone)
{
    send(R"({"k":"save","data":"data:image/png;base64,iVBORw0KGgo="})");
    send(R"({"k":"save","name":"../../a/b:c.txt","data":"data:,x"})");
    send(R"({"k":"save","name":42,"data":"data:,y"})");
    EXPECT_EQ(testsupport::readFile(file("青苔坞.png")), QByteArray::fromHex("89504e470d0a1a0a"));
    EXPECT_EQ(testsupport::readFile(file("-..-a-b-c.txt")), "x");
    // A name that is no string counts as no name. The default name keeps its .png even though this
    // data is plain text, and gets the 2 because the first message took the name.
    EXPECT_EQ(testsupport::readFile(file("青苔坞 2.png")), "y");
    EXPECT_EQ(files().size(), 3);
}

// Four messages leave two log lines: the one without a comma and the one without data are dropped
// without a word.
TEST_F(PageBridgeTest, DataThatCannotBeDecodedIsLoggedAndLeavesNoFile)
{
    send(R"({"k":"save","name":"a.txt","data":"data:text/plain,"})");
    send(R"({"k":"save","name":"b.txt","data":"no comma"})");
    send(R"({"k":"save","name":"c.txt"})");
    send(R"({"k":"save","name":"d.txt","data":"data:text/plain;charset=utf-8;x=一二三四五六七八九十,%zz"})");
    EXPECT_TRUE(files().isEmpty()) << files().join('|').toStdString();
    EXPECT_TRUE(workspace.revealed.isEmpty());
    EXPECT_EQ(log.lines(),
              (QStringList{"存图失败：数据解不开（data:text/plain,…）",
                           "存图失败：数据解不开（data:text/plain;charset=utf-8;x=一二三四五六七八…）"}));
}

TEST_F(PageBridgeTest, AFailedWriteIsLoggedAndNothingIsLeft)
{
    // Takes the place of the fixture's folder until the test ends and names a folder that does not
    // exist, so the write has to fail.
    testsupport::ScopedDownloads missing(downloads.path() + "/not-there");
    send(R"({"k":"save","name":"a.txt","data":"data:,x"})");
    // ASSERT, not EXPECT, because first() below must not be called on an empty list.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith("存图失败：文件存不进去（文件夹不见了）"))
        << log.lines().first().toStdString();
    EXPECT_TRUE(workspace.revealed.isEmpty());
}

TEST_F(PageBridgeTest, AnExistingFileOrLinkIsNeverReplaced)
{
    // The link's target does not exist, so a check that follows links would call "a.txt" free, and
    // writing there would create the target. The link must count as a taken name; with "a 2.txt"
    // taken as well, the new file becomes "a 3.txt".
    QFile::link("/nonexistent-target", file("a.txt"));
    {
        QFile existing(file("a 2.txt"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
    }
    send(R"({"k":"save","name":"a.txt","data":"data:,new"})");
    EXPECT_EQ(testsupport::readFile(file("a 2.txt")), "keep");
    EXPECT_EQ(testsupport::readFile(file("a 3.txt")), "new");
    EXPECT_FALSE(QFile::exists("/nonexistent-target"));
}

TEST(PageBridgeClicks, AClickReportCarriesAnAbsoluteAddressAndNothingElseIsOne)
{
    const auto click = [](const QJsonObject& message) { return PageBridge::clickedLink(message); };
    const auto link =
        click({{"k", "click"}, {"url", "https://elsewhere.example/a%20b?c=1#d"}, {"download", true}});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, QUrl("https://elsewhere.example/a%20b?c=1#d"));
    EXPECT_TRUE(link->downloadLink);
    // Without a "download" field the report is that of a plain link.
    EXPECT_FALSE(click({{"k", "click"}, {"url", "mailto:mayor@town.example"}})->downloadLink);

    // Each row breaks one condition: the address must be a string, not empty, valid and absolute,
    // and the kind must be "click".
    const std::vector<QJsonObject> notClicks = {
        {{"k", "click"}},
        {{"k", "click"}, {"url", 5}},
        {{"k", "click"}, {"url", "/relative"}},
        {{"k", "click"}, {"url", ""}},
        {{"k", "click"}, {"url", "http://bad host/"}},
        {{"k", "badge"}, {"url", "https://elsewhere.example/"}},
        {{"url", "https://elsewhere.example/"}},
    };
    for (const QJsonObject& message : notClicks)
        EXPECT_FALSE(click(message)) << QJsonDocument(message).toJson().toStdString();
    EXPECT_FALSE(PageBridge::clickedLink(QJsonValue("click")));
}

TEST(PageBridgeClicks, AFramesReportCountsOnlyUnderTheWindowsKey)
{
    const QString key = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    const auto report = [&](const QString& message) { return PageBridge::frameReport(message, key); };
    // The accepted form is the key, one space and then the JSON of a click.
    const auto link =
        report(key + R"( {"k":"click","url":"https://elsewhere.example/framed","download":true})");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, QUrl("https://elsewhere.example/framed"));
    EXPECT_TRUE(link->downloadLink);

    // What a page can write on its console without the key, or the key with no click after it.
    const QStringList notReports = {
        QStringLiteral(R"({"k":"click","url":"https://elsewhere.example/x"})"),
        QStringLiteral(R"(0000 {"k":"click","url":"https://elsewhere.example/x"})"),
        key + R"({"k":"click","url":"https://elsewhere.example/x"})",
        key.left(31) + R"( {"k":"click","url":"https://elsewhere.example/x"})",
        key + R"( {"k":"badge","n":5})",
        key + " not json",
        key + R"( {"k":"click","url":"/relative"})",
        QString()};
    for (const QString& message : notReports)
        EXPECT_FALSE(report(message)) << message.toStdString();
    // Without a key, no frame reports at all.
    EXPECT_FALSE(PageBridge::frameReport(R"( {"k":"click","url":"https://elsewhere.example/x"})", QString()));

    // The key goes into the script as a literal no character of it can end.
    EXPECT_TRUE(PageBridge::pageBridgeScript(key).contains("var frameKey = '" + key + "';"));
    // Quote and backslash are left out of the key, not escaped: ab'c\d becomes abcd.
    EXPECT_TRUE(PageBridge::pageBridgeScript("ab'c\\d").contains("var frameKey = 'abcd';"));
}
