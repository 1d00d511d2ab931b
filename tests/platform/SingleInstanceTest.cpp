#include "platform/SingleInstance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using platform::SingleInstance;

TEST(SingleInstance, ASecondStartHandsItsUrlToTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/app.sock";
    SingleInstance first(path);
    ASSERT_TRUE(first.claim(std::nullopt));
    QSignalSpy received(&first, &SingleInstance::urlReceived);

    SingleInstance second(path);
    EXPECT_FALSE(second.claim(QStringLiteral("orlozell://open?x=1&名字=张三")));
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.at(0).at(0).toString(), "orlozell://open?x=1&名字=张三");

    // A start without a URL hands nothing over.
    SingleInstance third(path);
    EXPECT_FALSE(third.claim(std::nullopt));
    EXPECT_FALSE(received.wait(300));
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, ASocketLeftByACrashedCopyIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/app.sock";
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(path);
    EXPECT_TRUE(instance.claim(std::nullopt));
    SingleInstance later(path);
    EXPECT_FALSE(later.claim(std::nullopt));
}

TEST(SingleInstance, TheSocketIsPrivateToTheUser)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/app.sock";
    SingleInstance instance(path);
    ASSERT_TRUE(instance.claim(std::nullopt));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(path) & others, 0);
}
