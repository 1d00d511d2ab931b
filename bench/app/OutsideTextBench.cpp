// How long one very large text from the server holds up the program: a "notice" of 4 and 12 MB, a
// notice of 2,000 letters each piled with 3,500 combining accents (14 MB), and a chat line of a
// million characters, each handled by the session with the bar listening (its toast
// or chat log laid out and painted) and the notice written to the log, as the running program does.
// Goal: well under a second each; the log is not rotated by them. Then notices of a thousand colour
// emoji (flags, skin-toned, keycaps): every frame of them within 50 ms of the main thread.
//
// Runs offscreen with its home folders in a temporary directory.
#include "ManualQueue.h"
#include "bar/BarNotices.h"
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
#include <QThread>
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
        [](const QUrl&, const platform::WsConn::Events&) { return std::unique_ptr<platform::WsConn>(); },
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

    // Notices of a thousand colour emoji, inside the display bound: each costs the main thread at most
    // 50 ms in any frame, the first (the notice handled, the toast made and the bar painted) and the
    // later ones (the bar painted again with the toast's text). The toast's text is drawn on a worker;
    // how long it took to arrive is printed beside.
    const auto emoji = [](std::initializer_list<char32_t> cps) { return QString::fromUcs4(std::data(cps), qsizetype(cps.size())); };
    QString flags;
    QString toned;
    QString keycaps;
    for (int i = 0; i < 1000; ++i) {
        // Flags of different countries, hands in each skin tone, the keycaps 0 to 9.
        flags += emoji({char32_t(0x1F1E6 + i % 26), char32_t(0x1F1E6 + (i / 26) % 26)});
        toned += emoji({char32_t(0x1F44D + i % 3), char32_t(0x1F3FB + i % 5)});
        keycaps += emoji({char32_t(u'0' + i % 10), 0xFE0F, 0x20E3});
    }
    const QList<std::pair<const char*, QString>> notices = {
        {"notice of 1,000 flags", flags},
        {"notice of 1,000 skin-toned emoji", toned},
        {"notice of 1,000 keycaps", keycaps},
    };
    std::printf("%-34s %12s %12s %14s  (goal: each frame <= 50 ms)\n", "", "first frame", "later frame",
                "text ready in");
    for (const auto& [name, text] : notices) {
        QElapsedTimer clock;
        clock.start();
        net.handle(frame({{"t", "notice"}, {"text", text}}));
        queue.run();
        bar.window()->grab();
        const double first = double(clock.nsecsElapsed()) / 1e6;
        const auto* toast = bar.window()->findChild<Toast*>();
        // The text's picture is made on a worker and handed over through the main queue.
        while (toast && !toast->pictureReady()) {
            QThread::msleep(1);
            queue.run();
        }
        const double ready = double(clock.nsecsElapsed()) / 1e6;
        double later = 0;
        for (int i = 0; i < 3; ++i) {
            clock.restart();
            bar.window()->grab();
            later = std::max(later, double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("%-34s %9.1f ms %9.1f ms %11.1f ms\n", name, first, later, ready);
    }
    platform::MainQueue::install(nullptr);
    Prefs::install(nullptr);
    return 0;
}
