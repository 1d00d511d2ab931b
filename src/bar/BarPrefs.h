#pragma once

#include <QString>

// The preferences the bar keeps for itself.
namespace BarPrefs {

inline const QString kLocked = QStringLiteral("barLocked");       // whether a drag moves the bar
inline const QString kLogHidden = QStringLiteral("barLogHidden"); // whether the chat log is hidden
inline const QString kMySlot = QStringLiteral("barMySlot");       // where the user stands on the floor

} // namespace BarPrefs
