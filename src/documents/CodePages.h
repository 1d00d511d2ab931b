#pragma once

#include <QByteArray>
#include <QString>

// The Windows code pages of text that office formats store as bytes (RTF's \'xx escapes and font
// names), and the character sets of fonts that choose them. Pure functions; any thread.
namespace OfficeCore::readers {

// Windows's code page for symbol fonts: each byte is the font's own code for a glyph.
inline constexpr int kSymbolCodePage = 42;

// The code page of a font's character set as RTF and Word number them (0 Western → 1252, 134 GBK →
// 936, 136 Big5 → 950, 128 Shift-JIS → 932, 129 Korean → 949, 161 Greek → 1253, 162 Turkish → 1254,
// 177 Hebrew → 1255, 178 Arabic → 1256, 186 Baltic → 1257, 204 Cyrillic → 1251, 222 Thai → 874,
// 238 Central European → 1250, 2 symbol → kSymbolCodePage, …); 0 for the default character set (1)
// and for those it does not know, whose text is in the document's code page.
int codePageOfCharset(int charset);

// Whether a code page writes Chinese, Japanese or Korean with two bytes per character.
bool isCjkCodePage(int codePage);

// `bytes` read in `codePage` (1252 when 0 or unknown). In the symbol code page the Symbol typeface's
// codes become the Greek letters and signs it draws; other symbol typefaces (Wingdings and the like)
// keep their codes, at U+F000 and up, where their own glyphs are.
QString decodeCodePage(const QByteArray& bytes, int codePage, const QString& typeface = {});

} // namespace OfficeCore::readers
