#include "app/DeskApp.h"
#include "app/SessionWiring.h"
#include "platform/PartialFiles.h"
#include "platform/ProgramSetup.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "platform/WindowHints.h"
#include "session/Config.h"
#include "session/DeskNet.h"
#include "session/Log.h"

#include <QApplication>
#include <optional>
#include <unistd.h>

namespace {

// The URL the program was started with (the desktop hands a town link over as an argument).
std::optional<QString> startUrl(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a.startsWith(u'-'))
            continue;
        if (!Config::strictUrl(a).scheme().isEmpty())
            return a;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything (Qt included) reaches for the session bus.
    platform::avoidSessionBusAutolaunch();
    // Frameless windows can only be placed where the program wants them on X11; under Wayland the
    // program runs through XWayland.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The web engine (in the web helper, which inherits the environment) cannot sandbox its page
    // processes for root and would end instead; as root it runs them unsandboxed, and the log says so.
    const bool root = geteuid() == 0;
    if (root)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    platform::askDesktopEarly();     // answered while the rest of the start-up runs
    platform::startDrawingHelpers(); // ready before the ball's first picture
    platform::setUpApplication(Config::version());

    const std::optional<QString> url = startUrl(QApplication::arguments());
    platform::SingleInstance instance;
    if (!instance.claim(url))
        return 0; // the running copy has the URL now

    // Logout, shutdown and Ctrl-C end the run as the quit command does, so partial files are removed.
    const platform::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &platform::QuitSignals::caught, &app, [](const QString& name) {
        Log::write(QStringLiteral("收到 ") + name + QStringLiteral("，退出"));
    });

    DeskApp::Services services = DeskApp::Services::desktop();
    services.afterBall = [root] {
        wireSession();
        // What no running copy is still writing in the Downloads folder was left half-written by a run
        // that ended without cleaning up.
        platform::removeStalePartialsInBackground([](int n) {
            if (n > 0)
                Log::write(QStringLiteral("清掉了上次没写完的下载 %1 个").arg(n));
        });
        // So do the hidden outputs and the temporary folders of document tools that did not finish.
        platform::removeStaleOfficeLeftoversInBackground([](int n) {
            if (n > 0)
                Log::write(QStringLiteral("清掉了上次没做完的文档工具留下的临时文件 %1 个").arg(n));
        });
        if (root)
            Log::write(QStringLiteral("以 root 身份运行：网页进程没有沙箱保护，建议用普通用户运行"));
    };
    DeskApp desk(DeskNet::shared(), std::move(services));
    QObject::connect(&instance, &platform::SingleInstance::urlReceived, &desk, &DeskApp::urlOpened);
    QObject::connect(&instance, &platform::SingleInstance::startedAgain, &desk, &DeskApp::startedAgain);
    if (url)
        desk.urlOpened(*url);
    desk.launch();
    return app.exec();
}
