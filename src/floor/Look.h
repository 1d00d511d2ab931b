#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <optional>

// The appearance of one person's pixel figure, read from the "outfit" object of the person's record.
//
// Outfit format (keys compared exactly; every other key, and every key in another place, is ignored):
//   "skin": colour text
//   "hair":   {"id": text, "color": colour text}
//   "top":    {"id": text, "color": colour text}
//   "bottom": {"color": colour text}          "shoes": {"color": colour text}
//   "face":   {"cheek": text ("none" turns the cheeks off), "eyes": text ("shades" means dark glasses)}
//   "acc":    {"glasses": non-empty object (dark glasses), "head": {"id": non-empty text, "color": colour
//   text}}
// Colour texts are read by hexColor. A value of the wrong kind is skipped and the field keeps its
// default, so any outfit, however broken, gives a complete look.
struct Look {
    QColor skin = QColor(0xF6, 0xD7, 0xBE);
    QColor hair = QColor(0x2A, 0x24, 0x33);
    // "long", "pony", "twin", "bun" or "short"; anything else draws the fallback style.
    QString hairID = QStringLiteral("bun");
    QColor top = QColor(0xB2, 0x3A, 0x2C);
    // Kept from the outfit; every top is drawn the same way.
    QString topID = QStringLiteral("ming");
    QColor bottom = QColor(0x3F, 0x5B, 0x7E);
    QColor shoes = QColor(0x2A, 0x2A, 0x30);
    // No hat while absent. Ids containing "wusha" or "guan" take the winged official shape.
    std::optional<QString> hatID;
    QColor hat = QColor(0x22, 0x22, 0x2A);
    bool glasses = false;
    bool cheek = true;

    // Reads an outfit; never fails, has no side effects.
    static Look from(const QJsonObject& outfit);

    bool operator==(const Look&) const = default;
};
