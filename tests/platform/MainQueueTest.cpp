#include "platform/MainQueue.h"
#include "support/FakeMainQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using testsupport::FakeMainQueue;

TEST(FakeMainQueue, RunsItemsByDueTimeThenPostingOrder)
{
    FakeMainQueue queue;
    std::vector<int> order;
    queue.after(2, [&] { order.push_back(4); });
    queue.post([&] { order.push_back(1); });
    queue.after(1, [&] { order.push_back(3); });
    queue.post([&] {
        order.push_back(2);
        queue.after(1, [&] { order.push_back(35); }); // due at 1 as well, posted later
    });
    EXPECT_EQ(queue.runReady(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    queue.advance(1.5);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 35}));
    EXPECT_DOUBLE_EQ(queue.elapsed(), 1.5);
    queue.advance(0.5);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 35, 4}));
    EXPECT_EQ(queue.pending(), 0);
}

TEST(FakeMainQueue, IsTheSharedQueueAndClockWhileItLives)
{
    {
        FakeMainQueue queue(5000.0);
        EXPECT_EQ(&platform::MainQueue::shared(), &queue);
        EXPECT_DOUBLE_EQ(platform::Clock::shared().nowMs(), 5000.0);
        queue.advance(2);
        EXPECT_DOUBLE_EQ(platform::Clock::shared().nowMs(), 7000.0);
    }
    EXPECT_NE(dynamic_cast<platform::QtMainQueue*>(&platform::MainQueue::shared()), nullptr);
}

TEST(QtMainQueue, RunsPostsFromAnyThreadOnTheMainThreadInOrder)
{
    auto& queue = platform::MainQueue::shared();
    std::vector<int> order;
    QThread* mainThread = QThread::currentThread();
    bool allOnMain = true;
    bool timedOnMain = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 50; ++i)
            queue.post([&, i] {
                allOnMain = allOnMain && QThread::currentThread() == mainThread;
                order.push_back(i);
            });
        queue.after(0.005, [&] { timedOnMain = QThread::currentThread() == mainThread; });
    }));
    worker->start();
    worker->wait();
    bool late = false;
    queue.after(0.01, [&] { late = QThread::currentThread() == mainThread; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return late && timedOnMain; }, 2000));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(QtMainQueue, WorkDueAtOnceKeepsItsPostingOrderFromAnyThread)
{
    auto& queue = platform::MainQueue::shared();
    std::vector<int> order;
    const auto postInTurns = [&] {
        queue.after(0, [&] { order.push_back(1); });
        queue.post([&] { order.push_back(2); });
        queue.after(-1, [&] { order.push_back(3); });
        queue.post([&] { order.push_back(4); });
    };
    std::unique_ptr<QThread> worker(QThread::create(postInTurns));
    worker->start();
    worker->wait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 2000));
    postInTurns();
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 8; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(NextTurn, AnswersTheRequestsOfOneTurnOnceAndNothingOnceDestroyed)
{
    FakeMainQueue queue;
    int runs = 0;
    auto next = std::make_unique<platform::NextTurn>([&] { ++runs; });
    next->request();
    next->request();
    queue.runReady();
    EXPECT_EQ(runs, 1);
    // Asked again from its own run: answered in the turn after.
    next = std::make_unique<platform::NextTurn>([&] {
        if (++runs == 2)
            next->request();
    });
    next->request();
    queue.runReady();
    EXPECT_EQ(runs, 3);
    next->request();
    next.reset();
    queue.runReady();
    EXPECT_EQ(runs, 3);
}
