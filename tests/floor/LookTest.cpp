/*
 * Feeds outfits written as JSON through Look::from and compares the result with the expected Look.
 * The first test pins the defaults as literals, because the case table further down starts from a
 * default Look and would follow a changed default without failing. The table mixes valid values
 * with ones that are missing, of the wrong kind or in the wrong place, which must leave the
 * default standing.
 */
#include "floor/Look.h"

#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Text that does not parse gives a null document and so an empty object, which reads as the
// defaults. A case that expects no change therefore proves something only when its JSON is well
// formed.
QJsonObject outfit(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(Look, EmptyOutfitGivesTheDefaults)
{
    const Look look = Look::from({});
    EXPECT_EQ(look, Look());
    EXPECT_EQ(look.skin, QColor(0xF6, 0xD7, 0xBE));
    EXPECT_EQ(look.hair, QColor(0x2A, 0x24, 0x33));
    EXPECT_EQ(look.hairID, "bun");
    EXPECT_EQ(look.top, QColor(0xB2, 0x3A, 0x2C));
    EXPECT_EQ(look.topID, "ming");
    EXPECT_EQ(look.bottom, QColor(0x3F, 0x5B, 0x7E));
    EXPECT_EQ(look.shoes, QColor(0x2A, 0x2A, 0x30));
    EXPECT_FALSE(look.hatID.has_value());
    EXPECT_EQ(look.hat, QColor(0x22, 0x22, 0x2A));
    EXPECT_FALSE(look.glasses);
    EXPECT_TRUE(look.cheek);
}

TEST(Look, ReadsACompleteOutfit)
{
    // The skin, shoes and hat colour equal the defaults here; the case table further down is what
    // shows that they are read.
    const Look look = Look::from(outfit(R"({"skin": "#F6D7BE", "hair": {"id": "short", "color": "#5A3A22"},
        "top": {"id": "ming", "color": "#3F6B8E"}, "bottom": {"id": "pants", "color": "#6B5B4A"},
        "shoes": {"id": "boots", "color": "#2A2A30"}, "face": {"cheek": "blush"},
        "acc": {"head": {"id": "wusha", "color": "#22222A"}}})"));
    EXPECT_EQ(look.hairID, "short");
    EXPECT_EQ(look.hair, QColor(0x5A, 0x3A, 0x22));
    EXPECT_EQ(look.top, QColor(0x3F, 0x6B, 0x8E));
    EXPECT_EQ(look.bottom, QColor(0x6B, 0x5B, 0x4A));
    EXPECT_EQ(look.shoes, QColor(0x2A, 0x2A, 0x30));
    EXPECT_EQ(look.hatID, QString("wusha"));
    EXPECT_TRUE(look.cheek);
    EXPECT_FALSE(look.glasses);
}

// Each case: an outfit and what it must change from the defaults (everything else stays default).
TEST(Look, ReadsOnlyValuesOfTheRightKindInTheRightPlace)
{
    // `expect` edits a default Look into the expected result; an empty body means that the input
    // must change nothing.
    struct Case {
        const char* json;
        std::function<void(Look&)> expect;
    };
    // Glasses come from "shades" in face.eyes or from a non-empty object in acc.glasses: {"x": 1}
    // is enough, while {} neither turns them on nor cancels "shades". Three-digit colours double
    // each digit, so #abc is AA BB CC. The number 15790320 equals 0xF0F0F0, but a colour has to be
    // text, so the skin stays.
    const Case cases[] = {
        // Glasses from "face" and "acc".
        {R"({"face": {"eyes": "shades"}})", [](Look& l) { l.glasses = true; }},
        {R"({"face": {"eyes": "Shades"}})", [](Look&) {}},
        {R"({"face": {"eyes": "round"}, "acc": {"glasses": {"id": "round"}}})",
         [](Look& l) { l.glasses = true; }},
        {R"({"face": {"eyes": "none"}, "acc": {"glasses": {"x": 1}}})", [](Look& l) { l.glasses = true; }},
        {R"({"face": {"eyes": "shades"}, "acc": {"glasses": {}}})", [](Look& l) { l.glasses = true; }},
        {R"({"acc": {"glasses": {}}})", [](Look&) {}},
        {R"({"acc": {"glasses": true}})", [](Look&) {}},
        {R"({"acc": {"glasses": "shades"}})", [](Look&) {}},
        {R"({"face": {"eyes": true}})", [](Look&) {}},
        // Cheeks: only the exact text "none" turns them off.
        {R"({"face": {"cheek": "none"}})", [](Look& l) { l.cheek = false; }},
        {R"({"face": {"cheek": "NONE"}})", [](Look&) {}},
        {R"({"face": {"cheek": ""}})", [](Look&) {}},
        {R"({"face": {"cheek": false}})", [](Look&) {}},
        {R"({"acc": {"cheek": "none"}})", [](Look&) {}},
        // Hair: the id is taken as it is, the empty text too; a missing colour keeps the default.
        {R"({"hair": {"id": ""}})", [](Look& l) { l.hairID = ""; }},
        {R"({"hair": {"id": " long "}})", [](Look& l) { l.hairID = " long "; }},
        {R"({"hair": {"color": "#abc"}})", [](Look& l) { l.hair = QColor(0xAA, 0xBB, 0xCC); }},
        {R"({"hair": {"id": 3, "color": 5}})", [](Look&) {}},
        {R"({"hair": "long"})", [](Look&) {}},
        {R"({"top": {"id": "robe"}})", [](Look& l) { l.topID = "robe"; }},
        // Hats need a non-empty text id; their colour defaults to #22222A.
        {R"({"acc": {"head": {"id": "cap"}}})", [](Look& l) { l.hatID = "cap"; }},
        {R"({"acc": {"head": {"id": "guan", "color": " #FFF "}}})",
         [](Look& l) {
             // Spaces around a colour are ignored, so " #FFF " is white, whereas the hair id "
             // long " above keeps its spaces.
             l.hatID = "guan";
             l.hat = Qt::white;
         }},
        {R"({"acc": {"head": {"id": "", "color": "#fff"}}})", [](Look&) {}},
        {R"({"acc": {"head": {"color": "#fff"}}})", [](Look&) {}},
        {R"({"acc": {"head": {"id": 7}}})", [](Look&) {}},
        {R"({"acc": {"head": "cap"}})", [](Look&) {}},
        {R"({"acc": []})", [](Look&) {}},
        // Colours: only "#" with three or six hex digits.
        {R"({"skin": "F0F0F0"})", [](Look&) {}},
        {R"({"skin": "#F0F0F"})", [](Look&) {}},
        {R"({"skin": 15790320})", [](Look&) {}},
        {R"({"skin": "#f0f0f0"})", [](Look& l) { l.skin = QColor(0xF0, 0xF0, 0xF0); }},
        {R"({"bottom": {"id": "skirt"}})", [](Look&) {}},
        {R"({"shoes": {"color": "#123"}})", [](Look& l) { l.shoes = QColor(0x11, 0x22, 0x33); }},
        {R"({"color": "#fff", "Skin": "#fff", "HAIR": {"id": "long"}})", [](Look&) {}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh Look and is compared as a whole, so a value landing in the
        // wrong field fails too.
        Look expected;
        c.expect(expected);
        EXPECT_EQ(Look::from(outfit(c.json)), expected) << c.json;
    }
}
