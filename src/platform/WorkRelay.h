#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Spreads independent pieces of work over helper threads while one thread keeps everything else. The
// calling thread hands in each piece with submit(); the piece's `work` runs on a helper, and its `done`
// runs afterwards on the calling thread, in the order the pieces were submitted. Libraries whose
// objects belong to one thread are used that way: the calling thread reads its inputs and applies its
// results, the helpers only compute.
//
// Memory stays bounded: submit() first runs the `done` of finished pieces, and waits, while too many
// pieces, or pieces of too large a declared cost, are under way.
//
// One relay belongs to the thread that made it. `work` must not throw and must not touch what the
// calling thread uses meanwhile; `done` may. The destructor waits for the helpers, dropping the
// `done` of pieces not yet taken in.
class WorkRelay {
public:
    // `helpers` threads (at least one), at most `window` pieces under way at once (at least one), and
    // at most `budget` of declared cost under way unless a single piece needs more.
    explicit WorkRelay(int helpers = defaultHelpers(), int window = 0, qint64 budget = 512LL << 20);
    ~WorkRelay();
    WorkRelay(const WorkRelay&) = delete;
    WorkRelay& operator=(const WorkRelay&) = delete;

    int helpers() const { return int(threads_.size()); }
    // The processor count.
    static int defaultHelpers();

    // `work` gets the index (0 … helpers() − 1) of the helper that runs it, for state of its own.
    void submit(std::function<void(int helper)> work, std::function<void()> done, qint64 cost = 0);
    // Waits for every piece and runs the remaining `done`s.
    void finish();

private:
    struct Piece {
        std::function<void(int)> work;
        std::function<void()> done;
        qint64 cost = 0;
        bool started = false;
        bool finished = false;
    };
    void run(int helper);
    // Runs the `done` of the finished pieces at the head of the line; waits for the head first when
    // `wait` is set. Called with the lock held; releases it while a `done` runs.
    void takeFinished(std::unique_lock<std::mutex>& lock, bool wait);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Piece>> line_; // submitted and not yet taken in, oldest first
    qint64 costUnderWay_ = 0;
    int window_;
    qint64 budget_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace platform
