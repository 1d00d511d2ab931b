#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Text rules that the program's texts follow. "Characters" are user-perceived characters (grapheme
// clusters), not UTF-16 units, so a cut never splits an emoji or a letter from its accent.
namespace platform {

// Number of user-perceived characters.
int characterCount(const QString& text);
// The first n user-perceived characters (all of them when there are fewer). Reads no more of the text
// than the cut needs.
QString firstCharacters(const QString& text, int n);

// The leading whole user-perceived characters whose UTF-8 takes at most maxBytes bytes (the whole text
// when it fits). A first character longer than that on its own is cut between code points instead,
// so a text is never emptied. Reads no more of the text than the cut needs.
QString firstCharactersInBytes(const QString& text, qsizetype maxBytes);

// Text from outside, made fit to lay out and log: at most kDisplayMarks combining marks kept on any
// character, then at most kDisplayCharacters characters and kDisplayBytes bytes of UTF-8. A text that
// was cut ends in "…" (within the bounds); one that only lost surplus marks does not. Reads no more of the text than the cut needs, so its cost
// does not grow with what is thrown away beyond that.
constexpr int kDisplayCharacters = 2000;
constexpr qsizetype kDisplayBytes = 8 * 1024;
constexpr int kDisplayMarks = 16;
QString displayText(const QString& text);

// The program's own text, for a label that wraps it: its last three characters are joined by word
// joiners (U+2060, which draw nothing), so a wrapped text never ends in a line of one or two
// characters (Chinese breaks between any two characters: "…登记一" / "个。"). Characters next to white
// space or a line break are not joined, so the text's own breaks stay. Texts of fewer characters are
// returned as they are.
QString withoutOrphan(const QString& text);

// Removes white space and line breaks from both ends (tabs, line feeds, Unicode spaces and separators).
QString trimmedWhitespaceAndNewlines(const QString& text);
// Removes white space only from both ends: blanks, tabs and the Unicode space separators, but no line
// breaks.
QString trimmedWhitespace(const QString& text);
bool isWhitespaceOnly(char32_t c);

// Reads a whole number the strict way: an optional "+" or "-", then ASCII digits only, nothing else
// (no blanks); a value that does not fit 64 bits is not a number.
std::optional<qint64> parseInteger(const QString& text);

// A double as text: the shortest digits that read back as the same value, fixed notation, and ".0" on
// whole numbers ("1700000000000.0", "0.1", "-2.5").
QString doubleText(double value);

// Name order: both names NFC-normalised, then compared by code point. Negative, zero or positive.
int compareNames(const QString& a, const QString& b);
inline bool nameLess(const QString& a, const QString& b)
{
    return compareNames(a, b) < 0;
}

// Escapes control characters so a text cannot break a line it is written into: line feed, carriage
// return and tab as \n, \r and \t, every other control character as \u{XX}. Backslashes stay.
QString escapeControls(const QString& text);

// An address as the program shows, logs, copies or hands it to another program: without the user and
// password of its authority ("https://alice:pw@host/" becomes "https://host/"). Read as text, so an
// address that is no valid URL loses them too; text without a scheme ("alice@host") is all authority.
// An address whose scheme has no authority ("mailto:mayor@town.example") has none to lose and stays,
// unless it wraps one that has ("blob:https://alice@host/…").
QString withoutUserInfo(const QString& address);
// The same for a URL; an invalid one stays as it is.
QUrl withoutUserInfo(const QUrl& url);

} // namespace platform
