#include "kit/HeldWindow.h"
#include "kit/DeskWindow.h"
#include "platform/WindowHints.h"
#include "support/XBarriers.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Fills itself with one colour.
class Solid : public QWidget {
public:
    Solid(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}
    void setColor(QColor color)
    {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// Counts the exposures the X server asks a window for.
class ExposeCount : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Moves the pointer to the screen's corner, away from the windows; a synchronous move to where the pointer
// already is would wait for a motion that never comes. (The corner is 5, 5 in the screen's own pixels,
// nearer in the program's at a scale above 1.)
void awayFromWindows()
{
    if (QCursor::pos().manhattanLength() > 10)
        QProcess::execute("xdotool", {"mousemove", "--sync", "5", "5"});
}

// Qt takes its scale (QT_SCALE_FACTOR) once, as it starts: a case of a table of scales that is not
// this process's runs in a process of its own, this test program again with that case alone. Whether
// the case runs here; a case run elsewhere fails here when it failed there.
bool runsHere(const char* scale)
{
    const QByteArray current = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR") : "1";
    if (current == scale)
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool finished = child.waitForFinished(60000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains("[  PASSED  ] 1 test"))
        << "at scale " << scale << ":\n"
        << output.toStdString();
    return false;
}

QRgb shownAt(QPoint at)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
}

// What shows at `at` once it is `expected` or two seconds passed, asking the X server again and again
// without letting the program handle any event meanwhile.
QRgb shownWithoutEvents(QPoint at, QRgb expected)
{
    QElapsedTimer waited;
    waited.start();
    QRgb shown = shownAt(at);
    while (shown != expected && waited.elapsed() < 2000) {
        QThread::msleep(5);
        shown = shownAt(at);
    }
    return shown;
}

} // namespace

TEST(HeldWindow, TheContentFillsTheHolderWhereverItGoesAndShowsWithIt)
{
    DeskWindow holder(nullptr, Qt::Tool);
    HeldWindow held(&holder);
    auto* field = new QLineEdit(held.content());
    field->setGeometry(20, 30, 120, 24);
    holder.setGeometry(300, 200, 400, 120);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(held.content()));

    EXPECT_TRUE(held.content()->isVisible());
    EXPECT_EQ(held.content()->size(), QSize(400, 120));
    EXPECT_EQ(outerWindow(field), &holder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.geometry().topLeft() == QPoint(300, 200); }, 5000));
    EXPECT_EQ(field->mapToGlobal(QPoint(0, 0)), QPoint(320, 230));

    holder.setGeometry(340, 260, 500, 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.geometry() == QRect(340, 260, 500, 150); }, 5000));
    EXPECT_EQ(held.content()->size(), QSize(500, 150));
    EXPECT_EQ(field->mapToGlobal(QPoint(0, 0)), QPoint(360, 290));

    holder.hide();
    EXPECT_FALSE(held.content()->isVisible());
}

// The screen shows the content wherever the holder shows: the first painting, a repaint of a part, a
// part that another window uncovers, and the part a larger holder adds.
TEST(HeldWindow, TheHolderShowsWhatTheContentPaintsWhereverItIsUncovered)
{
    DeskWindow holder(nullptr, Qt::Tool);
    HeldWindow held(&holder);
    auto* left = new Solid(Qt::red, held.content());
    left->setGeometry(0, 0, 150, 100);
    auto* right = new Solid(Qt::blue, held.content());
    right->setGeometry(150, 0, 250, 100);
    holder.setGeometry(100, 100, 300, 100);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(held.content()));
    const auto showsAt = [](QPoint at, QRgb expected) {
        return QTest::qWaitFor([&] { return shownAt(at) == expected; }, 5000);
    };
    EXPECT_TRUE(showsAt(QPoint(150, 150), qRgb(255, 0, 0)));
    EXPECT_TRUE(showsAt(QPoint(325, 150), qRgb(0, 0, 255)));

    right->setColor(Qt::green);
    EXPECT_TRUE(showsAt(QPoint(325, 150), qRgb(0, 255, 0)));
    EXPECT_TRUE(showsAt(QPoint(150, 150), qRgb(255, 0, 0)));

    QWidget over(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    over.setAttribute(Qt::WA_ShowWithoutActivating);
    over.setStyleSheet(QStringLiteral("background: white"));
    over.setGeometry(120, 120, 260, 60);
    over.show();
    ASSERT_TRUE(showsAt(QPoint(150, 150), qRgb(255, 255, 255)));
    over.hide();
    EXPECT_TRUE(showsAt(QPoint(150, 150), qRgb(255, 0, 0)));
    EXPECT_TRUE(showsAt(QPoint(325, 150), qRgb(0, 255, 0)));

    holder.resize(400, 100);
    EXPECT_TRUE(showsAt(QPoint(475, 150), qRgb(0, 255, 0)));
}

// A held window with a text field, shown and given the keyboard by the window manager.
struct HeldField {
    bool activate()
    {
        field->setGeometry(20, 30, 200, 24);
        field->setFocus();
        holder.setGeometry(300, 200, 400, 120);
        holder.show();
        if (!QTest::qWaitForWindowExposed(held.content()))
            return false;
        holder.activateWindow();
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 5000);
    }
    bool typedReaches(const QString& text)
    {
        QProcess::execute("xdotool", {"type", "--delay", "30", text});
        return QTest::qWaitFor([&] { return field->text() == text; }, 5000);
    }

    DeskWindow holder{nullptr, Qt::Tool};
    HeldWindow held{&holder};
    QLineEdit* field = new QLineEdit(held.content());
};

// The keyboard cases at each scale a desktop may run the program at: at a scale above 1 the content's
// first painting takes longer, and the keyboard races it.
class HeldKeyboard : public ::testing::TestWithParam<const char*> {};

TEST_P(HeldKeyboard, TheKeyboardTheWindowManagerGivesTheHolderReachesTheContentsField)
{
    if (!runsHere(GetParam()))
        return;
    HeldField h;
    ASSERT_TRUE(h.activate());
    EXPECT_TRUE(h.field->hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), h.held.content());
    // Typed through the X server, as a user types, with the pointer away from the window.
    awayFromWindows();
    EXPECT_TRUE(h.typedReaches("town")) << h.field->text().toStdString();
}

// Keys typed while the X server still sends them to the holder (the window manager has just given it
// the keyboard, and the program has not yet passed it on) reach the content's field, none lost: typed
// before the program handles any event.
TEST_P(HeldKeyboard, KeysTypedWhileTheHolderHasTheKeyboardReachTheContentsField)
{
    if (!runsHere(GetParam()))
        return;
    HeldField h;
    ASSERT_TRUE(h.activate());
    awayFromWindows();
    for (const QString& word : {QStringLiteral("town"), QStringLiteral("tea")}) {
        h.field->clear();
        QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(h.holder.winId())});
        EXPECT_TRUE(h.typedReaches(word)) << h.field->text().toStdString();
    }
}

// The holder asks to be the active window just as it gets the keyboard (the bar brought back as the
// window manager gives it the keyboard): the content has been passed the keyboard before the request
// goes out, the toolkit hears of its own request after that, and the manager answers by giving the
// holder the keyboard anew. The content's field has it in the end, each time.
TEST_P(HeldKeyboard, TheContentsFieldGetsTheKeyboardBackWhenTheHolderAsksToBeActiveAsItGetsIt)
{
    if (!runsHere(GetParam()))
        return;
    HeldField h;
    ASSERT_TRUE(h.activate());
    for (int turn = 0; turn < 5; ++turn) {
        bool asked = false;
        const QMetaObject::Connection asking =
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [&](QWindow* focused) {
                if (!asked && focused == h.holder.windowHandle()) {
                    asked = true;
                    h.holder.activateWindow();
                }
            });
        QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(h.holder.winId())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000)) << turn;
        QObject::disconnect(asking);
        // The window manager has answered the request, and the program has heard what it did.
        ASSERT_TRUE(testsupport::windowManagerCaughtUp()) << turn;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == h.field; }, 5000))
            << turn << ": the keyboard is with the "
            << (QGuiApplication::focusWindow() == h.holder.windowHandle() ? "holder" : "content or none");
        EXPECT_EQ(QApplication::activeWindow(), h.held.content()) << turn;
    }
    awayFromWindows();
    EXPECT_TRUE(h.typedReaches("town")) << h.field->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scales, HeldKeyboard, ::testing::Values("1", "1.5", "2"), [](const auto& info) {
    return QString::fromLatin1(info.param).replace('.', '_').toStdString();
});

TEST(HeldWindow, APartJoiningTheHoldersShapeShowsTheContentAtOnce)
{
    DeskWindow holder(nullptr, Qt::Tool);
    HeldWindow held(&holder);
    new Solid(Qt::red, held.content());
    held.content()->findChild<Solid*>()->setGeometry(0, 0, 300, 100);
    holder.setGeometry(100, 100, 300, 100);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(held.content()));
    // Both halves painted before the cut: the part that joins later shows what was painted there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownAt(QPoint(150, 150)) == qRgb(255, 0, 0) &&
                   shownAt(QPoint(325, 150)) == qRgb(255, 0, 0);
        },
        5000));

    ExposeCount exposes;
    held.content()->windowHandle()->installEventFilter(&exposes);
    platform::setWindowShape(holder.windowHandle(), {QRect(0, 0, 150, 100)});
    // Whatever the window's first showing and the cut still send comes before the count starts: a loaded
    // machine can deliver it late.
    ASSERT_TRUE(testsupport::windowManagerCaughtUp());
    exposes.count = 0;
    for (int i = 0; i < 10; ++i) {
        platform::changeWindowShape(holder.windowHandle(), {QRect(150, 0, 150, 100)}, {});
        // Before the program has handled any event: the X server shows the content it kept, once the
        // window manager has cut its frame to the new shape too (which it does in its own time).
        EXPECT_EQ(shownWithoutEvents(QPoint(100 + 225, 150), qRgb(255, 0, 0)), qRgb(255, 0, 0)) << i;
        platform::changeWindowShape(holder.windowHandle(), {}, {QRect(150, 0, 150, 100)});
        ASSERT_TRUE(testsupport::windowManagerCaughtUp()) << i;
    }
    // Every exposure the changes caused has been handled once the manager has followed the last one.
    EXPECT_EQ(exposes.count, 0);
}

// A part joining the shape shows the content as it was last painted, not as it was some frames before.
TEST(HeldWindow, APartJoiningTheShapeShowsTheLatestPainting)
{
    DeskWindow holder(nullptr, Qt::Tool);
    HeldWindow held(&holder);
    auto* solid = new Solid(Qt::red, held.content());
    solid->setGeometry(0, 0, 300, 100);
    holder.setGeometry(100, 100, 300, 100);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(held.content()));
    platform::setWindowShape(holder.windowHandle(), {QRect(0, 0, 150, 100)});
    ASSERT_TRUE(testsupport::windowManagerCaughtUp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAt(QPoint(150, 150)) == qRgb(255, 0, 0); }, 5000));

    solid->setColor(Qt::green);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAt(QPoint(150, 150)) == qRgb(0, 255, 0); }, 5000));
    platform::changeWindowShape(holder.windowHandle(), {QRect(150, 0, 150, 100)}, {});
    EXPECT_EQ(shownWithoutEvents(QPoint(100 + 225, 150), qRgb(0, 255, 0)), qRgb(0, 255, 0));
}
