// The real program on a plain X11 desktop (a window manager, no compositing manager unless a test starts
// one), as other programs' windows and the desktop's own services meet it.
#include "ShellDriver.h"

#include "support/ForeignWindow.h"

using testsupport::ForeignWindow;

TEST(DesktopEndToEnd, AFullscreenWindowHidesTheBallWhateverItTellsOfItself)
{
    const Started app("desktop-fullscreen");
    ASSERT_TRUE(awaitWindow(app.pid(), isBall, 30000));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    struct Case {
        const char* what;
        QSize size;
        ForeignWindow::Look look;
    };
    // None of them names its process. (That an ordinary window hides nothing the program's own tests
    // show with its clock in hand: here only waiting out its polls would.)
    const Case cases[] = {
        {"in the fullscreen state", QSize(640, 480), {.fullscreen = true}},
        {"in the fullscreen state and kept above others", QSize(640, 480), {.fullscreen = true, .above = true}},
        {"frameless and as large as the screen", screen, {.frameless = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            ForeignWindow front(c.size, c.look);
            ASSERT_TRUE(front.activate());
            // The program looks every 4 s.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !windowWhere(app.pid(), isBall); }, 9000));
        }
        EXPECT_TRUE(awaitWindow(app.pid(), isBall, 9000));
    }
}
