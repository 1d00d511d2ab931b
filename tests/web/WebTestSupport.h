#pragma once

#include "platform/AppBadge.h"

namespace webtest {

// A badge of the test's own, installed while it lives; it starts without a label.
class BadgeProbe {
public:
    BadgeProbe() { platform::AppBadge::install(&badge_); }
    ~BadgeProbe() { platform::AppBadge::install(nullptr); }
    std::optional<QString> label() const { return badge_.label(); }
    void set(const std::optional<QString>& label) { badge_.setLabel(label); }

private:
    platform::QuietBadge badge_;
};

} // namespace webtest
