// orlozell-web: the web engine's process of the program. The program (orlozell) starts it when the
// web is needed, with "--link=N", N being the descriptor of its end of a connected local socket, and
// it serves the program on that link (WebHost) until the program closes the link or goes away. Like
// the program it ends cleanly on SIGTERM, SIGINT and SIGHUP, removing what it had half downloaded.
// The program keeps the log, the badge and the settings; this process only tells it.
#include "platform/ProgramSetup.h"
#include "platform/QuitSignals.h"
#include "platform/SettingsStore.h"
#include "platform/WebProfile.h"
#include "session/Config.h"
#include "session/Log.h"
#include "session/Prefs.h"
#include "web/WebHost.h"
#include "web/WebLink.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// A helper still ending lets go of the web profile within this time (the program stops it after
// WebHelper::kEndMs).
constexpr double kProfileWaitSeconds = 20;

std::optional<int> linkArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--link=", 7) == 0) {
            char* end = nullptr;
            const long fd = std::strtol(argv[i] + 7, &end, 10);
            if (end != argv[i] + 7 && *end == '\0' && fd >= 0 && fd < 1024)
                return int(fd);
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<int> fd = linkArgument(argc, argv);
    if (!fd) {
        std::fprintf(stderr, "orlozell-web: the web part of orlozell, started by it (--link=N)\n");
        return 2;
    }
    // The engine draws into OpenGL contexts shared with Qt's own, which must be asked for before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Closing the web window hides it; the program says when this process ends.
    platform::setUpApplication(Config::version());

    WebLink link(*fd);
    if (!link.isOpen())
        return 2;
    QObject::connect(&link, &WebLink::closed, &app, [] { QCoreApplication::exit(0); });
    // The settings file is the program's; the server address arrives with each request.
    const QTemporaryDir prefsDir;
    platform::SettingsStore prefs(prefsDir.path() + QStringLiteral("/settings.json"));
    Prefs::install(&prefs);
    const platform::QuitSignals quitSignals;
    WebHost host(link);
    QObject::connect(&host, &WebHost::saidFarewell, &app, [] { QCoreApplication::exit(1); });
    if (!platform::holdWebProfile(kProfileWaitSeconds)) {
        // Said before the end, so the program's log and the user learn why.
        host.farewell(QStringLiteral("网页助手等不到网页资料夹空出来，这次不开"));
        return 1;
    }
    const int rc = QApplication::exec();
    Prefs::install(nullptr);
    return rc;
}
