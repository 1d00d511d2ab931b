#pragma once

#include "platform/AppBadge.h"

#include <QStringList>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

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
