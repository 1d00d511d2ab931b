/*
 * Builds a complete Look by starting from its defaults and overwriting a field only when the
 * outfit holds a value of the expected JSON kind. Look::from passes the hair, top, bottom and
 * shoes to readSection and picks the face and accessories apart itself; both fetch strings through
 * text. Nothing is kept between calls.
 */
#include "floor/Look.h"

#include "session/Palette.h"

namespace {

// A missing key gives an undefined value, which is no string either, so it ends as nullopt like a
// wrong kind. An empty string still counts as a text.
std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Reads the "id" and "color" of a section: the id when it is a text, the colour through hexColor with
// the field's value as the fallback.
void readSection(const QJsonObject& outfit, const QString& key, QString* id, QColor* color)
{
    const QJsonValue value = outfit.value(key);
    if (!value.isObject())
        return;
    const QJsonObject section = value.toObject();
    // Bottom and shoes pass null here because Look keeps no id for them.
    if (id) {
        if (const auto idText = text(section, QStringLiteral("id")))
            *id = *idText;
    }
    *color = hexColor(text(section, QStringLiteral("color")), *color);
}

} // namespace

Look Look::from(const QJsonObject& outfit)
{
    Look look;
    if (const auto skin = text(outfit, QStringLiteral("skin")))
        look.skin = hexColor(skin, look.skin);
    readSection(outfit, QStringLiteral("hair"), &look.hairID, &look.hair);
    readSection(outfit, QStringLiteral("top"), &look.topID, &look.top);
    readSection(outfit, QStringLiteral("bottom"), nullptr, &look.bottom);
    readSection(outfit, QStringLiteral("shoes"), nullptr, &look.shoes);

    // "face" comes before "acc": a glasses object in "acc" wins over any "eyes".
    const QJsonValue face = outfit.value(QStringLiteral("face"));
    if (face.isObject()) {
        const QJsonObject f = face.toObject();
        // Any text other than "none" turns the cheeks on; a missing or non-text value leaves the
        // default.
        if (const auto cheek = text(f, QStringLiteral("cheek")))
            look.cheek = *cheek != QStringLiteral("none");
        if (const auto eyes = text(f, QStringLiteral("eyes")))
            look.glasses = *eyes == QStringLiteral("shades");
    }
    const QJsonValue acc = outfit.value(QStringLiteral("acc"));
    if (acc.isObject()) {
        const QJsonObject a = acc.toObject();
        const QJsonValue glasses = a.value(QStringLiteral("glasses"));
        // This can only switch the glasses on: with "eyes" set to "shades", an empty object here
        // leaves them on.
        if (glasses.isObject() && !glasses.toObject().isEmpty())
            look.glasses = true;
        const QJsonValue head = a.value(QStringLiteral("head"));
        if (head.isObject()) {
            const QJsonObject h = head.toObject();
            const auto id = text(h, QStringLiteral("id"));
            // The head colour counts only together with a usable id; a colour alone leaves the
            // figure without a hat.
            if (id && !id->isEmpty()) {
                look.hatID = *id;
                look.hat = hexColor(text(h, QStringLiteral("color")), look.hat);
            }
        }
    }
    return look;
}
