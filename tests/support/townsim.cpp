// townsim: the development town server as a program, for trying the desktop program by hand and for
// end-to-end tests. Listens on 127.0.0.1 only.
//
//   townsim [--port N] [--residents N]     (defaults 8787 and 2)
//
// Accounts: "demo" / "demo123" (小满) and "guest" / "guest123" (阿竹), friends of each other; the
// residents (two unless asked for more) are always online. Prints one line with the address once it
// listens.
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
    const QCommandLineOption residentsOption(QStringList{QStringLiteral("r"), QStringLiteral("residents")},
                                             QStringLiteral("People always online (default 2)."),
                                             QStringLiteral("count"), QStringLiteral("2"));
    parser.addOption(residentsOption);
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
    bool countOk = false;
    const int residents = parser.value(residentsOption).toInt(&countOk);
    if (!countOk || residents < 0 || residents > 1000) {
        std::fprintf(stderr, "townsim: not a number of residents: %s\n",
                     qPrintable(parser.value(residentsOption)));
        return 2;
    }
    const QStringList names{QStringLiteral("青禾"), QStringLiteral("老周"), QStringLiteral("小鹿"),
                            QStringLiteral("阿福"), QStringLiteral("Momo"), QStringLiteral("云朵"),
                            QStringLiteral("石头"), QStringLiteral("Kiki"), QStringLiteral("豆豆")};
    for (int i = 0; i < residents; ++i)
        town.addResident(i < names.size() ? names.at(i)
                                          : names.at(i % names.size()) + QString::number(i / names.size()));

    std::printf("townsim: listening on %s\n", qPrintable(town.base()));
    std::fflush(stdout);
    return app.exec();
}
