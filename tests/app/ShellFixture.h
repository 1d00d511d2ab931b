#pragma once

#include "app/DeskApp.h"
#include "bar/DeskBall.h"
#include "bar/NookBar.h"
#include "kit/DeskWindow.h"
#include "platform/ScreenGeometry.h"
#include "session/Log.h"
#include "session/SessionFixture.h"

#include <QTest>

// The desktop shell on the test session: a desktop whose front program and windows the test sets, a
// browser, file manager, server dialog and LAN start that only record, and self-test windows that
// record what opened them.

// A desktop whose front program and windows the test sets.
struct FakeProbe final : platform::FullscreenProbe {
    std::optional<qint64> front;
    QList<platform::ScreenWindow> list;
    std::optional<qint64> frontPid() override { return front; }
    QList<platform::ScreenWindow> windows() override { return list; }
};

// A system tray the test puts up and takes away.
class FakeTray final : public platform::TrayWatch {
public:
    explicit FakeTray(bool up) : up_(up) {}
    bool available() const override { return up_; }
    void set(bool up)
    {
        if (up == up_)
            return;
        up_ = up;
        Q_EMIT changed(up);
    }

private:
    bool up_;
};

constexpr qint64 kOwnPid = 4242;
constexpr qint64 kBrowser = 777;

class DeskAppTest : public SessionTest {
protected:
    FakeProbe* probe = nullptr;
    FakeTray* tray = nullptr; // none at first
    QList<QUrl> opened;
    QStringList revealed;
    std::optional<QString> serverAnswer;
    int lanStarts = 0;
    // The late start-up steps: how often they ran, and the session's token questions and LAN starts
    // before them.
    int afterBallRuns = 0;
    qsizetype tokensAskedBeforeAfterBall = -1;
    int lanStartsBeforeAfterBall = -1;
    std::unique_ptr<DeskApp> app;
    // The windows the self-tests opened, with their anchors: "settings@bar", "run pdf a.pdf", …
    QStringList hooked;

    void SetUp() override
    {
        SessionTest::SetUp();
        logStart = allLogLines().size();
        auto fake = std::make_unique<FakeProbe>();
        probe = fake.get();
        DeskApp::Services s;
        s.probe = std::move(fake);
        s.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        s.revealFile = [this](const QString& path) { revealed << path; };
        s.askServer = [this] { return serverAnswer; };
        s.startLan = [this] { ++lanStarts; };
        s.afterBall = [this] {
            ++afterBallRuns;
            tokensAskedBeforeAfterBall = tokens.asked.size();
            lanStartsBeforeAfterBall = lanStarts;
        };
        auto fakeTray = std::make_unique<FakeTray>(false);
        tray = fakeTray.get();
        s.tray = std::move(fakeTray);
        s.ownPid = kOwnPid;
        s.selfTests.showOffice = [this](QWidget* above) { hooked << "office" + anchorName(above); };
        s.selfTests.runOffice = [this](const QString& tool, const QStringList& files) {
            hooked << "run " + tool + " " + files.join(",");
        };
        s.selfTests.showSettings = [this](QWidget* above) { hooked << "settings" + anchorName(above); };
        s.selfTests.showWhisper = [this](const DeskNet::Person& p, QWidget* above) {
            hooked << "whisper " + p.id + anchorName(above);
        };
        app = std::make_unique<DeskApp>(*net, std::move(s));
    }
    void TearDown() override
    {
        app.reset();
        SessionTest::TearDown();
    }

    // Start-up, with the ball's first picture in between.
    void launch()
    {
        app->launch();
        if (!app->launched() && QTest::qWaitForWindowExposed(app->ballWindow()))
            app->ballView()->repaint();
        queue.runReady();
    }
    void answerToken(std::optional<QString> token)
    {
        ASSERT_FALSE(tokens.asked.isEmpty());
        tokens.asked.takeFirst()(std::move(token));
        queue.runReady();
    }
    void loginWith(const QJsonArray& players) { receive(welcome(players)); }
    DeskWindow* bar() { return app->widget() ? app->widget()->window() : nullptr; }
    QString anchorName(QWidget* above)
    {
        if (!above)
            return "@none";
        return above == bar() ? "@bar" : "@other";
    }
    bool barShown() { return bar() && bar()->isVisible(); }
    bool ballShown() { return app->ballWindow()->isVisible(); }
    void fullscreenBrowser(bool on)
    {
        probe->front = kBrowser;
        const QSizeF screen = platform::firstScreenGeometry().size();
        probe->list = {{kBrowser, 0, on ? screen : QSizeF(800, 600)}};
    }
    // The program's log lines (without their dates) written since the test began.
    QStringList logLines() const { return allLogLines().mid(logStart); }
    static QStringList allLogLines()
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(testsupport::readFile(Log::file())).split(u'\n')) {
            if (line.size() > 17)
                lines << line.mid(17);
        }
        return lines;
    }
    qsizetype logStart = 0;
    static int count(const QStringList& lines, const QString& line) { return int(lines.count(line)); }
};
