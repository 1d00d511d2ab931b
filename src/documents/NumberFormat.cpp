/*
 * Turns a number into the text a list item, note or page shows, and maps numeric format codes to
 * the formats it can write. The two public functions are independent and keep no state: a caller
 * gets a format from a code or elsewhere, then passes it with the number. Only the two Chinese
 * counting formats go through the helper, which relies on its caller to keep the number between 0
 * and 9999.
 */
#include "documents/NumberFormat.h"

#include <algorithm>
#include <utility>

namespace OfficeCore {
namespace {

// Chinese counting below ten thousand: the digits with their units 十, 百, 千, one 零 for any run of
// zeros inside, none at the end. Counting leaves out the one of a leading ten (十二, not 一十二);
// the figures of amounts keep it (壹拾贰).
QString chineseCounting(int n, bool legal)
{
    static const char16_t counting[] = u"〇一二三四五六七八九";
    static const char16_t amounts[] = u"零壹贰叁肆伍陆柒捌玖";
    static const char16_t countingUnits[] = u"十百千";
    static const char16_t amountUnits[] = u"拾佰仟";
    const char16_t* digits = legal ? amounts : counting;
    const char16_t* units = legal ? amountUnits : countingUnits;
    if (n == 0)
        return QString(QChar(digits[0]));
    QString out;
    bool zero = false;
    for (int place = 3, scale = 1000; place >= 0; --place, scale /= 10) {
        const int d = n / scale % 10;
        if (d == 0) {
            // A zero is only remembered here and written before the next nonzero digit, so 1005
            // gives 一千零五 while the trailing zero of 110 is dropped. Leading zeros do not count
            // because nothing has been written yet.
            zero = !out.isEmpty();
            continue;
        }
        if (std::exchange(zero, false))
            out += QChar(u'零');
        if (!(place == 1 && d == 1 && out.isEmpty() && !legal))
            out += QChar(digits[d]);
        if (place > 0)
            out += QChar(units[place - 1]);
    }
    return out;
}

} // namespace

QString listNumber(int n, NumberFormat format)
{
    // Negative numbers become 0, so no minus sign reaches the digit lookup of ChineseDigits, where
    // it would give an index of -1.
    n = std::clamp(n, 0, 1'000'000);
    switch (format) {
    case NumberFormat::None:
        return {};
    case NumberFormat::Decimal:
        return QString::number(n);
    case NumberFormat::DecimalZero:
        return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
    case NumberFormat::LowerLetter:
    case NumberFormat::UpperLetter: {
        if (n < 1)
            return QString::number(n);
        // a … z, aa … zz, aaa …: the letter repeated, as word processors count.
        const QChar letter(char16_t((format == NumberFormat::LowerLetter ? u'a' : u'A') + (n - 1) % 26));
        // 28 gives bb: 27 % 26 picks b and 1 + 27 / 26 repeats it twice. The cap of 50 letters
        // bounds the length, so markers past 1300 repeat earlier ones.
        return QString(std::min(1 + (n - 1) / 26, 50), letter);
    }
    case NumberFormat::LowerRoman:
    case NumberFormat::UpperRoman: {
        if (n < 1 || n >= 4000)
            return QString::number(n);
        // Values must stay in descending order with the subtractive pairs among them: 1994 takes
        // m, cm, xc, iv. With 4 after 1, it would come out as iiii.
        static const std::pair<int, const char*> parts[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
            {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
        QString out;
        for (const auto& [value, text] : parts) {
            while (n >= value) {
                out += QLatin1String(text);
                n -= value;
            }
        }
        return format == NumberFormat::UpperRoman ? out.toUpper() : out;
    }
    case NumberFormat::Chinese:
    case NumberFormat::ChineseLegal:
        return n < 10000 ? chineseCounting(n, format == NumberFormat::ChineseLegal) : QString::number(n);
    case NumberFormat::ChineseDigits: {
        static const char16_t digits[] = u"〇一二三四五六七八九";
        QString out = QString::number(n);
        for (QChar& c : out)
            c = QChar(digits[c.digitValue()]);
        return out;
    }
    case NumberFormat::Circled:
        if (n >= 1 && n <= 20)
            return QString(QChar(char16_t(0x2460 + n - 1)));
        return QString::number(n);
    }
    // Reached only by a value that is none of the enumerators, as every case above returns.
    return QString::number(n);
}

NumberFormat numberFormatOfCode(int nfc)
{
    // Several codes share one format, so a code cannot be recovered from the result.
    switch (nfc) {
    case 1:
        return NumberFormat::UpperRoman;
    case 2:
        return NumberFormat::LowerRoman;
    case 3:
        return NumberFormat::UpperLetter;
    case 4:
        return NumberFormat::LowerLetter;
    case 22:
        return NumberFormat::DecimalZero;
    case 18:
    case 28:
        return NumberFormat::Circled;
    case 10: // ideographs digit by digit
    case 36:
        return NumberFormat::ChineseDigits;
    case 38: // the figures of amounts, simplified
        return NumberFormat::ChineseLegal;
    case 30:
    case 33:
    case 34:
    case 35:
    case 37:
    case 39:
        return NumberFormat::Chinese;
    case 255:
        return NumberFormat::None;
    default:
        return NumberFormat::Decimal;
    }
}

} // namespace OfficeCore
