// townsim: the development town server as a program, for trying the desktop program by hand and for
// end-to-end tests. Listens on 127.0.0.1 only.
//
//   townsim [--port N]     (default 8787)
//
// Accounts: "demo" / "demo123" (小满) and "guest" / "guest123" (阿竹), friends of each other; two
// residents are always online. Prints one line with the address once it listens.
#include "support/TownServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("townsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("青苔坞 development town server (127.0.0.1 only)"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringList{QStringLiteral("p"), QStringLiteral("port")},
                                        QStringLiteral("Port to listen on (default 8787)."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "townsim: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    testsupport::TownServer town{quint16(port)};
    if (!town.isListening()) {
        std::fprintf(stderr, "townsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    auto& demo = town.addAccount(QStringLiteral("demo"), QStringLiteral("demo123"), QStringLiteral("小满"));
    auto& guest =
        town.addAccount(QStringLiteral("guest"), QStringLiteral("guest123"), QStringLiteral("阿竹"));
    demo.friends.insert(guest.id);
    guest.friends.insert(demo.id);
    demo.mail.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("welcome-letter")},
                                 {QStringLiteral("k"), QStringLiteral("letter")},
                                 {QStringLiteral("fromName"), QStringLiteral("小镇")},
                                 {QStringLiteral("title"), QStringLiteral("欢迎来到青苔坞")},
                                 {QStringLiteral("at"), 1.7e12}});
    town.addResident(QStringLiteral("青禾"));
    town.addResident(QStringLiteral("老周"));

    std::printf("townsim: listening on %s\n", qPrintable(town.base()));
    std::fflush(stdout);
    return app.exec();
}
