// A PDF's text read back as paragraphs, and the tool that saves it as plain text.
#include "documents/OfficeCore.h"
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "documents/PdfLines.h"
#include "platform/Fonts.h"
#include "platform/PopplerPdf.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

using platform::PopplerPdf;

namespace OfficeCore {

// Looks for an equal format and adds it only when there is none, so repeated appends share one
// index. An invalid format is stored as -1, which stands for text without a format.
void StyledText::append(const QString& more, const QTextCharFormat& format)
{
    int index = -1;
    if (format.isValid()) {
        index = int(formats.indexOf(format));
        if (index < 0) {
            formats.append(format);
            index = int(formats.size()) - 1;
        }
    }
    append(more, index);
}

void StyledText::append(QStringView more, int formatIndex)
{
    text += more;
    // One entry for each UTF-16 unit: formatOf has to stay as long as text, because the readers
    // below index both with the same position.
    formatOf.insert(formatOf.end(), size_t(more.size()), formatIndex);
}

double StyledText::pointSizeAt(qsizetype position) const
{
    // A position outside the text and a unit without a format both read as size 0.
    if (position < 0 || position >= qsizetype(formatOf.size()))
        return 0;
    const int index = formatOf[size_t(position)];
    return index < 0 ? 0 : formats[index].fontPointSize();
}

const QHash<char16_t, char16_t>& radicalMap()
{
    // Built once, on the first call, and shared by later ones.
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> table;
        for (char16_t c = 0x2E80; c <= 0x2FDF; ++c) {
            const QString folded = QString(QChar(c)).normalized(QString::NormalizationForm_KC);
            // Only foldings to a single unit among the common ideographs are kept, for example
            // U+2F00 to U+4E00. One unit replaces one unit, so fixRadicals leaves the length, and
            // with it formatOf and keptBreaks, valid.
            if (folded.size() == 1 && folded.at(0).unicode() >= 0x4E00 && folded.at(0).unicode() <= 0x9FFF)
                table.insert(c, folded.at(0).unicode());
        }
        return table;
    }();
    return map;
}

void fixRadicals(QString& text)
{
    const QHash<char16_t, char16_t>& map = radicalMap();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x2E80 || c > 0x2FDF)
            continue;
        const auto it = map.constFind(c);
        if (it != map.constEnd())
            text[i] = QChar(it.value());
    }
}

namespace {

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

bool isSentenceEnd(char16_t c)
{
    static constexpr char16_t marks[] = {u'。', u'！', u'？', u'；', u'：', u'.',  u'!',  u'?',
                                         u';',  u':',  u'…',  u'）', u'」', u'』', u'】', u'"'};
    for (char16_t m : marks)
        if (c == m)
            return true;
    return false;
}

bool isListMark(char16_t c)
{
    return c == u'•' || c == u'·' || c == u'-' || c == u'*' || c == u'\u3000';
}

bool isCjkLike(char16_t c)
{
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Whether the line break at `e` (the next line beginning at `g`) stays. `tabbed` says whether the line
// before or the one after holds a tab.
bool keepBreak(const StyledText& in, qsizetype e, qsizetype g, qsizetype lineLength, bool tabbed)
{
    const QString& t = in.text;
    // The order matters: the bounds test guards t.at(g), and the minimum of 20 units guarantees a
    // character before the break for the reads at e - 1 below. A short line is taken to end where
    // it was meant to, as in a heading or a verse.
    if (g >= t.size() || isBreak(t.at(g)) || lineLength < 20 || tabbed || in.keptBreaks.contains(e))
        return true;
    const QChar before = t.at(e - 1);
    if (!before.isSurrogate() && isSentenceEnd(before.unicode()))
        return true;
    // A next line that opens with a digit or a list mark is taken for a new item, such as "2.
    // Scope". The ideographic space counts as a mark because it indents paragraphs.
    const QChar after = t.at(g);
    if (!after.isSurrogate() && ((after >= u'0' && after <= u'9') || isListMark(after.unicode())))
        return true;
    // A clear change of size separates a heading from its body: 14 against 12 points keeps the
    // break, 12.3 against 12 does not. Text without a format counts as 0, so a break between it
    // and sized text stays too.
    return std::abs(in.pointSizeAt(e - 1) - in.pointSizeAt(g)) > 0.5;
}

// The lines of a text: where each begins and where its break is (the text's end for the last).
struct Line {
    qsizetype start;
    qsizetype end;
};

QList<Line> linesOf(const QString& t)
{
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!isBreak(t.at(i)))
            continue;
        lines.append({start, i});
        // A CR LF pair is one break, placed at the CR; counted as two it would yield an empty line
        // in between.
        if (t.at(i) == u'\r' && i + 1 < t.size() && t.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // The last line is added even when empty, so the list always has an entry: "a\n" gives 0–1 and
    // 2–2.
    lines.append({start, t.size()});
    return lines;
}

// "Helvetica-BoldOblique" → Helvetica, bold, italic; "SimSun,Bold" → SimSun, bold.
QTextCharFormat formatFor(const PopplerPdf::TextRun& run)
{
    QTextCharFormat format;
    QString family = run.fontName;
    // Starts at 1 so that a name beginning with a separator is not cut down to nothing.
    for (qsizetype i = 1; i < family.size(); ++i) {
        if (family.at(i) == u'-' || family.at(i) == u',') {
            family.truncate(i);
            break;
        }
    }
    // Weight and slant are looked for in the full name, since the cut above removes the part that
    // tells them.
    const QString lower = run.fontName.toLower();
    if (!family.isEmpty())
        format.setFontFamilies({family});
    if (run.pointSize > 0)
        format.setFontPointSize(run.pointSize);
    if (lower.contains(u"bold") || lower.contains(u"black") || lower.contains(u"heavy"))
        format.setFontWeight(QFont::Bold);
    if (lower.contains(u"italic") || lower.contains(u"oblique"))
        format.setFontItalic(true);
    if (run.underlined)
        format.setFontUnderline(true);
    if (run.color.isValid())
        format.setForeground(run.color);
    return format;
}

// Text that comes without fonts is set in the system font at 12 points.
QTextCharFormat plainFormat()
{
    QTextCharFormat format;
    format.setFontFamilies(
        {platform::systemFamily([](const QString& family) { return QFontDatabase::hasFamily(family); })});
    format.setFontPointSize(12);
    return format;
}

} // namespace

// Joins wrapped lines into paragraphs by copying the stretches between the breaks that keepBreak
// gives up. Expects one formatOf entry for each unit of text and returns the same; keptBreaks are
// not carried over, as their positions no longer hold.
StyledText rejoinLines(const StyledText& in)
{
    const QString& t = in.text;
    StyledText out;
    out.formats = in.formats;
    out.text.reserve(t.size());
    out.formatOf.reserve(in.formatOf.size());
    const auto copy = [&](qsizetype from, qsizetype to) {
        out.text.append(QStringView(t).mid(from, to - from));
        out.formatOf.insert(out.formatOf.end(), in.formatOf.begin() + from, in.formatOf.begin() + to);
    };
    const QList<Line> lines = linesOf(t);
    const auto tabbed = [&](const Line& line) {
        return QStringView(t).mid(line.start, line.end - line.start).contains(u'\t');
    };
    // Start of the text not yet copied. A kept break needs no step of its own: it lies inside the
    // stretch that the next copy takes.
    qsizetype copied = 0;
    for (qsizetype k = 0; k + 1 < lines.size(); ++k) {
        const qsizetype e = lines[k].end;
        const qsizetype g = lines[k + 1].start;
        if (keepBreak(in, e, g, e - lines[k].start, tabbed(lines[k]) || tabbed(lines[k + 1])))
            continue;
        copy(copied, e);
        // Two CJK characters meet directly, while "long" and "word" become "long word". The added
        // space takes the format of the character before it, which keeps formatOf in step.
        if (!(isCjkLike(t.at(e - 1).unicode()) && isCjkLike(t.at(g).unicode()))) {
            out.text.append(u' ');
            out.formatOf.push_back(in.formatOf[size_t(e - 1)]);
        }
        copied = g;
    }
    copy(copied, t.size());
    // Leaves at most two line feeds at the end, dropping a format entry with each one.
    while (out.text.endsWith(QStringLiteral("\n\n\n"))) {
        out.text.chop(1);
        out.formatOf.pop_back();
    }
    return out;
}

namespace {

// Appends a page's text, arranged, to the whole text.
void appendPage(StyledText& whole, const StyledText& page)
{
    // Taken before the text grows, since kept breaks are counted from the start of their page:
    // with 500 units already there, a break at 40 becomes 540.
    const qsizetype offset = whole.text.size();
    whole.text += page.text;
    whole.formatOf.insert(whole.formatOf.end(), page.formatOf.begin(), page.formatOf.end());
    for (const qsizetype kept : page.keptBreaks)
        whole.keptBreaks.insert(offset + kept);
}

} // namespace

std::optional<StyledText> readPDFText(const QString& path)
{
    PopplerPdf::Opened opened = PopplerPdf::open(path);
    if (!opened.document)
        return std::nullopt;
    const PopplerPdf& pdf = *opened.document;
    StyledText whole;
    // Runs of the same font share one format; the key names what the format is made of.
    QHash<QString, int> known;
    const auto indexFor = [&](const PopplerPdf::TextRun& run) {
        const QString key = run.fontName + u'|' + QString::number(run.pointSize) + u'|' +
                            QString::number(run.underlined) + u'|' + QString::number(run.color.rgba64());
        auto it = known.constFind(key);
        if (it != known.constEnd())
            return it.value();
        whole.formats.append(formatFor(run));
        const int index = int(whole.formats.size()) - 1;
        known.insert(key, index);
        return index;
    };
    for (int p = 0; p < pdf.pageCount(); ++p) {
        const PopplerPdf::StyledText page = pdf.styledText(p);
        if (page.text.isEmpty())
            continue;
        // Pages are parted by one line feed without a format. It goes in before appendPage
        // measures its offset, and pages without text add none.
        if (!whole.text.isEmpty())
            whole.append(u"\n", -1);
        StyledText styled; // its format indexes are those of `whole`
        if (page.runs.isEmpty()) {
            qsizetype plain = whole.formats.indexOf(plainFormat());
            if (plain < 0) {
                whole.formats.append(plainFormat());
                plain = whole.formats.size() - 1;
            }
            styled.append(page.text, int(plain));
        } else {
            const QStringView text(page.text);
            qsizetype at = 0;
            for (const PopplerPdf::TextRun& run : page.runs) {
                // A run that starts inside text already covered is skipped whole. After a run over
                // 0–10, one over 8–12 is dropped, and units 10 and 11 get no format if the next
                // run starts at 12.
                if (run.start < at)
                    continue;
                // Gaps are filled too, so that styled.text matches page.text position by position.
                if (run.start > at)
                    styled.append(text.mid(at, run.start - at), -1);
                styled.append(text.mid(run.start, run.length), indexFor(run));
                at = run.start + run.length;
            }
            if (at < text.size())
                styled.append(text.mid(at), -1);
        }
        // Has to follow the loop, because indexFor may still add formats while the runs are read.
        styled.formats = whole.formats; // for the font sizes
        appendPage(whole, arrangeByPosition(styled, page.boxes));
    }
    // Callers get the same empty result for a file that does not open and for one without text.
    if (whole.text.isEmpty())
        return std::nullopt;
    // Goes before the joining: radicals lie outside the ranges of isCjkLike, so a line ending in
    // one would otherwise be joined with a space.
    fixRadicals(whole.text);
    return rejoinLines(whole);
}

std::unique_ptr<QTextDocument> readPDF(const QString& path)
{
    const std::optional<StyledText> styled = readPDFText(path);
    if (!styled)
        return nullptr;
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    const QString& t = styled->text;
    for (qsizetype start = 0; start < t.size();) {
        const int index = styled->formatOf[size_t(start)];
        // Each stretch holds at least one unit, so the loop moves on, and neighbours with the same
        // index go in with a single insert.
        qsizetype end = start + 1;
        while (end < t.size() && styled->formatOf[size_t(end)] == index)
            ++end;
        // An empty format is passed for -1 because inserting without one would carry on the format
        // of the text before.
        cursor.insertText(t.mid(start, end - start), index < 0 ? QTextCharFormat() : styled->formats[index]);
        start = end;
    }
    return document;
}

} // namespace OfficeCore

namespace OfficeOps {

Result pdfToTXT(const QStringList& files, const Report& report)
{
    Result result;
    forEachInput(files, QStringLiteral("正在转换"), report, [&](const QString& file) {
        const std::optional<OfficeCore::StyledText> text = OfficeCore::readPDFText(file);
        if (!text || text->text.isEmpty()) {
            result.failed.append(
                {fileName(file), QStringLiteral("这份 PDF 里没有文字（可能是扫描件，试试 OCR）")});
            return;
        }
        StagedFile out(unique(withExtension(file, QStringLiteral("txt"))));
        QString written;
        QString why;
        if (!out.open()) {
            why = out.errorString();
        } else {
            const QByteArray bytes = text->text.toUtf8();
            // A short write counts as a failure and skips the commit, so written stays empty and
            // the device's own error becomes the reason.
            if (out.device().write(bytes) != bytes.size()) {
                why = out.device().errorString();
            } else {
                written = out.commit();
                if (written.isEmpty())
                    why = out.errorString();
            }
        }
        result.addOutput(written, fileName(file), QStringLiteral("写文件失败：") + why);
    });
    return result;
}

} // namespace OfficeOps
