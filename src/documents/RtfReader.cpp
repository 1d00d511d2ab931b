// Rich Text Format: groups, control words, code pages (the document's and each font's character set,
// so GB 2312 and GBK text reads right), \uN escapes with their ANSI fallbacks, and the character and
// paragraph formatting that matters on a page, tables, lists (by the marker text the file carries),
// notes, headers and footers, and the text of shapes.
#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"

#include <QHash>
#include <QStringDecoder>
#include <array>

namespace OfficeCore::readers {
namespace {

// Past this depth groups no longer keep their own state; their text is read on as the text around.
constexpr int kMaxGroupDepth = 256;

enum class Dest { Text, Skip, FontTable, ColorTable, SkipText, ListText, Shape };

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
};

int codePageOfCharset(int charset)
{
    switch (charset) {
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

bool isCjkCodePage(int cp)
{
    return cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

QByteArray decoderName(int cp)
{
    switch (cp) {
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
        return cp >= 1250 && cp <= 1258 ? "windows-" + QByteArray::number(cp) : "windows-1252";
    }
}

QString decode(const QByteArray& bytes, int cp)
{
    QStringDecoder decoder(decoderName(cp).constData());
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

class RtfParser {
public:
    explicit RtfParser(const QByteArray& in) : in_(in) {}

    Doc parse()
    {
        if (!in_.startsWith("{\\rtf"))
            return nullptr;
        while (pos_ < in_.size()) {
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

    void apply(const QByteArray& w, bool hasParam, int n, bool starred)
    {
        // Destinations.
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
            return;
        if (w == "fonttbl") {
            state_.dest = Dest::FontTable;
            fontIndex_ = -1;
            return;
        }
        if (w == "colortbl") {
            state_.dest = Dest::ColorTable;
            colors_.clear();
            pendingColor_ = {};
            colorTouched_ = false;
            return;
        }
        // These pick which text of their group shows, unless the group lies in a destination that
        // is not shown at all (a page number field in a footer).
        if (w == "upr") {
            if (state_.dest != Dest::Skip)
                state_.dest = Dest::SkipText; // the ANSI twin of the \ud group inside it
            return;
        }
        if (w == "ud" || w == "fldrslt") {
            if (state_.dest != Dest::Skip)
                state_.dest = Dest::Text;
            return;
        }
        if (skipped.contains(w) || (starred && state_.dest != Dest::Skip)) {
            state_.dest = Dest::Skip;
            return;
        }
        if (state_.dest == Dest::Shape) {
            shapeWord(w, n);
            return;
        }
        if (state_.dest == Dest::Skip)
            return;
        if (state_.dest == Dest::FontTable) {
            fontTableWord(w, hasParam, n);
            return;
        }
        if (state_.dest == Dest::ColorTable) {
            if (w == "red")
                pendingColor_.setRed(std::clamp(n, 0, 255));
            else if (w == "green")
                pendingColor_.setGreen(std::clamp(n, 0, 255));
            else if (w == "blue")
                pendingColor_.setBlue(std::clamp(n, 0, 255));
            colorTouched_ = true;
            return;
        }

        // Document settings.
        if (w == "ansicpg") {
            codePage_ = n;
        } else if (w == "mac") {
            codePage_ = 10000;
        } else if (w == "pc") {
            codePage_ = 437;
        } else if (w == "pca") {
            codePage_ = 850;
        } else if (w == "deff") {
            defaultFont_ = n;
            if (state_.latinFont < 0)
                state_.latinFont = n;
        } else if (w == "uc") {
            state_.uc = std::clamp(n, 0, 10);
        } else if (w == "u") {
            const int unit = n < 0 ? n + 65536 : n;
            text(QString(QChar(char16_t(unit & 0xFFFF))));
            skipChars_ = state_.uc;
        }
        // Characters and breaks.
        else if (w == "par" || w == "nestcell") {
            paragraphBreak();
        } else if (w == "sect") {
            paragraphBreak();
            if (state_.story == Body && state_.dest == Dest::Text) {
                sectionBreak_ = true;
                out_.setSectionFurniture(endSection());
                out_.beginSection();
                sectionHasText_ = false;
            }
        } else if (w == "sectd") {
            titlePage_ = false; // the section's properties start from their defaults
        } else if (w == "sbknone") {
            sectionBreak_ = false;
        } else if (w == "page") {
            if (state_.story == Body && state_.dest == Dest::Text)
                out_.pageBreak();
        } else if (w == "cell") {
            cellEnd();
        } else if (w == "row") {
            if (state_.story == Body && table_.open) {
                if (table_.cellOpen)
                    cellEnd();
                table_.rowOpen = false;
            } else if (paragraphOpen_[state_.story]) {
                paragraphBreak();
            }
        } else if (w == "nestrow") {
            // A row's last cell has ended its paragraph already.
            if (paragraphOpen_[state_.story])
                paragraphBreak();
        } else if (w == "trowd") {
            table_.boundaries.clear();
            table_.mergedAbove.clear();
            table_.nextMergedAbove = false;
        } else if (w == "clvmrg") {
            table_.nextMergedAbove = true;
        } else if (w == "cellx") {
            table_.boundaries.append(n / 20.0);
            table_.mergedAbove.append(std::exchange(table_.nextMergedAbove, false));
        } else if (w == "intbl") {
            state_.inTable = true;
        } else if (w == "pagebb") {
            state_.para.pageBreakBefore = true;
        } else if (w == "titlepg") {
            titlePage_ = true;
        } else if (w == "facingp") {
            facingPages_ = true;
        } else if (w == "chftn") {
            noteMark();
        } else if (w == "line") {
            text(QString(QChar::LineSeparator));
        } else if (w == "tab") {
            text(QStringLiteral("\t"));
        } else if (w == "emdash" || w == "endash" || w == "bullet" || w == "lquote" || w == "rquote" ||
                   w == "ldblquote" || w == "rdblquote" || w == "emspace" || w == "enspace" ||
                   w == "qmspace") {
            static const QHash<QByteArray, char16_t> map = {
                {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
                {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
                {"enspace", 0x2002}, {"qmspace", 0x2005},
            };
            text(QString(QChar(map.value(w))));
        }
        // Character formatting.
        else if (w == "plain") {
            const State kept = state_;
            state_ = State{};
            state_.para = kept.para;
            state_.inTable = kept.inTable;
            state_.uc = kept.uc;
            state_.dest = kept.dest;
            state_.story = kept.story;
            state_.latinFont = defaultFont_;
        } else if (w == "b") {
            state_.bold = !hasParam || n != 0;
            state_.eastAsiaBold.reset();
        } else if (w == "i") {
            state_.italic = !hasParam || n != 0;
            state_.eastAsiaItalic.reset();
        } else if (w == "ab") {
            if (state_.doubleByte && !state_.rightToLeft)
                state_.eastAsiaBold = !hasParam || n != 0;
        } else if (w == "ai") {
            if (state_.doubleByte && !state_.rightToLeft)
                state_.eastAsiaItalic = !hasParam || n != 0;
        } else if (w == "afs") {
            if (state_.doubleByte && !state_.rightToLeft && n > 0)
                state_.eastAsiaHalfPoints = std::min(n, 3276);
        } else if (w == "rtlch") {
            state_.rightToLeft = true;
        } else if (w == "ltrch") {
            state_.rightToLeft = false;
        } else if (w == "super") {
            state_.superscript = true;
        } else if (w == "nosupersub" || w == "sub") {
            state_.superscript = false;
        } else if (w == "v") {
            state_.hidden = !hasParam || n != 0;
        } else if (w == "ul") {
            state_.underline = !hasParam || n != 0;
        } else if (w == "ulnone") {
            state_.underline = false;
        } else if (w.startsWith("ul") && w != "ulc") {
            state_.underline = true;
        } else if (w == "fs") {
            if (n > 0) {
                state_.halfPoints = std::min(n, 3276);
                state_.eastAsiaHalfPoints.reset();
            }
        } else if (w == "f") {
            (state_.doubleByte ? state_.eastAsiaFont : state_.latinFont) = n;
        } else if (w == "af") {
            if (state_.doubleByte && !state_.rightToLeft)
                state_.eastAsiaFont = n;
        } else if (w == "loch" || w == "hich") {
            state_.doubleByte = false;
        } else if (w == "dbch") {
            state_.doubleByte = true;
        } else if (w == "cf") {
            state_.color = n;
        }
        // Paragraph formatting.
        else if (w == "pard") {
            state_.para = ParagraphStyle{};
            state_.inTable = false;
        } else if (w == "ql") {
            state_.para.align = Align::Left;
        } else if (w == "qc") {
            state_.para.align = Align::Center;
        } else if (w == "qr") {
            state_.para.align = Align::Right;
        } else if (w == "qj" || w == "qd") {
            state_.para.align = Align::Justified;
        } else if (w == "sb") {
            state_.para.spaceBefore = n / 20.0;
        } else if (w == "sa") {
            state_.para.spaceAfter = n / 20.0;
        } else if (w == "li") {
            state_.para.indentLeft = n / 20.0;
        } else if (w == "ri") {
            state_.para.indentRight = n / 20.0;
        } else if (w == "fi") {
            state_.para.firstLineIndent = n / 20.0;
        } else if (w == "sl") {
            state_.para.fixedLineHeight = n < 0 ? -n / 20.0 : 0;
            state_.para.minimumLineHeight = n > 0 ? n / 20.0 : 0;
            lineSpacing_ = n;
        } else if (tabWord(w, n)) {
        } else if (w == "slmult") {
            if (n == 1 && lineSpacing_ > 0) {
                state_.para.minimumLineHeight = 0;
                state_.para.lineHeightPercent = lineSpacing_ / 240.0 * 100.0;
            }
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
            fontName_.clear();
            fontRaw_.clear();
        } else if (w == "fcharset") {
            fontCodePage_ = codePageOfCharset(n);
        } else if (w == "cpg") {
            fontCodePage_ = n;
        } else if (w == "u") {
            fontText(QString(QChar(char16_t((n < 0 ? n + 65536 : n) & 0xFFFF))));
            skipChars_ = state_.uc;
        }
    }

    // Bytes of a font's name are in the font's own code page.
    void fontText(const QString& s)
    {
        fontName_ += decode(std::exchange(fontRaw_, {}), fontCodePage_ ? fontCodePage_ : codePage_) + s;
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
        if (state_.dest != Dest::Text && state_.dest != Dest::ListText)
            return;
        pending_ += c;
    }

    int textCodePage() const
    {
        const auto ea = fonts_.constFind(state_.eastAsiaFont);
        const auto latin = fonts_.constFind(state_.latinFont);
        if (ea != fonts_.constEnd() && isCjkCodePage(ea->codePage))
            return ea->codePage;
        if (latin != fonts_.constEnd() && latin->codePage)
            return latin->codePage;
        return codePage_ ? codePage_ : 1252;
    }

    void flushBytes()
    {
        if (pending_.isEmpty())
            return;
        const QByteArray bytes = std::exchange(pending_, {});
        text(decode(bytes, textCodePage()));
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
        if (state_.dest != Dest::Text || state_.hidden || s.isEmpty())
            return;
        openParagraph();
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
        builder().addText(s, run, eastAsian);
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

    // The number of a note: in the body the next one, inside a note that note's own.
    void noteMark()
    {
        if (state_.dest != Dest::Text)
            return;
        flushBytes();
        if (state_.story != Notes && state_.story != Endnotes)
            ++notes_;
        const bool super = std::exchange(state_.superscript, true);
        text(QString::number(notes_));
        state_.superscript = super;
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
    int notes_ = 0;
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

} // namespace

Doc rtf(const QByteArray& bytes)
{
    return RtfParser(bytes).parse();
}

} // namespace OfficeCore::readers
