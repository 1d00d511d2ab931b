#pragma once

#include "platform/TextRules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Reading fields of the server's JSON objects: a key whose value has another type counts as absent.
namespace JsonRead {

// The most characters kept of a text the server sends: far more than any label, toast, row or bubble
// shows, and little enough that one message cannot stall the layout or fill the log.
constexpr int kMaxTextCharacters = 2000;

// A text field, cut to kMaxTextCharacters.
inline QString text(const QJsonObject& o, const QString& key, const QString& fallback = {})
{
    const QJsonValue v = o.value(key);
    return v.isString() ? platform::firstCharacters(v.toString(), kMaxTextCharacters) : fallback;
}

// A text field as sent, for the values that must not change (the login token).
inline QString wholeText(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

inline bool boolean(const QJsonObject& o, const QString& key, bool fallback = false)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

inline std::optional<double> number(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// A JSON array whose elements are all objects; anything else counts as absent.
inline std::optional<QJsonArray> objectList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

} // namespace JsonRead
