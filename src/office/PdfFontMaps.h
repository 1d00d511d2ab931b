#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <optional>

// Mends the text maps (ToUnicode) of the fonts in a PDF written by Qt. Qt maps each glyph back to
// the lowest code point that shows it, and CJK fonts show a radical (⾏ U+2F8F, ⻣ U+2EE3) or an
// Extension A ideograph (㬵 U+3B35) with the glyph of a common ideograph (行, 骨, 胶), so copied text
// would give the rare character where the common one was written. Every map entry that names such a
// character is turned into the common ideograph.
namespace OfficeCore {

// Characters below U+4E00 that share their glyph with a unified ideograph (U+4E00–U+9FFF) in one of
// the given typefaces, or that fold to one under NFKC, each with that ideograph. Built once per
// typeface; callable from any thread.
QHash<char16_t, char16_t> standIns(const QStringList& families);

// Gives the mended file, the input unchanged when nothing needed mending, or nothing when the bytes
// are no readable PDF.
std::optional<QByteArray> mendTextMaps(const QByteArray& pdf, const QHash<char16_t, char16_t>& standIns);

// Rewrites one ToUnicode CMap; nothing when it needed no change or cannot be read.
std::optional<QByteArray> mendCMap(const QByteArray& cmap, const QHash<char16_t, char16_t>& standIns);

} // namespace OfficeCore
