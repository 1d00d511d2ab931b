// A receive ended by a quit signal, in a program of its own that receives as the desktop program does.
#include "lan/LanTestSupport.h"
#include "lan/SealedStream.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

// A sender that promises a long body, sends the start of its first frame and then nothing more,
// keeping the connection open.
class StallingSender {
public:
    explicit StallingSender(const platform::SymmetricKey& key)
    {
        platform::AesGcm gcm(key);
        const QByteArray frame = *lan::sealFrame(gcm, lantest::pattern(1048576));
        answer_ = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(lan::framedLength(8 * 1048576)) +
                  "\r\nConnection: close\r\n\r\n" + frame.left(100000);
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(answer_);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QString("http://127.0.0.1:%1/").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    QByteArray answer_;
};

} // namespace

TEST(QuitDuringReceive, QuitSignalsInAnyOrderLeaveNoPartialFile)
{
    const auto key = platform::SymmetricKey::random();
    ASSERT_TRUE(key);
    StallingSender sender(*key);
    // One signal ends the run through the normal quit path. Two in the same instant end it at once,
    // whichever comes first; the partial file goes either way.
    struct Case {
        QList<int> sent;
    };
    const std::vector<Case> cases = {
        {{SIGTERM}},          {{SIGINT}},          {{SIGHUP}},          {{SIGTERM, SIGINT}},
        {{SIGINT, SIGTERM}},  {{SIGHUP, SIGTERM}}, {{SIGTERM, SIGTERM}}, {{SIGINT, SIGHUP, SIGTERM}},
    };
    for (const Case& c : cases) {
        QStringList names;
        for (int s : c.sent)
            names << QString::fromLatin1(sigabbrev_np(s));
        const std::string what = names.join(" then ").toStdString();
        QTemporaryDir home;
        const QString downloads = home.path() + "/Downloads";
        ASSERT_TRUE(QDir().mkpath(downloads));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(LAN_RECEIVE_QUIT_TOOL,
                   {sender.base() + QString("a").repeated(32) + "#k=" + LanTransfer::hex(*key)});
        ASSERT_TRUE(tool.waitForStarted(10000));

        // The receive has begun writing its hidden partial file.
        ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::folderEntries(downloads).size() == 1; }, 30000))
            << what;
        EXPECT_TRUE(testsupport::folderEntries(downloads).first().startsWith(".收到的文件-"));

        for (int s : c.sent)
            ::kill(pid_t(tool.processId()), s);
        ASSERT_TRUE(tool.waitForFinished(30000)) << what;
        if (c.sent.size() == 1) {
            EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << what;
            EXPECT_EQ(tool.exitCode(), 0) << what;
        }
        EXPECT_TRUE(testsupport::folderEntries(downloads).isEmpty())
            << what << ": " << testsupport::folderEntries(downloads).join(", ").toStdString();
    }
}
