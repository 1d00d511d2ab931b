// How long one very large text from the server holds up the program: a "notice" of 4 and 12 MB, a
// notice of 2,000 letters each piled with 3,500 combining accents (14 MB), and a chat line of a
// million characters, each handled by the session with the bar listening (its toast
// or chat log laid out and painted) and the notice written to the log, as the running program does.
// Goal: well under a second each; the log is not rotated by them.
//
// Runs offscreen with its home folders in a temporary directory.
#include "ManualQueue.h"
#include "bar/NookBar.h"
#include "kit/DeskWindow.h"
#include "platform/MainQueue.h"
#include "platform/SettingsStore.h"
#include "session/DeskNet.h"
#include "session/Log.h"
#include "session/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString frame(const QJsonObject& message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SettingsStore store(home.path() + QStringLiteral("/settings.json"));
    Prefs::install(&store);
    ManualQueue queue;
    platform::MainQueue::install(&queue);

    DeskNet net(DeskNet::Services{
        [](const QUrl&, platform::WsConn::Events) { return std::unique_ptr<platform::WsConn>(); },
        [](const QString& line) { Log::write(line); },
        nullptr,
        nullptr,
        {}});
    // The program's own toaster writes every notice to the log.
    QObject::connect(&net, &DeskNet::toasted,
                     [](const QString& text) { Log::write(QStringLiteral("提示：") + text); });
    DeskWidget bar(net);
    bar.window()->resize(1400, 156);
    bar.window()->show();
    net.handle(frame({{"t", "welcome"}, {"me", QJsonObject{{"id", "me"}, {"name", "小满"}}}}));
    queue.run();

    struct Case {
        const char* name;
        QString frame;
    };
    const QString mb4 = QString(4 << 20, u'x');
    const QList<Case> cases = {
        {"notice of 4 MB", frame({{"t", "notice"}, {"text", mb4}})},
        {"notice of 12 MB", frame({{"t", "notice"}, {"text", QString(12 << 20, u'x')}})},
        {"notice of piled accents, 14 MB",
         frame({{"t", "notice"},
                {"text", (QStringLiteral("a") + QString(3500, QChar(0x0301))).repeated(2000)}})},
        {"chat line of 1 M characters",
         frame({{"t", "chat"},
                {"msg", QJsonObject{{"id", "c1"}, {"from", "u2"}, {"text", QString(1 << 20, u'字')}}}})},
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        net.handle(c.frame);
        queue.run();
        bar.window()->grab(); // lays out and paints the bar
        std::printf("%-30s %8.1f ms\n", c.name, double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("app.log rotated: %s\n", QFile::exists(Log::file() + QStringLiteral(".1")) ? "yes" : "no");
    platform::MainQueue::install(nullptr);
    Prefs::install(nullptr);
    return 0;
}
