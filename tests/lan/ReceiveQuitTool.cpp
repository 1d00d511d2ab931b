// Receives one link the way the desktop program does, with the program's quit on signals:
//   lan_receive_quit_tool <link>
// Prints "收好了" or the failure when the receive ends (exit code 0 or 2); a quit signal ends the run
// through the normal quit path (exit code 0). The Downloads folder is the system's ($HOME/Downloads
// under a test's home).
#include "lan/LanTransfer.h"
#include "platform/MainQueue.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 1;
    const platform::QuitSignals quitSignals;
    LanTransfer::shared().fetch(QString::fromLocal8Bit(argv[1]),
                                [](const LanTransfer::FetchResult& r) {
                                    platform::MainQueue::shared().post([r] {
                                        QTextStream(stdout)
                                            << (r.ok() ? QStringLiteral("收好了") : r.error->msg) << Qt::endl;
                                        QCoreApplication::exit(r.ok() ? 0 : 2);
                                    });
                                },
                                {});
    return QCoreApplication::exec();
}
