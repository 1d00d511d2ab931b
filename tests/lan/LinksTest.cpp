/*
 * Checks how share links are written, read and judged, and how files become shares. Parsing only
 * takes a link apart; whether its host may be fetched is a separate question for isPrivate, so a
 * link can parse and still be refused. myIP picks the address that goes into new links from a list
 * of interfaces, which the tests supply themselves. The share tests also read the program's log,
 * where a link may appear but its key may not.
 */
#include "lan/LanTestSupport.h"
#include "lan/LanTransfer.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using platform::InterfaceAddress;

TEST(LanLinks, HexAndHexKeyAreInverse)
{
    for (int round = 0; round < 20; ++round) {
        const auto key = platform::SymmetricKey::random();
        ASSERT_TRUE(key);
        const QString text = LanTransfer::hex(*key);
        // All 64 digits must be there, so a byte below 16 has to keep its leading zero.
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(text).hasMatch()) << text.toStdString();
        // An empty optional never equals a key, so a failed parse fails here as well.
        EXPECT_TRUE(LanTransfer::hexKey(text) == *key);
        EXPECT_TRUE(LanTransfer::hexKey(text.toUpper()) == *key);
    }
    const QString digits = QString("0123456789abcdef").repeated(4);
    EXPECT_TRUE(LanTransfer::hexKey(digits));
    EXPECT_FALSE(LanTransfer::hexKey(digits.left(63)));
    EXPECT_FALSE(LanTransfer::hexKey(digits + "0"));
    // These three have the right length but one wrong character. A number parser could take "+1"
    // as 1, and the full-width "１" counts as a digit in Unicode, yet neither is a hex digit here.
    EXPECT_FALSE(LanTransfer::hexKey(QString(digits).replace(40, 1, "g")));
    EXPECT_FALSE(LanTransfer::hexKey(QString(digits).replace(0, 1, "+")));
    EXPECT_FALSE(LanTransfer::hexKey(QString(digits).replace(10, 1, "１")));
}

TEST(LanLinks, ParseReadsBaseHostAndKey)
{
    const QString key = QString("0f").repeated(32);
    struct Case {
        QString link;
        bool parsed;
        QString base;
        QString host;
        bool hasKey;
    };
    // The base is the trimmed text before the first "#", with its case kept. The host loses user
    // name, port and brackets but is not rewritten. A key counts only after a lower-case "#k=" and
    // with exactly 64 digits; otherwise the link still parses and the key stays empty, which lets
    // fetch report the missing key. A second "#" belongs to the key text and spoils it.
    const std::vector<Case> cases = {
        {"http://192.168.1.5:1234/" + QString("a").repeated(32) + "#k=" + key, true,
         "http://192.168.1.5:1234/" + QString("a").repeated(32), "192.168.1.5", true},
        {"HTTP://10.0.0.7:80/AbC#k=" + key.toUpper(), true, "HTTP://10.0.0.7:80/AbC", "10.0.0.7", true},
        {"  \n http://10.0.0.7:80/x#k=" + key + " \t\n", true, "http://10.0.0.7:80/x", "10.0.0.7", true},
        {"http://10.0.0.7:80/x#K=" + key, true, "http://10.0.0.7:80/x", "10.0.0.7", false},
        {"http://10.0.0.7:80/x#q=" + key, true, "http://10.0.0.7:80/x", "10.0.0.7", false},
        {"http://10.0.0.7:80/x#k=" + key.left(62), true, "http://10.0.0.7:80/x", "10.0.0.7", false},
        {"http://10.0.0.7:80/x", true, "http://10.0.0.7:80/x", "10.0.0.7", false},
        {"http://10.0.0.7:80/x#k=" + key + "#more", true, "http://10.0.0.7:80/x", "10.0.0.7", false},
        // The host as written, not as a URL library would normalise it.
        {"http://10.1:80/x", true, "http://10.1:80/x", "10.1", false},
        {"http://0x0a.0.0.1/x", true, "http://0x0a.0.0.1/x", "0x0a.0.0.1", false},
        {"HTTP://LOCALHOST:80?x", true, "HTTP://LOCALHOST:80?x", "LOCALHOST", false},
        {"http://me@10.0.0.7:80/a@b", true, "http://me@10.0.0.7:80/a@b", "10.0.0.7", false},
        {"http://[::1]:80/x", true, "http://[::1]:80/x", "::1", false},
        {"https://10.0.0.7:80/x#k=" + key, false, {}, {}, false},
        {"10.0.0.7:80/x#k=" + key, false, {}, {}, false},
        {"http://", false, {}, {}, false},
        {"http:///x", false, {}, {}, false},
        {"http://bad host/x", false, {}, {}, false},
        {"", false, {}, {}, false},
    };
    for (const Case& c : cases) {
        const auto p = LanTransfer::parse(c.link);
        // Stops at the first mismatch, because the checks below dereference p.
        ASSERT_EQ(p.has_value(), c.parsed) << c.link.toStdString();
        if (!p)
            continue;
        EXPECT_EQ(p->base, c.base) << c.link.toStdString();
        EXPECT_EQ(p->host, c.host) << c.link.toStdString();
        EXPECT_EQ(p->key.has_value(), c.hasKey) << c.link.toStdString();
        EXPECT_FALSE(p->name);
    }
    // The table only asks whether a key is there; this compares its value.
    EXPECT_EQ(LanTransfer::hex(*LanTransfer::parse("http://10.1.2.3/x#k=" + key)->key), key);
}

TEST(LanLinks, OnlyLiteralPrivateAddressesAndLocalhostMayBeFetched)
{
    const QStringList yes = {"192.168.1.5", "10.0.0.7",  "172.16.0.1",     "172.31.255.255",
                             "localhost",   "127.0.0.1", "10.255.255.255", "192.168.0.0"};
    // The host is judged as text and must be four plain decimal numbers. That shuts out names that
    // merely begin with a private address, and spellings that other parsers read differently:
    // "010" may be octal 8, and "10.1" may mean 10.0.0.1. A trailing space, dot or newline and
    // non-ASCII digits are refused too.
    const QStringList no = {
        "172.32.0.1", "172.15.0.1", "127.0.0.2",     "8.8.8.8",     "LOCALHOST",
        "10.1",       "",           "192.168.1.300", "10.x.0.0.1",  "10.0.0.1.example.com",
        "a.10.0.0.1", "010.0.0.1",  "10.0.0.01",     "10.0.0.1.",   "10..0.0.1",
        "0x0a.0.0.1", "10.0.0.-1",  "192.169.1.1",   "169.254.1.1", "::1",
        "10.0.0.1 ",  "+10.0.0.1",  "10.0.0.1\n",    "١٠.0.0.1"};
    for (const QString& host : yes)
        EXPECT_TRUE(LanTransfer::isPrivate(host)) << host.toStdString();
    for (const QString& host : no)
        EXPECT_FALSE(LanTransfer::isPrivate(host)) << host.toStdString();
    EXPECT_FALSE(LanTransfer::isPrivate(std::nullopt));
}

TEST(LanLinks, MyIPPicksTheLastPrivateAddressOfALanInterface)
{
    struct Case {
        std::vector<InterfaceAddress> list;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {{{"en0", "192.168.1.5", true, false}, {"en5", "192.168.2.9", true, false}}, "192.168.2.9"},
        {{{"lo", "127.0.0.1", true, true}}, std::nullopt},
        {{}, std::nullopt},
        {{{"eth0", "10.0.0.4", true, false}, {"docker0", "172.17.0.1", true, false}}, "10.0.0.4"},
        {{{"wlp2s0", "192.168.1.20", true, false}, {"enp3s0", "203.0.113.7", true, false}}, "192.168.1.20"},
        {{{"enp3s0", "203.0.113.7", true, false}}, "203.0.113.7"},
        {{{"wlan0", "192.168.1.20", false, false}}, std::nullopt},
        {{{"virbr0", "192.168.122.1", true, false},
          {"tun0", "10.8.0.2", true, false},
          {"br-1", "172.18.0.1", true, false},
          {"veth9", "10.1.1.1", true, false}},
         std::nullopt},
        {{{"en0", "10.0.0.1", true, false}, {"en1", "8.8.8.8", true, false}}, "10.0.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanTransfer::myIP(c.list), c.expected);
}

TEST(LanShares, ShareGivesFreshIdsAndKeysAndLogsNoKey)
{
    QTemporaryDir dir;
    LanTransfer::Setup setup = lantest::loopbackSetup();
    // A fixed interface makes the address in the links predictable on any machine.
    setup.interfaces = [] { return std::vector<InterfaceAddress>{{"wlan0", "192.168.3.4", true, false}}; };
    LanTransfer lan(setup);
    const QString path = lantest::writeFile(dir, "报告 1.pdf", "hello");

    // The same path is shared twice on purpose: each call makes a share of its own, with another
    // id and key.
    const auto a = lan.share(path);
    const auto b = lan.share(path);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(a->id).hasMatch());
    EXPECT_NE(a->id, b->id);
    EXPECT_FALSE(a->key == b->key);
    EXPECT_EQ(a->name, "报告 1.pdf");
    EXPECT_EQ(a->size, 5);
    // Before the server listens the link says port 0.
    EXPECT_EQ(a->link(), "http://192.168.3.4:0/" + a->id);
    EXPECT_EQ(lan.shares().size(), 2);
    EXPECT_EQ(lan.findShare(b->id)->path, path);

    lan.start();
    ASSERT_NE(lan.port(), 0);
    // The same object a now gives the real port, so link() looks the port up at each call and
    // doesn't store it when the file is shared.
    EXPECT_EQ(a->link(), "http://192.168.3.4:" + QString::number(lan.port()) + "/" + a->id);

    const QString log = lantest::logText();
    EXPECT_TRUE(log.contains("局域网：挂上 报告 1.pdf（5 字节）http://192.168.3.4:0/" + a->id));
    EXPECT_TRUE(log.contains("局域网：HTTP 服务在 " + QString::number(lan.port())));
    // The keys are searched for after both shares and the start have been logged.
    EXPECT_FALSE(log.contains(LanTransfer::hex(a->key)));
    EXPECT_FALSE(log.contains(LanTransfer::hex(b->key)));
}

TEST(LanShares, EmptyMissingAndNonRegularFilesAreNotShared)
{
    QTemporaryDir dir;
    LanTransfer lan(lantest::loopbackSetup());
    EXPECT_FALSE(lan.share(lantest::writeFile(dir, "empty", "")));
    EXPECT_FALSE(lan.share(dir.path() + "/missing"));
    EXPECT_FALSE(lan.share(dir.path()));
    // /dev/zero can be opened and read without end, so being readable isn't enough to be shared.
    EXPECT_FALSE(lan.share("/dev/zero"));
    EXPECT_TRUE(lan.shares().isEmpty());

    LanTransfer::Setup broken = lantest::loopbackSetup();
    // A random source that fails must make share fail too, or a link could go out with a
    // predictable id or key. The file below has content, so nothing else can be the cause.
    broken.random = [](unsigned char*, std::size_t) { return false; };
    LanTransfer noRandom(broken);
    EXPECT_FALSE(noRandom.share(lantest::writeFile(dir, "data", "x")));
}

TEST(LanShares, StartsOnceAndASecondStartDoesNothing)
{
    auto lan = lantest::startedTransfer(lantest::loopbackSetup());
    const quint16 port = lan->port();
    ASSERT_NE(port, 0);
    lan->start();
    EXPECT_EQ(lan->port(), port);
    EXPECT_EQ(lantest::logText().count("局域网：HTTP 服务在 " + QString::number(port)), 1);

    // A port that is taken: no server in this run, the port stays 0.
    LanTransfer::Setup taken = lantest::loopbackSetup();
    // The first transfer stays alive to the end of the test and keeps this port occupied, so the
    // second can't listen on it.
    taken.listenPort = port;
    LanTransfer noServer(taken);
    noServer.start();
    EXPECT_EQ(noServer.port(), 0);
    EXPECT_TRUE(lantest::logText().contains("局域网：服务起不来 "));
}
