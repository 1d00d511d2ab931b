/*
 * Converts between typed messages and JSON objects that carry the kind's name under "k" beside the
 * message's own fields. encode writes the name and lets std::visit pick the put overload for the
 * fields; decode looks the name up and uses its position to pick the matching take. The name
 * table, the Kind values and the alternatives of Message therefore share one order. A reader
 * collects its values through Fields, whose done gives no message if one of them was unfit.
 */
#include "web/HelperProtocol.h"

#include <QJsonArray>
#include <array>

namespace HelperProtocol {

namespace {

// Position i names alternative i of Message, and the assertion below does not cover these texts:
// swapping two of them would still compile but change which type is read. One name too few would
// leave a null entry instead of stopping the build.
constexpr std::array<const char*, std::variant_size_v<Message>> kNames = {
    "hello",  "keys", "prepare", "open",     "reload",        "home",          "probe",
    "script", "stop", "drop",    "farewell", "log",           "badge",         "busy",
    "closed", "key",  "loaded",  "result",   "downloadBegan", "downloadEnded", "notice",
};

// The kinds are the variant's alternatives, in order.
template <std::size_t... I> constexpr bool kindsInOrder(std::index_sequence<I...>)
{
    return ((std::variant_alternative_t<I, Message>::kind == Kind(I)) && ...);
}
// kindOf casts the variant's index straight to Kind, which is right only while this holds.
static_assert(kindsInOrder(std::make_index_sequence<std::variant_size_v<Message>>()),
              "Message lists its alternatives in the order of Kind");

// The kind shares the object with the message's fields, so no field may use this key: put would
// overwrite the name.
const QString kKind = QStringLiteral("k");

// Reads the fields of one object; any field missing or of another type spoils the whole message.
class Fields {
public:
    explicit Fields(const QJsonObject& object) : object_(object) {}

    QString text(const char* key) { return optionalText(key, false).value_or(QString()); }
    // mayLack excuses only an absent key. A JSON null is present and not a string, so it spoils
    // the message even for an optional field.
    std::optional<QString> optionalText(const char* key, bool mayLack = true)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() && mayLack)
            return std::nullopt;
        if (!value.isString()) {
            ok_ = false;
            return std::nullopt;
        }
        return value.toString();
    }
    qint64 number(const char* key)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        const qint64 n = value.toInteger(0);
        // toInteger gives the default for anything that is no whole number within range.
        if (!value.isDouble() || (n == 0 && value.toDouble() != 0)) {
            ok_ = false;
            return 0;
        }
        return n;
    }
    bool flag(const char* key)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (!value.isBool())
            ok_ = false;
        return value.toBool();
    }
    // An empty array is a valid list, but a single item that is not a string spoils the message
    // and drops the items already read.
    QStringList texts(const char* key, bool mayLack = false)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() && mayLack)
            return {};
        QStringList out;
        if (!value.isArray()) {
            ok_ = false;
            return out;
        }
        const QJsonArray items = value.toArray();
        for (const auto& item : items) {
            if (!item.isString()) {
                ok_ = false;
                return {};
            }
            out << item.toString();
        }
        return out;
    }
    // Call this after the last read, since it judges only the fields read so far. The placeholder
    // values that failed reads returned are discarded here with the message.
    template <class T> std::optional<Message> done(T message) const
    {
        if (!ok_)
            return std::nullopt;
        return Message(std::move(message));
    }

private:
    // Held by reference, so the object must outlive the reader.
    const QJsonObject& object_;
    // Goes from true to false once and is never set back, so a later good field cannot hide an
    // earlier bad one.
    bool ok_ = true;
};

// ---- Writing, one function per message ----

void put(QJsonObject& o, const Hello& m)
{
    // The keys written by a put must match those its take reads; here the member version travels
    // as "protocol".
    o.insert(QStringLiteral("protocol"), m.version);
    o.insert(QStringLiteral("server"), m.server);
    o.insert(QStringLiteral("keys"), QJsonArray::fromStringList(m.keys));
}
void put(QJsonObject& o, const Keys& m)
{
    o.insert(QStringLiteral("keys"), QJsonArray::fromStringList(m.keys));
}
template <Kind K> void put(QJsonObject& o, const WindowRequest<K>& m)
{
    o.insert(QStringLiteral("server"), m.server);
    o.insert(QStringLiteral("serial"), m.serial);
}
void put(QJsonObject& o, const Probe& m)
{
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("url"), m.url);
}
void put(QJsonObject& o, const Script& m)
{
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("call"), m.call);
    o.insert(QStringLiteral("code"), m.code);
}
template <Kind K> void put(QJsonObject& o, const PageRequest<K>& m)
{
    o.insert(QStringLiteral("id"), m.id);
}
void put(QJsonObject& o, const Farewell& m)
{
    o.insert(QStringLiteral("reason"), m.reason);
}
void put(QJsonObject& o, const LogLine& m)
{
    o.insert(QStringLiteral("line"), m.line);
}
// A missing label is left out, not written as null, because optionalText refuses null. An empty
// label is written, so the two stay distinct.
void put(QJsonObject& o, const Badge& m)
{
    if (m.label)
        o.insert(QStringLiteral("label"), *m.label);
}
void put(QJsonObject& o, const Busy& m)
{
    o.insert(QStringLiteral("on"), m.on);
    o.insert(QStringLiteral("serial"), m.serial);
}
// Has nothing to write, but std::visit needs an overload for every alternative.
void put(QJsonObject&, const Closed&) {}
void put(QJsonObject& o, const Shortcut& m)
{
    o.insert(QStringLiteral("index"), m.index);
}
void put(QJsonObject& o, const Loaded& m)
{
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("ok"), m.ok);
    o.insert(QStringLiteral("url"), m.url);
}
void put(QJsonObject& o, const Result& m)
{
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("call"), m.call);
    if (m.text)
        o.insert(QStringLiteral("text"), *m.text);
}
void put(QJsonObject& o, const DownloadBegan& m)
{
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("staging"), m.stagingName);
    o.insert(QStringLiteral("name"), m.name);
}
void put(QJsonObject& o, const DownloadEnded& m)
{
    o.insert(QStringLiteral("id"), m.id);
}
void put(QJsonObject& o, const Notice& m)
{
    o.insert(QStringLiteral("text"), m.text);
}

// ---- Reading, one function per kind ----

template <class T> std::optional<Message> take(Fields& f);

// Only "protocol" is required. Without "server" or "keys" the message still decodes, with an empty
// text or list, but a wrong type in either one still spoils it.
template <> std::optional<Message> take<Hello>(Fields& f)
{
    Hello m;
    m.version = f.number("protocol");
    m.server = f.optionalText("server").value_or(QString());
    m.keys = f.texts("keys", true);
    return f.done(m);
}
template <> std::optional<Message> take<Keys>(Fields& f)
{
    // The argument is built before the body of done runs, so the read has already set ok_ when it
    // is tested. The other one-line readers rely on this too.
    return f.done(Keys{f.texts("keys")});
}
// Serves the four kinds that carry a server and a serial; T decides which alternative the result
// holds.
template <class T> std::optional<Message> takeWindowRequest(Fields& f)
{
    T m;
    m.server = f.text("server");
    m.serial = f.number("serial");
    return f.done(m);
}
template <> std::optional<Message> take<Prepare>(Fields& f)
{
    return takeWindowRequest<Prepare>(f);
}
template <> std::optional<Message> take<Open>(Fields& f)
{
    return takeWindowRequest<Open>(f);
}
template <> std::optional<Message> take<Reload>(Fields& f)
{
    return takeWindowRequest<Reload>(f);
}
template <> std::optional<Message> take<Home>(Fields& f)
{
    return takeWindowRequest<Home>(f);
}
template <> std::optional<Message> take<Probe>(Fields& f)
{
    Probe m;
    m.id = f.number("id");
    m.url = f.text("url");
    return f.done(m);
}
template <> std::optional<Message> take<Script>(Fields& f)
{
    Script m;
    m.id = f.number("id");
    m.call = f.number("call");
    m.code = f.text("code");
    return f.done(m);
}
template <> std::optional<Message> take<StopPage>(Fields& f)
{
    return f.done(StopPage{f.number("id")});
}
template <> std::optional<Message> take<DropPage>(Fields& f)
{
    return f.done(DropPage{f.number("id")});
}
template <> std::optional<Message> take<Farewell>(Fields& f)
{
    return f.done(Farewell{f.text("reason")});
}
template <> std::optional<Message> take<LogLine>(Fields& f)
{
    return f.done(LogLine{f.text("line")});
}
template <> std::optional<Message> take<Badge>(Fields& f)
{
    return f.done(Badge{f.optionalText("label")});
}
template <> std::optional<Message> take<Busy>(Fields& f)
{
    Busy m;
    m.on = f.flag("on");
    m.serial = f.number("serial");
    return f.done(m);
}
// Reads no field, so this always succeeds and extra fields in the object go unnoticed.
template <> std::optional<Message> take<Closed>(Fields& f)
{
    return f.done(Closed{});
}
template <> std::optional<Message> take<Shortcut>(Fields& f)
{
    return f.done(Shortcut{f.number("index")});
}
template <> std::optional<Message> take<Loaded>(Fields& f)
{
    Loaded m;
    m.id = f.number("id");
    m.ok = f.flag("ok");
    m.url = f.text("url");
    return f.done(m);
}
template <> std::optional<Message> take<Result>(Fields& f)
{
    Result m;
    m.id = f.number("id");
    m.call = f.number("call");
    m.text = f.optionalText("text");
    return f.done(m);
}
template <> std::optional<Message> take<DownloadBegan>(Fields& f)
{
    DownloadBegan m;
    m.id = f.number("id");
    m.stagingName = f.text("staging");
    m.name = f.text("name");
    return f.done(m);
}
template <> std::optional<Message> take<DownloadEnded>(Fields& f)
{
    return f.done(DownloadEnded{f.number("id")});
}
template <> std::optional<Message> take<Notice>(Fields& f)
{
    return f.done(Notice{f.text("text")});
}

// Turns a run-time index into a compile-time type through a table with one take per alternative,
// in variant order. A new alternative needs its own take specialisation, or the program does not
// link.
template <std::size_t... I>
std::optional<Message> takeKind(std::size_t index, Fields& f, std::index_sequence<I...>)
{
    using Taker = std::optional<Message> (*)(Fields&);
    static constexpr std::array<Taker, sizeof...(I)> takers = {
        &take<std::variant_alternative_t<I, Message>>...};
    // at throws when the index is out of range; decode passes a position in kNames, which has the
    // same length as this table.
    return takers.at(index)(f);
}

} // namespace

Kind kindOf(const Message& message)
{
    return Kind(message.index());
}

QString nameOf(Kind kind)
{
    return QLatin1String(kNames.at(std::size_t(kind)));
}

QJsonObject encode(const Message& message)
{
    QJsonObject object{{kKind, nameOf(kindOf(message))}};
    std::visit([&object](const auto& m) { put(object, m); }, message);
    return object;
}

std::optional<Message> decode(const QJsonObject& object)
{
    const QJsonValue kind = object.value(kKind);
    if (!kind.isString())
        return std::nullopt;
    const QString name = kind.toString();
    // Names match exactly, including case. "open" is found at i = 3, so the fields are read as
    // alternative 3. A match settles the result: if its fields are unfit, the answer is none and
    // no other kind is tried.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames.at(i))) {
            Fields fields(object);
            return takeKind(i, fields, std::make_index_sequence<std::variant_size_v<Message>>());
        }
    }
    return std::nullopt;
}

} // namespace HelperProtocol
