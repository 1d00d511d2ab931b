#pragma once

#include "platform/MainQueue.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// A main queue for benchmarks: posted work waits until run() runs it (and what it posts in turn);
// work for later is kept and never runs, so nothing a step leaves behind, such as a toast's removal,
// happens before it is measured.
// Work may be posted from any thread (a worker handing back its result); it runs in run().
class ManualQueue final : public platform::MainQueue {
public:
    void post(std::function<void()> fn) override
    {
        const std::lock_guard lock(mutex_);
        items_.push_back(std::move(fn));
    }
    void after(double, std::function<void()> fn) override
    {
        const std::lock_guard lock(mutex_);
        later_.push_back(std::move(fn));
    }
    void run()
    {
        for (;;) {
            std::vector<std::function<void()>> items;
            {
                const std::lock_guard lock(mutex_);
                items = std::exchange(items_, {});
            }
            if (items.empty())
                return;
            for (auto& fn : items)
                fn();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> items_;
    std::vector<std::function<void()>> later_;
};
