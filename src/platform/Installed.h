#pragma once

#include <atomic>
#include <utility>

namespace platform {

// The instance of a replaceable service that its shared() gives: the one installed (tests install
// fakes), else a default made on first use and kept for the run. Installing nothing returns to the
// default. Installing and reading may happen on any thread; the installed instance must outlive its
// use.
template <class Service> class Installed {
public:
    void install(Service* service) { current_.store(service); }

    // The installed instance, or the one `Default` made from `args` on the first call that needed it.
    template <class Default, class... Args> Service& orDefault(Args&&... args)
    {
        if (Service* service = current_.load())
            return *service;
        static Default fallback(std::forward<Args>(args)...);
        return fallback;
    }

private:
    std::atomic<Service*> current_{nullptr};
};

} // namespace platform
