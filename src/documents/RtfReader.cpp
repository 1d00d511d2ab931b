// Rich Text Format: groups, control words, code pages (each font's character set, the document's
// where a font states none, so GBK text and the Western symbols beside it both read right), \uN
// escapes with their ANSI fallbacks, and the character and paragraph formatting that matters on a
// page, tables, lists (by the marker text the file carries), notes, headers and footers, and the text
// of shapes.
#include "documents/CodePages.h"
#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"

#include <QHash>
#include <array>

namespace OfficeCore::readers {
namespace {

// Past this depth groups no longer keep their own state; their text is read on as the text around.
constexpr int kMaxGroupDepth = 256;

enum class Dest { Text, Skip, FontTable, ColorTable, SkipText, ListText, Shape, FieldInstruction };

// Where text goes: the body, the footnotes or endnotes, the text anchored to the current paragraph, a shape
// set on the page, or one of the page furniture's stories.
enum Story {
    Body,
    Notes,
    Endnotes,
    Anchored,
    Placed,
    Header,
    Footer,
    FirstHeader,
    FirstFooter,
    EvenHeader,
    EvenFooter,
    kStories
};

struct Font {
    QString name;
    int codePage = 0; // 0: the document's
};

struct State {
    Dest dest = Dest::Text;
    int uc = 1;
    int latinFont = -1;
    int eastAsiaFont = -1;
    int codeFont = -1;        // the font \f named last, whose code page the text's bytes are in
    bool doubleByte = false;  // \dbch: font words name the East-Asian font
    bool rightToLeft = false; // \rtlch: associated properties name the complex-script text's
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false, hidden = false, superscript = false;
    // East-Asian text's own size, bold and italic (the associated properties of \dbch text); unset,
    // the western ones serve.
    std::optional<int> eastAsiaHalfPoints;
    std::optional<bool> eastAsiaBold, eastAsiaItalic;
    int color = 0;
    Story story = Body;
    // Paragraph properties travel with the group as well; \pard resets them.
    ParagraphStyle para;
    bool inTable = false;
    bool pageFieldResult = false; // in the result of a page field, whose text the page decides
};

class RtfParser {
public:
    explicit RtfParser(const QByteArray& in) : in_(in) {}

    Doc parse()
    {
        if (!in_.startsWith("{\\rtf"))
            return nullptr;
        while (pos_ < in_.size()) {
            tokenStart_ = pos_;
            const char c = in_[pos_];
            if (c == '{') {
                flushBytes();
                skipChars_ = 0;
                if (stack_.size() >= kMaxGroupDepth) {
                    ++flattened_;
                    ++pos_;
                    continue;
                }
                stack_.append(state_);
                ++pos_;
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
                endGroup();
                state_ = stack_.takeLast();
                ++pos_;
                if (stack_.isEmpty())
                    break;
            } else if (c == '\\') {
                if (!controlWord())
                    return nullptr;
            } else if (c == '\r' || c == '\n') {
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

private:
    // The headers and footers of the section that ends: the stories it stated, over those of the
    // section before, which it inherits where it states none.
    PageFurniture endSection()
    {
        for (int story = Header; story < kStories; ++story) {
            if (furniture_[story])
                sectionStories_[story] = std::exchange(furniture_[story], nullptr)->finish();
        }
        furnitureSeen_ = {};
        PageFurniture furniture;
        const std::pair<Story, std::shared_ptr<QTextDocument>*> slots[] = {
            {Header, &furniture.header},           {Footer, &furniture.footer},
            {FirstHeader, &furniture.firstHeader}, {FirstFooter, &furniture.firstFooter},
            {EvenHeader, &furniture.evenHeader},   {EvenFooter, &furniture.evenFooter}};
        for (const auto& [story, slot] : slots)
            *slot = sectionStories_[story];
        settleFurniture(furniture, titlePage_, facingPages_);
        if (pageNumbers_.restart)
            furniture.firstPageNumber = pageNumbers_.start;
        furniture.pageNumberFormat = pageNumbers_.format;
        return furniture;
    }

    // A character that follows \uN stands in for it and is dropped.
    bool consumeSkip()
    {
        if (skipChars_ <= 0)
            return false;
        --skipChars_;
        return true;
    }

    void endGroup()
    {
        if (!fields_.isEmpty() && fields_.last().depth == int(stack_.size()))
            endField();
        if (state_.dest == Dest::FontTable && fontIndex_ >= 0 && !(fontName_.isEmpty() && fontRaw_.isEmpty()))
            finishFont();
        if (state_.dest == Dest::ListText && (stack_.isEmpty() || stack_.last().dest != Dest::ListText)) {
            // The marker as the file shows it; a marker of only a tab (a heading's empty number) is none.
            QString marker = listText_.trimmed();
            const auto font = fonts_.constFind(state_.latinFont);
            marker = bulletText(marker, font == fonts_.constEnd() ? QString() : font->name);
            pendingMarker_ = marker;
            listText_.clear();
        }
        // A story that a group opened ends with it.
        if (!stack_.isEmpty() && stack_.last().story != state_.story && state_.dest == Dest::Text) {
            flushBytes();
            paragraphOpen_[state_.story] = false;
        }
    }

    bool controlWord()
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
        while (pos_ < in_.size() && pos_ - digits < 10 && std::isdigit(static_cast<unsigned char>(in_[pos_])))
            param = param * 10 + (in_[pos_++] - '0');
        hasParam = pos_ > digits;
        if (negative)
            param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;
        const bool starred = starred_;
        starred_ = false;
        if (word == "bin") {
            // Raw bytes follow, which are no markup.
            pos_ = std::min<qsizetype>(in_.size(), pos_ + std::max<qint64>(0, param));
            return true;
        }
        if (skipChars_ > 0 && word != "u") {
            --skipChars_;
            return true;
        }
        flushBytes();
        apply(word, hasParam, int(std::clamp<qint64>(param, INT_MIN, INT_MAX)), starred);
        return true;
    }

    void controlSymbol(char c)
    {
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

    // A control word with its parameter, as its handler sees it.
    struct Word {
        const QByteArray& name;
        bool hasParam;
        int n;
        // A toggle (\b, \b1 on; \b0 off).
        bool on() const { return !hasParam || n != 0; }
    };
    using Handler = void (RtfParser::*)(const Word&);
    // The words of the text's destinations, each to its handler (defined below the class).
    static const QHash<QByteArray, Handler> kHandlers;

    void apply(const QByteArray& w, bool hasParam, int n, bool starred)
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
            state_.underline = true; // the kinds of underline beside \ul and \ulnone
        else if (w.startsWith("pgn"))
            pageNumberingWord(Word{w, hasParam, n});
        else if (w.startsWith("ftnn") || w.startsWith("aftnn") || w.startsWith("sftnn") ||
                 w.startsWith("saftnn") || w == "ftnstart" || w == "aftnstart")
            noteNumberingWord(Word{w, hasParam, n});
        else
            tabWord(w, n);
    }

    // Words that open or pick a destination; true when `w` was one (or a starred, unknown one).
    bool destinationWord(const QByteArray& w, bool starred)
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
        if (state_.dest != Dest::Skip && storyWord(w))
            return true;
        if (w == "field" && state_.dest == Dest::Text) {
            if (!fields_.isEmpty() && fields_.last().depth == int(stack_.size()))
                fields_.removeLast(); // a second field word in one group opens no second field
            fields_.append({int(stack_.size()), {}, std::nullopt, {}, std::nullopt});
            return true;
        }
        if (w == "fldinst" && state_.dest == Dest::Text) {
            state_.dest = Dest::FieldInstruction;
            return true;
        }
        if (w == "fldrslt" && state_.dest == Dest::Text && !fields_.isEmpty()) {
            fields_.last().page = pageFieldOf(fields_.last().instruction);
            state_.pageFieldResult = fields_.last().page.has_value();
            return true;
        }
        if (w == "fonttbl") {
            state_.dest = Dest::FontTable;
            fontIndex_ = -1;
        } else if (w == "colortbl") {
            state_.dest = Dest::ColorTable;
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
            state_.dest = Dest::Skip;
        } else {
            return false;
        }
        return true;
    }

    void colorTableWord(const QByteArray& w, int n)
    {
        if (w == "red")
            pendingColor_.setRed(std::clamp(n, 0, 255));
        else if (w == "green")
            pendingColor_.setGreen(std::clamp(n, 0, 255));
        else if (w == "blue")
            pendingColor_.setBlue(std::clamp(n, 0, 255));
        colorTouched_ = true;
    }

    // --- document settings --------------------------------------------------------------------

    void codePageWord(const Word& w)
    {
        static const QHash<QByteArray, int> fixed = {{"mac", 10000}, {"pc", 437}, {"pca", 850}};
        codePage_ = w.name == "ansicpg" ? w.n : fixed.value(w.name);
    }

    void defaultFontWord(const Word& w)
    {
        defaultFont_ = w.n;
        if (state_.latinFont < 0)
            state_.latinFont = w.n;
        if (state_.codeFont < 0)
            state_.codeFont = w.n;
    }

    void unicodeCountWord(const Word& w) { state_.uc = std::clamp(w.n, 0, 10); }

    void unicodeWord(const Word& w)
    {
        const int unit = w.n < 0 ? w.n + 65536 : w.n;
        text(QString(QChar(char16_t(unit & 0xFFFF))));
        skipChars_ = state_.uc;
    }

    // --- characters and breaks ----------------------------------------------------------------

    void paragraphWord(const Word&) { paragraphBreak(); }

    void sectionWord(const Word&)
    {
        // The mark ends the paragraph it stands in; after a paragraph's end it begins none, which
        // would take that paragraph's properties (a page break before it, say), unless the section
        // would otherwise hold nothing.
        if (paragraphOpen_[state_.story] || !sectionHasText_)
            paragraphBreak();
        if (state_.story == Body && state_.dest == Dest::Text) {
            sectionBreak_ = true;
            out_.setSectionFurniture(endSection());
            out_.beginSection();
            sectionHasText_ = false;
        }
    }

    // The section's properties start from their defaults.
    void sectionDefaultsWord(const Word&)
    {
        titlePage_ = false;
        pageNumbers_ = {};
    }

    void noSectionBreakWord(const Word&) { sectionBreak_ = false; }

    void pageWord(const Word&)
    {
        if (state_.story == Body && state_.dest == Dest::Text)
            out_.pageBreak();
    }

    void titlePageWord(const Word&) { titlePage_ = true; }

    void facingPagesWord(const Word&) { facingPages_ = true; }

    void noteMarkWord(const Word&) { noteMark(); }

    // Characters that a word stands for.
    void characterWord(const Word& w)
    {
        static const QHash<QByteArray, char16_t> map = {
            {"line", 0x2028},      {"tab", u'\t'},      {"emdash", 0x2014},  {"endash", 0x2013},
            {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C},
            {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
        };
        text(QString(QChar(map.value(w.name))));
    }

    // --- tables -------------------------------------------------------------------------------

    void cellWord(const Word&) { cellEnd(); }

    void rowWord(const Word&)
    {
        if (state_.story == Body && table_.open) {
            if (table_.cellOpen)
                cellEnd();
            table_.rowOpen = false;
        } else if (paragraphOpen_[state_.story]) {
            paragraphBreak();
        }
    }

    // A row's last cell has ended its paragraph already.
    void nestedRowWord(const Word&)
    {
        if (paragraphOpen_[state_.story])
            paragraphBreak();
    }

    void rowDefaultsWord(const Word&)
    {
        table_.boundaries.clear();
        table_.mergedAbove.clear();
        table_.nextMergedAbove = false;
    }

    void mergedAboveWord(const Word&) { table_.nextMergedAbove = true; }

    void cellBoundaryWord(const Word& w)
    {
        table_.boundaries.append(w.n / 20.0);
        table_.mergedAbove.append(std::exchange(table_.nextMergedAbove, false));
    }

    void inTableWord(const Word&) { state_.inTable = true; }

    // --- character formatting -----------------------------------------------------------------

    void plainWord(const Word&)
    {
        const State kept = state_;
        state_ = State{};
        state_.para = kept.para;
        state_.inTable = kept.inTable;
        state_.uc = kept.uc;
        state_.dest = kept.dest;
        state_.story = kept.story;
        state_.latinFont = defaultFont_;
        state_.codeFont = defaultFont_;
    }

    void boldWord(const Word& w)
    {
        state_.bold = w.on();
        state_.eastAsiaBold.reset();
    }

    void italicWord(const Word& w)
    {
        state_.italic = w.on();
        state_.eastAsiaItalic.reset();
    }

    // Associated properties (\ab, \ai, \afs, \af): those of \dbch text are the East-Asian text's own.
    void associatedWord(const Word& w)
    {
        if (!state_.doubleByte || state_.rightToLeft)
            return;
        if (w.name == "ab")
            state_.eastAsiaBold = w.on();
        else if (w.name == "ai")
            state_.eastAsiaItalic = w.on();
        else if (w.name == "af")
            state_.eastAsiaFont = w.n;
        else if (w.n > 0) // \afs
            state_.eastAsiaHalfPoints = std::min(w.n, 3276);
    }

    void directionWord(const Word& w) { state_.rightToLeft = w.name == "rtlch"; }

    void superscriptWord(const Word& w) { state_.superscript = w.name == "super"; }

    void hiddenWord(const Word& w) { state_.hidden = w.on(); }

    void underlineWord(const Word& w) { state_.underline = w.name == "ul" && w.on(); }

    void fontSizeWord(const Word& w)
    {
        if (w.n > 0) {
            state_.halfPoints = std::min(w.n, 3276);
            state_.eastAsiaHalfPoints.reset();
        }
    }

    // The font's code page serves the bytes that follow, whichever script it is named for.
    void fontWord(const Word& w)
    {
        (state_.doubleByte ? state_.eastAsiaFont : state_.latinFont) = w.n;
        state_.codeFont = w.n;
    }

    void byteWidthWord(const Word& w) { state_.doubleByte = w.name == "dbch"; }

    void colorWord(const Word& w) { state_.color = w.n; }

    // --- paragraph formatting -----------------------------------------------------------------

    void paragraphDefaultsWord(const Word&)
    {
        state_.para = ParagraphStyle{};
        state_.inTable = false;
    }

    void pageBreakBeforeWord(const Word&) { state_.para.pageBreakBefore = true; }

    void alignWord(const Word& w)
    {
        static const QHash<QByteArray, Align> aligns = {{"ql", Align::Left},
                                                        {"qc", Align::Center},
                                                        {"qr", Align::Right},
                                                        {"qj", Align::Justified},
                                                        {"qd", Align::Justified}};
        state_.para.align = aligns.value(w.name);
    }

    // Spacing and indents, in twips.
    void spacingWord(const Word& w)
    {
        static const QHash<QByteArray, double ParagraphStyle::*> fields = {
            {"sb", &ParagraphStyle::spaceBefore},
            {"sa", &ParagraphStyle::spaceAfter},
            {"li", &ParagraphStyle::indentLeft},
            {"ri", &ParagraphStyle::indentRight},
            {"fi", &ParagraphStyle::firstLineIndent}};
        state_.para.*fields.value(w.name) = w.n / 20.0;
    }

    void lineSpacingWord(const Word& w)
    {
        state_.para.fixedLineHeight = w.n < 0 ? -w.n / 20.0 : 0;
        state_.para.minimumLineHeight = w.n > 0 ? w.n / 20.0 : 0;
        lineSpacing_ = w.n;
    }

    void lineMultipleWord(const Word& w)
    {
        if (w.n == 1 && lineSpacing_ > 0) {
            state_.para.minimumLineHeight = 0;
            state_.para.lineHeightPercent = lineSpacing_ / 240.0 * 100.0;
        }
    }

    // A tab stop's words: its kind and leader come first, its place (\tx) last; true when `w` was one.
    bool tabWord(const QByteArray& w, int n)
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

    void fontTableWord(const QByteArray& w, bool hasParam, int n)
    {
        if (w == "f" && hasParam) {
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
            fontText(QString(QChar(char16_t((n < 0 ? n + 65536 : n) & 0xFFFF))));
            skipChars_ = state_.uc;
        }
    }

    // Bytes of a font's name are in the font's own code page; a symbol font's name in the document's.
    void fontText(const QString& s)
    {
        const int cp = fontCodePage_ && fontCodePage_ != kSymbolCodePage ? fontCodePage_ : codePage_;
        fontName_ += decodeCodePage(std::exchange(fontRaw_, {}), cp) + s;
    }

    void finishFont()
    {
        fontText({});
        QString name = fontName_.trimmed();
        if (name.endsWith(u';'))
            name.chop(1);
        fonts_.insert(fontIndex_, Font{name.trimmed(), fontCodePage_});
        fontName_.clear();
    }

    void textByte(char c)
    {
        if (state_.dest == Dest::FontTable) {
            if (c == ';') {
                if (fontIndex_ >= 0)
                    finishFont();
                fontIndex_ = -1;
            } else {
                fontRaw_ += c;
            }
            return;
        }
        if (state_.dest == Dest::ColorTable) {
            if (c == ';') {
                colors_.append(colorTouched_ ? pendingColor_ : QColor());
                pendingColor_ = QColor(0, 0, 0);
                colorTouched_ = false;
            }
            return;
        }
        if (state_.dest != Dest::Text && state_.dest != Dest::ListText &&
            state_.dest != Dest::FieldInstruction)
            return;
        pending_ += c;
    }

    // Text bytes are in the code page of the font named last, or the document's where that font states
    // none.
    void flushBytes()
    {
        if (pending_.isEmpty())
            return;
        const QByteArray bytes = std::exchange(pending_, {});
        const auto font = fonts_.constFind(state_.codeFont);
        if (font != fonts_.constEnd() && font->codePage)
            text(decodeCodePage(bytes, font->codePage, font->name));
        else
            text(decodeCodePage(bytes, codePage_));
    }

    void text(const QString& s)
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
        if (state_.dest != Dest::Text || state_.hidden || s.isEmpty())
            return;
        if (state_.pageFieldResult && !fields_.isEmpty()) {
            // The value the file kept: the field shows what its page says, in the result's format.
            Field& f = fields_.last();
            f.kept += s;
            if (!f.style)
                f.style = runStyles();
            return;
        }
        openParagraph();
        const auto [run, eastAsian] = runStyles();
        builder().addText(s, run, eastAsian);
    }

    // The formats of text written now: for western and for East-Asian characters.
    std::pair<RunStyle, RunStyle> runStyles() const
    {
        RunStyle run;
        const auto latin = fonts_.constFind(state_.latinFont);
        const auto ea = fonts_.constFind(state_.eastAsiaFont);
        if (latin != fonts_.constEnd())
            run.latinFont = latin->name;
        if (ea != fonts_.constEnd())
            run.eastAsiaFont = ea->name;
        else if (latin != fonts_.constEnd() && isCjkCodePage(latin->codePage))
            run.eastAsiaFont = latin->name;
        run.points = state_.halfPoints / 2.0;
        run.bold = state_.bold;
        run.italic = state_.italic;
        run.underline = state_.underline;
        run.superscript = state_.superscript;
        if (state_.color > 0 && state_.color < colors_.size() && colors_[state_.color].isValid())
            run.color = colors_[state_.color];
        RunStyle eastAsian = run;
        eastAsian.points = state_.eastAsiaHalfPoints.value_or(state_.halfPoints) / 2.0;
        eastAsian.bold = state_.eastAsiaBold.value_or(state_.bold);
        eastAsian.italic = state_.eastAsiaItalic.value_or(state_.italic);
        return {run, eastAsian};
    }

    // A page field, in the format of its result (else of the text around it).
    void pageField(const PageField& field, const QString& kept,
                   const std::optional<std::pair<RunStyle, RunStyle>>& style)
    {
        if (state_.dest != Dest::Text || state_.hidden)
            return;
        flushBytes();
        openParagraph();
        builder().addField(field, kept, (style ? *style : runStyles()).first);
    }

    // The end of a field's group: a page field goes in where its result stood.
    void endField()
    {
        flushBytes();
        const Field f = fields_.takeLast();
        if (f.page)
            pageField(*f.page, f.kept, f.style);
    }

    // \chpgn: the number of the page.
    void pageNumberWord(const Word&) { pageField(PageField{}, {}, std::nullopt); }

    // The section's page numbers: where they start anew, and their format.
    void pageNumberingWord(const Word& w)
    {
        static const QHash<QByteArray, NumberFormat> formats = {
            {"pgndec", NumberFormat::Decimal},       {"pgnucrm", NumberFormat::UpperRoman},
            {"pgnlcrm", NumberFormat::LowerRoman},   {"pgnucltr", NumberFormat::UpperLetter},
            {"pgnlcltr", NumberFormat::LowerLetter}, {"pgncnum", NumberFormat::Circled},
        };
        if (w.name == "pgnstarts")
            pageNumbers_.start = std::clamp(w.n, 0, 1'000'000);
        else if (w.name == "pgnrestart" || w.name == "pgncont")
            pageNumbers_.restart = w.name == "pgnrestart";
        else if (w.name.startsWith("pgndbnum") || w.name.startsWith("pgngbnum"))
            pageNumbers_.format = NumberFormat::Chinese; // the East-Asian counting forms
        else if (const auto format = formats.constFind(w.name); format != formats.constEnd())
            pageNumbers_.format = *format;
    }

    StyledTextBuilder& builder()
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
            if (!furniture_[state_.story])
                furniture_[state_.story] = std::make_unique<StyledTextBuilder>();
            return *furniture_[state_.story];
        }
    }

    // Begins a paragraph in the current story unless one is open, in the table cell it belongs to.
    void openParagraph()
    {
        if (paragraphOpen_[state_.story])
            return;
        if (state_.story == Body) {
            if (!state_.inTable && !table_.boundaries.isEmpty() && inTableAhead())
                state_.inTable = true;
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
        if (!pendingMarker_.isEmpty()) {
            RunStyle run;
            run.points = state_.halfPoints / 2.0;
            builder().addMarker(std::exchange(pendingMarker_, {}), run);
        }
    }

    // Whether the paragraph being begun says before its end that it stands in a table: some writers put
    // \intbl after the paragraph's text. Reads on from the token being read to the paragraph's end.
    bool inTableAhead() const
    {
        for (qsizetype i = tokenStart_; i + 1 < in_.size(); ++i) {
            if (in_[i] != '\\')
                continue;
            qsizetype end = i + 1;
            while (end < in_.size() && end - i <= 32 && std::isalpha(static_cast<unsigned char>(in_[end])))
                ++end;
            const QByteArrayView word(in_.constData() + i + 1, end - i - 1);
            if (word == "intbl")
                return true;
            if (word == "par" || word == "cell" || word == "row" || word == "sect" || word == "bin")
                return false;
            i = std::max(i + 1, end - 1); // past the word, or the symbol after the backslash
        }
        return false;
    }

    // Opens the table, row and cell a paragraph of the body marked as a table's belongs to, or
    // closes the table before a paragraph that is not.
    void placeInTable()
    {
        if (!state_.inTable) {
            if (table_.open) {
                out_.endTable();
                table_.open = false;
            }
            return;
        }
        if (!table_.open) {
            QList<double> widths;
            double left = 0;
            for (const double right : table_.boundaries) {
                widths << std::max(0.0, right - left);
                left = right;
            }
            out_.beginTable(widths);
            table_.open = true;
            table_.rowOpen = false;
        }
        if (!table_.rowOpen) {
            out_.beginRow();
            table_.rowOpen = true;
            table_.cell = 0;
            table_.cellOpen = false;
        }
        if (!table_.cellOpen) {
            const bool merged = table_.cell < table_.mergedAbove.size() && table_.mergedAbove[table_.cell];
            out_.beginCell(1, merged);
            table_.cellOpen = true;
        }
    }

    void cellEnd()
    {
        if (state_.story != Body || !state_.inTable) {
            paragraphBreak();
            return;
        }
        flushBytes();
        placeInTable();
        paragraphOpen_[Body] = false;
        table_.cellOpen = false;
        ++table_.cell;
    }

    // The mark of a note: in the body the next footnote's or endnote's, each kind counted on its own
    // and in its own format; inside a note that note's own.
    void noteMark()
    {
        if (state_.dest != Dest::Text)
            return;
        flushBytes();
        if (state_.story != Notes && state_.story != Endnotes) {
            NoteNumbering& kind = endnoteAhead() ? endnotes_ : footnotes_;
            noteMark_ = listNumber(kind.start + kind.count++, kind.format);
        }
        const bool super = std::exchange(state_.superscript, true);
        text(noteMark_);
        state_.superscript = super;
    }

    // Whether the note whose mark stands in the body here is an endnote: its group follows the mark
    // and says so (\ftnalt) before its text. Reads on past the mark's own group, a short way.
    bool endnoteAhead() const
    {
        bool inNote = false;
        for (qsizetype i = pos_; i < in_.size() && i < pos_ + 512; ++i) {
            const char c = in_[i];
            if (c != '\\') {
                if (c != '{' && c != '}' && c != ' ' && c != '\r' && c != '\n')
                    return false; // text: the note has begun, or there is none
                continue;
            }
            qsizetype end = i + 1;
            while (end < in_.size() && end - i <= 32 && std::isalpha(static_cast<unsigned char>(in_[end])))
                ++end;
            const QByteArrayView word(in_.constData() + i + 1, end - i - 1);
            if (word == "ftnalt" && inNote)
                return true;
            inNote = inNote || word == "footnote";
            while (end < in_.size() &&
                   (std::isdigit(static_cast<unsigned char>(in_[end])) || in_[end] == '-'))
                ++end; // the parameter
            i = std::max(i + 1, end - 1);
        }
        return false;
    }

    // How the document numbers its footnotes and endnotes (\ftnn…, \aftnn…; \ftnstart, \aftnstart).
    void noteNumberingWord(const Word& w)
    {
        static const QHash<QByteArray, NumberFormat> formats = {
            {"nar", NumberFormat::Decimal},      {"nalc", NumberFormat::LowerLetter},
            {"nauc", NumberFormat::UpperLetter}, {"nrlc", NumberFormat::LowerRoman},
            {"nruc", NumberFormat::UpperRoman},  {"ncnum", NumberFormat::Circled},
            {"ndbnum", NumberFormat::Chinese},   {"ngbnum", NumberFormat::Chinese},
        };
        // The section's own words (\sftnn…, \saftnn…) say the same for it.
        QByteArrayView name(w.name);
        if (name.startsWith("s"))
            name = name.sliced(1);
        NoteNumbering& kind = name.startsWith("a") ? endnotes_ : footnotes_;
        name = name.sliced(name.startsWith("a") ? 4 : 3); // after "aftn" or "ftn"
        if (name == "start" && w.hasParam)
            kind.start = std::clamp(w.n, 0, 1'000'000);
        for (auto it = formats.constBegin(); it != formats.constEnd(); ++it) {
            if (name.startsWith(it.key()))
                kind.format = it.value();
        }
    }

    // Control words that open a story or a special destination; true when `w` was one.
    bool storyWord(const QByteArray& w)
    {
        static const QHash<QByteArray, Story> furniture = {
            {"header", Header},      {"headerr", Header},      {"footer", Footer},
            {"footerr", Footer},     {"headerf", FirstHeader}, {"footerf", FirstFooter},
            {"headerl", EvenHeader}, {"footerl", EvenFooter},
        };
        if (const auto it = furniture.constFind(w); it != furniture.constEnd()) {
            // A story stated twice in one section, or inside another story, is not shown.
            if (furnitureSeen_[*it] || state_.story != Body) {
                state_.dest = Dest::Skip;
                return true;
            }
            furnitureSeen_[*it] = true;
            enterStory(*it);
            return true;
        }
        if (w == "footnote") {
            enterStory(Notes);
            return true;
        }
        if (w == "ftnalt" && state_.story == Notes) {
            enterStory(Endnotes); // the note is an endnote
            return true;
        }
        if (w == "listtext" || w == "pntext") {
            state_.dest = Dest::ListText;
            listText_.clear();
            return true;
        }
        if (w == "shp" || w == "shpinst") {
            if (w == "shp")
                shape_ = {};
            state_.dest = Dest::Shape;
            return true;
        }
        if (w == "shptxt" && state_.dest == Dest::Shape) {
            // A shape's text stands at the shape's place on the page of the paragraph that anchors it,
            // in the body or in a header or footer.
            state_.dest = Dest::Text;
            if (state_.story == Body || state_.story >= Header) {
                flushBytes();
                openParagraph();
                FramePlace place = shape_.place;
                place.width = std::max(0.0, shape_.right - place.x);
                placed_ = &builder().placed(place);
                enterStory(Placed);
            }
            return true;
        }
        return false;
    }

    // The words of a shape's instructions that say where it stands: its box in twips, and what the box
    // counts from.
    void shapeWord(const QByteArray& w, int n)
    {
        FramePlace& p = shape_.place;
        if (w == "shpleft")
            p.x = n / 20.0;
        else if (w == "shptop")
            p.y = n / 20.0;
        else if (w == "shpright")
            shape_.right = n / 20.0;
        else if (w == "shpbxpage")
            p.horizontalFrom = FramePlace::From::Page;
        else if (w == "shpbxmargin" || w == "shpbxcolumn")
            p.horizontalFrom = FramePlace::From::Margin;
        else if (w == "shpbypage")
            p.verticalFrom = FramePlace::From::Page;
        else if (w == "shpbymargin")
            p.verticalFrom = FramePlace::From::Margin;
        else if (w == "shpbypara")
            p.verticalFrom = FramePlace::From::Paragraph;
    }

    void enterStory(Story story)
    {
        flushBytes();
        state_.story = story;
        state_.dest = Dest::Text;
        state_.inTable = false;
        paragraphOpen_[story] = false;
    }

    void paragraphBreak()
    {
        if (state_.dest != Dest::Text)
            return;
        flushBytes();
        if (!paragraphOpen_[state_.story])
            openParagraph();
        paragraphOpen_[state_.story] = false;
    }

    const QByteArray& in_;
    qsizetype pos_ = 0;
    qsizetype tokenStart_ = 0; // where the token being read began
    State state_;
    QList<State> stack_;
    bool starred_ = false;
    int skipChars_ = 0;
    int codePage_ = 0;
    int defaultFont_ = -1;
    int lineSpacing_ = 0;
    TabStop tab_;                       // the tab stop whose place comes next
    std::optional<double> tabDistance_; // of the default tab stops, in points
    QByteArray pending_;
    QHash<int, Font> fonts_;
    int fontIndex_ = -1;
    int fontCodePage_ = 0;
    bool fontCodePageStated_ = false; // by \cpg
    QString fontName_;
    QByteArray fontRaw_;
    QList<QColor> colors_;
    QColor pendingColor_ = QColor(0, 0, 0);
    bool colorTouched_ = false;
    std::array<bool, kStories> paragraphOpen_{};
    StyledTextBuilder out_;
    std::array<std::unique_ptr<StyledTextBuilder>, kStories> furniture_;
    std::array<bool, kStories> furnitureSeen_{}; // in the section being read
    std::array<std::shared_ptr<QTextDocument>, kStories> sectionStories_;
    bool sectionHasText_ = true; // the first section counts from the start
    bool titlePage_ = false;
    bool facingPages_ = false;
    bool sectionBreak_ = false;
    // How the section being read numbers its pages.
    struct {
        int start = 1;
        bool restart = false;
        NumberFormat format = NumberFormat::Decimal;
    } pageNumbers_;
    // The fields open here, by the depth of their group: the instruction, the page field it is, and
    // the text and format of the result the file kept.
    struct Field {
        int depth;
        QString instruction;
        std::optional<PageField> page;
        QString kept;
        std::optional<std::pair<RunStyle, RunStyle>> style;
    };
    QList<Field> fields_;
    // How footnotes and endnotes are numbered, and the mark of the note being read.
    struct NoteNumbering {
        NumberFormat format;
        int start = 1;
        int count = 0;
    };
    NoteNumbering footnotes_{NumberFormat::Decimal};
    NoteNumbering endnotes_{NumberFormat::LowerRoman};
    QString noteMark_;
    int flattened_ = 0;
    QString listText_;
    QString pendingMarker_;
    // The shape being read, and the builder of the text of the last shape set on the page.
    struct {
        FramePlace place;
        double right = 0;
    } shape_;
    StyledTextBuilder* placed_ = nullptr;
    struct {
        bool open = false, rowOpen = false, cellOpen = false;
        int cell = 0;
        QList<double> boundaries;
        QList<bool> mergedAbove;
        bool nextMergedAbove = false;
    } table_;
};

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

} // namespace

Doc rtf(const QByteArray& bytes)
{
    return RtfParser(bytes).parse();
}

} // namespace OfficeCore::readers
