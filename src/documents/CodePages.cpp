/*
 * Turns the bytes of older documents into text. A charset number is first mapped to a code page,
 * which then selects either a Qt decoder or, for symbol fonts, the tables here. Decoding does not
 * report failure: an unknown code page is read as windows-1252, and a missing decoder falls back
 * to Latin-1.
 */
#include "documents/CodePages.h"

#include <QStringDecoder>

namespace OfficeCore::readers {
namespace {

// Code pages 1250 to 1258 build their own name, so 1251 gives "windows-1251". The remaining
// numbers, including the 0 of an unknown charset, get windows-1252.
QByteArray decoderName(int codePage)
{
    switch (codePage) {
    case 936:
        return "GB18030"; // the superset of GB 2312 and GBK that Chinese files really hold
    case 932:
        return "windows-31j";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 10000:
        return "macintosh";
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 874:
        return "windows-874";
    default:
        return codePage >= 1250 && codePage <= 1258 ? "windows-" + QByteArray::number(codePage)
                                                    : "windows-1252";
    }
}

// What the Symbol typeface draws on its codes 0x20–0x7F and 0xA0–0xFF (Adobe's symbol encoding).
// Codes it draws nothing on stay at U+F000 and up.
constexpr char16_t kSymbolLow[96] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0xF07F,
};
// Indexed by code minus 0xA0, so it needs exactly 96 entries in code order.
constexpr char16_t kSymbolHigh[96] = {
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194,
    0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118,
    0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4,
    0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0xF0F0, 0x232A, 0x222B, 0x2320,
    0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0xF0FF,
};

// Each byte gives one character. Byte 0x61 takes entry 0x41 in Symbol and becomes U+03B1; in
// another typeface it becomes U+F061, which keeps the font's own code recoverable.
QString decodeSymbols(const QByteArray& bytes, const QString& typeface)
{
    const bool symbol = typeface.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed; without the cast, bytes from 0x80 up would turn negative and miss
        // the ranges below.
        const auto code = static_cast<unsigned char>(c);
        if (symbol && code >= 0x20 && code < 0x80)
            out += QChar(kSymbolLow[code - 0x20]);
        else if (symbol && code >= 0xA0)
            out += QChar(kSymbolHigh[code - 0xA0]);
        else if (code <= 0x20) // a space is a space in every typeface
            out += QChar(code);
        else
            out += QChar(char16_t(0xF000 + code));
    }
    return out;
}

} // namespace

// Gives 0 for a charset not listed, so a caller can tell it from a real code page and choose its
// own.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return kSymbolCodePage;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return 437;
    default:
        return 0;
    }
}

// In these code pages a character may take more than one byte, so text in them cannot be cut at
// just any byte.
bool isCjkCodePage(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// The decoder lives for one call, so a character of several bytes must lie whole within `bytes`.
// The typeface matters for the symbol code page alone.
QString decodeCodePage(const QByteArray& bytes, int codePage, const QString& typeface)
{
    if (codePage == kSymbolCodePage)
        return decodeSymbols(bytes, typeface);
    QStringDecoder decoder(decoderName(codePage).constData());
    // Which names Qt knows beyond the Unicode ones depends on how it was built. Latin-1 turns each
    // byte into one character, so ASCII text stays readable.
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

} // namespace OfficeCore::readers
