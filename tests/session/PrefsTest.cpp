#include "session/Prefs.h"
#include "session/Config.h"
#include "support/HttpResponder.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::HttpResponder;
using testsupport::ScopedPrefs;

TEST(Prefs, FlagTellsAnAbsentKeyFromAStoredFalse)
{
    ScopedPrefs prefs;
    EXPECT_TRUE(Prefs::flag("dmAlert", true));
    EXPECT_FALSE(Prefs::flag("dmAlert", false));
    prefs.store().setValue("dmAlert", false);
    EXPECT_FALSE(Prefs::flag("dmAlert", true));
    prefs.store().setValue("dmAlert", true);
    EXPECT_TRUE(Prefs::flag("dmAlert", false));
    prefs.store().setValue("dmAlert", 1);
    EXPECT_TRUE(Prefs::flag("dmAlert", false));
}

TEST(Prefs, ScaleIsOneWhenAbsentAndClampedOtherwise)
{
    ScopedPrefs prefs;
    EXPECT_EQ(Prefs::scale(), 1);
    struct Case {
        QVariant stored;
        int expected;
    };
    const std::vector<Case> cases = {
        {0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 0}, {1.9, 1}, {QString("2"), 2}, {QString("big"), 0}, {true, 1},
    };
    for (const Case& c : cases) {
        prefs.store().setValue("barScale", c.stored);
        EXPECT_EQ(Prefs::scale(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST(Prefs, NewerComparesDottedNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"2.0.1", "2.0", true},  {"2.0", "2.0.0", false},
        {"2.0.0", "2.0", false}, {"2.10", "2.9", true},
        {"2.9", "2.10", false},  {"2.0", "2.0", false},
        {"2.x", "2.0", false},   {"2.0", "2.x", false},
        {"", "2.0", false},      {"0.1", "", true},
        {"", "", false},         {"10.0", "9.9", true},
        {"2..1", "2.1", false},  {".2.", "2", false},
        {"3", "2.99", true},     {"-1", "0", false},
        {"+3", "2", true},       {"99999999999999999999", "1", false}, // does not fit: counts as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(Prefs::newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(Prefs, LaunchAtLoginWritesAndRemovesAnAutostartEntry)
{
    EXPECT_EQ(Prefs::autostartPath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/cn.orlo.zell.desktop");
    Prefs::setOpenAtLogin(false); // already off: nothing to remove, nothing reported
    EXPECT_FALSE(Prefs::openAtLogin());
    Prefs::setOpenAtLogin(true);
    Prefs::setOpenAtLogin(true);
    EXPECT_TRUE(Prefs::openAtLogin());
    const QString entry = QString::fromUtf8(testsupport::readFile(Prefs::autostartPath()));
    EXPECT_TRUE(entry.contains("Exec=\"" + Prefs::programPath() + "\"\n")) << entry.toStdString();
    Prefs::setOpenAtLogin(false);
    EXPECT_FALSE(Prefs::openAtLogin());
    const QString log =
        QString::fromUtf8(testsupport::readFile(qEnvironmentVariable("XDG_DATA_HOME") + "/欧洛天地/app.log"));
    EXPECT_EQ(log.count("小工具：开机自动启动 开"), 2);
    EXPECT_EQ(log.count("小工具：开机自动启动 关"), 2);
}

TEST(Prefs, AutostartExecQuotesAwkwardPaths)
{
    struct Case {
        QString path;
        QString exec;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/orlozell", R"(Exec="/usr/bin/orlozell")"},
        {"/opt/My Apps/orlozell", R"(Exec="/opt/My Apps/orlozell")"},
        {R"(/opt/a"b$c`d\e/orlozell)", R"(Exec="/opt/a\\"b\\$c\\`d\\\\e/orlozell")"},
        {"/opt/100%/orlozell", R"(Exec="/opt/100%%/orlozell")"},
    };
    QTemporaryDir dir;
    const bool haveValidator = !QStandardPaths::findExecutable("desktop-file-validate").isEmpty();
    for (const Case& c : cases) {
        const QString entry = Prefs::autostartEntry(c.path);
        EXPECT_TRUE(entry.contains(c.exec + "\n")) << entry.toStdString();
        if (!haveValidator)
            continue;
        QFile file(dir.path() + "/cn.orlo.zell.desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(entry.toUtf8());
        file.close();
        QProcess validate;
        validate.start("desktop-file-validate", {file.fileName()});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0)
            << c.path.toStdString() << ": " << validate.readAllStandardOutput().toStdString();
    }
}

TEST(Prefs, UpdateReplyNeedsAnObjectWithATextMac)
{
    using Info = Prefs::UpdateInfo;
    struct Case {
        std::optional<QByteArray> body;
        std::optional<Info> expected;
    };
    const std::vector<Case> cases = {
        {R"({"mac":"2.1"})", Info{"2.1", ""}},
        {R"({"mac":"2.1","note":"修了好多问题","win":"9"})", Info{"2.1", "修了好多问题"}},
        {R"({"mac":"2.1","note":5})", Info{"2.1", ""}},
        {R"({"mac":2.1})", std::nullopt},
        {R"({"note":"x"})", std::nullopt},
        {R"(["mac","2.1"])", std::nullopt},
        {"<html>404</html>", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Prefs::parseUpdateReply(c.body), c.expected) << c.body.value_or("(no body)").toStdString();
}

namespace {

std::optional<std::optional<Prefs::UpdateInfo>> runCheck()
{
    std::optional<std::optional<Prefs::UpdateInfo>> answer;
    Prefs::checkUpdate([&](std::optional<Prefs::UpdateInfo> info) { answer = info; });
    EXPECT_FALSE(answer.has_value()); // answered later, on the main queue
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    return answer;
}

} // namespace

TEST(Prefs, CheckUpdateAsksTheServersVersionFile)
{
    ScopedPrefs prefs;
    HttpResponder server;
    Config::setServerString(server.base());

    server.set("/version.json", {200, R"({"mac":"2.1","note":"新东西"})"});
    auto answer = runCheck();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, (Prefs::UpdateInfo{"2.1", "新东西"}));
    EXPECT_TRUE(Prefs::newer((*answer)->version, Config::version()));

    server.set("/version.json", {200, R"({"mac":"2.0"})"});
    answer = runCheck();
    ASSERT_TRUE(answer && *answer);
    EXPECT_FALSE(Prefs::newer((*answer)->version, Config::version()));

    server.set("/version.json", {200, "garbage", "text/plain"});
    answer = runCheck();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());

    // An error status with a valid body still answers.
    server.set("/version.json", {404, R"({"mac":"3.0"})"});
    answer = runCheck();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->version, "3.0");
    EXPECT_EQ(server.requests(), QStringList(4, "/version.json"));
}

TEST(Prefs, AnUpdateAnswerLongerThan64KiBIsNoAnswerAndIsNotReadOn)
{
    ScopedPrefs prefs;
    // A version file of exactly the bound is read; one byte more is not.
    HttpResponder server;
    Config::setServerString(server.base());
    const QByteArray note = QByteArray(1500, 'n');
    const QByteArray head = R"({"mac":"9.9","note":")" + note + R"("})";
    QByteArray exact = head + QByteArray(Prefs::kMaxUpdateReplyBytes - head.size(), ' ');
    server.set("/version.json", {200, exact});
    auto answer = runCheck();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->note, QString::fromLatin1(note));
    server.set("/version.json", {200, exact + ' '});
    answer = runCheck();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());

    // A server that would send 300 MB: the check gives up after the first bytes past the bound.
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
    qint64 sent = 0;
    QObject::connect(&endless, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = endless.nextPendingConnection();
        const QByteArray chunk(1 << 20, ' ');
        const auto more = [socket, chunk, &sent] {
            while (socket->bytesToWrite() < (4 << 20) && sent < (300ll << 20)) {
                socket->write(chunk);
                sent += chunk.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, more] {
            socket->readAll();
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 314572800\r\n\r\n"
                R"({"mac":"9.9","note":")");
            more();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    Config::setServerString(QStringLiteral("http://127.0.0.1:%1/").arg(endless.serverPort()));
    answer = runCheck();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());
    EXPECT_LT(sent, 64ll << 20) << "the program read on";
}

TEST(Prefs, CheckUpdateWithoutAServerGivesNoAnswer)
{
    ScopedPrefs prefs;
    quint16 port;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Config::setServerString(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    const auto answer = runCheck();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());
}

TEST(Prefs, CheckUpdateWithAnAddressThatIsNotAUrlAnswersAtOnce)
{
    ScopedPrefs prefs;
    prefs.store().setValue("serverURL", "http://bad host/");
    bool called = false;
    Prefs::checkUpdate([&](std::optional<Prefs::UpdateInfo> info) {
        called = true;
        EXPECT_FALSE(info.has_value());
    });
    EXPECT_TRUE(called);
}

TEST(Prefs, ADamagedSettingsFileIsReportedOnceInTheLogAndAToast)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.json";
    ASSERT_TRUE(testsupport::writeFile(
        path, R"({"serverURL": "http://town.example:8787/", "barScale": 2, "dnd": tr)"));
    platform::SettingsStore store(path);
    Prefs::install(&store);
    const testsupport::LogTail log;
    QStringList toasts;
    Prefs::reportDamage([&](const QString& text) { toasts << text; });
    Prefs::reportDamage([&](const QString& text) { toasts << text; });
    EXPECT_EQ(toasts, QStringList{"设置文件读不出来，已另存一份，先用默认设置"});
    ASSERT_TRUE(store.damage());
    EXPECT_EQ(log.lines(), QStringList{"设置文件读不出来（内容坏了），已另存为 " + store.damage()->keptAs});
    EXPECT_EQ(Prefs::scale(), 2);
    Prefs::install(nullptr);
}
