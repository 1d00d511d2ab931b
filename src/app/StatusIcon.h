#pragma once

#include <QIcon>
#include <QString>
#include <optional>

// The status icon: a small hall with a roof and an open door; with a badge, its text on a red pill in
// the top-right corner. Drawn at the sizes trays ask for. Main thread.
QIcon statusIcon(const std::optional<QString>& badge = std::nullopt);
