// The RTF reader's text: where it goes, and the character and paragraph formatting it is written in.
#include "documents/CodePages.h"
#include "documents/RtfParser.h"

namespace OfficeCore::readers::RtfReading {

// Sends decoded text to where the current destination wants it, and holds the words that set its
// format. Formatting words merely change state_; runStyles reads the character format when text is
// written, and openParagraph passes on the paragraph format when a paragraph begins. Paragraphs
// open with their first text, and builder() picks the document part by story. A paragraph word
// must therefore come before the paragraph's first text to count for it.
void RtfParser::text(const QString& s)
{
    if (state_.dest == Dest::FontTable) {
        fontText(s);
        return;
    }
    if (state_.dest == Dest::ListText) {
        listText_ += s;
        return;
    }
    if (state_.dest == Dest::FieldInstruction) {
        if (!fields_.isEmpty())
            fields_.last().instruction += s;
        return;
    }
    // Hidden or empty text returns before openParagraph, so it creates no paragraph by itself.
    if (state_.dest != Dest::Text || state_.format.hidden || s.isEmpty())
        return;
    if (state_.pageFieldResult && !fields_.isEmpty()) {
        // The value the file kept: the field shows what its page says, in the result's format.
        Field& f = fields_.last();
        f.kept += s;
        // The first piece decides the style; later pieces add to the kept value alone.
        if (!f.style)
            f.style = runStyles();
        return;
    }
    openParagraph();
    const auto [run, eastAsian] = runStyles();
    builder().addText(s, run, eastAsian);
}

// Returns the Latin style first and the East Asian one second; addText gets both with the text.
std::pair<RunStyle, RunStyle> RtfParser::runStyles() const
{
    RunStyle run;
    const auto latin = fonts_.constFind(state_.format.latinFont);
    const auto ea = fonts_.constFind(state_.format.eastAsiaFont);
    if (latin != fonts_.constEnd())
        run.latinFont = latin->name;
    // With no East Asian font of its own, the run borrows the Latin one if that font's code page
    // is Chinese, Japanese or Korean. Otherwise the name stays unset.
    if (ea != fonts_.constEnd())
        run.eastAsiaFont = ea->name;
    else if (latin != fonts_.constEnd() && isCjkCodePage(latin->codePage))
        run.eastAsiaFont = latin->name;
    run.points = state_.format.halfPoints / 2.0;
    run.bold = state_.format.bold;
    run.italic = state_.format.italic;
    run.underline = state_.format.underline;
    run.superscript = state_.format.superscript;
    // Index 0, an index past the table and an entry without a valid colour leave the run's colour
    // unset.
    if (state_.format.color > 0 && state_.format.color < colors_.size() &&
        colors_[state_.format.color].isValid())
        run.color = colors_[state_.format.color];
    RunStyle eastAsian = run;
    // Values set for East Asian text win, the rest follow the Latin ones. With 24 half-points and
    // \afs21, Latin text is 12 points and East Asian text 10.5.
    eastAsian.points = state_.format.eastAsiaHalfPoints.value_or(state_.format.halfPoints) / 2.0;
    eastAsian.bold = state_.format.eastAsiaBold.value_or(state_.format.bold);
    eastAsian.italic = state_.format.eastAsiaItalic.value_or(state_.format.italic);
    return {run, eastAsian};
}

StyledTextBuilder& RtfParser::builder()
{
    switch (state_.story) {
    case Body:
        return out_;
    case Notes:
        return out_.notes();
    case Endnotes:
        return out_.endnotes();
    case Anchored:
        return out_.anchored();
    case Placed:
        return *placed_;
    default:
        // Made on first use, so a null entry tells endSection that the section wrote no such
        // story. Placed, by contrast, relies on placed_ having been set before the story was
        // entered.
        if (!furniture_[state_.story])
            furniture_[state_.story] = std::make_unique<StyledTextBuilder>();
        return *furniture_[state_.story];
    }
}

void RtfParser::openParagraph()
{
    if (paragraphOpen_[state_.story])
        return;
    if (state_.story == Body) {
        // Some text comes before its \intbl. Once cell boundaries are defined, looking ahead keeps
        // such a paragraph from closing the table in placeInTable.
        if (!state_.inTable && !table_.boundaries.isEmpty() && inTableAhead())
            state_.inTable = true;
        // The table is settled before the page break and the paragraph, so a table that ends here
        // is closed before either is written.
        placeInTable();
        if (std::exchange(sectionBreak_, false))
            out_.pageBreak();
    }
    builder().beginParagraph(state_.para);
    paragraphOpen_[state_.story] = true;
    if (state_.story == Body) {
        paragraphOpen_[Anchored] = false; // the anchored text so far went before this paragraph
        sectionHasText_ = true;
    }
    // The marker is used up by the exchange, so one paragraph gets it. Its run carries the size
    // but no font or colour.
    if (!pendingMarker_.isEmpty()) {
        RunStyle run;
        run.points = state_.format.halfPoints / 2.0;
        builder().addMarker(std::exchange(pendingMarker_, {}), run);
    }
}

void RtfParser::paragraphBreak()
{
    if (state_.dest != Dest::Text)
        return;
    // Flushing may itself open the paragraph through text(), so the check comes after it. If none
    // is open even then, one is begun and closed at once, which keeps empty paragraphs.
    flushBytes();
    if (!paragraphOpen_[state_.story])
        openParagraph();
    paragraphOpen_[state_.story] = false;
}

void RtfParser::characterWord(const Word& w)
{
    static const QHash<QByteArray, char16_t> map = {
        {"line", 0x2028},      {"tab", u'\t'},      {"emdash", 0x2014},  {"endash", 0x2013},
        {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C},
        {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
    };
    // The word must be in the map; another name would write a null character. \line becomes a line
    // separator, which stays within the paragraph.
    text(QString(QChar(map.value(w.name))));
}

void RtfParser::plainWord(const Word&)
{
    CharFormat plain;
    plain.latinFont = plain.codeFont = defaultFont_;
    state_.format = plain;
}

// Clearing the East Asian value makes \b count for both scripts. An \ab that should differ has to
// come after it; italic and font size work the same way.
void RtfParser::boldWord(const Word& w)
{
    state_.format.bold = w.on();
    state_.format.eastAsiaBold.reset();
}

void RtfParser::italicWord(const Word& w)
{
    state_.format.italic = w.on();
    state_.format.eastAsiaItalic.reset();
}

void RtfParser::associatedWord(const Word& w)
{
    // Associated words act here just for double-byte text that does not run right to left; in
    // other cases they are dropped, so the Latin format is not touched.
    if (!state_.format.doubleByte || state_.format.rightToLeft)
        return;
    if (w.name == "ab")
        state_.format.eastAsiaBold = w.on();
    else if (w.name == "ai")
        state_.format.eastAsiaItalic = w.on();
    else if (w.name == "af")
        state_.format.eastAsiaFont = w.n;
    else if (w.n > 0) // \afs
        state_.format.eastAsiaHalfPoints = std::min(w.n, 3276);
}

void RtfParser::fontSizeWord(const Word& w)
{
    if (w.n > 0) {
        state_.format.halfPoints = std::min(w.n, 3276);
        state_.format.eastAsiaHalfPoints.reset();
    }
}

// One word sets either font, depending on doubleByte, but codeFont follows it in both cases.
void RtfParser::fontWord(const Word& w)
{
    (state_.format.doubleByte ? state_.format.eastAsiaFont : state_.format.latinFont) = w.n;
    state_.format.codeFont = w.n;
}

void RtfParser::paragraphDefaultsWord(const Word&)
{
    state_.para = ParagraphStyle{};
    // Table membership has to be stated again after \pard, or the next body paragraph closes the
    // table unless \intbl is found ahead.
    state_.inTable = false;
}

void RtfParser::alignWord(const Word& w)
{
    static const QHash<QByteArray, Align> aligns = {{"ql", Align::Left},
                                                    {"qc", Align::Center},
                                                    {"qr", Align::Right},
                                                    {"qj", Align::Justified},
                                                    {"qd", Align::Justified}};
    state_.para.align = aligns.value(w.name);
}

void RtfParser::spacingWord(const Word& w)
{
    static const QHash<QByteArray, double ParagraphStyle::*> fields = {
        {"sb", &ParagraphStyle::spaceBefore},
        {"sa", &ParagraphStyle::spaceAfter},
        {"li", &ParagraphStyle::indentLeft},
        {"ri", &ParagraphStyle::indentRight},
        {"fi", &ParagraphStyle::firstLineIndent}};
    // Callers must pass a word from the table, since an unknown one yields a null member pointer.
    // \fi-360 gives -18 points, a hanging first line.
    state_.para.*fields.value(w.name) = w.n / 20.0;
}

// The sign chooses the rule: \sl-240 fixes lines at 12 points, \sl240 makes 12 points the least
// height, and 0 clears both. The raw value is kept for \slmult.
void RtfParser::lineSpacingWord(const Word& w)
{
    state_.para.fixedLineHeight = w.n < 0 ? -w.n / 20.0 : 0;
    state_.para.minimumLineHeight = w.n > 0 ? w.n / 20.0 : 0;
    lineSpacing_ = w.n;
}

void RtfParser::lineMultipleWord(const Word& w)
{
    // \slmult1 turns the \sl before it into a multiple of single spacing, 240: \sl360 becomes 150
    // percent, and the minimum height set by \sl is withdrawn.
    if (w.n == 1 && lineSpacing_ > 0) {
        state_.para.minimumLineHeight = 0;
        state_.para.lineHeightPercent = lineSpacing_ / 240.0 * 100.0;
    }
}

// Kind and leader words collect in tab_ until \tx gives the position and completes the stop.
// \tqr\tldot\tx9000 makes a right stop at 450 points with dots. Merging replaces an earlier stop
// at the same place. False tells the caller that the word is not about tabs.
bool RtfParser::tabWord(const QByteArray& w, int n)
{
    static const QHash<QByteArray, TabStop::Kind> kinds = {
        {"tqr", TabStop::Kind::Right}, {"tqc", TabStop::Kind::Center}, {"tqdec", TabStop::Kind::Decimal}};
    static const QHash<QByteArray, char16_t> leaders = {{"tldot", u'.'}, {"tlhyph", u'-'},
                                                        {"tlul", u'_'},  {"tlth", u'_'},
                                                        {"tleq", u'='},  {"tlmdot", 0x00B7}};
    if (const auto kind = kinds.constFind(w); kind != kinds.constEnd()) {
        tab_.kind = *kind;
    } else if (const auto leader = leaders.constFind(w); leader != leaders.constEnd()) {
        tab_.leader = QChar(*leader);
    } else if (w == "tx" || w == "tb") {
        tab_.position = n / 20.0;
        if (w == "tx")
            state_.para.tabs = mergedTabStops(state_.para.tabs, {tab_});
        tab_ = TabStop{}; // a bar tab draws a line, which is no text
    } else if (w == "deftab") {
        if (n > 0)
            tabDistance_ = n / 20.0;
    } else {
        return false;
    }
    return true;
}

} // namespace OfficeCore::readers::RtfReading
