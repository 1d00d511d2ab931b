// Quits on signals the way the program does, with a clean-up that takes 30 s (as when it waits for an
// office tool): prints "ready", then "收到 <signal>" when a quit signal came; exits 0 after the clean-up.
//   quit_signals_tool [PARTIAL]
// With PARTIAL, the clean-up comes after the signals' watch is gone, as that of an object that lives
// until the process ends: it makes the file PARTIAL, remembered as a partial file, prints "cleaning" once
// the watch is gone and removes the file at the end of the clean-up.
#include "platform/PartialFiles.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <cstdio>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString partial = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int ticket = -1;
    if (!partial.isEmpty()) {
        ticket = platform::rememberPartialFile(partial);
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }
    int code = 0;
    {
        const platform::QuitSignals quitSignals;
        QObject::connect(&quitSignals, &platform::QuitSignals::caught, [](const QString& name) {
            std::printf("收到 %s\n", name.toUtf8().constData());
            std::fflush(stdout);
        });
        if (partial.isEmpty())
            QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QThread::sleep(30); });
        say("ready");
        code = QCoreApplication::exec();
    }
    if (!partial.isEmpty()) {
        say("cleaning");
        QThread::sleep(30);
        QFile::remove(partial);
        platform::forgetPartialFile(ticket);
    }
    return code;
}
