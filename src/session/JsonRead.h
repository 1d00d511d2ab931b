#pragma once

#include "platform/TextRules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <utility>

// Reading fields of the server's JSON objects: a key whose value has another type counts as absent.
namespace JsonRead {

// A text field to show or log, made fit by platform::displayText: far more than any label, toast, row
// or bubble shows, and little enough that one message cannot stall the layout or fill the log.
inline QString text(const QJsonObject& o, const QString& key, const QString& fallback = {})
{
    const QJsonValue v = o.value(key);
    return v.isString() ? platform::displayText(v.toString()) : fallback;
}

// The fields that name things rather than show them: message types, kinds, and the ids of people,
// lines and letters. They are compared, so they are never cut: a frame that carries one longer than
// kMaxKeyBytes (in UTF-8) anywhere in it is refused whole (keyOverBound names it).
constexpr qsizetype kMaxKeyBytes = 512;
inline QString key(const QJsonObject& o, const QString& name, const QString& fallback = {})
{
    const QJsonValue v = o.value(name);
    return v.isString() ? v.toString() : fallback;
}
// The first field name, anywhere in the value, whose text is longer than kMaxKeyBytes; none when all
// fit.
std::optional<QString> keyOverBound(const QJsonValue& value);

// A text field as sent, for the values that must not change (the login token).
inline QString wholeText(const QJsonObject& o, const QString& name)
{
    return key(o, name);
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
    QJsonArray array = value.toArray();
    for (const QJsonValue element : std::as_const(array)) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

} // namespace JsonRead
