/*
 * Runs queued work on helper threads and hands each result back to the calling thread in
 * submission order. A piece stays in one line from submit() until takeFinished() removes it, so a
 * slow head holds back finished pieces behind it. One mutex guards the line, the flags and the
 * cost sum. Destruction skips every `done` still in line, so finish() must come first where those
 * matter.
 */
#include "platform/WorkRelay.h"

#include <QThread>
#include <algorithm>

namespace platform {

int WorkRelay::defaultHelpers()
{
    return std::max(1, QThread::idealThreadCount());
}

// A window of zero or less becomes twice the helper count: 4 helpers give 8 pieces.
WorkRelay::WorkRelay(int helpers, int window, qint64 budget)
    : window_(window > 0 ? window : 2 * std::max(1, helpers)), budget_(budget)
{
    const int count = std::max(1, helpers);
    threads_.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        threads_.emplace_back([this, i] { run(i); });
}

WorkRelay::~WorkRelay()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Pieces no helper has started are dropped; those under way are waited for.
        line_.erase(std::remove_if(line_.begin(), line_.end(), [](const auto& p) { return !p->started; }),
                    line_.end());
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkRelay::run(int helper)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<Piece> piece;
        changed_.wait(lock, [&] {
            const auto next =
                std::find_if(line_.begin(), line_.end(), [](const auto& p) { return !p->started; });
            if (next != line_.end())
                piece = *next;
            return piece || stopping_;
        });
        if (!piece)
            return;
        piece->started = true;
        lock.unlock();
        piece->work(helper);
        lock.lock();
        piece->finished = true;
        // The line still holds the piece: it is destroyed on the calling thread, with what it captured.
        piece.reset();
        // Helpers and the calling thread wait on the same variable, so waking just one could miss
        // the thread that needs this.
        changed_.notify_all();
    }
}

void WorkRelay::takeFinished(std::unique_lock<std::mutex>& lock, bool wait)
{
    while (!line_.empty()) {
        const std::shared_ptr<Piece> head = line_.front();
        if (!head->finished) {
            if (!wait)
                return;
            changed_.wait(lock, [&] { return head->finished; });
        }
        // Only the first head is waited for; later ones are taken if already finished.
        wait = false;
        // Removed before unlocking, so a `done` that calls submit() finds the line without this
        // piece.
        line_.pop_front();
        costUnderWay_ -= head->cost;
        lock.unlock();
        if (head->done)
            head->done();
        lock.lock();
    }
}

void WorkRelay::submit(std::function<void(int helper)> work, std::function<void()> done, qint64 cost)
{
    std::unique_lock<std::mutex> lock(mutex_);
    takeFinished(lock, false);
    // With budget 100 and 60 under way, a cost of 50 waits; an empty line admits even 500.
    while (int(line_.size()) >= window_ || (!line_.empty() && costUnderWay_ + cost > budget_))
        takeFinished(lock, true);
    auto piece = std::make_shared<Piece>();
    piece->work = std::move(work);
    piece->done = std::move(done);
    piece->cost = cost;
    line_.push_back(std::move(piece));
    costUnderWay_ += cost;
    lock.unlock();
    changed_.notify_all();
}

void WorkRelay::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!line_.empty())
        takeFinished(lock, true);
}

} // namespace platform
