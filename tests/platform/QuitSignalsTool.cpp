// Quits on signals the way the program does, with a clean-up that takes 30 s (as when it waits for an
// office tool): prints "ready", then "收到 <signal>" when a quit signal came; exits 0 after the clean-up.
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const platform::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &platform::QuitSignals::caught, [](const QString& name) {
        std::printf("收到 %s\n", name.toUtf8().constData());
        std::fflush(stdout);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QThread::sleep(30); });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
