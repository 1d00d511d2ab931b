/*
 * Checks one-shot and repeating timers against a fake main queue whose clock moves only through
 * advance, so no test really waits. Each test creates the queue before its timers, then reads
 * counters or lists that the callbacks change.
 */
#include "platform/QueueTimer.h"
#include "support/FakeMainQueue.h"

#include <QStringList>
#include <gtest/gtest.h>

using platform::QueueTimer;

TEST(QueueTimer, RunsOnceOrRepeatsOnTheMainQueueUntilStopped)
{
    testsupport::FakeMainQueue queue;
    QueueTimer once;
    QueueTimer every;
    int fired = 0;
    int ticks = 0;
    once.once(2, [&] { ++fired; });
    every.every(0.5, [&] { ++ticks; });
    // At 1.9 s the repeating timer has run at 0.5, 1.0 and 1.5; the next 0.2 s reaches 2.0, where
    // both timers are due.
    queue.advance(1.9);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(ticks, 3);
    queue.advance(0.2);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once.isActive());
    every.stop();
    queue.advance(5);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(queue.pending(), 0);
}

TEST(QueueTimer, RestartingReplacesThePendingRunAndDestroyingCancelsIt)
{
    testsupport::FakeMainQueue queue;
    QStringList runs;
    auto timer = std::make_unique<QueueTimer>();
    timer->once(1, [&] { runs << "first"; });
    queue.advance(0.5);
    timer->once(1, [&] { runs << "second"; }); // due at 1.5 now
    // This reaches 1.2, past the first run's due time of 1.0, so a surviving first run would show
    // here.
    queue.advance(0.7);
    EXPECT_TRUE(runs.isEmpty());
    queue.advance(0.3);
    EXPECT_EQ(runs, QStringList{"second"});

    timer->every(1, [&] { runs << "tick"; });
    timer.reset();
    queue.advance(3);
    EXPECT_EQ(runs, QStringList{"second"});
}

TEST(QueueTimer, ACallbackMayStopItsOwnRepeatingTimer)
{
    testsupport::FakeMainQueue queue;
    QueueTimer timer;
    int ticks = 0;
    timer.every(1, [&] {
        if (++ticks == 2)
            timer.stop();
    });
    queue.advance(10);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer.isActive());
}
