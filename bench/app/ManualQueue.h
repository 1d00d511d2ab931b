#pragma once

#include "platform/MainQueue.h"

#include <functional>
#include <utility>
#include <vector>

// A main queue for benchmarks: posted work waits until run() runs it (and what it posts in turn);
// work for later is kept and never runs, so nothing a step leaves behind, such as a toast's removal,
// happens before it is measured.
class ManualQueue final : public platform::MainQueue {
public:
    void post(std::function<void()> fn) override { items_.push_back(std::move(fn)); }
    void after(double, std::function<void()> fn) override { later_.push_back(std::move(fn)); }
    void run()
    {
        while (!items_.empty()) {
            auto items = std::exchange(items_, {});
            for (auto& fn : items)
                fn();
        }
    }

private:
    std::vector<std::function<void()>> items_;
    std::vector<std::function<void()>> later_;
};
