/*
 * Helpers shared by the LAN tests: a transfer bound to loopback, repeatable test data, and a frame
 * decoder that works independently of the program's stream reader. A test usually passes
 * loopbackSetup, changed where needed, to startedTransfer.
 */
#include "lan/LanTestSupport.h"

#include "session/Log.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QtEndian>

namespace lantest {

LanTransfer::Setup loopbackSetup()
{
    LanTransfer::Setup setup;
    setup.listenAddress = QHostAddress::LocalHost;
    // The empty list keeps the addresses of the machine running the tests out of the links.
    setup.interfaces = [] { return std::vector<platform::InterfaceAddress>{}; };
    return setup;
}

std::unique_ptr<LanTransfer> startedTransfer(LanTransfer::Setup setup)
{
    auto lan = std::make_unique<LanTransfer>(std::move(setup));
    lan->start();
    return lan;
}

QByteArray pattern(qint64 size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    // This is a xorshift generator: the same seed gives the same bytes, and a state of 0 would
    // stay 0 for good, so the start value is far from it.
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QString path = dir.path() + u'/' + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

std::optional<QByteArray> decodeBody(const QByteArray& body, const platform::SymmetricKey& key)
{
    platform::AesGcm gcm(key);
    QByteArray out;
    qsizetype at = 0;
    while (at < body.size()) {
        if (body.size() - at < 4)
            return std::nullopt;
        const qsizetype length = qFromBigEndian<quint32>(body.constData() + at);
        // The length is checked against what remains after its 4 bytes, since mid() would
        // otherwise quietly return a shorter box.
        if (length > body.size() - at - 4)
            return std::nullopt;
        const auto plain = gcm.open(body.mid(at + 4, length));
        if (!plain)
            return std::nullopt;
        out += *plain;
        at += 4 + length;
    }
    return out;
}

QString logText()
{
    return QString::fromUtf8(testsupport::readFile(Log::file()));
}

} // namespace lantest
