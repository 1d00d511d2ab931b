// Rich Text Format: groups, control words, code pages (each font's character set, the document's
// where a font states none, so GBK text and the Western symbols beside it both read right), \uN
// escapes with their ANSI fallbacks, and the character and paragraph formatting that matters on a
// page, tables, lists (by the marker text the file carries), notes, headers and footers, and the text
// of shapes. This file reads the groups and control words and hands each word to its handler.
#include "documents/RtfParser.h"

namespace OfficeCore::readers::RtfReading {

// Reads the input in one pass. Braces save and restore state_, a backslash goes to controlWord(),
// and other bytes go to textByte(), which gathers them until flushBytes(). Gives no document when
// the input does not begin as RTF; input that ends with groups still open gives what was read so
// far.
Doc RtfParser::parse()
{
    if (!in_.startsWith("{\\rtf"))
        return nullptr;
    while (pos_ < in_.size()) {
        tokenStart_ = pos_;
        const char c = in_[pos_];
        if (c == '{') {
            // The waiting bytes belong to the font of the state around them, so they are decoded
            // before the brace changes state_. The same holds at a closing brace.
            flushBytes();
            skipChars_ = 0;
            // With 256 groups open, the next one is only counted in flattened_ and saves no state.
            // Its closing brace lowers the count again, so the braces further out still meet their
            // own saved states.
            if (stack_.size() >= kMaxGroupDepth) {
                ++flattened_;
                ++pos_;
                continue;
            }
            stack_.append(state_);
            ++pos_;
            // \* right after the brace marks the group's first control word; destinationWord()
            // skips the group if it does not know that word.
            if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == '*') {
                pos_ += 2;
                starred_ = true;
            }
        } else if (c == '}') {
            flushBytes();
            skipChars_ = 0;
            if (flattened_ > 0) {
                --flattened_;
                ++pos_;
                continue;
            }
            if (stack_.isEmpty())
                break; // the end of the document
            // Runs while state_ is still the inner group's and stack_.last() the outer one's,
            // since endGroup() compares the two.
            endGroup();
            state_ = stack_.takeLast();
            ++pos_;
            // The outermost group has closed; bytes after it are not read.
            if (stack_.isEmpty())
                break;
        } else if (c == '\\') {
            if (!controlWord())
                return nullptr;
        } else if (c == '\r' || c == '\n') {
            // Bare line breaks only wrap the file's source; paragraphs end by \par or an escaped
            // line break.
            ++pos_;
        } else {
            ++pos_;
            if (consumeSkip())
                continue;
            textByte(c);
        }
    }
    flushBytes();
    if (sectionHasText_) // a last \sect that nothing follows begins no section
        out_.setSectionFurniture(endSection());
    auto doc = out_.finish();
    if (tabDistance_)
        setDefaultTabDistance(*doc, *tabDistance_);
    return doc;
}

bool RtfParser::consumeSkip()
{
    if (skipChars_ <= 0)
        return false;
    --skipChars_;
    return true;
}

void RtfParser::endGroup()
{
    // A field is recorded with the stack depth of its own group, and the stack has not been popped
    // yet, so only the brace that closes that very group ends the field.
    if (!fields_.isEmpty() && fields_.last().depth == int(stack_.size()))
        endField();
    // The last entry of the table may lack its semicolon.
    if (state_.dest == Dest::FontTable && fontIndex_ >= 0 && !(fontName_.isEmpty() && fontRaw_.isEmpty()))
        finishFont();
    // Groups nested inside the list text inherit its destination, so the marker is taken only when
    // the outermost of them closes, with all its text gathered.
    if (state_.dest == Dest::ListText && (stack_.isEmpty() || stack_.last().dest != Dest::ListText)) {
        // The marker as the file shows it; a marker of only a tab (a heading's empty number) is none.
        QString marker = listText_.trimmed();
        const auto font = fonts_.constFind(state_.format.latinFont);
        marker = bulletText(marker, font == fonts_.constEnd() ? QString() : font->name);
        pendingMarker_ = marker;
        listText_.clear();
    }
    // A story that a group opened ends with it.
    if (!stack_.isEmpty() && stack_.last().story != state_.story && state_.dest == Dest::Text) {
        flushBytes();
        // The next text for this story begins a paragraph of its own instead of running on in this
        // one.
        paragraphOpen_[state_.story] = false;
    }
}

bool RtfParser::controlWord()
{
    ++pos_; // the backslash
    if (pos_ >= in_.size())
        return true;
    const char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
        ++pos_;
        controlSymbol(c);
        starred_ = false;
        return true;
    }
    const qsizetype start = pos_;
    // A name is at most 32 letters long, the same bound as in wordAt().
    while (pos_ < in_.size() && pos_ - start < 32 && std::isalpha(static_cast<unsigned char>(in_[pos_])))
        ++pos_;
    const QByteArray word = in_.mid(start, pos_ - start);
    bool hasParam = false;
    qint64 param = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    const qsizetype digits = pos_;
    // Ten digits fit easily into 64 bits; the value is clamped to the range of int only when it is
    // passed to apply(). In \li-720 the minus sign was read above, and the parameter becomes -720.
    while (pos_ < in_.size() && pos_ - digits < 10 && std::isdigit(static_cast<unsigned char>(in_[pos_])))
        param = param * 10 + (in_[pos_++] - '0');
    hasParam = pos_ > digits;
    if (negative)
        param = -param;
    // One space after a word ends it and belongs to it; a second space is text.
    if (pos_ < in_.size() && in_[pos_] == ' ')
        ++pos_;
    // The star holds for this word alone, so it is cleared before any of the returns below.
    const bool starred = starred_;
    starred_ = false;
    // The parameter counts the bytes to jump over. A negative count moves nothing, and one that
    // runs past the input stops at its end.
    if (word == "bin") {
        // Raw bytes follow, which are no markup.
        pos_ = std::min<qsizetype>(in_.size(), pos_ + std::max<qint64>(0, param));
        return true;
    }
    if (skipChars_ > 0 && word != "u") {
        --skipChars_;
        return true;
    }
    // The word may change the font or the destination, so the bytes before it are decoded under
    // the old ones.
    flushBytes();
    apply(word, hasParam, int(std::clamp<qint64>(param, INT_MIN, INT_MAX)), starred);
    return true;
}

void RtfParser::controlSymbol(char c)
{
    // A byte in hexadecimal. It joins pending_ without a flush, so \'d6\'d0 in code page 936 is
    // decoded as the one character 中. Both digits are passed before consumeSkip(), which makes the
    // escape count as a single fallback character.
    if (c == '\'') {
        if (pos_ + 2 > in_.size())
            return;
        bool ok = false;
        const int byte = in_.mid(pos_, 2).toInt(&ok, 16);
        pos_ += 2;
        if (!ok || consumeSkip())
            return;
        textByte(char(byte));
        return;
    }
    if (consumeSkip())
        return;
    if (c == '\\' || c == '{' || c == '}') {
        textByte(c);
        return;
    }
    // The characters these stand for go after the bytes read before them.
    flushBytes();
    switch (c) {
    case '~':
        text(QString(QChar::Nbsp));
        break;
    case '-':
        text(QString(QChar::SoftHyphen));
        break;
    case '_':
        text(QString(QChar(0x2011)));
        break;
    // An escaped line break acts as \par. Of a CR LF pair the CR breaks the paragraph, and parse()
    // then passes over the LF.
    case '\n':
    case '\r':
        paragraphBreak();
        break;
    case '\t':
        text(QStringLiteral("\t"));
        break;
    default:
        break;
    }
}

// Destination words come first, as they may change where the group's content goes. Any other word
// is read by the destination the group is in: a shape, the font table and the colour table have
// their own readers, a skipped group ignores it, and the rest share kHandlers.
void RtfParser::apply(const QByteArray& w, bool hasParam, int n, bool starred)
{
    if (destinationWord(w, starred))
        return;
    switch (state_.dest) {
    case Dest::Shape:
        shapeWord(w, n);
        return;
    case Dest::Skip:
        return;
    case Dest::FontTable:
        fontTableWord(w, hasParam, n);
        return;
    case Dest::ColorTable:
        colorTableWord(w, n);
        return;
    default:
        break;
    }
    if (const auto handler = kHandlers.constFind(w); handler != kHandlers.constEnd())
        (this->*handler.value())(Word{w, hasParam, n});
    else if (w.startsWith("ul") && w != "ulc")
        state_.format.underline = true; // the kinds of underline beside \ul and \ulnone
    else if (w.startsWith("pgn"))
        pageNumberingWord(Word{w, hasParam, n});
    else if (w.startsWith("ftnn") || w.startsWith("aftnn") || w.startsWith("sftnn") ||
             w.startsWith("saftnn") || w == "ftnstart" || w == "aftnstart")
        noteNumberingWord(Word{w, hasParam, n});
    else
        tabWord(w, n);
}

bool RtfParser::destinationWord(const QByteArray& w, bool starred)
{
    static const QList<QByteArray> skipped = {
        "info",       "pict",
        "object",     "shprslt",
        "annotation", "stylesheet",
        "listtable",  "listoverridetable",
        "revtbl",     "rsidtbl",
        "xe",         "tc",
        "txe",        "pn",
        "fldinst",    "sp",
        "do",         "nonshppict",
        "bkmkstart",  "bkmkend",
        "themedata",  "colorschememapping",
        "datastore",  "latentstyles",
        "generator",  "xmlnstbl",
        "mmathPr",    "filetbl",
        "template",
    };
    // Inside a skipped group a story word must not open its story, or hidden content would reach
    // the page.
    if (state_.dest != Dest::Skip && storyWord(w))
        return true;
    if (w == "field" && state_.dest == Dest::Text) {
        if (!fields_.isEmpty() && fields_.last().depth == int(stack_.size()))
            fields_.removeLast(); // a second field word in one group opens no second field
        fields_.append({int(stack_.size()), {}, std::nullopt, {}, std::nullopt});
        return true;
    }
    // Only a field in shown text has its instruction gathered; elsewhere \fldinst falls through to
    // the skipped words below.
    if (w == "fldinst" && state_.dest == Dest::Text) {
        state_.dest = Dest::FieldInstruction;
        return true;
    }
    if (w == "fldrslt" && state_.dest == Dest::Text && !fields_.isEmpty()) {
        // The instruction's group comes before the result, so its text is complete and can be
        // tested for a page field. The destination stays Text, and only the flag tells that the
        // page decides this result.
        fields_.last().page = pageFieldOf(fields_.last().instruction);
        state_.pageFieldResult = fields_.last().page.has_value();
        return true;
    }
    if (w == "fonttbl") {
        state_.dest = Dest::FontTable;
        fontIndex_ = -1;
    } else if (w == "colortbl") {
        state_.dest = Dest::ColorTable;
        // A colour table replaces the one before it, so that \cf counts from the start of the new
        // one.
        colors_.clear();
        pendingColor_ = {};
        colorTouched_ = false;
    } else if (w == "upr" || w == "ud" || w == "fldrslt") {
        // These pick which text of their group shows, unless the group lies in a destination
        // that is not shown at all (a page number field in a footer). \upr holds the ANSI twin
        // of the \ud group inside it.
        if (state_.dest != Dest::Skip && state_.dest != Dest::FieldInstruction)
            state_.dest = w == "upr" ? Dest::SkipText : Dest::Text;
    } else if (skipped.contains(w) || (starred && state_.dest != Dest::Skip)) {
        // A starred word gets here when no branch above took it, even if kHandlers has a handler
        // of that name.
        state_.dest = Dest::Skip;
    } else {
        return false;
    }
    return true;
}

// Serves looking ahead: it leaves pos_ alone and gives a view into the input, not a copy. For
// \cellx720 with `i` at the backslash the view is "cellx" and `end` is i + 6, at the 7. Before a
// control symbol the view is empty.
QByteArrayView RtfParser::wordAt(qsizetype i, qsizetype& end) const
{
    end = i + 1;
    while (end < in_.size() && end - i <= 32 && std::isalpha(static_cast<unsigned char>(in_[end])))
        ++end;
    return QByteArrayView(in_.constData() + i + 1, end - i - 1);
}

// Used only where apply() finds no special destination. Names that share a handler are told apart
// there by Word::name, as \mac and \pc are in codePageWord().
const QHash<QByteArray, RtfParser::Handler> RtfParser::kHandlers = {
    // Document settings.
    {"ansicpg", &RtfParser::codePageWord},
    {"mac", &RtfParser::codePageWord},
    {"pc", &RtfParser::codePageWord},
    {"pca", &RtfParser::codePageWord},
    {"deff", &RtfParser::defaultFontWord},
    {"uc", &RtfParser::unicodeCountWord},
    {"u", &RtfParser::unicodeWord},
    // Characters and breaks.
    {"par", &RtfParser::paragraphWord},
    {"nestcell", &RtfParser::paragraphWord},
    {"sect", &RtfParser::sectionWord},
    {"sectd", &RtfParser::sectionDefaultsWord},
    {"sbknone", &RtfParser::noSectionBreakWord},
    {"page", &RtfParser::pageWord},
    {"titlepg", &RtfParser::titlePageWord},
    {"facingp", &RtfParser::facingPagesWord},
    {"chftn", &RtfParser::noteMarkWord},
    {"chpgn", &RtfParser::pageNumberWord},
    {"line", &RtfParser::characterWord},
    {"tab", &RtfParser::characterWord},
    {"emdash", &RtfParser::characterWord},
    {"endash", &RtfParser::characterWord},
    {"bullet", &RtfParser::characterWord},
    {"lquote", &RtfParser::characterWord},
    {"rquote", &RtfParser::characterWord},
    {"ldblquote", &RtfParser::characterWord},
    {"rdblquote", &RtfParser::characterWord},
    {"emspace", &RtfParser::characterWord},
    {"enspace", &RtfParser::characterWord},
    {"qmspace", &RtfParser::characterWord},
    // Tables.
    {"cell", &RtfParser::cellWord},
    {"row", &RtfParser::rowWord},
    {"nestrow", &RtfParser::nestedRowWord},
    {"trowd", &RtfParser::rowDefaultsWord},
    {"clvmrg", &RtfParser::mergedAboveWord},
    {"cellx", &RtfParser::cellBoundaryWord},
    {"intbl", &RtfParser::inTableWord},
    // Character formatting.
    {"plain", &RtfParser::plainWord},
    {"b", &RtfParser::boldWord},
    {"i", &RtfParser::italicWord},
    {"ab", &RtfParser::associatedWord},
    {"ai", &RtfParser::associatedWord},
    {"afs", &RtfParser::associatedWord},
    {"af", &RtfParser::associatedWord},
    {"rtlch", &RtfParser::directionWord},
    {"ltrch", &RtfParser::directionWord},
    {"super", &RtfParser::superscriptWord},
    {"nosupersub", &RtfParser::superscriptWord},
    {"sub", &RtfParser::superscriptWord},
    {"v", &RtfParser::hiddenWord},
    {"ul", &RtfParser::underlineWord},
    {"ulnone", &RtfParser::underlineWord},
    {"fs", &RtfParser::fontSizeWord},
    {"f", &RtfParser::fontWord},
    {"loch", &RtfParser::byteWidthWord},
    {"hich", &RtfParser::byteWidthWord},
    {"dbch", &RtfParser::byteWidthWord},
    {"cf", &RtfParser::colorWord},
    // Paragraph formatting.
    {"pard", &RtfParser::paragraphDefaultsWord},
    {"pagebb", &RtfParser::pageBreakBeforeWord},
    {"ql", &RtfParser::alignWord},
    {"qc", &RtfParser::alignWord},
    {"qr", &RtfParser::alignWord},
    {"qj", &RtfParser::alignWord},
    {"qd", &RtfParser::alignWord},
    {"sb", &RtfParser::spacingWord},
    {"sa", &RtfParser::spacingWord},
    {"li", &RtfParser::spacingWord},
    {"ri", &RtfParser::spacingWord},
    {"fi", &RtfParser::spacingWord},
    {"sl", &RtfParser::lineSpacingWord},
    {"slmult", &RtfParser::lineMultipleWord},
};

} // namespace OfficeCore::readers::RtfReading

namespace OfficeCore::readers {

Doc rtf(const QByteArray& bytes)
{
    // The parser keeps only a reference to `bytes`, which is enough because it lives no longer
    // than this call.
    return RtfReading::RtfParser(bytes).parse();
}

} // namespace OfficeCore::readers
