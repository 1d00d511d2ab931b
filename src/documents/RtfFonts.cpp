// The RTF reader's font and colour tables, and the code pages that the text's bytes are read in.
#include "documents/CodePages.h"
#include "documents/RtfParser.h"

namespace OfficeCore::readers::RtfReading {

namespace {

// The UTF-16 unit of \uN, whose parameter is signed.
QChar unicodeUnit(int n)
{
    return QChar(char16_t((n < 0 ? n + 65536 : n) & 0xFFFF));
}

} // namespace

void RtfParser::codePageWord(const Word& w)
{
    static const QHash<QByteArray, int> fixed = {{"mac", 10000}, {"pc", 437}, {"pca", 850}};
    codePage_ = w.name == "ansicpg" ? w.n : fixed.value(w.name);
}

void RtfParser::defaultFontWord(const Word& w)
{
    defaultFont_ = w.n;
    // Only a font still unset (-1) takes the default, so a font named before \deff is kept.
    if (state_.format.latinFont < 0)
        state_.format.latinFont = w.n;
    if (state_.format.codeFont < 0)
        state_.format.codeFont = w.n;
}

void RtfParser::unicodeWord(const Word& w)
{
    text(QString(unicodeUnit(w.n)));
    // The next state_.uc characters are the ANSI fallback of this one; consumeSkip() counts them
    // off.
    skipChars_ = state_.uc;
}

void RtfParser::fontTableWord(const QByteArray& w, bool hasParam, int n)
{
    if (w == "f" && hasParam) {
        // A new \f also closes an entry that no semicolon ended. The test for a name keeps an
        // entry without one out of the table.
        if (fontIndex_ >= 0 && !(fontName_.isEmpty() && fontRaw_.isEmpty()))
            finishFont();
        fontIndex_ = n;
        fontCodePage_ = 0;
        fontCodePageStated_ = false;
        fontName_.clear();
        fontRaw_.clear();
    } else if (w == "fcharset") {
        if (!fontCodePageStated_)
            fontCodePage_ = codePageOfCharset(n);
    } else if (w == "cpg") {
        fontCodePage_ = n; // a code page stated outright wins over the character set's
        fontCodePageStated_ = true;
    } else if (w == "u") {
        fontText(QString(unicodeUnit(n)));
        skipChars_ = state_.uc;
    }
}

void RtfParser::fontText(const QString& s)
{
    const int cp = fontCodePage_ && fontCodePage_ != kSymbolCodePage ? fontCodePage_ : codePage_;
    // The raw bytes were read before `s`, so they are decoded and appended first; the exchange
    // leaves fontRaw_ empty for the next stretch.
    fontName_ += decodeCodePage(std::exchange(fontRaw_, {}), cp) + s;
}

void RtfParser::finishFont()
{
    // Empty text only decodes the bytes still waiting in fontRaw_.
    fontText({});
    QString name = fontName_.trimmed();
    if (name.endsWith(u';'))
        name.chop(1);
    fonts_.insert(fontIndex_, Font{name.trimmed(), fontCodePage_});
    fontName_.clear();
}

void RtfParser::colorTableWord(const QByteArray& w, int n)
{
    if (w == "red")
        pendingColor_.setRed(std::clamp(n, 0, 255));
    else if (w == "green")
        pendingColor_.setGreen(std::clamp(n, 0, 255));
    else if (w == "blue")
        pendingColor_.setBlue(std::clamp(n, 0, 255));
    colorTouched_ = true;
}

void RtfParser::textByte(char c)
{
    if (state_.dest == Dest::FontTable) {
        if (c == ';') {
            if (fontIndex_ >= 0)
                finishFont();
            // No entry is open now, so neither the next \f nor the end of the group finishes this
            // one again.
            fontIndex_ = -1;
        } else {
            fontRaw_ += c;
        }
        return;
    }
    if (state_.dest == Dest::ColorTable) {
        if (c == ';') {
            // An entry without any word before its semicolon, as the first often is, becomes an
            // invalid QColor, while \red0\green0\blue0; becomes real black. The entry is appended
            // either way, because \cf counts positions in this list.
            colors_.append(colorTouched_ ? pendingColor_ : QColor());
            pendingColor_ = QColor(0, 0, 0);
            colorTouched_ = false;
        }
        return;
    }
    if (state_.dest != Dest::Text && state_.dest != Dest::ListText && state_.dest != Dest::FieldInstruction)
        return;
    // Bytes wait here undecoded, since a double-byte character may come as two separate bytes or
    // escapes; flushBytes() decodes the whole stretch at once.
    pending_ += c;
}

void RtfParser::flushBytes()
{
    if (pending_.isEmpty())
        return;
    const QByteArray bytes = std::exchange(pending_, {});
    const auto font = fonts_.constFind(state_.format.codeFont);
    if (font != fonts_.constEnd() && font->codePage)
        text(decodeCodePage(bytes, font->codePage, font->name));
    else
        text(decodeCodePage(bytes, codePage_));
}

} // namespace OfficeCore::readers::RtfReading
