/*
 * Plays a web socket without a network. The factory makes a FakeWire for each connection and
 * shares it between the list in FakeSockets and the FakeWsConn it returns. Sends land in the wire,
 * while deliver() and fail() run the program's callbacks directly, before they return.
 */
#include "support/FakeWsConn.h"

#include <QJsonDocument>

namespace testsupport {

namespace {

class FakeWsConn final : public platform::WsConn {
public:
    explicit FakeWsConn(std::shared_ptr<FakeWire> wire) : wire_(std::move(wire)) {}

    void sendText(const QString& text) override
    {
        // Checked before failed: once closed, a send is dropped silently, even on a wire that has
        // failed.
        if (wire_->closed)
            return;
        if (wire_->failed) {
            if (wire_->events.sendFailed)
                wire_->events.sendFailed(QStringLiteral("连接已断开"));
            return;
        }
        wire_->sent << text;
    }

    void close() override { wire_->closed = true; }

private:
    std::shared_ptr<FakeWire> wire_;
};

} // namespace

void FakeWire::deliver(const QString& text)
{
    if (events.text)
        events.text(text);
}

void FakeWire::deliver(const QJsonObject& message)
{
    deliver(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void FakeWire::deliverBinary(const QByteArray& bytes)
{
    if (events.binary)
        events.binary(bytes);
}

void FakeWire::fail(const QString& reason)
{
    if (failed)
        return;
    // Set before the callback, so a send or a second fail() from inside it already finds the wire
    // failed.
    failed = true;
    if (events.failed)
        events.failed(reason);
}

QList<QJsonObject> FakeWire::sentObjects() const
{
    QList<QJsonObject> objects;
    for (const QString& frame : sent)
        objects << QJsonDocument::fromJson(frame.toUtf8()).object();
    return objects;
}

QStringList FakeWire::sentTypes() const
{
    QStringList types;
    for (const QJsonObject& o : sentObjects())
        types << o.value(QStringLiteral("t")).toString();
    return types;
}

platform::WsConnFactory FakeSockets::factory()
{
    // The factory holds a bare pointer to this object, which must outlive every call to it.
    return [this](const QUrl& url, platform::WsConn::Events events) -> std::unique_ptr<platform::WsConn> {
        auto wire = std::make_shared<FakeWire>();
        wire->url = url;
        wire->events = std::move(events);
        wires_.push_back(wire);
        return std::make_unique<FakeWsConn>(wire);
    };
}

} // namespace testsupport
