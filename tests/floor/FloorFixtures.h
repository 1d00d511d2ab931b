/*
 * Supplies the floor tests with made-up people whose outfits, names and presence vary in a fixed
 * pattern. A person depends on the index alone, so crowd(12) is crowd(11) plus one, and tests
 * append the last of a larger crowd as a newcomer.
 */
#pragma once

#include "session/DeskNet.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace floortest {

// A crowd of `count` people with varied outfits; every fifth is away.
inline QList<DeskNet::Person> crowd(int count)
{
    // Indexed below with i % 6, so the divisor must change together with the number of outfits.
    // The empty object stands for a person who chose nothing.
    static const char* const outfits[] = {
        R"({"hair": {"id": "long", "color": "#5A3A22"}, "top": {"color": "#3F6B8E"}, "face": {"eyes": "shades"}})",
        R"({"hair": {"id": "short", "color": "#8A5A22"}, "top": {"color": "#2E6B5E"}, "bottom": {"color": "#6B5B4A"},
            "acc": {"head": {"id": "cap", "color": "#C9A44C"}}, "face": {"cheek": "none"}})",
        R"({"skin": "#C08A60", "hair": {"id": "pony", "color": "#AAAAAA"}, "top": {"color": "#FFFFFF"}})",
        R"({"hair": {"id": "bun"}, "acc": {"head": {"id": "wusha", "color": "#22222A"}}})",
        R"({})",
        R"({"skin": "#F0C8A8", "hair": {"id": "twin", "color": "#2A2433"}, "top": {"color": "#B8423A"},
            "acc": {"glasses": {"id": "round"}}})",
    };
    QList<DeskNet::Person> people;
    for (int i = 0; i < count; ++i) {
        DeskNet::Person p;
        p.id = QStringLiteral("u%1").arg(i);
        p.name = i % 3 == 0 ? QStringLiteral("名字%1").arg(i) : QStringLiteral("Person %1").arg(i);
        // True for 4, 9, 14 and so on; the others get a null string.
        p.act = i % 5 == 4 ? QStringLiteral("away") : QString();
        p.outfit = QJsonDocument::fromJson(outfits[i % 6]).object();
        people.append(p);
    }
    return people;
}

} // namespace floortest
