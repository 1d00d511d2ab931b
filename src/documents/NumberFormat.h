#pragma once

#include <QString>

// How documents write the numbers they count: list items, notes and pages.
namespace OfficeCore {

enum class NumberFormat {
    Decimal,
    DecimalZero,
    LowerLetter,
    UpperLetter,
    LowerRoman,
    UpperRoman,
    Chinese,       // counting, with 十, 百 and 千: 十二, 一百零五
    ChineseLegal,  // the same in the figures of amounts: 壹拾贰
    ChineseDigits, // digit by digit: 一二〇
    Circled,
    None
};

// The format of a number code as Word's binary and 2003 XML formats write it (0 decimal, 4 lower-case
// letters, 23 a bullet, …); codes it does not know count in decimal.
NumberFormat numberFormatOfCode(int nfc);

// Number `n` (1-based) in that format: 3, 03, c, C, iii, III, 三, 叁, ③ or nothing. Numbers a format
// cannot write (zero or less in letters, Roman numerals past 3999, Chinese past 9999, circles past 20)
// are written in decimal.
QString listNumber(int n, NumberFormat format);

} // namespace OfficeCore
