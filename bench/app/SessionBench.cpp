// How long the session takes to apply what the server sends: a welcome of 2,000 people and 1,000
// chat lines (goal: under 50 ms, parsing included), then 10,000 mixed messages. Notifications are
// collected and run after each step, as the main queue would; the log goes nowhere, so the numbers
// are the session's own work.
#include "ManualQueue.h"
#include "platform/MainQueue.h"
#include "platform/SettingsStore.h"
#include "session/DeskNet.h"
#include "session/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// Times DeskNet on generated JSON frames. Bench builds a session whose connector returns no
// socket, so the frames from welcomeFrame and mixedFrames go straight into handle(), each followed
// by queue.run() so that what the session posted counts as its work. Frames are built before the
// loop, which keeps the cost of making them out of the figures. Each benchmark adds up its own
// steady_clock time and turns it into counters after the loop, when the iteration count to divide
// by is final.
constexpr double kWelcomeGoalMs = 50.0;

// A session with its preferences in a temporary folder and no socket.
struct Bench {
    // Declared before store, whose initialiser reads dir.path(); members are destroyed in reverse
    // order, so the folder also outlives the store that points into it.
    QTemporaryDir dir;
    platform::SettingsStore store{dir.path() + QStringLiteral("/settings.json")};
    ManualQueue queue;
    std::unique_ptr<DeskNet> net;
    int notes = 0;

    Bench()
    {
        // Both are installed before the session is made, so its constructor already runs with this
        // queue and these preferences in place.
        Prefs::install(&store);
        platform::MainQueue::install(&queue);
        net = std::make_unique<DeskNet>(DeskNet::Services{
            [](const QUrl&, const platform::WsConn::Events&) { return std::unique_ptr<platform::WsConn>(); },
            [](const QString&) {},
            nullptr,
            nullptr,
            {}});
        // The lambda holds this, so a Bench must stay where it was built.
        QObject::connect(net.get(), &DeskNet::changed, [this] { ++notes; });
    }
    ~Bench()
    {
        // The session goes first, while the queue and the store are still installed; then the two
        // global pointers are cleared, before the members they point to are destroyed.
        net.reset();
        platform::MainQueue::install(nullptr);
        Prefs::install(nullptr);
    }
};

// Everything that varies follows from i, so each run gets the same crowd. Person 0 is at the desk,
// away and wears a cap; person 1 is in town with an empty act and an empty hat.
QJsonObject personJson(int i)
{
    return QJsonObject{
        {"id", QStringLiteral("u%1").arg(i)},
        {"name", QStringLiteral("镇民%1").arg(i)},
        {"at", i % 3 ? "town" : "desk"},
        {"act", i % 7 ? "" : "away"},
        {"note", QStringLiteral("今天也要开心 %1").arg(i)},
        {"coins", i * 3},
        {"uid", QString::number(100000 + i)},
        {"outfit", QJsonObject{{"skin", "#f1c9a5"},
                               {"hair", "#3b2a20"},
                               {"hairStyle", "bun"},
                               {"top", "#8b2f2f"},
                               {"bottom", "#2f3b5c"},
                               {"hat", i % 5 ? "" : "cap"},
                               {"acc", "glasses"}}},
    };
}

// people must be above zero, since speakers are picked with i % people. With 2,000 people and
// 1,000 lines the speakers are u0 to u999, all among the listed players.
QString welcomeFrame(int people, int lines)
{
    QJsonArray players;
    for (int i = 0; i < people; ++i)
        players << personJson(i);
    QJsonArray chat;
    for (int i = 0; i < lines; ++i)
        chat << QJsonObject{{"id", QStringLiteral("c%1").arg(i)},
                            {"from", QStringLiteral("u%1").arg(i % people)},
                            {"name", QStringLiteral("镇民%1").arg(i % people)},
                            {"text", QStringLiteral("第 %1 句：晚上一起去河边散步吗？").arg(i)},
                            {"at", 1.7e12 + i * 1000.0}};
    QJsonArray friends;
    // Friends are u0, u7 and so on up to u343 (49 * 7), so all fifty are listed players once there
    // are at least 344 people.
    for (int i = 0; i < 50; ++i)
        friends << QJsonObject{{"id", QStringLiteral("u%1").arg(i * 7)}, {"name", "朋友"}, {"uid", "100000"}};
    // Gives the user the id u100000, outside the players' u0 to u1999, so the user is not a
    // duplicate of a listed player.
    QJsonObject me = personJson(100000);
    me.insert("friends", friends);
    const QJsonObject welcome{
        {"t", "welcome"}, {"me", me}, {"token", "tok"}, {"players", players}, {"chat", chat}};
    return QString::fromUtf8(QJsonDocument(welcome).toJson(QJsonDocument::Compact));
}

// Cycles through eight slots, two of them chat: 10,000 frames give 2,500 chat lines and 1,250 of
// each other kind. Chat ids start with m, so none repeats a c id from the welcome, and their times
// from 1.8e12 on lie after the welcome's last, 1.7e12 + 999,000.
QStringList mixedFrames(int count, int people)
{
    QStringList frames;
    for (int i = 0; i < count; ++i) {
        QJsonObject m;
        switch (i % 8) {
        case 0:
        case 1:
            m = {{"t", "chat"},
                 {"msg", QJsonObject{{"id", QStringLiteral("m%1").arg(i)},
                                     {"from", QStringLiteral("u%1").arg(i % people)},
                                     {"name", "镇民"},
                                     {"text", "来了来了"},
                                     {"at", 1.8e12 + i}}}};
            break;
        case 2:
            m = {{"t", "pupd"}, {"p", personJson(i % people)}};
            break;
        case 3:
            m = {{"t", "pmove"}, {"id", QStringLiteral("u%1").arg(i % people)}};
            break;
        case 4:
            m = {{"t", "pleave"}, {"id", QStringLiteral("u%1").arg(i % people)}};
            break;
        case 5:
            m = {{"t", "pjoin"}, {"p", personJson(i % people)}};
            break;
        case 6:
            // i is 6, 14, 22 and so on here, so i % 40 takes just five values (6, 14, 22, 30, 38):
            // 10,000 frames hold 250 whispers from each of five senders.
            m = {{"t", "dwhisper"},
                 {"from", QStringLiteral("u%1").arg(i % 40)},
                 {"fromName", "镇民"},
                 {"text", QStringLiteral("悄悄话 %1").arg(i)},
                 {"at", 1.8e12 + i * 3000.0}};
            break;
        default:
            m = {{"t", "notice"}, {"text", "今晚八点河边放灯"}};
            break;
        }
        frames << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact));
    }
    return frames;
}

// Call it after the loop, since it divides by iterations(). 100 ms over 4 iterations is 25 ms
// each, which is 0.5 of a 50 ms goal; above 1 the goal is missed.
void reportAgainstGoal(benchmark::State& state, double totalMs, double goalMs)
{
    const double perIteration = totalMs / double(state.iterations());
    state.counters["ms"] = perIteration;
    state.counters["goal_ms"] = goalMs;
    state.counters["of_goal"] = perIteration / goalMs;
}

void WelcomeOf2000PeopleAnd1000Lines(benchmark::State& state)
{
    Bench bench;
    const QString frame = welcomeFrame(2000, 1000);
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // From the second iteration on, the welcome is applied to a session that has already
        // handled it.
        bench.net->handle(frame);
        bench.queue.run();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(bench.net->online.size());
    }
    // Checked after the loop, so it catches a welcome that was ignored as well as repeated ones
    // that pile up instead of replacing each other.
    if (bench.net->online.size() != 2000 || bench.net->world.size() != 1000)
        state.SkipWithError("the welcome was not applied");
    // A QString's size counts UTF-16 units, while the Chinese characters take three bytes each in
    // UTF-8, so the encoded bytes are counted.
    state.counters["frame_kib"] = double(frame.toUtf8().size()) / 1024.0;
    reportAgainstGoal(state, totalMs, kWelcomeGoalMs);
}
BENCHMARK(WelcomeOf2000PeopleAnd1000Lines)->Unit(benchmark::kMillisecond);

void TenThousandMixedMessagesAfterTheWelcome(benchmark::State& state)
{
    Bench bench;
    const QString welcome = welcomeFrame(2000, 1000);
    const QStringList frames = mixedFrames(10000, 2000);
    double totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // All iterations share one session, so dms is emptied and the welcome handled again before
        // each pass, with the library's clock paused and before start is read.
        bench.net->dms.clear();
        bench.net->handle(welcome);
        bench.queue.run();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const QString& frame : frames) {
            bench.net->handle(frame);
            // Run after each frame, so posted work does not gather over the 10,000 messages.
            bench.queue.run();
        }
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(bench.net->world.size());
    }
    // 200 ms for a pass of 10,000 frames comes to 20 us a message.
    state.counters["us_per_message"] = totalMs * 1000.0 / double(state.iterations()) / frames.size();
    state.counters["ms"] = totalMs / double(state.iterations());
}
BENCHMARK(TenThousandMixedMessagesAfterTheWelcome)->Unit(benchmark::kMillisecond);

} // namespace
