// The messages between the program and its web helper: each kind goes over the link and comes back the
// same, under the name the other end knows, and a message with a field missing or of another type is
// no message at all.
#include "web/HelperProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace P = HelperProtocol;

// The table pairs each message with the exact JSON object it must become, and the loop checks
// every row in both directions. Because encode() is compared with the whole object, an extra field
// fails as surely as a missing or renamed one, and so does an optional field written as null where
// it should be left out.
TEST(HelperProtocol, EveryKindTravelsWholeUnderItsName)
{
    // Badge and Result have two rows each because their text is optional. Badge{} must leave
    // "label" out, and Result with std::nullopt must leave "text" out, while Result with "" must
    // still write "text":"". Merging the two Result rows would lose the difference between an
    // empty answer and no answer.
    const std::vector<std::pair<P::Message, QJsonObject>> cases = {
        {P::Hello{P::kVersion, "http://town.example/", {"Ctrl+Q", "Ctrl+O"}},
         {{"k", "hello"},
          {"protocol", P::kVersion},
          {"server", "http://town.example/"},
          {"keys", QJsonArray{"Ctrl+Q", "Ctrl+O"}}}},
        {P::Keys{{"Ctrl+R"}}, {{"k", "keys"}, {"keys", QJsonArray{"Ctrl+R"}}}},
        {P::Prepare{"http://a/", 1}, {{"k", "prepare"}, {"server", "http://a/"}, {"serial", 1}}},
        {P::Open{"http://a/", 2}, {{"k", "open"}, {"server", "http://a/"}, {"serial", 2}}},
        {P::Reload{"http://a/", 3}, {{"k", "reload"}, {"server", "http://a/"}, {"serial", 3}}},
        {P::Home{"http://b/", 4}, {{"k", "home"}, {"server", "http://b/"}, {"serial", 4}}},
        {P::Probe{7, "http://a/desk.html?probe=1"},
         {{"k", "probe"}, {"id", 7}, {"url", "http://a/desk.html?probe=1"}}},
        {P::Script{7, 2, "localStorage.getItem('vusk_token')"},
         {{"k", "script"}, {"id", 7}, {"call", 2}, {"code", "localStorage.getItem('vusk_token')"}}},
        {P::StopPage{7}, {{"k", "stop"}, {"id", 7}}},
        {P::DropPage{7}, {{"k", "drop"}, {"id", 7}}},
        {P::Farewell{"等不到"}, {{"k", "farewell"}, {"reason", "等不到"}}},
        {P::LogLine{"载入 http://a/"}, {{"k", "log"}, {"line", "载入 http://a/"}}},
        {P::Badge{"5"}, {{"k", "badge"}, {"label", "5"}}},
        {P::Badge{}, {{"k", "badge"}}},
        {P::Busy{true, 9}, {{"k", "busy"}, {"on", true}, {"serial", 9}}},
        {P::Closed{}, {{"k", "closed"}}},
        {P::Shortcut{2}, {{"k", "key"}, {"index", 2}}},
        {P::Loaded{7, false, ""}, {{"k", "loaded"}, {"id", 7}, {"ok", false}, {"url", ""}}},
        {P::Result{7, 2, ""}, {{"k", "result"}, {"id", 7}, {"call", 2}, {"text", ""}}},
        {P::Result{7, 3, std::nullopt}, {{"k", "result"}, {"id", 7}, {"call", 3}}},
        {P::DownloadBegan{4, ".青苔坞下载中-Ab12Cd", "报告.pdf"},
         {{"k", "downloadBegan"}, {"id", 4}, {"staging", ".青苔坞下载中-Ab12Cd"}, {"name", "报告.pdf"}}},
        {P::DownloadEnded{4}, {{"k", "downloadEnded"}, {"id", 4}}},
        {P::Notice{"没能交给浏览器"}, {{"k", "notice"}, {"text", "没能交给浏览器"}}},
    };
    // Holds the variant indexes seen, not the names, so the second Badge and Result rows add
    // nothing: 23 rows make 21 kinds.
    std::set<std::size_t> kinds;
    for (const auto& [message, json] : cases) {
        const QString name = json.value("k").toString();
        EXPECT_EQ(P::encode(message), json) << name.toStdString();
        EXPECT_EQ(P::nameOf(P::kindOf(message)), name);
        // Through the line format too.
        const QJsonObject read = QJsonDocument::fromJson(QJsonDocument(P::encode(message)).toJson()).object();
        // Decodes from JSON that has been written to text and parsed again, so numbers and Chinese
        // strings are also checked after their trip through UTF-8 text.
        EXPECT_EQ(P::decode(read), std::optional(message)) << name.toStdString();
        kinds.insert(message.index());
    }
    // A kind added to P::Message without a row above makes the two numbers differ, so the table
    // cannot fall behind the variant unnoticed.
    EXPECT_EQ(kinds.size(), std::variant_size_v<P::Message>) << "every kind is in the table";

    // The helper's own Hello carries the version alone; the rest is empty.
    EXPECT_EQ(P::decode({{"k", "hello"}, {"protocol", 1}}), std::optional<P::Message>(P::Hello{1, {}, {}}));
    // Fields beyond the kind's are not read.
    EXPECT_EQ(P::decode({{"k", "closed"}, {"extra", 1}}), std::optional<P::Message>(P::Closed{}));
}

// Decoding is all or nothing: one bad field refuses the whole message, and no default takes its
// place.
TEST(HelperProtocol, AFieldMissingOrOfAnotherTypeIsNoMessage)
{
    // Kind names are compared with their case, so "HELLO" is unknown. 2.5 and 1e300 are valid JSON
    // numbers but do not fit a whole-number field. An optional field may be absent, but when
    // present it must have the right type: Hello without "server" decodes in the test above, yet
    // "server": null is refused here.
    const std::vector<QJsonObject> refused = {
        {},
        {{"k", 1}},
        {{"k", "nonsense"}},
        {{"k", "HELLO"}, {"protocol", 2}},
        {{"k", "hello"}},
        {{"k", "hello"}, {"protocol", "2"}},
        {{"k", "hello"}, {"protocol", 2.5}},
        {{"k", "hello"}, {"protocol", 1e300}},
        {{"k", "hello"}, {"protocol", 2}, {"keys", QJsonArray{"Ctrl+Q", 3}}},
        {{"k", "hello"}, {"protocol", 2}, {"server", QJsonValue::Null}},
        {{"k", "keys"}},
        {{"k", "open"}, {"server", "http://a/"}},
        {{"k", "open"}, {"serial", 1}},
        {{"k", "probe"}, {"id", 1}},
        {{"k", "script"}, {"id", 1}, {"code", "x"}},
        {{"k", "busy"}, {"on", 1}, {"serial", 1}},
        {{"k", "badge"}, {"label", 5}},
        {{"k", "key"}, {"index", "2"}},
        {{"k", "loaded"}, {"id", 1}, {"url", "http://a/"}},
        {{"k", "result"}, {"id", 1}, {"call", 1}, {"text", QJsonValue::Null}},
        {{"k", "downloadBegan"}, {"id", 1}, {"name", "a"}},
        {{"k", "downloadEnded"}},
        {{"k", "farewell"}},
        {{"k", "notice"}, {"text", QJsonArray{}}},
    };
    // The failing object is printed as JSON, since the rows carry no names of their own.
    for (const QJsonObject& json : refused)
        EXPECT_EQ(P::decode(json), std::nullopt) << QJsonDocument(json).toJson().toStdString();
}
