#pragma once

#include "platform/SoundPlayer.h"
#include "platform/TextRules.h"
#include "session/Config.h"
#include "session/DeskNet.h"
#include "session/TokenStore.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWsConn.h"
#include "session/SessionEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

// A token store that remembers what the session asked of it and answers when the test says so.
struct RecordingTokens final : TokenStore {
    QList<Answer> asked;
    QStringList saved;
    int clears = 0;
    void token(Answer answer) override { asked << std::move(answer); }
    void save(const QString& token) override { saved << token; }
    void clear() override { ++clears; }
};

struct RecordingSound final : platform::SoundPlayer {
    QStringList played;
    void play(const QString& name) override { played << name; }
};

// A session on fake sockets, a virtual-time main queue and a fresh preference store, with one
// observer and one toaster that count what reaches the views.
class SessionTest : public ::testing::Test {
protected:
    testsupport::FakeMainQueue queue;
    testsupport::ScopedPrefs prefs;
    testsupport::FakeSockets sockets;
    RecordingTokens tokens;
    RecordingSound sound;
    QStringList logs;
    QList<DeskNet::Person> whisperWindows;
    int notes = 0;
    QStringList toasts;
    std::unique_ptr<DeskNet> net;

    void SetUp() override
    {
        Config::setServerString(QStringLiteral("http://127.0.0.1:8787/"));
        net = makeSession();
    }

    std::unique_ptr<DeskNet> makeSession()
    {
        auto session = std::make_unique<DeskNet>(DeskNet::Services{
            sockets.factory(),
            [this](const QString& line) { logs << line; },
            &tokens,
            &sound,
            [this](const DeskNet::Person& p) { whisperWindows << p; },
        });
        QObject::connect(session.get(), &DeskNet::changed, [this] { ++notes; });
        QObject::connect(session.get(), &DeskNet::toasted, [this](const QString& t) { toasts << t; });
        return session;
    }

    // Starts a session and runs what it queued; the wire of its socket.
    testsupport::FakeWire& open(std::optional<QString> token = QStringLiteral("tok"))
    {
        net->start(std::move(token));
        queue.runReady();
        return sockets.last();
    }

    // The server sends a message; everything it causes runs.
    void receive(const QJsonObject& message)
    {
        sockets.last().deliver(message);
        queue.runReady();
    }
    void receive(const QString& frame)
    {
        sockets.last().deliver(frame);
        queue.runReady();
    }

    // Counters back to zero, so a test can look at one step alone.
    void resetCounts()
    {
        notes = 0;
        toasts.clear();
        logs.clear();
    }

    int logCount(const QString& line) const { return int(logs.count(line)); }
    bool logged(const QString& prefix) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }

    static DeskNet::Person who(const QString& id, const QString& name)
    {
        DeskNet::Person p;
        p.id = id;
        p.name = name;
        return p;
    }
    static QJsonObject person(const QString& id, const QString& name)
    {
        return QJsonObject{{"id", id}, {"name", name}};
    }
    static QJsonObject welcome(const QJsonArray& players = {}, const QJsonValue& chat = QJsonValue::Undefined,
                               const QString& token = QStringLiteral("tok"))
    {
        QJsonObject m{{"t", "welcome"},
                      {"me", QJsonObject{{"id", "me1"}, {"name", "小满"}}},
                      {"token", token},
                      {"players", players}};
        if (!chat.isUndefined())
            m.insert("chat", chat);
        return m;
    }
};
