#pragma once

#include "platform/WsConn.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <memory>

namespace testsupport {

// One fake connection as the test sees it: what the program sent on it, whether the program closed
// it, and the callbacks through which the test plays the server. It outlives the connection object,
// so a test can still deliver to a connection the program has already let go of (a late event).
struct FakeWire {
    QUrl url;
    QStringList sent;    // text frames, in order
    bool closed = false; // the program called close()
    bool failed = false; // the test made it fail
    platform::WsConn::Events events;

    void deliver(const QString& text);
    void deliver(const QJsonObject& message);
    void deliverBinary(const QByteArray& bytes);
    // Ends the connection with a failure (once); frames sent afterwards fail.
    void fail(const QString& reason = QStringLiteral("连接被拒绝"));

    // The sent frames read as JSON objects (an empty object for a frame that is not one).
    QList<QJsonObject> sentObjects() const;
    // The "t" of every sent frame.
    QStringList sentTypes() const;
};

// Makes fake connections and keeps the wire of each, in the order they were made.
class FakeSockets {
public:
    platform::WsConnFactory factory();
    int count() const { return int(wires_.size()); }
    FakeWire& wire(int i) { return *wires_.at(i); }
    FakeWire& last() { return *wires_.back(); }

private:
    std::vector<std::shared_ptr<FakeWire>> wires_;
};

} // namespace testsupport
