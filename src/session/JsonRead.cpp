/*
 * Searches a JSON value depth first for an identifying field whose text is too long, so that the
 * dispatcher can refuse the frame before it acts on it.
 */
#include "session/JsonRead.h"

#include <QSet>

namespace JsonRead {

namespace {

// Names are matched exactly, case included.
bool isKeyName(const QString& name)
{
    static const QSet<QString> names = {QStringLiteral("t"),    QStringLiteral("k"),  QStringLiteral("id"),
                                        QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("uid")};
    return names.contains(name);
}

} // namespace

std::optional<QString> keyOverBound(const QJsonValue& value)
{
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (std::optional<QString> over = keyOverBound(element))
                return over;
        }
        return std::nullopt;
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // UTF-16 units are at most three bytes each, so only a long text needs counting.
        const QJsonValue v = it.value();
        // The cheap test comes first: 170 units are at most 510 bytes and pass uncounted, while
        // 171 could be 513 and are converted to count.
        if (isKeyName(it.key()) && v.isString() && v.toString().size() * 3 > kMaxKeyBytes &&
            v.toString().toUtf8().size() > kMaxKeyBytes)
            return it.key();
        // Goes into nested objects and arrays; plain values return none at once.
        if (std::optional<QString> over = keyOverBound(v))
            return over;
    }
    return std::nullopt;
}

} // namespace JsonRead
