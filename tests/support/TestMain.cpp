// Every test process runs with HOME and the XDG folders in a fresh temporary directory, so nothing a
// test writes (log, settings, autostart entries, downloads) touches the user's own files.
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef ORLO_TEST_WIDGETS
#include <QApplication>
using TestApp = QApplication;
#else
#include <QGuiApplication>
using TestApp = QGuiApplication;
#endif

int main(int argc, char** argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/orlo-test-XXXXXX"));
    testsupport::isolateHome(root.path());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine refuses its sandbox as root; tests (and the program they start) run without it.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
