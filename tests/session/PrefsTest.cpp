/*
 * Checks how preferences are read, how versions compare, what the autostart entry holds, how the
 * update check behaves and what is said about a damaged settings file. Prefs works on one
 * installed store, so tests that touch it use ScopedPrefs or install their own. Update tests point
 * Config at a local server, call checkUpdate() and run the event loop until the callback comes.
 * Their answer has two layers: the outer optional says that the callback ran, the inner one
 * whether it brought a usable reply.
 */
#include "session/Prefs.h"
#include "session/Config.h"
#include "support/FakeMainQueue.h"
#include "support/HttpResponder.h"
#include "session/SessionEnv.h"

#include <QFile>
#include <QPointer>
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
    // The second argument counts only while the key is absent. Afterwards each stored value is
    // read with the opposite default, so a reader that ignored the store would fail; a stored 1
    // counts as true.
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
    // The range is 0 to 2: 5 becomes 2 and -1 becomes 0. 1.9 is cut to 1, where QVariant::toInt()
    // would round it to 2. Text that is no number gives 0, not the 1 used for an absent key.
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
    // Parts are compared as numbers, so 2.10 is newer than 2.9. A missing part or one that is no
    // number counts as 0, which makes 2.x, 2.0 and 2.0.0 equal, and equal is not newer.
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
    // Switching on twice must be harmless: the entry is still there and one switch off removes it.
    Prefs::setOpenAtLogin(true);
    EXPECT_TRUE(Prefs::openAtLogin());
    const QString entry = QString::fromUtf8(testsupport::readFile(Prefs::autostartPath()));
    EXPECT_TRUE(entry.contains("Exec=\"" + Prefs::programPath() + "\"\n")) << entry.toStdString();
    Prefs::setOpenAtLogin(false);
    EXPECT_FALSE(Prefs::openAtLogin());
    const QString log =
        QString::fromUtf8(testsupport::readFile(qEnvironmentVariable("XDG_DATA_HOME") + "/欧洛天地/app.log"));
    // Each of the four calls leaves a log line, also the ones that change nothing, so both counts
    // are 2. Other tests writing the same lines to this log would upset them.
    EXPECT_EQ(log.count("小工具：开机自动启动 开"), 2);
    EXPECT_EQ(log.count("小工具：开机自动启动 关"), 2);
}

TEST(Prefs, AutostartExecQuotesAwkwardPaths)
{
    struct Case {
        QString path;
        QString exec;
    };
    // Two layers of escaping meet here. Quoting in Exec puts a backslash before ", $, ` and \, and
    // the desktop file's string rules then double each backslash, so a quote gets two and a
    // backslash becomes four. A percent sign is doubled because a single one starts a field code.
    const std::vector<Case> cases = {
        {"/usr/bin/orlozell", R"(Exec="/usr/bin/orlozell")"},
        {"/opt/My Apps/orlozell", R"(Exec="/opt/My Apps/orlozell")"},
        {R"(/opt/a"b$c`d\e/orlozell)", R"(Exec="/opt/a\\"b\\$c\\`d\\\\e/orlozell")"},
        {"/opt/100%/orlozell", R"(Exec="/opt/100%%/orlozell")"},
    };
    QTemporaryDir dir;
    // The outside validator is an extra check; without it installed, only the text comparison
    // runs.
    const bool haveValidator = !QStandardPaths::findExecutable("desktop-file-validate").isEmpty();
    for (const Case& c : cases) {
        const QString entry = Prefs::autostartEntry(c.path);
        EXPECT_TRUE(entry.contains(c.exec + "\n")) << entry.toStdString();
        if (!haveValidator)
            continue;
        QFile file(dir.path() + "/cn.orlo.zell.desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(entry.toUtf8());
        // The file is closed first so that its bytes are on disk before the other process reads
        // it.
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
    // Only a text under "mac" makes a reply; the number 2.1 does not. A mistyped note is treated
    // as empty instead of spoiling the reply, and unknown keys such as "win" are ignored.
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

// Runs one check to its end. An empty outer optional means the callback did not come within 10
// seconds; an empty inner one means it came without a usable reply.
std::optional<std::optional<Prefs::UpdateInfo>> runCheck()
{
    std::optional<std::optional<Prefs::UpdateInfo>> answer;
    Prefs::checkUpdate([&](const std::optional<Prefs::UpdateInfo>& info) { answer = info; });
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
    // With the 2.0 case below, this holds only while Config::version() is at least 2.0 and below
    // 2.1, so raising the program's version means changing these replies.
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
    // Four checks make exactly four requests: neither the garbage nor the error status leads to a
    // second try.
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
    // JSON allows white space after the closing brace, so the padding changes the length and
    // nothing else. The two replies differ by one space, and only the bound can tell them apart.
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
        // Refills the socket only while less than 4 MiB is waiting in it, and bytesWritten calls
        // it again as that drains. `sent` therefore follows how far the other side really reads.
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
    // What was sent includes up to about 5 MiB queued in the socket and whatever the system
    // buffers, so the limit is far above 64 KiB but well below the 300 MiB on offer.
    EXPECT_LT(sent, 64ll << 20) << "the program read on";
}

namespace {

// A server of one canned answer: it reads the request, sends `answer` and, when `close`, ends the
// connection; otherwise it stays silent with the connection open, and the test may send more through
// send().
class CannedServer {
public:
    CannedServer(QByteArray answer, bool close) : answer_(std::move(answer)), close_(close)
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            socket_ = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The blank line marks the end of the request's header; `answered_` keeps later
                // data from drawing a second answer.
                if (!socket->readAll().contains("\r\n\r\n") || answered_)
                    return;
                answered_ = true;
                socket->write(answer_);
                // disconnectFromHost() first sends what is still waiting, so the canned answer
                // goes out in full before the connection closes.
                if (close_)
                    socket->disconnectFromHost();
            });
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    bool answered() const { return answered_; }
    void send(const QByteArray& bytes)
    {
        // The QPointer becomes null once the socket is deleted, which turns a late send() into
        // nothing.
        if (socket_) {
            socket_->write(bytes);
            // Pushes the bytes out now instead of at the next turn of the event loop.
            socket_->flush();
        }
    }

private:
    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    QByteArray answer_;
    bool close_;
    bool answered_ = false;
};

} // namespace

// Only a body the server ended as HTTP says is an answer; what a cut connection leaves is not.
TEST(Prefs, AnUpdateAnswerCountsOnlyWhenItsBodyArrivedWhole)
{
    ScopedPrefs prefs;
    const QByteArray body = R"({"mac":"9.6"})";
    // The body is 13 bytes long, which is the chunk size "d" in the chunked cases and one less
    // than the 14 announced by the "one byte short" case.
    const QByteArray length = QByteArray::number(body.size());
    struct Case {
        const char* what;
        QByteArray answer;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"a body as long as announced", "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + body, true},
        {"a body ended by the connection", "HTTP/1.0 200 OK\r\n\r\n" + body, true},
        {"a whole chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nd\r\n" + body + "\r\n0\r\n\r\n",
         true},
        {"an error status with a whole body", "HTTP/1.1 500 Oops\r\nContent-Length: " + length + "\r\n\r\n" + body,
         true},
        {"a big announced length, cut", "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n" + body, false},
        {"one byte short", "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n" + body, false},
        {"an error status, cut", "HTTP/1.1 404 Not Found\r\nContent-Length: 900\r\n\r\n" + body, false},
        {"a chunked body without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nd\r\n" + body + "\r\n",
         false},
    };
    for (const Case& c : cases) {
        // The server closes after every answer, so the close alone decides nothing. It is the
        // proper end for HTTP/1.0 without a length, but a cut when an announced length or the last
        // chunk is outstanding. The JSON itself is complete in each case, so parsing it cannot
        // reveal the cut.
        CannedServer server(c.answer, true);
        Config::setServerString(server.base());
        const auto answer = runCheck();
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->has_value(), c.whole) << c.what;
        // EXPECT_EQ does not stop the test, so the inner optional is looked at again before it is
        // read.
        if (c.whole && *answer) {
            EXPECT_EQ((*answer)->version, "9.6") << c.what;
        }
    }
}

// The server's silence ends the check after 8 s, and a server that drips a byte every 2 s cannot
// hold it beyond 20 s in all; a part of a body that came before is no answer.
TEST(Prefs, AnUpdateCheckGivesUpOnASilentOrDrippingServer)
{
    ScopedPrefs prefs;
    const QByteArray body = R"({"mac":"9.6"})";
    for (const bool dripping : {false, true}) {
        // The check's time limits follow this queue's clock, which moves only through advance(),
        // so 20 seconds pass in far less real time. It has to exist before checkUpdate() is
        // called, and each round gets a fresh one.
        testsupport::FakeMainQueue queue;
        // The silent server sends a complete JSON text but announces far more, so the text must
        // not be used. The dripping one announces 13 bytes; at 2 seconds a byte that would take 26
        // seconds, so the total limit of 20 comes first.
        CannedServer server(dripping ? "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n"
                                     : "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n" + body,
                            false);
        Config::setServerString(server.base());
        std::optional<std::optional<Prefs::UpdateInfo>> answer;
        Prefs::checkUpdate([&](const std::optional<Prefs::UpdateInfo>& info) { answer = info; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.answered(); }, 10000));
        QTest::qWait(50); // the answer's head reaches the program
        int steps = 0;
        const double step = dripping ? 2.0 : 1.0;
        // `steps * step` is the simulated time so far. The loop runs at most about a second past
        // the total limit, so a check that never gives up fails at the ASSERT below instead of
        // hanging.
        for (qsizetype sent = 0; steps * step < Prefs::kUpdateTotalSeconds + 1 && !answer; ++steps) {
            if (dripping)
                server.send(body.mid(sent++, 1));
            // The real wait lets the byte travel through the socket before the clock moves, so it
            // counts as arriving ahead of the next 2 seconds. The wait after advance() gives the
            // network side time to react before runReady() delivers the result.
            QTest::qWait(20);
            queue.advance(step);
            QTest::qWait(20);
            queue.runReady();
        }
        ASSERT_TRUE(answer) << "dripping " << dripping;
        EXPECT_FALSE(answer->has_value()) << "dripping " << dripping;
        // The result may be off by one step, as time moves in steps: 7 to 9 seconds for silence,
        // 18 to 22 for dripping.
        EXPECT_NEAR(steps * step, dripping ? Prefs::kUpdateTotalSeconds : Prefs::kUpdateQuietSeconds, step)
            << "dripping " << dripping;
    }
}

TEST(Prefs, CheckUpdateWithoutAServerGivesNoAnswer)
{
    ScopedPrefs prefs;
    quint16 port;
    {
        // Port 0 lets the system choose a free port. The probe is destroyed at the end of the
        // block, so nothing is listening there when the check connects.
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
    // The address is put straight into the store; the space in the host keeps it from being a URL.
    // Here the callback comes before checkUpdate() returns, which is why runCheck(), which expects
    // a later answer, is not used.
    prefs.store().setValue("serverURL", "http://bad host/");
    bool called = false;
    Prefs::checkUpdate([&](const std::optional<Prefs::UpdateInfo>& info) {
        called = true;
        EXPECT_FALSE(info.has_value());
    });
    EXPECT_TRUE(called);
}

TEST(Prefs, ADamagedSettingsFileIsReportedOnceInTheLogAndAToast)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.json";
    // The text breaks off inside the value of "dnd". The two complete pairs before it can be
    // rescued; "dnd" cannot.
    ASSERT_TRUE(testsupport::writeFile(
        path, R"({"serverURL": "http://town.example:8787/", "barScale": 2, "dnd": tr)"));
    platform::SettingsStore store(path);
    Prefs::install(&store);
    const testsupport::LogTail log;
    QStringList toasts;
    Prefs::reportDamage([&](const QString& text) { toasts << text; });
    // The second call must add neither a toast nor a log line, which the one-element lists below
    // check.
    Prefs::reportDamage([&](const QString& text) { toasts << text; });
    // The toast uses readable names in an order of its own, with the server address first, while
    // the log line lists the raw keys in alphabetical order.
    EXPECT_EQ(toasts, QStringList{"设置文件读不出来，已另存一份，留下了服务器地址、驿站大小，其余先用默认设置"});
    ASSERT_TRUE(store.damage());
    EXPECT_EQ(log.lines(), QStringList{"设置文件读不出来（内容坏了），已另存为 " + store.damage()->keptAs +
                                       "；留下的设置：barScale、serverURL"});
    // The rescued value is in force, not just reported: an absent key would give 1.
    EXPECT_EQ(Prefs::scale(), 2);
    // The store is a local variable, so Prefs has to let go of it before the test ends.
    Prefs::install(nullptr);
}

TEST(Prefs, TheDamageNoticeSaysWhichSettingsWereKept)
{
    using Damage = platform::SettingsStore::Damage;
    const QString aside = "/c/settings.json.坏-20260101-120000";
    struct Case {
        Damage damage;
        QString toast;
        QString logTail;
    };
    const QString longKey = QString(30, u'k');
    // An empty `keptAs` means that no copy was put aside; the toast then warns that changes will
    // not be stored. In the long-key case the toast keeps 23 characters and "…", while the log
    // keeps all 30. In the last case five of seven settings are named, and the number given is the
    // total of 7, not the 2 left out.
    const std::vector<Case> cases = {
        {{aside, "内容坏了", {}}, "设置文件读不出来，已另存一份，先用默认设置", "；没有留下任何设置"},
        {{aside, "内容坏了", {"blockedIDs", "blockedNames", "serverURL"}},
         "设置文件读不出来，已另存一份，留下了服务器地址、黑名单，其余先用默认设置",
         "；留下的设置：blockedIDs、blockedNames、serverURL"},
        {{"", "打不开", {}}, "设置文件读不出来，先用默认设置，这次的改动不会存下", "；没有留下任何设置"},
        {{"", "内容坏了", {"dnd"}}, "设置文件读不出来，留下了免打扰，其余先用默认设置，这次的改动不会存下",
         "；留下的设置：dnd"},
        // Keys the program does not know are named as they are: control characters escaped, a long one
        // cut with "…"; past five names the toast counts the rest.
        {{aside, "内容坏了", {"a\nb", longKey}},
         "设置文件读不出来，已另存一份，留下了a\\nb、" + QString(23, u'k') + "…，其余先用默认设置",
         "；留下的设置：a\\nb、" + longKey},
        {{aside, "内容坏了", {"autoFiles", "barScale", "dmAlert", "dmSound", "dnd", "myNote", "x"}},
         "设置文件读不出来，已另存一份，留下了驿站大小、免打扰、私聊提醒、提示音、自动接收好友的文件等 7 项，其余先用默认设置",
         "；留下的设置：autoFiles、barScale、dmAlert、dmSound、dnd、myNote、x"},
    };
    for (const Case& c : cases) {
        const Prefs::DamageNotice notice = Prefs::damageNotice(c.damage, "/c/settings.json");
        EXPECT_EQ(notice.toast, c.toast);
        EXPECT_TRUE(notice.logLine.endsWith(c.logTail)) << notice.logLine.toStdString();
        // The log line names the copy if there is one, otherwise the settings file itself.
        EXPECT_TRUE(notice.logLine.contains(c.damage.keptAs.isEmpty() ? "/c/settings.json" : aside));
    }
}
