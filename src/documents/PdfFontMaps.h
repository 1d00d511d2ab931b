#pragma once

#include "documents/PdfTextMap.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>

// The text maps (ToUnicode) of the fonts in a PDF written by Qt. Qt builds each map from the font's
// character table: every glyph maps back to the lowest code point that shows it, and glyphs that no
// code point leads to are left out. CJK fonts show a radical (⾏ U+2F8F), an Extension A ideograph
// (㬵 U+3B35) or a traditional form (戶) with the glyph of a common ideograph (行, 胶, 户), and a face
// sets digits after Latin words with glyphs of their own, so copied text would give other characters
// or none. The maps are rebuilt from what the layout drew; a font whose drawing cannot be matched with
// the file keeps Qt's map, with every radical or Extension A stand-in turned into its ideograph.
namespace OfficeCore {

// Characters below U+4E00 that share their glyph with a unified ideograph (U+4E00–U+9FFF) in one of
// the given typefaces, or that fold to one under NFKC, each with that ideograph. Built once per
// typeface; callable from any thread.
QHash<char16_t, char16_t> standIns(const QStringList& families);

// Gives the file with the text maps of its embedded fonts rebuilt from `fonts` (the fonts in the
// order the writer first drew with them), or mended with `standIns` where a font does not match;
// the input unchanged when nothing needed a change; nothing when the bytes are no readable PDF.
std::optional<QByteArray> rewriteTextMaps(const QByteArray& pdf, const QList<DrawnFont>& fonts,
                                          const QHash<char16_t, char16_t>& standIns);

// The text map `written` with every entry that names a stand-in turned into its ideograph; nothing
// when it needed no change or cannot be read.
std::optional<QByteArray> mendCMap(const QByteArray& cmap, const QHash<char16_t, char16_t>& standIns);

// The text map of a drawn font: each glyph number gives the text the glyph stood for; numbers of
// glyphs that stood for no text keep the entry of `written`, the writer's own map. Nothing when
// `written` cannot be read or names, for some number, a character that does not lead to the glyph
// drawn under that number.
std::optional<QByteArray> cmapFor(const QByteArray& written, const DrawnFont& font);

} // namespace OfficeCore
